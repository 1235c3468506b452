<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>UiText</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Select Scan Directory</source>
        <translation>Scan-Ordner auswählen</translation>
    </message>
    <message>
        <source>Cloud Scan</source>
        <translation>Cloud-Scan</translation>
    </message>
    <message>
        <source>Please select a cloud account first</source>
        <translation>Bitte wählen Sie zuerst ein Cloud-Konto aus</translation>
    </message>
    <message>
        <source>Cannot rescan this cloud session. Please select the cloud folder again.</source>
        <translation>Diese Cloud-Sitzung kann nicht erneut gescannt werden. Bitte wählen Sie den Cloud-Ordner erneut aus.</translation>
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
        <source>Completed</source>
        <translation>Abgeschlossen</translation>
    </message>
    <message>
        <source>Scan Failed</source>
        <translation>Scan fehlgeschlagen</translation>
    </message>
    <message>
        <source>Cannot open the scan result database.
The database file may have been moved, deleted, or corrupted.

Error details: %1</source>
        <translation>Die Datenbank der Scan-Ergebnisse kann nicht geöffnet werden.
Die Datei wurde möglicherweise verschoben, gelöscht oder beschädigt.

Fehlerdetails: %1</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Unbekannter Fehler</translation>
    </message>
</context>
</TS>
