<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it">
<context>
    <name>Helmview::UpdateAvailableDialog</name>
    <message>
        <source>Software Update</source>
        <translation>Aggiornamento software</translation>
    </message>
    <message>
        <source>A new version is available.</source>
        <translation>È disponibile una nuova versione.</translation>
    </message>
    <message>
        <source>Release notes:</source>
        <translation>Note di rilascio:</translation>
    </message>
    <message>
        <source>Skip This Version</source>
        <translation>Salta questa versione</translation>
    </message>
    <message>
        <source>Remind Me Later</source>
        <translation>Ricordamelo più tardi</translation>
    </message>
    <message>
        <source>Install Update</source>
        <translation>Installa aggiornamento</translation>
    </message>
    <message>
        <source>A new version of %1 is available!</source>
        <translation>È disponibile una nuova versione di %1!</translation>
    </message>
    <message>
        <source>%1 %2 is now available - you have %3. Would you like to download it now?</source>
        <translation>%1 %2 è ora disponibile - hai %3. Vuoi scaricarlo adesso?</translation>
    </message>
    <message>
        <source>App</source>
        <translation>L&apos;app</translation>
    </message>
    <message>
        <source>the latest version</source>
        <translation>l&apos;ultima versione</translation>
    </message>
    <message>
        <source>your current version</source>
        <translation>la tua versione attuale</translation>
    </message>
</context>
<context>
    <name>Helmview::UpdateProgressDialog</name>
    <message>
        <source>Software Update</source>
        <translation>Aggiornamento software</translation>
    </message>
    <message>
        <source>Downloading updates...</source>
        <translation>Download degli aggiornamenti...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annulla</translation>
    </message>
</context>
<context>
    <name>Helmview::UpdateUiController</name>
    <message>
        <source>Software Update</source>
        <translation>Aggiornamento software</translation>
    </message>
    <message>
        <source>Failed to download update.</source>
        <translation>Download dell&apos;aggiornamento non riuscito.</translation>
    </message>
    <message>
        <source>Failed to start update installer.</source>
        <translation>Impossibile avviare il programma di installazione dell&apos;aggiornamento.</translation>
    </message>
</context>
</TS>
