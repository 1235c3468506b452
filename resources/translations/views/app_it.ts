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
</context>
</TS>
