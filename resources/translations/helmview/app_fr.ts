<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>Helmview::UpdateAvailableDialog</name>
    <message>
        <source>Software Update</source>
        <translation>Mise à jour du logiciel</translation>
    </message>
    <message>
        <source>A new version is available.</source>
        <translation>Une nouvelle version est disponible.</translation>
    </message>
    <message>
        <source>Release notes:</source>
        <translation>Notes de version :</translation>
    </message>
    <message>
        <source>Skip This Version</source>
        <translation>Ignorer cette version</translation>
    </message>
    <message>
        <source>Remind Me Later</source>
        <translation>Me le rappeler plus tard</translation>
    </message>
    <message>
        <source>Install Update</source>
        <translation>Installer la mise à jour</translation>
    </message>
    <message>
        <source>A new version of %1 is available!</source>
        <translation>Une nouvelle version de %1 est disponible !</translation>
    </message>
    <message>
        <source>%1 %2 is now available - you have %3. Would you like to download it now?</source>
        <translation>%1 %2 est disponible - vous avez %3. Voulez-vous le télécharger maintenant ?</translation>
    </message>
    <message>
        <source>App</source>
        <translation>L&apos;application</translation>
    </message>
    <message>
        <source>the latest version</source>
        <translation>la dernière version</translation>
    </message>
    <message>
        <source>your current version</source>
        <translation>votre version actuelle</translation>
    </message>
</context>
<context>
    <name>Helmview::UpdateProgressDialog</name>
    <message>
        <source>Software Update</source>
        <translation>Mise à jour du logiciel</translation>
    </message>
    <message>
        <source>Downloading updates...</source>
        <translation>Téléchargement des mises à jour...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>Helmview::UpdateUiController</name>
    <message>
        <source>Software Update</source>
        <translation>Mise à jour du logiciel</translation>
    </message>
    <message>
        <source>Failed to download update.</source>
        <translation>Échec du téléchargement de la mise à jour.</translation>
    </message>
    <message>
        <source>Failed to start update installer.</source>
        <translation>Impossible de lancer le programme d&apos;installation de la mise à jour.</translation>
    </message>
</context>
</TS>
