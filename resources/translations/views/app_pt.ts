<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt">
<context>
    <name>UiText</name>
    <message>
        <source>Search</source>
        <translation>Pesquisar</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nome</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Tamanho</translation>
    </message>
    <message>
        <source>Count</source>
        <translation>Quantidade</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Tipo</translation>
    </message>
    <message>
        <source>Selected</source>
        <translation>Selecionados</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Selecionar tudo</translation>
    </message>
    <message>
        <source>Clear Selection</source>
        <translation>Limpar seleção</translation>
    </message>
    <message>
        <source>Ignore this item</source>
        <translation>Ignorar este item</translation>
    </message>
    <message>
        <source>Show in cloud</source>
        <translation>Mostrar na nuvem</translation>
    </message>
    <message>
        <source>Show in file manager</source>
        <translation>Mostrar no gestor de ficheiros</translation>
    </message>
    <message>
        <source>Delete this item</source>
        <translation>Eliminar este item</translation>
    </message>
    <message>
        <source>Delete Group</source>
        <translation>Eliminar grupo</translation>
    </message>
    <message>
        <source>Ignore this group</source>
        <translation>Ignorar este grupo</translation>
    </message>
</context>
</TS>
