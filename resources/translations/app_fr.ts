<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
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
        <translation>Sélection intelligente</translation>
    </message>
    <message>
        <source>Select by filename</source>
        <translation>Sélectionner par nom de fichier</translation>
    </message>
    <message>
        <source>Select by folder priority</source>
        <translation>Sélectionner par priorité de dossier</translation>
    </message>
    <message>
        <source>Select newest</source>
        <translation>Sélectionner les plus récents</translation>
    </message>
    <message>
        <source>Select oldest</source>
        <translation>Sélectionner les plus anciens</translation>
    </message>
    <message>
        <source>Select largest</source>
        <translation>Sélectionner les plus grands</translation>
    </message>
    <message>
        <source>Select smallest</source>
        <translation>Sélectionner les plus petits</translation>
    </message>
    <message>
        <source>Select higher-quality</source>
        <translation>Sélectionner la meilleure qualité</translation>
    </message>
    <message>
        <source>Select lower-quality</source>
        <translation>Sélectionner la qualité inférieure</translation>
    </message>
    <message>
        <source>Select higher-resolution</source>
        <translation>Sélectionner la résolution supérieure</translation>
    </message>
    <message>
        <source>Select lower-resolution</source>
        <translation>Sélectionner la résolution inférieure</translation>
    </message>
    <message>
        <source>All Files</source>
        <translation>Tous les fichiers</translation>
    </message>
    <message>
        <source>Images</source>
        <translation>Images</translation>
    </message>
    <message>
        <source>Documents</source>
        <translation>Documents</translation>
    </message>
    <message>
        <source>Videos</source>
        <translation>Vidéos</translation>
    </message>
    <message>
        <source>Music</source>
        <translation>Musique</translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>Dossiers</translation>
    </message>
    <message>
        <source>Large Files</source>
        <translation>Fichiers volumineux</translation>
    </message>
    <message>
        <source>Image Classification</source>
        <translation>Classification d&apos;images</translation>
    </message>
    <message>
        <source>Image Search</source>
        <translation>Recherche d&apos;images</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>Aperçu</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Tout</translation>
    </message>
    <message>
        <source>Document</source>
        <translation>Document</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Vidéo</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Dossier</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Autre</translation>
    </message>
    <message>
        <source>Permission denied. Check access permissions for this file or cloud account.</source>
        <translation>Autorisation refusée. Vérifiez les droits d&apos;accès à ce fichier ou à ce compte cloud.</translation>
    </message>
    <message>
        <source>Too many requests. Please try again later.</source>
        <translation>Trop de requêtes. Veuillez réessayer plus tard.</translation>
    </message>
    <message>
        <source>File is in use. Close the application that is using it and try again.</source>
        <translation>Le fichier est en cours d&apos;utilisation. Fermez l&apos;application qui l&apos;utilise et réessayez.</translation>
    </message>
    <message>
        <source>File was not found. It may have been moved or deleted already.</source>
        <translation>Fichier introuvable. Il a peut-être déjà été déplacé ou supprimé.</translation>
    </message>
    <message>
        <source>Scanning</source>
        <translation>Analyse des fichiers</translation>
    </message>
    <message>
        <source>Hashing</source>
        <translation>Calcul des empreintes</translation>
    </message>
    <message>
        <source>Fetching URLs</source>
        <translation>Récupération des URL</translation>
    </message>
    <message>
        <source>Loading</source>
        <translation>Chargement</translation>
    </message>
    <message>
        <source>Caching</source>
        <translation>Mise en cache</translation>
    </message>
    <message>
        <source>Analyzing</source>
        <translation>Analyse</translation>
    </message>
    <message>
        <source>Grouping</source>
        <translation>Regroupement</translation>
    </message>
    <message>
        <source>Saving Files</source>
        <translation>Enregistrement des fichiers</translation>
    </message>
    <message>
        <source>Saving Groups</source>
        <translation>Enregistrement des groupes</translation>
    </message>
    <message>
        <source>Saving Items</source>
        <translation>Enregistrement des éléments</translation>
    </message>
    <message>
        <source>Summarizing</source>
        <translation>Synthèse</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Terminé</translation>
    </message>
    <message>
        <source>Total Space Cleaned: 0</source>
        <translation>Espace total libéré : 0</translation>
    </message>
    <message>
        <source>Total Space Cleaned: %1</source>
        <translation>Espace total libéré : %1</translation>
    </message>
    <message>
        <source>V%1</source>
        <translation>V%1</translation>
    </message>
    <message>
        <source>Deleted: %1  |  Failed: %2  |  Freed: %3</source>
        <translation>Supprimés : %1  |  Échecs : %2  |  Libéré : %3</translation>
    </message>
    <message>
        <source>Delete failed.</source>
        <translation>La suppression a échoué.</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>Arrêt en cours...</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Échec</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>Interrompu</translation>
    </message>
    <message>
        <source>Sending feedback is not configured in this build.</source>
        <translation>L&apos;envoi de commentaires n&apos;est pas configuré dans cette version.</translation>
    </message>
</context>
</TS>
