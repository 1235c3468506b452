<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>UiText</name>
    <message>
        <source>Back</source>
        <translation>Retour</translation>
    </message>
    <message>
        <source>STOP</source>
        <translation>ARRÊTER</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>Files Scanned</source>
        <translation>Fichiers analysés</translation>
    </message>
    <message>
        <source>Duplicates Found</source>
        <translation>Doublons trouvés</translation>
    </message>
    <message>
        <source>0 B</source>
        <translation>0 o</translation>
    </message>
    <message>
        <source>Found size</source>
        <translation>Taille trouvée</translation>
    </message>
    <message>
        <source>00:00</source>
        <translation>00:00</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>Arrêt en cours...</translation>
    </message>
    <message>
        <source>B</source>
        <translation>o</translation>
    </message>
    <message>
        <source>KB</source>
        <translation>Ko</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>Mo</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>Go</translation>
    </message>
    <message>
        <source>TB</source>
        <translation>To</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Avertissement</translation>
    </message>
    <message>
        <source>The scan is in progress. Do you want to stop it?</source>
        <translation>L&apos;analyse est en cours. Voulez-vous l&apos;arrêter ?</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Arrêter</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuer</translation>
    </message>
    <message>
        <source>Add folder or drive to scan</source>
        <translation>Ajoutez un dossier ou un lecteur à analyser</translation>
    </message>
    <message>
        <source>+ Add Folder or Drive</source>
        <translation>+ Ajouter un dossier ou un lecteur</translation>
    </message>
    <message>
        <source>Folder Not Supported</source>
        <translation>Dossier non pris en charge</translation>
    </message>
    <message>
        <source>This folder cannot be scanned because its path contains &quot;;&quot;:
%1</source>
        <translation>Ce dossier ne peut pas être analysé car son chemin contient « ; » :
%1</translation>
    </message>
    <message>
        <source>System Directory Warning</source>
        <translation>Avertissement : dossier système</translation>
    </message>
    <message>
        <source>Adding a system-critical directory may scan a large number of system files, affecting scan performance and system stability.

It is recommended to select only user data directories.

Do you still want to add it?</source>
        <translation>Ajouter un dossier système critique peut analyser un grand nombre de fichiers système et nuire aux performances de l&apos;analyse et à la stabilité du système.

Il est recommandé de ne sélectionner que des dossiers de données utilisateur.

Voulez-vous quand même l&apos;ajouter ?</translation>
    </message>
    <message>
        <source>Add OneDrive Account</source>
        <translation>Ajouter un compte OneDrive</translation>
    </message>
    <message>
        <source>Add Dropbox Account</source>
        <translation>Ajouter un compte Dropbox</translation>
    </message>
    <message>
        <source>Remove this directory</source>
        <translation>Retirer ce dossier</translation>
    </message>
    <message>
        <source>Local File Scan</source>
        <translation>Analyse de fichiers locaux</translation>
    </message>
    <message>
        <source>Accurately identify duplicate files on disks</source>
        <translation>Identifie avec précision les fichiers en double sur les disques</translation>
    </message>
    <message>
        <source>Scan Paths</source>
        <translation>Chemins à analyser</translation>
    </message>
    <message>
        <source>Scan Now</source>
        <translation>Analyser</translation>
    </message>
    <message>
        <source>Cloud File Scan</source>
        <translation>Analyse de fichiers cloud</translation>
    </message>
    <message>
        <source>Supports Dropbox &amp; OneDrive cleanup online</source>
        <translation>Nettoyage en ligne de Dropbox et OneDrive</translation>
    </message>
    <message>
        <source>Select Cloud Account</source>
        <translation>Choisir un compte cloud</translation>
    </message>
    <message>
        <source>Cloud Scan</source>
        <translation>Analyse cloud</translation>
    </message>
    <message>
        <source>Add account</source>
        <translation>Ajouter un compte</translation>
    </message>
    <message>
        <source>+ Add Accounts</source>
        <translation>+ Ajouter des comptes</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Oui</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Non</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Just now</source>
        <translation>À l&apos;instant</translation>
    </message>
    <message>
        <source>%1 min ago</source>
        <translation>il y a %1 min</translation>
    </message>
    <message>
        <source>%1 hr ago</source>
        <translation>il y a %1 h</translation>
    </message>
    <message>
        <source>1 day ago</source>
        <translation>il y a 1 jour</translation>
    </message>
    <message>
        <source>%1 days ago</source>
        <translation>il y a %1 jours</translation>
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
        <translation>Aucun fichier supprimé</translation>
    </message>
    <message>
        <source>Deleted: 1 file, %1</source>
        <translation>Supprimé : 1 fichier, %1</translation>
    </message>
    <message>
        <source>Deleted: %1 files, %2</source>
        <translation>Supprimés : %1 fichiers, %2</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Terminé</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>Interrompu</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Arrêté</translation>
    </message>
    <message>
        <source>%1 results</source>
        <translation>%1 résultats</translation>
    </message>
    <message>
        <source>%1 duplicates</source>
        <translation>%1 doublons</translation>
    </message>
    <message>
        <source>Select Scan Directory</source>
        <translation>Choisir le dossier à analyser</translation>
    </message>
    <message>
        <source>Rescan</source>
        <translation>Analyser à nouveau</translation>
    </message>
    <message>
        <source>RECENT ACTIVITY LOGS</source>
        <translation>ACTIVITÉ RÉCENTE</translation>
    </message>
    <message>
        <source>No scan history yet. Start a scan to see results here.</source>
        <translation>Aucun historique d&apos;analyse. Lancez une analyse pour voir les résultats ici.</translation>
    </message>
    <message>
        <source>Select Cloud Folder</source>
        <translation>Sélectionner un dossier cloud</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Cancel Auth (%1)</source>
        <translation>Annuler l&apos;autorisation (%1)</translation>
    </message>
    <message>
        <source>Authorizing %1...</source>
        <translation>Autorisation de %1...</translation>
    </message>
    <message>
        <source>Connection Failed</source>
        <translation>Échec de la connexion</translation>
    </message>
    <message>
        <source>Unable to connect %1:
%2</source>
        <translation>Impossible de connecter %1 :
%2</translation>
    </message>
    <message>
        <source>Unable to remove account</source>
        <translation>Impossible de supprimer le compte</translation>
    </message>
    <message>
        <source>Unable to remove account %1:
%2</source>
        <translation>Impossible de supprimer le compte %1 :
%2</translation>
    </message>
    <message>
        <source>Cloud Authorization</source>
        <translation>Autorisation cloud</translation>
    </message>
    <message>
        <source>Authorization has expired. Re-authorize to enable online preview.</source>
        <translation>L&apos;autorisation a expiré. Autorisez à nouveau pour activer l&apos;aperçu en ligne.</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Ignorer</translation>
    </message>
    <message>
        <source>Re-authorize</source>
        <translation>Autoriser à nouveau</translation>
    </message>
    <message>
        <source>Opening browser for authorization...</source>
        <translation>Ouverture du navigateur pour l&apos;autorisation...</translation>
    </message>
    <message>
        <source>Authorization failed: %1
Please try again or click Skip.</source>
        <translation>Échec de l&apos;autorisation : %1
Veuillez réessayer ou cliquer sur Ignorer.</translation>
    </message>
    <message>
        <source>Cloud accounts cannot be read</source>
        <translation>Impossible de lire les comptes cloud</translation>
    </message>
    <message>
        <source>Scan history cannot be read:
%1</source>
        <translation>Impossible de lire l'historique des analyses :
%1</translation>
    </message>
</context>
</TS>
