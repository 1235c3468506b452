<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt">
<context>
    <name>UiText</name>
    <message>
        <source>Back</source>
        <translation>Voltar</translation>
    </message>
    <message>
        <source>STOP</source>
        <translation>PARAR</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>Files Scanned</source>
        <translation>Arquivos verificados</translation>
    </message>
    <message>
        <source>Duplicates Found</source>
        <translation>Duplicatas encontradas</translation>
    </message>
    <message>
        <source>0 B</source>
        <translation>0 B</translation>
    </message>
    <message>
        <source>Found size</source>
        <translation>Tamanho encontrado</translation>
    </message>
    <message>
        <source>00:00</source>
        <translation>00:00</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>Parando...</translation>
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
        <translation>Aviso</translation>
    </message>
    <message>
        <source>The scan is in progress. Do you want to stop it?</source>
        <translation>A verificação está em andamento. Deseja interrompê-la?</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Parar</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuar</translation>
    </message>
    <message>
        <source>Add folder or drive to scan</source>
        <translation>Adicione uma pasta ou unidade para verificar</translation>
    </message>
    <message>
        <source>+ Add Folder or Drive</source>
        <translation>+ Adicionar pasta ou unidade</translation>
    </message>
    <message>
        <source>Folder Not Supported</source>
        <translation>Pasta não suportada</translation>
    </message>
    <message>
        <source>This folder cannot be scanned because its path contains &quot;;&quot;:
%1</source>
        <translation>Esta pasta não pode ser verificada porque o caminho contém &quot;;&quot;:
%1</translation>
    </message>
    <message>
        <source>System Directory Warning</source>
        <translation>Aviso de pasta do sistema</translation>
    </message>
    <message>
        <source>Adding a system-critical directory may scan a large number of system files, affecting scan performance and system stability.

It is recommended to select only user data directories.

Do you still want to add it?</source>
        <translation>Adicionar uma pasta crítica do sistema pode verificar muitos arquivos do sistema, afetando o desempenho da verificação e a estabilidade do sistema.

Recomenda-se selecionar apenas pastas de dados do usuário.

Deseja adicioná-la mesmo assim?</translation>
    </message>
    <message>
        <source>Add OneDrive Account</source>
        <translation>Adicionar conta do OneDrive</translation>
    </message>
    <message>
        <source>Add Dropbox Account</source>
        <translation>Adicionar conta do Dropbox</translation>
    </message>
    <message>
        <source>Remove this directory</source>
        <translation>Remover esta pasta</translation>
    </message>
    <message>
        <source>Local File Scan</source>
        <translation>Verificação de arquivos locais</translation>
    </message>
    <message>
        <source>Accurately identify duplicate files on disks</source>
        <translation>Identifica com precisão arquivos duplicados nos discos</translation>
    </message>
    <message>
        <source>Scan Paths</source>
        <translation>Caminhos da verificação</translation>
    </message>
    <message>
        <source>Scan Now</source>
        <translation>Verificar agora</translation>
    </message>
    <message>
        <source>Cloud File Scan</source>
        <translation>Verificação de arquivos na nuvem</translation>
    </message>
    <message>
        <source>Supports Dropbox &amp; OneDrive cleanup online</source>
        <translation>Limpeza online do Dropbox e do OneDrive</translation>
    </message>
    <message>
        <source>Select Cloud Account</source>
        <translation>Selecionar conta na nuvem</translation>
    </message>
    <message>
        <source>Cloud Scan</source>
        <translation>Verificar nuvem</translation>
    </message>
    <message>
        <source>Add account</source>
        <translation>Adicionar conta</translation>
    </message>
    <message>
        <source>+ Add Accounts</source>
        <translation>+ Adicionar contas</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Sim</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Não</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Just now</source>
        <translation>Agora mesmo</translation>
    </message>
    <message>
        <source>%1 min ago</source>
        <translation>há %1 min</translation>
    </message>
    <message>
        <source>%1 hr ago</source>
        <translation>há %1 h</translation>
    </message>
    <message>
        <source>1 day ago</source>
        <translation>há 1 dia</translation>
    </message>
    <message>
        <source>%1 days ago</source>
        <translation>há %1 dias</translation>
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
        <translation>Nenhum arquivo excluído</translation>
    </message>
    <message>
        <source>Deleted: 1 file, %1</source>
        <translation>Excluído: 1 arquivo, %1</translation>
    </message>
    <message>
        <source>Deleted: %1 files, %2</source>
        <translation>Excluídos: %1 arquivos, %2</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Concluído</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>Interrompido</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Parado</translation>
    </message>
    <message>
        <source>%1 results</source>
        <translation>%1 resultados</translation>
    </message>
    <message>
        <source>%1 duplicates</source>
        <translation>%1 duplicatas</translation>
    </message>
    <message>
        <source>Select Scan Directory</source>
        <translation>Selecionar pasta para verificar</translation>
    </message>
    <message>
        <source>Rescan</source>
        <translation>Verificar novamente</translation>
    </message>
    <message>
        <source>RECENT ACTIVITY LOGS</source>
        <translation>ATIVIDADE RECENTE</translation>
    </message>
    <message>
        <source>No scan history yet. Start a scan to see results here.</source>
        <translation>Ainda não há histórico de verificações. Inicie uma verificação para ver os resultados aqui.</translation>
    </message>
    <message>
        <source>Select Cloud Folder</source>
        <translation>Selecionar pasta na nuvem</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Cancel Auth (%1)</source>
        <translation>Cancelar autorização (%1)</translation>
    </message>
    <message>
        <source>Authorizing %1...</source>
        <translation>Autorizando %1...</translation>
    </message>
    <message>
        <source>Connection Failed</source>
        <translation>Falha na conexão</translation>
    </message>
    <message>
        <source>Unable to connect %1:
%2</source>
        <translation>Não foi possível conectar %1:
%2</translation>
    </message>
    <message>
        <source>Unable to remove account</source>
        <translation>Não foi possível remover a conta</translation>
    </message>
    <message>
        <source>Unable to remove account %1:
%2</source>
        <translation>Não foi possível remover a conta %1:
%2</translation>
    </message>
    <message>
        <source>Cloud Authorization</source>
        <translation>Autorização na nuvem</translation>
    </message>
    <message>
        <source>Authorization has expired. Re-authorize to enable online preview.</source>
        <translation>A autorização expirou. Autorize novamente para ativar a pré-visualização online.</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Ignorar</translation>
    </message>
    <message>
        <source>Re-authorize</source>
        <translation>Autorizar novamente</translation>
    </message>
    <message>
        <source>Opening browser for authorization...</source>
        <translation>A abrir o navegador para autorização...</translation>
    </message>
    <message>
        <source>Authorization failed: %1
Please try again or click Skip.</source>
        <translation>Falha na autorização: %1
Tente novamente ou clique em Ignorar.</translation>
    </message>
    <message>
        <source>Cloud accounts cannot be read</source>
        <translation>Não é possível ler as contas na nuvem</translation>
    </message>
    <message>
        <source>Scan history cannot be read:
%1</source>
        <translation>Não é possível ler o histórico de verificações:
%1</translation>
    </message>
</context>
</TS>
