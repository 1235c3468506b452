<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it">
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
        <translation>Selezione intelligente</translation>
    </message>
    <message>
        <source>Select by filename</source>
        <translation>Seleziona per nome file</translation>
    </message>
    <message>
        <source>Select by folder priority</source>
        <translation>Seleziona per priorità cartella</translation>
    </message>
    <message>
        <source>Select newest</source>
        <translation>Seleziona i più recenti</translation>
    </message>
    <message>
        <source>Select oldest</source>
        <translation>Seleziona i più vecchi</translation>
    </message>
    <message>
        <source>Select largest</source>
        <translation>Seleziona i più grandi</translation>
    </message>
    <message>
        <source>Select smallest</source>
        <translation>Seleziona i più piccoli</translation>
    </message>
    <message>
        <source>Select higher-quality</source>
        <translation>Seleziona la qualità più alta</translation>
    </message>
    <message>
        <source>Select lower-quality</source>
        <translation>Seleziona la qualità più bassa</translation>
    </message>
    <message>
        <source>Select higher-resolution</source>
        <translation>Seleziona la risoluzione più alta</translation>
    </message>
    <message>
        <source>Select lower-resolution</source>
        <translation>Seleziona la risoluzione più bassa</translation>
    </message>
    <message>
        <source>All Files</source>
        <translation>Tutti i file</translation>
    </message>
    <message>
        <source>Images</source>
        <translation>Immagini</translation>
    </message>
    <message>
        <source>Documents</source>
        <translation>Documenti</translation>
    </message>
    <message>
        <source>Videos</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>Music</source>
        <translation>Musica</translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>Cartelle</translation>
    </message>
    <message>
        <source>Large Files</source>
        <translation>File di grandi dimensioni</translation>
    </message>
    <message>
        <source>Image Classification</source>
        <translation>Classificazione immagini</translation>
    </message>
    <message>
        <source>Image Search</source>
        <translation>Ricerca immagini</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>Panoramica</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Tutti</translation>
    </message>
    <message>
        <source>Document</source>
        <translation>Documento</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>Immagine</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Cartella</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Altro</translation>
    </message>
    <message>
        <source>Permission denied. Check access permissions for this file or cloud account.</source>
        <translation>Autorizzazione negata. Controlla i permessi di accesso a questo file o account cloud.</translation>
    </message>
    <message>
        <source>Too many requests. Please try again later.</source>
        <translation>Troppe richieste. Riprova più tardi.</translation>
    </message>
    <message>
        <source>File is in use. Close the application that is using it and try again.</source>
        <translation>Il file è in uso. Chiudi l&apos;applicazione che lo sta usando e riprova.</translation>
    </message>
    <message>
        <source>File was not found. It may have been moved or deleted already.</source>
        <translation>File non trovato. Potrebbe essere già stato spostato o eliminato.</translation>
    </message>
    <message>
        <source>Scanning</source>
        <translation>Scansione</translation>
    </message>
    <message>
        <source>Hashing</source>
        <translation>Calcolo hash</translation>
    </message>
    <message>
        <source>Fetching URLs</source>
        <translation>Recupero URL</translation>
    </message>
    <message>
        <source>Loading</source>
        <translation>Caricamento</translation>
    </message>
    <message>
        <source>Caching</source>
        <translation>Memorizzazione nella cache</translation>
    </message>
    <message>
        <source>Analyzing</source>
        <translation>Analisi</translation>
    </message>
    <message>
        <source>Grouping</source>
        <translation>Raggruppamento</translation>
    </message>
    <message>
        <source>Saving Files</source>
        <translation>Salvataggio file</translation>
    </message>
    <message>
        <source>Saving Groups</source>
        <translation>Salvataggio gruppi</translation>
    </message>
    <message>
        <source>Saving Items</source>
        <translation>Salvataggio elementi</translation>
    </message>
    <message>
        <source>Summarizing</source>
        <translation>Riepilogo</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Completato</translation>
    </message>
    <message>
        <source>Total Space Cleaned: 0</source>
        <translation>Spazio totale liberato: 0</translation>
    </message>
    <message>
        <source>Total Space Cleaned: %1</source>
        <translation>Spazio totale liberato: %1</translation>
    </message>
    <message>
        <source>V%1</source>
        <translation>V%1</translation>
    </message>
    <message>
        <source>Deleted: %1  |  Failed: %2  |  Freed: %3</source>
        <translation>Eliminati: %1  |  Non riusciti: %2  |  Liberato: %3</translation>
    </message>
    <message>
        <source>Delete failed.</source>
        <translation>Eliminazione non riuscita.</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>Arresto in corso...</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Non riuscito</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>Interrotto</translation>
    </message>
    <message>
        <source>Sending feedback is not configured in this build.</source>
        <translation>L&apos;invio del feedback non è configurato in questa build.</translation>
    </message>
</context>
</TS>
