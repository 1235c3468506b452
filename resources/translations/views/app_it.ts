<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it">
<context>
    <name>UiText</name>
    <message>
        <source>Search</source>
        <translation>Cerca</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nome</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Dimensione</translation>
    </message>
    <message>
        <source>Count</source>
        <translation>Numero</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Tipo</translation>
    </message>
    <message>
        <source>Selected</source>
        <translation>Selezionati</translation>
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
        <source>Ignore this item</source>
        <translation>Ignora questo elemento</translation>
    </message>
    <message>
        <source>Show in cloud</source>
        <translation>Mostra nel cloud</translation>
    </message>
    <message>
        <source>Show in file manager</source>
        <translation>Mostra nel file manager</translation>
    </message>
    <message>
        <source>Delete this item</source>
        <translation>Elimina questo elemento</translation>
    </message>
    <message>
        <source>Delete Group</source>
        <translation>Elimina gruppo</translation>
    </message>
    <message>
        <source>Ignore this group</source>
        <translation>Ignora questo gruppo</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Elimina</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Tutti</translation>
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
        <source>items selected.</source>
        <translation>elementi selezionati.</translation>
    </message>
    <message>
        <source>of storage space will be freed up.</source>
        <translation>di spazio di archiviazione verranno liberati.</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Indietro</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Caricamento...</translation>
    </message>
    <message>
        <source>Smart Select Files</source>
        <translation>Selezione intelligente dei file</translation>
    </message>
</context>
</TS>
