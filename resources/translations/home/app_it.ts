<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it">
<context>
    <name>UiText</name>
    <message>
        <source>Back</source>
        <translation>Indietro</translation>
    </message>
    <message>
        <source>STOP</source>
        <translation>FERMA</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>Files Scanned</source>
        <translation>File analizzati</translation>
    </message>
    <message>
        <source>Duplicates Found</source>
        <translation>Duplicati trovati</translation>
    </message>
    <message>
        <source>0 B</source>
        <translation>0 B</translation>
    </message>
    <message>
        <source>Found size</source>
        <translation>Dimensione trovata</translation>
    </message>
    <message>
        <source>00:00</source>
        <translation>00:00</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>Arresto in corso...</translation>
    </message>
    <message>
        <source>B</source>
        <translation>B</translation>
    </message>
    <message>
        <source>KB</source>
        <translation>KB</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>TB</source>
        <translation>TB</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Avviso</translation>
    </message>
    <message>
        <source>The scan is in progress. Do you want to stop it?</source>
        <translation>La scansione è in corso. Vuoi interromperla?</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Interrompi</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continua</translation>
    </message>
    <message>
        <source>Add folder or drive to scan</source>
        <translation>Aggiungi una cartella o un&apos;unità da analizzare</translation>
    </message>
    <message>
        <source>+ Add Folder or Drive</source>
        <translation>+ Aggiungi cartella o unità</translation>
    </message>
    <message>
        <source>Folder Not Supported</source>
        <translation>Cartella non supportata</translation>
    </message>
    <message>
        <source>This folder cannot be scanned because its path contains &quot;;&quot;:
%1</source>
        <translation>Questa cartella non può essere analizzata perché il percorso contiene &quot;;&quot;:
%1</translation>
    </message>
    <message>
        <source>System Directory Warning</source>
        <translation>Avviso cartella di sistema</translation>
    </message>
    <message>
        <source>Adding a system-critical directory may scan a large number of system files, affecting scan performance and system stability.

It is recommended to select only user data directories.

Do you still want to add it?</source>
        <translation>Aggiungere una cartella di sistema critica può analizzare molti file di sistema, con effetti sulle prestazioni della scansione e sulla stabilità del sistema.

Si consiglia di selezionare solo cartelle di dati utente.

Vuoi aggiungerla comunque?</translation>
    </message>
    <message>
        <source>Add OneDrive Account</source>
        <translation>Aggiungi account OneDrive</translation>
    </message>
    <message>
        <source>Add Dropbox Account</source>
        <translation>Aggiungi account Dropbox</translation>
    </message>
    <message>
        <source>Remove this directory</source>
        <translation>Rimuovi questa cartella</translation>
    </message>
    <message>
        <source>Local File Scan</source>
        <translation>Scansione file locali</translation>
    </message>
    <message>
        <source>Accurately identify duplicate files on disks</source>
        <translation>Individua con precisione i file duplicati sui dischi</translation>
    </message>
    <message>
        <source>Scan Paths</source>
        <translation>Percorsi da analizzare</translation>
    </message>
    <message>
        <source>Scan Now</source>
        <translation>Avvia scansione</translation>
    </message>
    <message>
        <source>Cloud File Scan</source>
        <translation>Scansione file cloud</translation>
    </message>
    <message>
        <source>Supports Dropbox &amp; OneDrive cleanup online</source>
        <translation>Pulizia online di Dropbox e OneDrive</translation>
    </message>
    <message>
        <source>Select Cloud Account</source>
        <translation>Seleziona account cloud</translation>
    </message>
    <message>
        <source>Cloud Scan</source>
        <translation>Scansione cloud</translation>
    </message>
    <message>
        <source>Add account</source>
        <translation>Aggiungi account</translation>
    </message>
    <message>
        <source>+ Add Accounts</source>
        <translation>+ Aggiungi account</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Sì</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Just now</source>
        <translation>Proprio ora</translation>
    </message>
    <message>
        <source>%1 min ago</source>
        <translation>%1 min fa</translation>
    </message>
    <message>
        <source>%1 hr ago</source>
        <translation>%1 h fa</translation>
    </message>
    <message>
        <source>1 day ago</source>
        <translation>1 giorno fa</translation>
    </message>
    <message>
        <source>%1 days ago</source>
        <translation>%1 giorni fa</translation>
    </message>
    <message>
        <source>&lt;1s</source>
        <translation>&lt;1s</translation>
    </message>
    <message>
        <source>%1s</source>
        <translation>%1s</translation>
    </message>
    <message>
        <source>%1min %2s</source>
        <translation>%1min %2s</translation>
    </message>
    <message>
        <source>%1h %2min</source>
        <translation>%1h %2min</translation>
    </message>
    <message>
        <source>No Files Deleted</source>
        <translation>Nessun file eliminato</translation>
    </message>
    <message>
        <source>Deleted: 1 file, %1</source>
        <translation>Eliminato: 1 file, %1</translation>
    </message>
    <message>
        <source>Deleted: %1 files, %2</source>
        <translation>Eliminati: %1 file, %2</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Completato</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>Interrotto</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Interrotto</translation>
    </message>
    <message>
        <source>%1 results</source>
        <translation>%1 risultati</translation>
    </message>
    <message>
        <source>%1 duplicates</source>
        <translation>%1 duplicati</translation>
    </message>
    <message>
        <source>Select Scan Directory</source>
        <translation>Seleziona la cartella da analizzare</translation>
    </message>
    <message>
        <source>Rescan</source>
        <translation>Ripeti scansione</translation>
    </message>
    <message>
        <source>RECENT ACTIVITY LOGS</source>
        <translation>ATTIVITÀ RECENTI</translation>
    </message>
    <message>
        <source>No scan history yet. Start a scan to see results here.</source>
        <translation>Nessuna scansione ancora. Avvia una scansione per vedere qui i risultati.</translation>
    </message>
    <message>
        <source>Select Cloud Folder</source>
        <translation>Seleziona cartella cloud</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <source>Cancel Auth (%1)</source>
        <translation>Annulla autorizzazione (%1)</translation>
    </message>
    <message>
        <source>Authorizing %1...</source>
        <translation>Autorizzazione di %1...</translation>
    </message>
    <message>
        <source>Connection Failed</source>
        <translation>Connessione non riuscita</translation>
    </message>
    <message>
        <source>Unable to connect %1:
%2</source>
        <translation>Impossibile connettere %1:
%2</translation>
    </message>
    <message>
        <source>Unable to remove account</source>
        <translation>Impossibile rimuovere l&apos;account</translation>
    </message>
    <message>
        <source>Unable to remove account %1:
%2</source>
        <translation>Impossibile rimuovere l&apos;account %1:
%2</translation>
    </message>
    <message>
        <source>Cloud Authorization</source>
        <translation>Autorizzazione cloud</translation>
    </message>
    <message>
        <source>Authorization has expired. Re-authorize to enable online preview.</source>
        <translation>L&apos;autorizzazione è scaduta. Autorizza di nuovo per attivare l&apos;anteprima online.</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Salta</translation>
    </message>
    <message>
        <source>Re-authorize</source>
        <translation>Autorizza di nuovo</translation>
    </message>
    <message>
        <source>Opening browser for authorization...</source>
        <translation>Apertura del browser per l&apos;autorizzazione...</translation>
    </message>
    <message>
        <source>Authorization failed: %1
Please try again or click Skip.</source>
        <translation>Autorizzazione non riuscita: %1
Riprova o fai clic su Salta.</translation>
    </message>
    <message>
        <source>Cloud accounts cannot be read</source>
        <translation>Impossibile leggere gli account cloud</translation>
    </message>
    <message>
        <source>Scan history cannot be read:
%1</source>
        <translation>Impossibile leggere la cronologia delle scansioni:
%1</translation>
    </message>
</context>
</TS>
