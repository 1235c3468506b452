<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it">
<context>
    <name>UiText</name>
    <message>
        <source>Add Folder</source>
        <translation>Aggiungi cartella</translation>
    </message>
    <message>
        <source>Add files</source>
        <translation>Aggiungi file</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Rimuovi</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Svuota</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Ripristina</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>Ingrandisci</translation>
    </message>
    <message>
        <source>Zazired Uvadevive Ruzere</source>
        <translation>Zazired Uvadevive Ruzere</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Impostazioni</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Pronto</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Completato</translation>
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
        <source>Stopping...</source>
        <translation>Arresto in corso...</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>Interrotto</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>%1 %2%</source>
        <translation>%1 %2%</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>Support</source>
        <translation>Assistenza</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Nota</translation>
    </message>
    <message>
        <source>Scanning is in progress. Please stop the scan before closing the application.</source>
        <translation>È in corso una scansione. Interrompila prima di chiudere l&apos;applicazione.</translation>
    </message>
    <message>
        <source>Randomly read parts of the file</source>
        <translation>Leggi parti casuali del file</translation>
    </message>
    <message>
        <source>Read the entire file contents</source>
        <translation>Leggi l&apos;intero contenuto del file</translation>
    </message>
    <message>
        <source>Files with the same name and size</source>
        <translation>File con lo stesso nome e la stessa dimensione</translation>
    </message>
    <message>
        <source>Select duplicates for removal following preset rules below</source>
        <translation>Seleziona i duplicati da rimuovere secondo le regole seguenti</translation>
    </message>
    <message>
        <source>Do not auto select</source>
        <translation>Non selezionare automaticamente</translation>
    </message>
    <message>
        <source>Select duplicates for removal by filename</source>
        <translation>Seleziona i duplicati da rimuovere in base al nome del file</translation>
    </message>
    <message>
        <source>Select newest duplicates to removal</source>
        <translation>Seleziona i duplicati più recenti da rimuovere</translation>
    </message>
    <message>
        <source>Select oldest duplicates to removal</source>
        <translation>Seleziona i duplicati più vecchi da rimuovere</translation>
    </message>
    <message>
        <source>Select duplicates for removal from prioritized location</source>
        <translation>Seleziona i duplicati da rimuovere dalle posizioni prioritarie</translation>
    </message>
    <message>
        <source>Smart Selection</source>
        <translation>Selezione intelligente</translation>
    </message>
    <message>
        <source>Priority</source>
        <translation>Priorità</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Percorso</translation>
    </message>
    <message>
        <source>The higher the value, the higher the deletion priority. Double click to change the value and its priority.</source>
        <translation>Più alto è il valore, più alta è la priorità di eliminazione. Fai doppio clic per cambiare il valore e la sua priorità.</translation>
    </message>
    <message>
        <source>Select folder</source>
        <translation>Seleziona cartella</translation>
    </message>
    <message>
        <source>A prioritized folder cannot contain &quot;,&quot; or &quot;=&quot;: %1</source>
        <translation>Una cartella prioritaria non può contenere &quot;,&quot; o &quot;=&quot;: %1</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>Sfoglia...</translation>
    </message>
    <message>
        <source>Removal method</source>
        <translation>Metodo di rimozione</translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation>Sposta nel cestino</translation>
    </message>
    <message>
        <source>Remove permanently</source>
        <translation>Rimuovi definitivamente</translation>
    </message>
    <message>
        <source>Move to folder</source>
        <translation>Sposta in una cartella</translation>
    </message>
    <message>
        <source>Select destination folder</source>
        <translation>Seleziona la cartella di destinazione</translation>
    </message>
    <message>
        <source>Cache directory</source>
        <translation>Cartella della cache</translation>
    </message>
    <message>
        <source>Scan and Ignore</source>
        <translation>Scansiona e ignora</translation>
    </message>
    <message>
        <source>Scan file formats</source>
        <translation>Scansiona questi formati</translation>
    </message>
    <message>
        <source>Ignore file formats</source>
        <translation>Ignora questi formati</translation>
    </message>
    <message>
        <source>e.g. jpg,png,bmp,gif</source>
        <translation>es. jpg,png,bmp,gif</translation>
    </message>
    <message>
        <source>Select minimum and maximum file size</source>
        <translation>Dimensione minima e massima dei file</translation>
    </message>
    <message>
        <source>Minimum file size</source>
        <translation>Dimensione minima</translation>
    </message>
    <message>
        <source>Maximum file size</source>
        <translation>Dimensione massima</translation>
    </message>
    <message>
        <source>Ignore folders and files in the list</source>
        <translation>Ignora le cartelle e i file dell&apos;elenco</translation>
    </message>
    <message>
        <source>Ignore system hidden folders and files</source>
        <translation>Ignora cartelle e file di sistema nascosti</translation>
    </message>
    <message>
        <source>Select destination folder for moved files</source>
        <translation>Seleziona la cartella di destinazione dei file spostati</translation>
    </message>
    <message>
        <source>Select cache directory</source>
        <translation>Seleziona la cartella della cache</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Generale</translation>
    </message>
    <message>
        <source>Duplicate Files</source>
        <translation>File duplicati</translation>
    </message>
    <message>
        <source>Similar Images</source>
        <translation>Immagini simili</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>Predefinito</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The settings could not be saved to %1: %2</source>
        <translation>Impossibile salvare le impostazioni in %1: %2</translation>
    </message>
    <message>
        <source>Enable similar images function</source>
        <translation>Attiva la funzione immagini simili</translation>
    </message>
    <message>
        <source>Similarity</source>
        <translation>Somiglianza</translation>
    </message>
    <message>
        <source>Top-K</source>
        <translation>Top-K</translation>
    </message>
    <message>
        <source>Inference Model</source>
        <translation>Modello di inferenza</translation>
    </message>
    <message>
        <source>Grouping Mode</source>
        <translation>Modalità di raggruppamento</translation>
    </message>
    <message>
        <source>Strict (pairwise)</source>
        <translation>Rigoroso (a coppie)</translation>
    </message>
    <message>
        <source>Representative (similar to representative)</source>
        <translation>Rappresentativo (simile al rappresentante)</translation>
    </message>
    <message>
        <source>Decoding Mode</source>
        <translation>Modalità di decodifica</translation>
    </message>
    <message>
        <source>Quality</source>
        <translation>Qualità</translation>
    </message>
    <message>
        <source>Fast</source>
        <translation>Veloce</translation>
    </message>
    <message>
        <source>Select similar images for removal</source>
        <translation>Seleziona le immagini simili da rimuovere</translation>
    </message>
    <message>
        <source>Follow the duplicate removal rule</source>
        <translation>Segui la regola di rimozione dei duplicati</translation>
    </message>
    <message>
        <source>Select highest resolution similar images for removal</source>
        <translation>Seleziona le immagini simili con risoluzione più alta</translation>
    </message>
    <message>
        <source>Select lowest resolution similar images for removal</source>
        <translation>Seleziona le immagini simili con risoluzione più bassa</translation>
    </message>
    <message>
        <source>Select largest similar images for removal</source>
        <translation>Seleziona le immagini simili più grandi</translation>
    </message>
    <message>
        <source>Select smallest similar images for removal</source>
        <translation>Seleziona le immagini simili più piccole</translation>
    </message>
    <message>
        <source>Cloud thumbnail advanced</source>
        <translation>Miniature cloud (avanzate)</translation>
    </message>
    <message>
        <source>Thumbnail download mode</source>
        <translation>Modalità di download delle miniature</translation>
    </message>
    <message>
        <source>Auto (recommended)</source>
        <translation>Automatico (consigliato)</translation>
    </message>
    <message>
        <source>CDN / API Graph</source>
        <translation>CDN / API Graph</translation>
    </message>
    <message>
        <source>Local mapped file only</source>
        <translation>Solo file locale sincronizzato</translation>
    </message>
    <message>
        <source>Full image download only</source>
        <translation>Solo download dell&apos;immagine completa</translation>
    </message>
    <message>
        <source>API Graph only</source>
        <translation>Solo API Graph</translation>
    </message>
    <message>
        <source>Choose how cloud image thumbnails are prepared. Local mapped mode is mainly for OneDrive verification.</source>
        <translation>Scegli come vengono preparate le miniature delle immagini cloud. La modalità file locale serve soprattutto per verificare OneDrive.</translation>
    </message>
    <message>
        <source>Allow full image download</source>
        <translation>Consenti il download delle immagini complete</translation>
    </message>
    <message>
        <source>Automatically downloads full images from the cloud when thumbnails are unavailable.</source>
        <translation>Scarica automaticamente le immagini complete dal cloud quando le miniature non sono disponibili.</translation>
    </message>
    <message>
        <source>Ignore engine thumbnail cache</source>
        <translation>Ignora la cache delle miniature</translation>
    </message>
    <message>
        <source>Testing option. Force the scan to bypass existing thumbnail cache so the selected download mode can be verified directly.</source>
        <translation>Opzione di test. La scansione ignora la cache delle miniature esistente per verificare direttamente la modalità di download scelta.</translation>
    </message>
    <message>
        <source>Enable inference feature cache</source>
        <translation>Attiva la cache delle caratteristiche</translation>
    </message>
    <message>
        <source>Cache image feature embeddings (DINOv2) during similar image scans. Repeated scans of the same cloud directory will skip re-inference for unchanged files, significantly reducing scan time.</source>
        <translation>Memorizza nella cache le caratteristiche delle immagini (DINOv2) durante la ricerca di immagini simili. Le scansioni ripetute della stessa cartella cloud saltano i file invariati, riducendo molto i tempi.</translation>
    </message>
    <message>
        <source>Number of cloud download threads</source>
        <translation>Numero di download cloud simultanei</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Informazioni</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Versione %1</translation>
    </message>
    <message>
        <source>More Info</source>
        <translation>Altre info</translation>
    </message>
    <message>
        <source>Feedback</source>
        <translation>Feedback</translation>
    </message>
    <message>
        <source>Name (optional)</source>
        <translation>Nome (facoltativo)</translation>
    </message>
    <message>
        <source>Email (optional)</source>
        <translation>E-mail (facoltativa)</translation>
    </message>
    <message>
        <source>Crash</source>
        <translation>Arresto anomalo</translation>
    </message>
    <message>
        <source>Freeze</source>
        <translation>Blocco</translation>
    </message>
    <message>
        <source>Feature issue</source>
        <translation>Problema di funzione</translation>
    </message>
    <message>
        <source>Suggestion</source>
        <translation>Suggerimento</translation>
    </message>
    <message>
        <source>Please enter at least 10 characters.</source>
        <translation>Inserisci almeno 10 caratteri.</translation>
    </message>
    <message>
        <source>Attach images...</source>
        <translation>Allega immagini...</translation>
    </message>
    <message>
        <source>Your description, contact info, diagnostic logs, and selected images will be sent to Sentry for troubleshooting.</source>
        <translation>La descrizione, i dati di contatto, i log di diagnostica e le immagini scelte verranno inviati a Sentry per la risoluzione dei problemi.</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Invia</translation>
    </message>
    <message>
        <source>Images (*.png *.jpg *.jpeg *.webp *.bmp)</source>
        <translation>Immagini (*.png *.jpg *.jpeg *.webp *.bmp)</translation>
    </message>
    <message>
        <source>You can attach up to 3 images.</source>
        <translation>Puoi allegare fino a 3 immagini.</translation>
    </message>
    <message>
        <source>Thanks.</source>
        <translation>Grazie.</translation>
    </message>
    <message>
        <source>We truly appreciate your feedback.</source>
        <translation>Apprezziamo molto il tuo feedback.</translation>
    </message>
    <message>
        <source>Submit failed. Please check your network connection and try again.</source>
        <translation>Invio non riuscito. Controlla la connessione di rete e riprova.</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Lingua</translation>
    </message>
    <message>
        <source>Show Log Folder</source>
        <translation>Mostra cartella dei log</translation>
    </message>
    <message>
        <source>User Guide</source>
        <translation>Guida utente</translation>
    </message>
    <message>
        <source>Product FAQ</source>
        <translation>FAQ del prodotto</translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation>Controlla aggiornamenti</translation>
    </message>
</context>
</TS>
