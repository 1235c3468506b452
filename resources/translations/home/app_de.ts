<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>UiText</name>
    <message>
        <source>Back</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>STOP</source>
        <translation>STOPP</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>Files Scanned</source>
        <translation>Gescannte Dateien</translation>
    </message>
    <message>
        <source>Duplicates Found</source>
        <translation>Gefundene Duplikate</translation>
    </message>
    <message>
        <source>0 B</source>
        <translation>0 B</translation>
    </message>
    <message>
        <source>Found size</source>
        <translation>Gefundene Größe</translation>
    </message>
    <message>
        <source>00:00</source>
        <translation>00:00</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>Wird angehalten...</translation>
    </message>
    <message>
        <source>B</source>
        <translation>B</translation>
    </message>
    <message>
        <source>KB</source>
        <translation>KB</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>TB</source>
        <translation>TB</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>The scan is in progress. Do you want to stop it?</source>
        <translation>Der Scan läuft. Möchten Sie ihn anhalten?</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Fortsetzen</translation>
    </message>
    <message>
        <source>Add folder or drive to scan</source>
        <translation>Ordner oder Laufwerk zum Scannen hinzufügen</translation>
    </message>
    <message>
        <source>+ Add Folder or Drive</source>
        <translation>+ Ordner oder Laufwerk hinzufügen</translation>
    </message>
    <message>
        <source>Folder Not Supported</source>
        <translation>Ordner nicht unterstützt</translation>
    </message>
    <message>
        <source>This folder cannot be scanned because its path contains &quot;;&quot;:
%1</source>
        <translation>Dieser Ordner kann nicht gescannt werden, weil sein Pfad &quot;;&quot; enthält:
%1</translation>
    </message>
    <message>
        <source>System Directory Warning</source>
        <translation>Warnung: Systemordner</translation>
    </message>
    <message>
        <source>Adding a system-critical directory may scan a large number of system files, affecting scan performance and system stability.

It is recommended to select only user data directories.

Do you still want to add it?</source>
        <translation>Ein systemkritischer Ordner kann sehr viele Systemdateien enthalten; das beeinträchtigt die Scanleistung und die Systemstabilität.

Wählen Sie am besten nur Ordner mit Benutzerdaten.

Möchten Sie ihn trotzdem hinzufügen?</translation>
    </message>
    <message>
        <source>Add OneDrive Account</source>
        <translation>OneDrive-Konto hinzufügen</translation>
    </message>
    <message>
        <source>Add Dropbox Account</source>
        <translation>Dropbox-Konto hinzufügen</translation>
    </message>
    <message>
        <source>Remove this directory</source>
        <translation>Diesen Ordner entfernen</translation>
    </message>
    <message>
        <source>Local File Scan</source>
        <translation>Lokaler Dateiscan</translation>
    </message>
    <message>
        <source>Accurately identify duplicate files on disks</source>
        <translation>Findet doppelte Dateien auf Laufwerken zuverlässig</translation>
    </message>
    <message>
        <source>Scan Paths</source>
        <translation>Scan-Pfade</translation>
    </message>
    <message>
        <source>Scan Now</source>
        <translation>Jetzt scannen</translation>
    </message>
    <message>
        <source>Cloud File Scan</source>
        <translation>Cloud-Dateiscan</translation>
    </message>
    <message>
        <source>Supports Dropbox &amp; OneDrive cleanup online</source>
        <translation>Bereinigt Dropbox und OneDrive online</translation>
    </message>
    <message>
        <source>Select Cloud Account</source>
        <translation>Cloud-Konto auswählen</translation>
    </message>
    <message>
        <source>Cloud Scan</source>
        <translation>Cloud-Scan</translation>
    </message>
    <message>
        <source>Add account</source>
        <translation>Konto hinzufügen</translation>
    </message>
    <message>
        <source>+ Add Accounts</source>
        <translation>+ Konten hinzufügen</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Just now</source>
        <translation>Gerade eben</translation>
    </message>
    <message>
        <source>%1 min ago</source>
        <translation>vor %1 Min.</translation>
    </message>
    <message>
        <source>%1 hr ago</source>
        <translation>vor %1 Std.</translation>
    </message>
    <message>
        <source>1 day ago</source>
        <translation>vor 1 Tag</translation>
    </message>
    <message>
        <source>%1 days ago</source>
        <translation>vor %1 Tagen</translation>
    </message>
    <message>
        <source>&lt;1s</source>
        <translation>&lt;1 s</translation>
    </message>
    <message>
        <source>%1s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1min %2s</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>%1h %2min</source>
        <translation>%1 h %2 min</translation>
    </message>
    <message>
        <source>No Files Deleted</source>
        <translation>Keine Dateien gelöscht</translation>
    </message>
    <message>
        <source>Deleted: 1 file, %1</source>
        <translation>Gelöscht: 1 Datei, %1</translation>
    </message>
    <message>
        <source>Deleted: %1 files, %2</source>
        <translation>Gelöscht: %1 Dateien, %2</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Abgeschlossen</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>Unterbrochen</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Angehalten</translation>
    </message>
    <message>
        <source>%1 results</source>
        <translation>%1 Ergebnisse</translation>
    </message>
    <message>
        <source>%1 duplicates</source>
        <translation>%1 Duplikate</translation>
    </message>
    <message>
        <source>Select Scan Directory</source>
        <translation>Scan-Ordner auswählen</translation>
    </message>
    <message>
        <source>Rescan</source>
        <translation>Erneut scannen</translation>
    </message>
    <message>
        <source>RECENT ACTIVITY LOGS</source>
        <translation>LETZTE AKTIVITÄTEN</translation>
    </message>
    <message>
        <source>No scan history yet. Start a scan to see results here.</source>
        <translation>Noch kein Scanverlauf. Starten Sie einen Scan, um hier Ergebnisse zu sehen.</translation>
    </message>
    <message>
        <source>Select Cloud Folder</source>
        <translation>Cloud-Ordner auswählen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Cancel Auth (%1)</source>
        <translation>Anmeldung abbrechen (%1)</translation>
    </message>
    <message>
        <source>Authorizing %1...</source>
        <translation>%1 wird autorisiert...</translation>
    </message>
    <message>
        <source>Connection Failed</source>
        <translation>Verbindung fehlgeschlagen</translation>
    </message>
    <message>
        <source>Unable to connect %1:
%2</source>
        <translation>%1 konnte nicht verbunden werden:
%2</translation>
    </message>
    <message>
        <source>Unable to remove account</source>
        <translation>Konto kann nicht entfernt werden</translation>
    </message>
    <message>
        <source>Unable to remove account %1:
%2</source>
        <translation>Das Konto %1 konnte nicht entfernt werden:
%2</translation>
    </message>
    <message>
        <source>Cloud Authorization</source>
        <translation>Cloud-Autorisierung</translation>
    </message>
    <message>
        <source>Authorization has expired. Re-authorize to enable online preview.</source>
        <translation>Die Autorisierung ist abgelaufen. Autorisieren Sie erneut, um die Online-Vorschau zu aktivieren.</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Überspringen</translation>
    </message>
    <message>
        <source>Re-authorize</source>
        <translation>Erneut autorisieren</translation>
    </message>
    <message>
        <source>Opening browser for authorization...</source>
        <translation>Browser wird für die Autorisierung geöffnet...</translation>
    </message>
    <message>
        <source>Authorization failed: %1
Please try again or click Skip.</source>
        <translation>Autorisierung fehlgeschlagen: %1
Bitte versuchen Sie es erneut oder klicken Sie auf Überspringen.</translation>
    </message>
    <message>
        <source>Cloud accounts cannot be read</source>
        <translation>Cloud-Konten können nicht gelesen werden</translation>
    </message>
    <message>
        <source>Scan history cannot be read:
%1</source>
        <translation>Der Scan-Verlauf kann nicht gelesen werden:
%1</translation>
    </message>
</context>
</TS>
