<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>UiText</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Select Scan Directory</source>
        <translation>Choisir le dossier à analyser</translation>
    </message>
    <message>
        <source>Cloud Scan</source>
        <translation>Analyse cloud</translation>
    </message>
    <message>
        <source>Please select a cloud account first</source>
        <translation>Veuillez d&apos;abord sélectionner un compte cloud</translation>
    </message>
    <message>
        <source>Cannot rescan this cloud session. Please select the cloud folder again.</source>
        <translation>Impossible de relancer l&apos;analyse de cette session cloud. Veuillez sélectionner à nouveau le dossier cloud.</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Arrêté</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Échec</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Terminé</translation>
    </message>
    <message>
        <source>Scan Failed</source>
        <translation>Échec de l&apos;analyse</translation>
    </message>
    <message>
        <source>Cannot open the scan result database.
The database file may have been moved, deleted, or corrupted.

Error details: %1</source>
        <translation>Impossible d&apos;ouvrir la base de données des résultats.
Le fichier a peut-être été déplacé, supprimé ou endommagé.

Détails de l&apos;erreur : %1</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Remarque</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Erreur inconnue</translation>
    </message>
</context>
</TS>
