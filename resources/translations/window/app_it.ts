<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>UiText</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Select Scan Directory</source>
        <translation>Seleziona la cartella da analizzare</translation>
    </message>
    <message>
        <source>Cloud Scan</source>
        <translation>Scansione cloud</translation>
    </message>
    <message>
        <source>Please select a cloud account first</source>
        <translation>Seleziona prima un account cloud</translation>
    </message>
    <message>
        <source>Cannot rescan this cloud session. Please select the cloud folder again.</source>
        <translation>Impossibile ripetere la scansione di questa sessione cloud. Seleziona di nuovo la cartella cloud.</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Interrotto</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Non riuscito</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Completato</translation>
    </message>
    <message>
        <source>Scan Failed</source>
        <translation>Scansione non riuscita</translation>
    </message>
    <message>
        <source>Cannot open the scan result database.
The database file may have been moved, deleted, or corrupted.

Error details: %1</source>
        <translation>Impossibile aprire il database dei risultati.
Il file potrebbe essere stato spostato, eliminato o danneggiato.

Dettagli dell&apos;errore: %1</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Nota</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Errore sconosciuto</translation>
    </message>
</context>
</TS>
