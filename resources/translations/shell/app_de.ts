<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>UiText</name>
    <message>
        <source>Add Folder</source>
        <translation>Ordner hinzufügen</translation>
    </message>
    <message>
        <source>Add files</source>
        <translation>Dateien hinzufügen</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Wiederherstellen</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>Maximieren</translation>
    </message>
    <message>
        <source>Zazired Uvadevive Ruzere</source>
        <translation>Zazired Uvadevive Ruzere</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>Menü</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Bereit</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Abgeschlossen</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Angehalten</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Fehlgeschlagen</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>Wird angehalten...</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>Unterbrochen</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>%1 %2%</source>
        <translation>%1 %2 %</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>Support</source>
        <translation>Support</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>Scanning is in progress. Please stop the scan before closing the application.</source>
        <translation>Ein Scan läuft gerade. Bitte beenden Sie den Scan, bevor Sie die Anwendung schließen.</translation>
    </message>
    <message>
        <source>Randomly read parts of the file</source>
        <translation>Zufällige Teile der Datei lesen</translation>
    </message>
    <message>
        <source>Read the entire file contents</source>
        <translation>Gesamten Dateiinhalt lesen</translation>
    </message>
    <message>
        <source>Files with the same name and size</source>
        <translation>Dateien mit gleichem Namen und gleicher Größe</translation>
    </message>
    <message>
        <source>Select duplicates for removal following preset rules below</source>
        <translation>Duplikate nach den folgenden Regeln zum Entfernen auswählen</translation>
    </message>
    <message>
        <source>Do not auto select</source>
        <translation>Nicht automatisch auswählen</translation>
    </message>
    <message>
        <source>Select duplicates for removal by filename</source>
        <translation>Duplikate nach Dateiname zum Entfernen auswählen</translation>
    </message>
    <message>
        <source>Select newest duplicates to removal</source>
        <translation>Neueste Duplikate zum Entfernen auswählen</translation>
    </message>
    <message>
        <source>Select oldest duplicates to removal</source>
        <translation>Älteste Duplikate zum Entfernen auswählen</translation>
    </message>
    <message>
        <source>Select duplicates for removal from prioritized location</source>
        <translation>Duplikate aus priorisierten Ordnern zum Entfernen auswählen</translation>
    </message>
    <message>
        <source>Smart Selection</source>
        <translation>Intelligente Auswahl</translation>
    </message>
    <message>
        <source>Priority</source>
        <translation>Priorität</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Pfad</translation>
    </message>
    <message>
        <source>The higher the value, the higher the deletion priority. Double click to change the value and its priority.</source>
        <translation>Je höher der Wert, desto höher die Löschpriorität. Doppelklicken, um den Wert und damit die Priorität zu ändern.</translation>
    </message>
    <message>
        <source>Select folder</source>
        <translation>Ordner auswählen</translation>
    </message>
    <message>
        <source>A prioritized folder cannot contain &quot;,&quot; or &quot;=&quot;: %1</source>
        <translation>Ein priorisierter Ordner darf weder &quot;,&quot; noch &quot;=&quot; enthalten: %1</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>Durchsuchen...</translation>
    </message>
    <message>
        <source>Removal method</source>
        <translation>Entfernungsmethode</translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation>In den Papierkorb verschieben</translation>
    </message>
    <message>
        <source>Remove permanently</source>
        <translation>Endgültig entfernen</translation>
    </message>
    <message>
        <source>Move to folder</source>
        <translation>In Ordner verschieben</translation>
    </message>
    <message>
        <source>Select destination folder</source>
        <translation>Zielordner auswählen</translation>
    </message>
    <message>
        <source>Cache directory</source>
        <translation>Cache-Ordner</translation>
    </message>
    <message>
        <source>Scan and Ignore</source>
        <translation>Scannen und ignorieren</translation>
    </message>
    <message>
        <source>Scan file formats</source>
        <translation>Diese Formate scannen</translation>
    </message>
    <message>
        <source>Ignore file formats</source>
        <translation>Diese Formate ignorieren</translation>
    </message>
    <message>
        <source>e.g. jpg,png,bmp,gif</source>
        <translation>z. B. jpg,png,bmp,gif</translation>
    </message>
    <message>
        <source>Select minimum and maximum file size</source>
        <translation>Minimale und maximale Dateigröße</translation>
    </message>
    <message>
        <source>Minimum file size</source>
        <translation>Mindestgröße</translation>
    </message>
    <message>
        <source>Maximum file size</source>
        <translation>Höchstgröße</translation>
    </message>
    <message>
        <source>Ignore folders and files in the list</source>
        <translation>Ordner und Dateien in der Liste ignorieren</translation>
    </message>
    <message>
        <source>Ignore system hidden folders and files</source>
        <translation>Versteckte Systemordner und -dateien ignorieren</translation>
    </message>
    <message>
        <source>Select destination folder for moved files</source>
        <translation>Zielordner für verschobene Dateien auswählen</translation>
    </message>
    <message>
        <source>Select cache directory</source>
        <translation>Cache-Ordner auswählen</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Duplicate Files</source>
        <translation>Doppelte Dateien</translation>
    </message>
    <message>
        <source>Similar Images</source>
        <translation>Ähnliche Bilder</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The settings could not be saved to %1: %2</source>
        <translation>Die Einstellungen konnten nicht in %1 gespeichert werden: %2</translation>
    </message>
    <message>
        <source>Enable similar images function</source>
        <translation>Funktion für ähnliche Bilder aktivieren</translation>
    </message>
    <message>
        <source>Similarity</source>
        <translation>Ähnlichkeit</translation>
    </message>
    <message>
        <source>Top-K</source>
        <translation>Top-K</translation>
    </message>
    <message>
        <source>Inference Model</source>
        <translation>Inferenzmodell</translation>
    </message>
    <message>
        <source>Grouping Mode</source>
        <translation>Gruppierungsmodus</translation>
    </message>
    <message>
        <source>Strict (pairwise)</source>
        <translation>Streng (paarweise)</translation>
    </message>
    <message>
        <source>Representative (similar to representative)</source>
        <translation>Repräsentativ (ähnlich zum Repräsentanten)</translation>
    </message>
    <message>
        <source>Decoding Mode</source>
        <translation>Dekodiermodus</translation>
    </message>
    <message>
        <source>Quality</source>
        <translation>Qualität</translation>
    </message>
    <message>
        <source>Fast</source>
        <translation>Schnell</translation>
    </message>
    <message>
        <source>Select similar images for removal</source>
        <translation>Ähnliche Bilder zum Entfernen auswählen</translation>
    </message>
    <message>
        <source>Follow the duplicate removal rule</source>
        <translation>Der Regel für Duplikate folgen</translation>
    </message>
    <message>
        <source>Select highest resolution similar images for removal</source>
        <translation>Ähnliche Bilder mit der höchsten Auflösung auswählen</translation>
    </message>
    <message>
        <source>Select lowest resolution similar images for removal</source>
        <translation>Ähnliche Bilder mit der niedrigsten Auflösung auswählen</translation>
    </message>
    <message>
        <source>Select largest similar images for removal</source>
        <translation>Größte ähnliche Bilder auswählen</translation>
    </message>
    <message>
        <source>Select smallest similar images for removal</source>
        <translation>Kleinste ähnliche Bilder auswählen</translation>
    </message>
    <message>
        <source>Cloud thumbnail advanced</source>
        <translation>Cloud-Miniaturansichten (erweitert)</translation>
    </message>
    <message>
        <source>Thumbnail download mode</source>
        <translation>Download-Modus für Miniaturansichten</translation>
    </message>
    <message>
        <source>Auto (recommended)</source>
        <translation>Automatisch (empfohlen)</translation>
    </message>
    <message>
        <source>CDN / API Graph</source>
        <translation>CDN / API Graph</translation>
    </message>
    <message>
        <source>Local mapped file only</source>
        <translation>Nur lokal synchronisierte Datei</translation>
    </message>
    <message>
        <source>Full image download only</source>
        <translation>Nur vollständiges Bild herunterladen</translation>
    </message>
    <message>
        <source>API Graph only</source>
        <translation>Nur API Graph</translation>
    </message>
    <message>
        <source>Choose how cloud image thumbnails are prepared. Local mapped mode is mainly for OneDrive verification.</source>
        <translation>Legt fest, wie Miniaturansichten von Cloud-Bildern erstellt werden. Der lokale Modus dient vor allem der Überprüfung von OneDrive.</translation>
    </message>
    <message>
        <source>Allow full image download</source>
        <translation>Herunterladen vollständiger Bilder erlauben</translation>
    </message>
    <message>
        <source>Automatically downloads full images from the cloud when thumbnails are unavailable.</source>
        <translation>Lädt vollständige Bilder automatisch aus der Cloud, wenn keine Miniaturansichten verfügbar sind.</translation>
    </message>
    <message>
        <source>Ignore engine thumbnail cache</source>
        <translation>Miniaturansichten-Cache ignorieren</translation>
    </message>
    <message>
        <source>Testing option. Force the scan to bypass existing thumbnail cache so the selected download mode can be verified directly.</source>
        <translation>Testoption. Der Scan umgeht den vorhandenen Miniaturansichten-Cache, damit der gewählte Download-Modus direkt geprüft werden kann.</translation>
    </message>
    <message>
        <source>Enable inference feature cache</source>
        <translation>Merkmal-Cache aktivieren</translation>
    </message>
    <message>
        <source>Cache image feature embeddings (DINOv2) during similar image scans. Repeated scans of the same cloud directory will skip re-inference for unchanged files, significantly reducing scan time.</source>
        <translation>Speichert Bildmerkmale (DINOv2) beim Suchen ähnlicher Bilder zwischen. Wiederholte Scans desselben Cloud-Ordners überspringen unveränderte Dateien und sind deutlich schneller.</translation>
    </message>
    <message>
        <source>Number of cloud download threads</source>
        <translation>Anzahl gleichzeitiger Cloud-Downloads</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>More Info</source>
        <translation>Mehr Infos</translation>
    </message>
    <message>
        <source>Feedback</source>
        <translation>Feedback</translation>
    </message>
    <message>
        <source>Name (optional)</source>
        <translation>Name (optional)</translation>
    </message>
    <message>
        <source>Email (optional)</source>
        <translation>E-Mail (optional)</translation>
    </message>
    <message>
        <source>Crash</source>
        <translation>Absturz</translation>
    </message>
    <message>
        <source>Freeze</source>
        <translation>Einfrieren</translation>
    </message>
    <message>
        <source>Feature issue</source>
        <translation>Funktionsproblem</translation>
    </message>
    <message>
        <source>Suggestion</source>
        <translation>Vorschlag</translation>
    </message>
    <message>
        <source>Please enter at least 10 characters.</source>
        <translation>Bitte geben Sie mindestens 10 Zeichen ein.</translation>
    </message>
    <message>
        <source>Attach images...</source>
        <translation>Bilder anhängen...</translation>
    </message>
    <message>
        <source>Your description, contact info, diagnostic logs, and selected images will be sent to Sentry for troubleshooting.</source>
        <translation>Ihre Beschreibung, Ihre Kontaktdaten, Diagnoseprotokolle und die gewählten Bilder werden zur Fehlerbehebung an Sentry gesendet.</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Senden</translation>
    </message>
    <message>
        <source>Images (*.png *.jpg *.jpeg *.webp *.bmp)</source>
        <translation>Bilder (*.png *.jpg *.jpeg *.webp *.bmp)</translation>
    </message>
    <message>
        <source>You can attach up to 3 images.</source>
        <translation>Sie können bis zu 3 Bilder anhängen.</translation>
    </message>
    <message>
        <source>Thanks.</source>
        <translation>Danke.</translation>
    </message>
    <message>
        <source>We truly appreciate your feedback.</source>
        <translation>Vielen Dank für Ihr Feedback.</translation>
    </message>
    <message>
        <source>Submit failed. Please check your network connection and try again.</source>
        <translation>Senden fehlgeschlagen. Bitte prüfen Sie Ihre Netzwerkverbindung und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Show Log Folder</source>
        <translation>Protokollordner anzeigen</translation>
    </message>
    <message>
        <source>User Guide</source>
        <translation>Benutzerhandbuch</translation>
    </message>
    <message>
        <source>Product FAQ</source>
        <translation>Produkt-FAQ</translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation>Nach Updates suchen</translation>
    </message>
</context>
</TS>
