<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>UiText</name>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Français</source>
        <translation>Français</translation>
    </message>
    <message>
        <source>Português</source>
        <translation>Português</translation>
    </message>
    <message>
        <source>Italiano</source>
        <translation>Italiano</translation>
    </message>
    <message>
        <source>Deutsch</source>
        <translation>Deutsch</translation>
    </message>
    <message>
        <source>Español</source>
        <translation>Español</translation>
    </message>
    <message>
        <source>日本語</source>
        <translation>日本語</translation>
    </message>
    <message>
        <source>简体中文</source>
        <translation>简体中文</translation>
    </message>
    <message>
        <source>Smart Selection</source>
        <translation>Intelligente Auswahl</translation>
    </message>
    <message>
        <source>Select by filename</source>
        <translation>Nach Dateiname auswählen</translation>
    </message>
    <message>
        <source>Select by folder priority</source>
        <translation>Nach Ordnerpriorität auswählen</translation>
    </message>
    <message>
        <source>Select newest</source>
        <translation>Neueste auswählen</translation>
    </message>
    <message>
        <source>Select oldest</source>
        <translation>Älteste auswählen</translation>
    </message>
    <message>
        <source>Select largest</source>
        <translation>Größte auswählen</translation>
    </message>
    <message>
        <source>Select smallest</source>
        <translation>Kleinste auswählen</translation>
    </message>
    <message>
        <source>Select higher-quality</source>
        <translation>Höhere Qualität auswählen</translation>
    </message>
    <message>
        <source>Select lower-quality</source>
        <translation>Niedrigere Qualität auswählen</translation>
    </message>
    <message>
        <source>Select higher-resolution</source>
        <translation>Höhere Auflösung auswählen</translation>
    </message>
    <message>
        <source>Select lower-resolution</source>
        <translation>Niedrigere Auflösung auswählen</translation>
    </message>
    <message>
        <source>All Files</source>
        <translation>Alle Dateien</translation>
    </message>
    <message>
        <source>Images</source>
        <translation>Bilder</translation>
    </message>
    <message>
        <source>Documents</source>
        <translation>Dokumente</translation>
    </message>
    <message>
        <source>Videos</source>
        <translation>Videos</translation>
    </message>
    <message>
        <source>Music</source>
        <translation>Musik</translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>Large Files</source>
        <translation>Große Dateien</translation>
    </message>
    <message>
        <source>Image Classification</source>
        <translation>Bildklassifizierung</translation>
    </message>
    <message>
        <source>Image Search</source>
        <translation>Bildsuche</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>Übersicht</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Alle</translation>
    </message>
    <message>
        <source>Document</source>
        <translation>Dokument</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>Bild</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Sonstige</translation>
    </message>
    <message>
        <source>Permission denied. Check access permissions for this file or cloud account.</source>
        <translation>Zugriff verweigert. Prüfen Sie die Zugriffsrechte für diese Datei oder dieses Cloud-Konto.</translation>
    </message>
    <message>
        <source>Too many requests. Please try again later.</source>
        <translation>Zu viele Anfragen. Bitte versuchen Sie es später erneut.</translation>
    </message>
    <message>
        <source>File is in use. Close the application that is using it and try again.</source>
        <translation>Die Datei wird verwendet. Schließen Sie die Anwendung, die sie verwendet, und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>File was not found. It may have been moved or deleted already.</source>
        <translation>Die Datei wurde nicht gefunden. Sie wurde möglicherweise bereits verschoben oder gelöscht.</translation>
    </message>
    <message>
        <source>Scanning</source>
        <translation>Durchsuchen</translation>
    </message>
    <message>
        <source>Hashing</source>
        <translation>Hash-Berechnung</translation>
    </message>
    <message>
        <source>Fetching URLs</source>
        <translation>URLs abrufen</translation>
    </message>
    <message>
        <source>Loading</source>
        <translation>Laden</translation>
    </message>
    <message>
        <source>Caching</source>
        <translation>Zwischenspeichern</translation>
    </message>
    <message>
        <source>Analyzing</source>
        <translation>Analysieren</translation>
    </message>
    <message>
        <source>Grouping</source>
        <translation>Gruppieren</translation>
    </message>
    <message>
        <source>Saving Files</source>
        <translation>Dateien speichern</translation>
    </message>
    <message>
        <source>Saving Groups</source>
        <translation>Gruppen speichern</translation>
    </message>
    <message>
        <source>Saving Items</source>
        <translation>Einträge speichern</translation>
    </message>
    <message>
        <source>Summarizing</source>
        <translation>Zusammenfassen</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Abgeschlossen</translation>
    </message>
    <message>
        <source>Total Space Cleaned: 0</source>
        <translation>Insgesamt freigegeben: 0</translation>
    </message>
    <message>
        <source>Total Space Cleaned: %1</source>
        <translation>Insgesamt freigegeben: %1</translation>
    </message>
    <message>
        <source>V%1</source>
        <translation>V%1</translation>
    </message>
    <message>
        <source>Deleted: %1  |  Failed: %2  |  Freed: %3</source>
        <translation>Gelöscht: %1  |  Fehlgeschlagen: %2  |  Freigegeben: %3</translation>
    </message>
    <message>
        <source>Delete failed.</source>
        <translation>Löschen fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>Wird angehalten...</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Fehlgeschlagen</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>Unterbrochen</translation>
    </message>
    <message>
        <source>Sending feedback is not configured in this build.</source>
        <translation>Das Senden von Feedback ist in diesem Build nicht eingerichtet.</translation>
    </message>
</context>
</TS>
