<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>UiText</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Select Scan Directory</source>
        <translation>Selecionar pasta para verificar</translation>
    </message>
    <message>
        <source>Cloud Scan</source>
        <translation>Verificar nuvem</translation>
    </message>
    <message>
        <source>Please select a cloud account first</source>
        <translation>Selecione primeiro uma conta na nuvem</translation>
    </message>
    <message>
        <source>Cannot rescan this cloud session. Please select the cloud folder again.</source>
        <translation>Não é possível verificar novamente esta sessão na nuvem. Selecione a pasta na nuvem outra vez.</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Parado</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Falhou</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Concluído</translation>
    </message>
    <message>
        <source>Scan Failed</source>
        <translation>Falha na verificação</translation>
    </message>
    <message>
        <source>Cannot open the scan result database.
The database file may have been moved, deleted, or corrupted.

Error details: %1</source>
        <translation>Não é possível abrir a base de dados de resultados.
O ficheiro pode ter sido movido, eliminado ou danificado.

Detalhes do erro: %1</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Observação</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Erro desconhecido</translation>
    </message>
</context>
</TS>
