<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>UiText</name>
    <message>
        <source>Cannot Move to Trash</source>
        <translation>Impossible de déplacer vers la corbeille</translation>
    </message>
    <message>
        <source>Some Files Cannot Be Moved to Trash</source>
        <translation>Certains fichiers ne peuvent pas aller à la corbeille</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Permanently delete %1 items</source>
        <translation>Supprimer définitivement %1 éléments</translation>
    </message>
    <message>
        <source>%1 selected items are on locations without a Trash.</source>
        <translation>%1 éléments sélectionnés se trouvent sur des emplacements sans corbeille.</translation>
    </message>
    <message>
        <source>Delete %1 selected</source>
        <translation>Supprimer %1 sélectionnés</translation>
    </message>
    <message>
        <source>Permanently delete %1 disk items</source>
        <translation>Supprimer définitivement %1 éléments du disque</translation>
    </message>
    <message>
        <source>%1 items are selected. %2 of them are on locations without a Trash.</source>
        <translation>%1 éléments sont sélectionnés. %2 d&apos;entre eux se trouvent sur des emplacements sans corbeille.</translation>
    </message>
    <message>
        <source>If you delete the disk items, they cannot be restored from the Trash.</source>
        <translation>Si vous supprimez les éléments du disque, ils ne pourront pas être restaurés depuis la corbeille.</translation>
    </message>
    <message>
        <source>Affected locations:</source>
        <translation>Emplacements concernés :</translation>
    </message>
    <message>
        <source>%1  %2 items / %3</source>
        <translation>%1  %2 éléments / %3</translation>
    </message>
    <message>
        <source>Selected files will be moved to the Trash. Risk items are only deleted if you explicitly choose permanent deletion.</source>
        <translation>Les fichiers sélectionnés seront déplacés vers la corbeille. Les éléments à risque ne sont supprimés que si vous choisissez explicitement la suppression définitive.</translation>
    </message>
    <message>
        <source>Move to folder</source>
        <translation>Déplacer vers un dossier</translation>
    </message>
    <message>
        <source>Delete %1 item(s), freeing %2</source>
        <translation>Supprimer %1 élément(s) et libérer %2</translation>
    </message>
    <message>
        <source>Mode: Cloud file deletion</source>
        <translation>Mode : suppression de fichiers dans le cloud</translation>
    </message>
    <message>
        <source>Removal method: Remove permanently</source>
        <translation>Méthode de suppression : supprimer définitivement</translation>
    </message>
    <message>
        <source>Mode: Move to %1</source>
        <translation>Mode : déplacer vers %1</translation>
    </message>
    <message>
        <source>Removal method: Move to Trash</source>
        <translation>Méthode de suppression : déplacer vers la corbeille</translation>
    </message>
    <message>
        <source>This will delete the selected items from the cloud account. Recovery depends on the cloud provider&apos;s recycle bin or version history.</source>
        <translation>Les éléments sélectionnés seront supprimés du compte cloud. Leur récupération dépend de la corbeille ou de l&apos;historique des versions du fournisseur.</translation>
    </message>
    <message>
        <source>This operation cannot be undone. The selected items cannot be recovered afterwards.</source>
        <translation>Cette opération est irréversible. Les éléments sélectionnés ne pourront pas être récupérés.</translation>
    </message>
    <message>
        <source>Items on the following locations cannot be moved to the Trash and will be deleted permanently:
%1</source>
        <translation>Les éléments des emplacements suivants ne peuvent pas aller à la corbeille et seront supprimés définitivement :
%1</translation>
    </message>
    <message>
        <source>The Trash on the following locations may not have enough space:
%1</source>
        <translation>La corbeille des emplacements suivants n&apos;a peut-être pas assez d&apos;espace :
%1</translation>
    </message>
    <message>
        <source>Confirm Delete</source>
        <translation>Confirmer la suppression</translation>
    </message>
    <message>
        <source>Security software detected:
%1
Adding this program to the trust list is recommended.</source>
        <translation>Logiciel de sécurité détecté :
%1
Il est recommandé d&apos;ajouter ce programme à la liste de confiance.</translation>
    </message>
    <message>
        <source>Program path: %1</source>
        <translation>Chemin du programme : %1</translation>
    </message>
    <message>
        <source>Copy Path</source>
        <translation>Copier le chemin</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>Deleting Files...</source>
        <translation>Suppression des fichiers...</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>Annulation...</translation>
    </message>
    <message>
        <source>Deleted (%1)</source>
        <translation>Supprimés (%1)</translation>
    </message>
    <message>
        <source>Failed (%1)</source>
        <translation>Échecs (%1)</translation>
    </message>
    <message>
        <source>...and %1 more not shown</source>
        <translation>...et %1 de plus non affichés</translation>
    </message>
    <message>
        <source>Current: %1</source>
        <translation>En cours : %1</translation>
    </message>
    <message>
        <source>Delete Complete</source>
        <translation>Suppression terminée</translation>
    </message>
    <message>
        <source>Cancelled. %1 files remaining unprocessed.</source>
        <translation>Annulé. %1 fichiers restent non traités.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Time: %1
Mode: %2
Selected: %3 files</source>
        <translation>Heure : %1
Mode : %2
Sélectionnés : %3 fichiers</translation>
    </message>
    <message>
        <source>Interrupted Delete Detected</source>
        <translation>Suppression interrompue détectée</translation>
    </message>
    <message>
        <source>A previous delete operation was interrupted and did not complete:</source>
        <translation>Une opération de suppression précédente a été interrompue et ne s&apos;est pas terminée :</translation>
    </message>
    <message>
        <source>Possible causes: security software blocking, program crash, or unexpected system shutdown.</source>
        <translation>Causes possibles : blocage par un logiciel de sécurité, plantage du programme ou arrêt inattendu du système.</translation>
    </message>
    <message>
        <source>Files already deleted are marked as completed and will not be processed again.</source>
        <translation>Les fichiers déjà supprimés sont marqués comme terminés et ne seront pas traités à nouveau.</translation>
    </message>
    <message>
        <source>Unprocessed files remain selected and can be deleted again.</source>
        <translation>Les fichiers non traités restent sélectionnés et peuvent être supprimés à nouveau.</translation>
    </message>
    <message>
        <source>If this happens repeatedly, consider adding this program to your security software whitelist.</source>
        <translation>Si cela se reproduit, pensez à ajouter ce programme à la liste blanche de votre logiciel de sécurité.</translation>
    </message>
    <message>
        <source>Got It</source>
        <translation>Compris</translation>
    </message>
    <message>
        <source>Scan Results</source>
        <translation>Résultats de l&apos;analyse</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Remarque</translation>
    </message>
    <message>
        <source>No eligible groups are selected.</source>
        <translation>Aucun groupe admissible n&apos;est sélectionné.</translation>
    </message>
    <message>
        <source>Uses filename patterns to choose files within each group.</source>
        <translation>Utilise des modèles de nom de fichier pour choisir les fichiers de chaque groupe.</translation>
    </message>
    <message>
        <source>Uses the configured folder priorities when choosing files.</source>
        <translation>Utilise les priorités de dossier configurées pour choisir les fichiers.</translation>
    </message>
    <message>
        <source>Uses modification time and favors newer files.</source>
        <translation>Utilise la date de modification et privilégie les fichiers récents.</translation>
    </message>
    <message>
        <source>Uses modification time and favors older files.</source>
        <translation>Utilise la date de modification et privilégie les fichiers anciens.</translation>
    </message>
    <message>
        <source>Uses file size and favors larger files.</source>
        <translation>Utilise la taille et privilégie les fichiers plus grands.</translation>
    </message>
    <message>
        <source>Uses file size and favors smaller files.</source>
        <translation>Utilise la taille et privilégie les fichiers plus petits.</translation>
    </message>
    <message>
        <source>Uses the image similarity score and favors higher-quality images.</source>
        <translation>Utilise le score de similarité et privilégie les images de meilleure qualité.</translation>
    </message>
    <message>
        <source>Uses pixel dimensions and favors higher-resolution images.</source>
        <translation>Utilise les dimensions en pixels et privilégie les images de plus haute résolution.</translation>
    </message>
    <message>
        <source>Uses the image similarity score and favors lower-quality images.</source>
        <translation>Utilise le score de similarité et privilégie les images de moindre qualité.</translation>
    </message>
    <message>
        <source>Uses pixel dimensions and favors lower-resolution images.</source>
        <translation>Utilise les dimensions en pixels et privilégie les images de plus basse résolution.</translation>
    </message>
    <message>
        <source>Uses folder protection and priority, filename patterns, and modification time to decide which items to keep in each group; similar images also favor higher resolution and larger size. Other eligible items are selected.</source>
        <translation>Utilise la protection et la priorité des dossiers, les modèles de nom et la date de modification pour décider quels éléments garder dans chaque groupe ; pour les images similaires, la résolution et la taille comptent aussi. Les autres éléments admissibles sont sélectionnés.</translation>
    </message>
    <message>
        <source>Selection Rules</source>
        <translation>Règles de sélection</translation>
    </message>
    <message>
        <source>Smart Selection</source>
        <translation>Sélection intelligente</translation>
    </message>
    <message>
        <source>Choose the scope and a preset rule to quickly mark items. Applying a rule does not delete files.</source>
        <translation>Choisissez la portée et une règle prédéfinie pour marquer rapidement les éléments. Appliquer une règle ne supprime aucun fichier.</translation>
    </message>
    <message>
        <source>Apply to</source>
        <translation>Appliquer à</translation>
    </message>
    <message>
        <source>All groups in the current category</source>
        <translation>Tous les groupes de la catégorie actuelle</translation>
    </message>
    <message>
        <source>Selected groups</source>
        <translation>Groupes sélectionnés</translation>
    </message>
    <message>
        <source>Include similar images</source>
        <translation>Inclure les images similaires</translation>
    </message>
    <message>
        <source>When selected, the rule also includes similar images. When cleared, it applies only to exact duplicates.</source>
        <translation>Cochée, la règle inclut aussi les images similaires. Décochée, elle ne s&apos;applique qu&apos;aux doublons exacts.</translation>
    </message>
    <message>
        <source>Selection rule</source>
        <translation>Règle de sélection</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Appliquer</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Tout sélectionner</translation>
    </message>
    <message>
        <source>Clear Selection</source>
        <translation>Effacer la sélection</translation>
    </message>
    <message>
        <source>%1 group(s) will have no copy left: every item in them is selected.</source>
        <translation>%1 groupe(s) ne garderont aucune copie : tous leurs éléments sont sélectionnés.</translation>
    </message>
    <message>
        <source>Cloud items cannot be moved to a folder. They can be moved to the Trash or removed permanently.</source>
        <translation>Les éléments cloud ne peuvent pas être déplacés vers un dossier. Ils peuvent être déplacés vers la corbeille ou supprimés définitivement.</translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation>Déplacer vers la corbeille</translation>
    </message>
    <message>
        <source>Remove permanently</source>
        <translation>Supprimer définitivement</translation>
    </message>
</context>
</TS>
