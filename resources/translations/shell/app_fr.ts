<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>UiText</name>
    <message>
        <source>Add Folder</source>
        <translation>Ajouter un dossier</translation>
    </message>
    <message>
        <source>Add files</source>
        <translation>Ajouter des fichiers</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Tout effacer</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Restaurer</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>Agrandir</translation>
    </message>
    <message>
        <source>Zazired Uvadevive Ruzere</source>
        <translation>Zazired Uvadevive Ruzere</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Paramètres</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Prêt</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Terminé</translation>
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
        <source>Stopping...</source>
        <translation>Arrêt en cours...</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>Interrompu</translation>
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
        <translation>Assistance</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Remarque</translation>
    </message>
    <message>
        <source>Scanning is in progress. Please stop the scan before closing the application.</source>
        <translation>Une analyse est en cours. Arrêtez-la avant de fermer l&apos;application.</translation>
    </message>
    <message>
        <source>Randomly read parts of the file</source>
        <translation>Lire des parties aléatoires du fichier</translation>
    </message>
    <message>
        <source>Read the entire file contents</source>
        <translation>Lire tout le contenu du fichier</translation>
    </message>
    <message>
        <source>Files with the same name and size</source>
        <translation>Fichiers de même nom et de même taille</translation>
    </message>
    <message>
        <source>Select duplicates for removal following preset rules below</source>
        <translation>Sélectionner les doublons à supprimer selon les règles ci-dessous</translation>
    </message>
    <message>
        <source>Do not auto select</source>
        <translation>Ne pas sélectionner automatiquement</translation>
    </message>
    <message>
        <source>Select duplicates for removal by filename</source>
        <translation>Sélectionner les doublons à supprimer par nom de fichier</translation>
    </message>
    <message>
        <source>Select newest duplicates to removal</source>
        <translation>Sélectionner les doublons les plus récents à supprimer</translation>
    </message>
    <message>
        <source>Select oldest duplicates to removal</source>
        <translation>Sélectionner les doublons les plus anciens à supprimer</translation>
    </message>
    <message>
        <source>Select duplicates for removal from prioritized location</source>
        <translation>Sélectionner les doublons à supprimer selon les dossiers prioritaires</translation>
    </message>
    <message>
        <source>Smart Selection</source>
        <translation>Sélection intelligente</translation>
    </message>
    <message>
        <source>Priority</source>
        <translation>Priorité</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Chemin</translation>
    </message>
    <message>
        <source>The higher the value, the higher the deletion priority. Double click to change the value and its priority.</source>
        <translation>Plus la valeur est élevée, plus la priorité de suppression est haute. Double-cliquez pour modifier la valeur et sa priorité.</translation>
    </message>
    <message>
        <source>Select folder</source>
        <translation>Sélectionner un dossier</translation>
    </message>
    <message>
        <source>A prioritized folder cannot contain &quot;,&quot; or &quot;=&quot;: %1</source>
        <translation>Un dossier prioritaire ne peut pas contenir « , » ni « = » : %1</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>Parcourir...</translation>
    </message>
    <message>
        <source>Removal method</source>
        <translation>Méthode de suppression</translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation>Déplacer vers la corbeille</translation>
    </message>
    <message>
        <source>Remove permanently</source>
        <translation>Supprimer définitivement</translation>
    </message>
    <message>
        <source>Move to folder</source>
        <translation>Déplacer vers un dossier</translation>
    </message>
    <message>
        <source>Select destination folder</source>
        <translation>Sélectionner le dossier de destination</translation>
    </message>
    <message>
        <source>Cache directory</source>
        <translation>Dossier de cache</translation>
    </message>
    <message>
        <source>Scan and Ignore</source>
        <translation>Analyser et ignorer</translation>
    </message>
    <message>
        <source>Scan file formats</source>
        <translation>Analyser ces formats</translation>
    </message>
    <message>
        <source>Ignore file formats</source>
        <translation>Ignorer ces formats</translation>
    </message>
    <message>
        <source>e.g. jpg,png,bmp,gif</source>
        <translation>p. ex. jpg,png,bmp,gif</translation>
    </message>
    <message>
        <source>Select minimum and maximum file size</source>
        <translation>Taille de fichier minimale et maximale</translation>
    </message>
    <message>
        <source>Minimum file size</source>
        <translation>Taille minimale</translation>
    </message>
    <message>
        <source>Maximum file size</source>
        <translation>Taille maximale</translation>
    </message>
    <message>
        <source>Ignore folders and files in the list</source>
        <translation>Ignorer les dossiers et fichiers de la liste</translation>
    </message>
    <message>
        <source>Ignore system hidden folders and files</source>
        <translation>Ignorer les dossiers et fichiers système cachés</translation>
    </message>
    <message>
        <source>Select destination folder for moved files</source>
        <translation>Sélectionner le dossier de destination des fichiers déplacés</translation>
    </message>
    <message>
        <source>Select cache directory</source>
        <translation>Sélectionner le dossier de cache</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Général</translation>
    </message>
    <message>
        <source>Duplicate Files</source>
        <translation>Fichiers en double</translation>
    </message>
    <message>
        <source>Similar Images</source>
        <translation>Images similaires</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>Par défaut</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The settings could not be saved to %1: %2</source>
        <translation>Impossible d&apos;enregistrer les paramètres dans %1 : %2</translation>
    </message>
    <message>
        <source>Enable similar images function</source>
        <translation>Activer la recherche d&apos;images similaires</translation>
    </message>
    <message>
        <source>Similarity</source>
        <translation>Similarité</translation>
    </message>
    <message>
        <source>Top-K</source>
        <translation>Top-K</translation>
    </message>
    <message>
        <source>Inference Model</source>
        <translation>Modèle d&apos;inférence</translation>
    </message>
    <message>
        <source>Grouping Mode</source>
        <translation>Mode de regroupement</translation>
    </message>
    <message>
        <source>Strict (pairwise)</source>
        <translation>Strict (par paires)</translation>
    </message>
    <message>
        <source>Representative (similar to representative)</source>
        <translation>Représentatif (similaire au représentant)</translation>
    </message>
    <message>
        <source>Decoding Mode</source>
        <translation>Mode de décodage</translation>
    </message>
    <message>
        <source>Quality</source>
        <translation>Qualité</translation>
    </message>
    <message>
        <source>Fast</source>
        <translation>Rapide</translation>
    </message>
    <message>
        <source>Select similar images for removal</source>
        <translation>Sélectionner les images similaires à supprimer</translation>
    </message>
    <message>
        <source>Follow the duplicate removal rule</source>
        <translation>Suivre la règle de suppression des doublons</translation>
    </message>
    <message>
        <source>Select highest resolution similar images for removal</source>
        <translation>Sélectionner les images similaires de plus haute résolution</translation>
    </message>
    <message>
        <source>Select lowest resolution similar images for removal</source>
        <translation>Sélectionner les images similaires de plus basse résolution</translation>
    </message>
    <message>
        <source>Select largest similar images for removal</source>
        <translation>Sélectionner les images similaires les plus volumineuses</translation>
    </message>
    <message>
        <source>Select smallest similar images for removal</source>
        <translation>Sélectionner les images similaires les plus petites</translation>
    </message>
    <message>
        <source>Cloud thumbnail advanced</source>
        <translation>Miniatures cloud (avancé)</translation>
    </message>
    <message>
        <source>Thumbnail download mode</source>
        <translation>Mode de téléchargement des miniatures</translation>
    </message>
    <message>
        <source>Auto (recommended)</source>
        <translation>Automatique (recommandé)</translation>
    </message>
    <message>
        <source>CDN / API Graph</source>
        <translation>CDN / API Graph</translation>
    </message>
    <message>
        <source>Local mapped file only</source>
        <translation>Fichier local synchronisé uniquement</translation>
    </message>
    <message>
        <source>Full image download only</source>
        <translation>Téléchargement de l&apos;image complète uniquement</translation>
    </message>
    <message>
        <source>API Graph only</source>
        <translation>API Graph uniquement</translation>
    </message>
    <message>
        <source>Choose how cloud image thumbnails are prepared. Local mapped mode is mainly for OneDrive verification.</source>
        <translation>Choisissez comment les miniatures des images cloud sont préparées. Le mode fichier local sert surtout à vérifier OneDrive.</translation>
    </message>
    <message>
        <source>Allow full image download</source>
        <translation>Autoriser le téléchargement des images complètes</translation>
    </message>
    <message>
        <source>Automatically downloads full images from the cloud when thumbnails are unavailable.</source>
        <translation>Télécharge automatiquement les images complètes depuis le cloud lorsque les miniatures ne sont pas disponibles.</translation>
    </message>
    <message>
        <source>Ignore engine thumbnail cache</source>
        <translation>Ignorer le cache des miniatures</translation>
    </message>
    <message>
        <source>Testing option. Force the scan to bypass existing thumbnail cache so the selected download mode can be verified directly.</source>
        <translation>Option de test. L&apos;analyse contourne le cache de miniatures existant afin de vérifier directement le mode de téléchargement choisi.</translation>
    </message>
    <message>
        <source>Enable inference feature cache</source>
        <translation>Activer le cache des caractéristiques</translation>
    </message>
    <message>
        <source>Cache image feature embeddings (DINOv2) during similar image scans. Repeated scans of the same cloud directory will skip re-inference for unchanged files, significantly reducing scan time.</source>
        <translation>Met en cache les caractéristiques des images (DINOv2) pendant la recherche d&apos;images similaires. Les analyses répétées du même dossier cloud sautent les fichiers inchangés, ce qui réduit fortement la durée.</translation>
    </message>
    <message>
        <source>Number of cloud download threads</source>
        <translation>Nombre de téléchargements cloud simultanés</translation>
    </message>
    <message>
        <source>About</source>
        <translation>À propos</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>More Info</source>
        <translation>En savoir plus</translation>
    </message>
    <message>
        <source>Feedback</source>
        <translation>Commentaires</translation>
    </message>
    <message>
        <source>Name (optional)</source>
        <translation>Nom (facultatif)</translation>
    </message>
    <message>
        <source>Email (optional)</source>
        <translation>E-mail (facultatif)</translation>
    </message>
    <message>
        <source>Crash</source>
        <translation>Plantage</translation>
    </message>
    <message>
        <source>Freeze</source>
        <translation>Blocage</translation>
    </message>
    <message>
        <source>Feature issue</source>
        <translation>Problème de fonction</translation>
    </message>
    <message>
        <source>Suggestion</source>
        <translation>Suggestion</translation>
    </message>
    <message>
        <source>Please enter at least 10 characters.</source>
        <translation>Veuillez saisir au moins 10 caractères.</translation>
    </message>
    <message>
        <source>Attach images...</source>
        <translation>Joindre des images...</translation>
    </message>
    <message>
        <source>Your description, contact info, diagnostic logs, and selected images will be sent to Sentry for troubleshooting.</source>
        <translation>Votre description, vos coordonnées, les journaux de diagnostic et les images choisies seront envoyés à Sentry pour le dépannage.</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Envoyer</translation>
    </message>
    <message>
        <source>Images (*.png *.jpg *.jpeg *.webp *.bmp)</source>
        <translation>Images (*.png *.jpg *.jpeg *.webp *.bmp)</translation>
    </message>
    <message>
        <source>You can attach up to 3 images.</source>
        <translation>Vous pouvez joindre 3 images au maximum.</translation>
    </message>
    <message>
        <source>Thanks.</source>
        <translation>Merci.</translation>
    </message>
    <message>
        <source>We truly appreciate your feedback.</source>
        <translation>Merci beaucoup pour vos commentaires.</translation>
    </message>
    <message>
        <source>Submit failed. Please check your network connection and try again.</source>
        <translation>L&apos;envoi a échoué. Vérifiez votre connexion réseau et réessayez.</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Langue</translation>
    </message>
    <message>
        <source>Show Log Folder</source>
        <translation>Afficher le dossier des journaux</translation>
    </message>
    <message>
        <source>User Guide</source>
        <translation>Guide de l&apos;utilisateur</translation>
    </message>
    <message>
        <source>Product FAQ</source>
        <translation>FAQ du produit</translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation>Rechercher des mises à jour</translation>
    </message>
</context>
</TS>
