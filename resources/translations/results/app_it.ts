<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it">
<context>
    <name>UiText</name>
    <message>
        <source>Cannot Move to Trash</source>
        <translation>Impossibile spostare nel Cestino</translation>
    </message>
    <message>
        <source>Some Files Cannot Be Moved to Trash</source>
        <translation>Alcuni file non possono essere spostati nel Cestino</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <source>Permanently delete %1 items</source>
        <translation>Elimina definitivamente %1 elementi</translation>
    </message>
    <message>
        <source>%1 selected items are on locations without a Trash.</source>
        <translation>%1 elementi selezionati si trovano in posizioni senza Cestino.</translation>
    </message>
    <message>
        <source>Delete %1 selected</source>
        <translation>Elimina %1 selezionati</translation>
    </message>
    <message>
        <source>Permanently delete %1 disk items</source>
        <translation>Elimina definitivamente %1 elementi del disco</translation>
    </message>
    <message>
        <source>%1 items are selected. %2 of them are on locations without a Trash.</source>
        <translation>%1 elementi sono selezionati. %2 di essi si trovano in posizioni senza Cestino.</translation>
    </message>
    <message>
        <source>If you delete the disk items, they cannot be restored from the Trash.</source>
        <translation>Se elimini gli elementi del disco, non potranno essere ripristinati dal Cestino.</translation>
    </message>
    <message>
        <source>Affected locations:</source>
        <translation>Posizioni interessate:</translation>
    </message>
    <message>
        <source>%1  %2 items / %3</source>
        <translation>%1  %2 elementi / %3</translation>
    </message>
    <message>
        <source>Selected files will be moved to the Trash. Risk items are only deleted if you explicitly choose permanent deletion.</source>
        <translation>I file selezionati verranno spostati nel Cestino. Gli elementi a rischio vengono eliminati solo se scegli esplicitamente l&apos;eliminazione definitiva.</translation>
    </message>
    <message>
        <source>Move to folder</source>
        <translation>Sposta nella cartella</translation>
    </message>
    <message>
        <source>Delete %1 item(s), freeing %2</source>
        <translation>Elimina %1 elemento/i, liberando %2</translation>
    </message>
    <message>
        <source>Mode: Cloud file deletion</source>
        <translation>Modalità: eliminazione di file nel cloud</translation>
    </message>
    <message>
        <source>Removal method: Remove permanently</source>
        <translation>Metodo di rimozione: rimuovi definitivamente</translation>
    </message>
    <message>
        <source>Mode: Move to %1</source>
        <translation>Modalità: sposta in %1</translation>
    </message>
    <message>
        <source>Removal method: Move to Trash</source>
        <translation>Metodo di rimozione: sposta nel Cestino</translation>
    </message>
    <message>
        <source>This will delete the selected items from the cloud account. Recovery depends on the cloud provider&apos;s recycle bin or version history.</source>
        <translation>Gli elementi selezionati verranno eliminati dall&apos;account cloud. Il recupero dipende dal cestino o dalla cronologia delle versioni del fornitore.</translation>
    </message>
    <message>
        <source>This operation cannot be undone. The selected items cannot be recovered afterwards.</source>
        <translation>Questa operazione non può essere annullata. Gli elementi selezionati non potranno essere recuperati.</translation>
    </message>
    <message>
        <source>Items on the following locations cannot be moved to the Trash and will be deleted permanently:
%1</source>
        <translation>Gli elementi nelle seguenti posizioni non possono essere spostati nel Cestino e verranno eliminati definitivamente:
%1</translation>
    </message>
    <message>
        <source>The Trash on the following locations may not have enough space:
%1</source>
        <translation>Il Cestino nelle seguenti posizioni potrebbe non avere spazio sufficiente:
%1</translation>
    </message>
    <message>
        <source>Confirm Delete</source>
        <translation>Conferma eliminazione</translation>
    </message>
    <message>
        <source>Security software detected:
%1
Adding this program to the trust list is recommended.</source>
        <translation>Rilevato software di sicurezza:
%1
Si consiglia di aggiungere questo programma all&apos;elenco attendibile.</translation>
    </message>
    <message>
        <source>Program path: %1</source>
        <translation>Percorso del programma: %1</translation>
    </message>
    <message>
        <source>Copy Path</source>
        <translation>Copia percorso</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Elimina</translation>
    </message>
    <message>
        <source>Deleting Files...</source>
        <translation>Eliminazione dei file...</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>Annullamento...</translation>
    </message>
    <message>
        <source>Deleted (%1)</source>
        <translation>Eliminati (%1)</translation>
    </message>
    <message>
        <source>Failed (%1)</source>
        <translation>Non riusciti (%1)</translation>
    </message>
    <message>
        <source>...and %1 more not shown</source>
        <translation>...e altri %1 non mostrati</translation>
    </message>
    <message>
        <source>Current: %1</source>
        <translation>Corrente: %1</translation>
    </message>
    <message>
        <source>Delete Complete</source>
        <translation>Eliminazione completata</translation>
    </message>
    <message>
        <source>Cancelled. %1 files remaining unprocessed.</source>
        <translation>Annullato. %1 file non elaborati.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Chiudi</translation>
    </message>
    <message>
        <source>Time: %1
Mode: %2
Selected: %3 files</source>
        <translation>Ora: %1
Modalità: %2
Selezionati: %3 file</translation>
    </message>
    <message>
        <source>Interrupted Delete Detected</source>
        <translation>Rilevata eliminazione interrotta</translation>
    </message>
    <message>
        <source>A previous delete operation was interrupted and did not complete:</source>
        <translation>Un&apos;operazione di eliminazione precedente è stata interrotta e non è stata completata:</translation>
    </message>
    <message>
        <source>Possible causes: security software blocking, program crash, or unexpected system shutdown.</source>
        <translation>Possibili cause: blocco da parte del software di sicurezza, arresto anomalo del programma o spegnimento imprevisto del sistema.</translation>
    </message>
    <message>
        <source>Files already deleted are marked as completed and will not be processed again.</source>
        <translation>I file già eliminati sono contrassegnati come completati e non verranno elaborati di nuovo.</translation>
    </message>
    <message>
        <source>Unprocessed files remain selected and can be deleted again.</source>
        <translation>I file non elaborati restano selezionati e possono essere eliminati di nuovo.</translation>
    </message>
    <message>
        <source>If this happens repeatedly, consider adding this program to your security software whitelist.</source>
        <translation>Se succede ripetutamente, valuta di aggiungere questo programma all&apos;elenco consentiti del software di sicurezza.</translation>
    </message>
    <message>
        <source>Got It</source>
        <translation>Ho capito</translation>
    </message>
    <message>
        <source>Scan Results</source>
        <translation>Risultati della scansione</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Nota</translation>
    </message>
    <message>
        <source>No eligible groups are selected.</source>
        <translation>Nessun gruppo idoneo selezionato.</translation>
    </message>
    <message>
        <source>Uses filename patterns to choose files within each group.</source>
        <translation>Usa schemi di nome file per scegliere i file di ogni gruppo.</translation>
    </message>
    <message>
        <source>Uses the configured folder priorities when choosing files.</source>
        <translation>Usa le priorità delle cartelle configurate per scegliere i file.</translation>
    </message>
    <message>
        <source>Uses modification time and favors newer files.</source>
        <translation>Usa la data di modifica e preferisce i file più recenti.</translation>
    </message>
    <message>
        <source>Uses modification time and favors older files.</source>
        <translation>Usa la data di modifica e preferisce i file più vecchi.</translation>
    </message>
    <message>
        <source>Uses file size and favors larger files.</source>
        <translation>Usa la dimensione e preferisce i file più grandi.</translation>
    </message>
    <message>
        <source>Uses file size and favors smaller files.</source>
        <translation>Usa la dimensione e preferisce i file più piccoli.</translation>
    </message>
    <message>
        <source>Uses the image similarity score and favors higher-quality images.</source>
        <translation>Usa il punteggio di somiglianza e preferisce le immagini di qualità superiore.</translation>
    </message>
    <message>
        <source>Uses pixel dimensions and favors higher-resolution images.</source>
        <translation>Usa le dimensioni in pixel e preferisce le immagini a risoluzione più alta.</translation>
    </message>
    <message>
        <source>Uses the image similarity score and favors lower-quality images.</source>
        <translation>Usa il punteggio di somiglianza e preferisce le immagini di qualità inferiore.</translation>
    </message>
    <message>
        <source>Uses pixel dimensions and favors lower-resolution images.</source>
        <translation>Usa le dimensioni in pixel e preferisce le immagini a risoluzione più bassa.</translation>
    </message>
    <message>
        <source>Uses folder protection and priority, filename patterns, and modification time to decide which items to keep in each group; similar images also favor higher resolution and larger size. Other eligible items are selected.</source>
        <translation>Usa protezione e priorità delle cartelle, schemi di nome e data di modifica per decidere quali elementi tenere in ogni gruppo; per le immagini simili contano anche risoluzione e dimensione maggiori. Gli altri elementi idonei vengono selezionati.</translation>
    </message>
    <message>
        <source>Selection Rules</source>
        <translation>Regole di selezione</translation>
    </message>
    <message>
        <source>Smart Selection</source>
        <translation>Selezione intelligente</translation>
    </message>
    <message>
        <source>Choose the scope and a preset rule to quickly mark items. Applying a rule does not delete files.</source>
        <translation>Scegli l&apos;ambito e una regola predefinita per contrassegnare rapidamente gli elementi. Applicare una regola non elimina file.</translation>
    </message>
    <message>
        <source>Apply to</source>
        <translation>Applica a</translation>
    </message>
    <message>
        <source>All groups in the current category</source>
        <translation>Tutti i gruppi della categoria corrente</translation>
    </message>
    <message>
        <source>Selected groups</source>
        <translation>Gruppi selezionati</translation>
    </message>
    <message>
        <source>Include similar images</source>
        <translation>Includi immagini simili</translation>
    </message>
    <message>
        <source>When selected, the rule also includes similar images. When cleared, it applies only to exact duplicates.</source>
        <translation>Se selezionata, la regola include anche le immagini simili. Altrimenti si applica solo ai duplicati esatti.</translation>
    </message>
    <message>
        <source>Selection rule</source>
        <translation>Regola di selezione</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Applica</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Seleziona tutto</translation>
    </message>
    <message>
        <source>Clear Selection</source>
        <translation>Cancella selezione</translation>
    </message>
    <message>
        <source>%1 group(s) will have no copy left: every item in them is selected.</source>
        <translation>%1 gruppo/i resteranno senza alcuna copia: tutti i loro elementi sono selezionati.</translation>
    </message>
    <message>
        <source>Cloud items cannot be moved to a folder. They can be moved to the Trash or removed permanently.</source>
        <translation>Gli elementi cloud non possono essere spostati in una cartella. Possono essere spostati nel Cestino o rimossi definitivamente.</translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation>Sposta nel Cestino</translation>
    </message>
    <message>
        <source>Remove permanently</source>
        <translation>Rimuovi definitivamente</translation>
    </message>
</context>
</TS>
