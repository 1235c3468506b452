<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt">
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
        <translation>Seleção inteligente</translation>
    </message>
    <message>
        <source>Select by filename</source>
        <translation>Selecionar por nome de arquivo</translation>
    </message>
    <message>
        <source>Select by folder priority</source>
        <translation>Selecionar por prioridade de pasta</translation>
    </message>
    <message>
        <source>Select newest</source>
        <translation>Selecionar os mais recentes</translation>
    </message>
    <message>
        <source>Select oldest</source>
        <translation>Selecionar os mais antigos</translation>
    </message>
    <message>
        <source>Select largest</source>
        <translation>Selecionar os maiores</translation>
    </message>
    <message>
        <source>Select smallest</source>
        <translation>Selecionar os menores</translation>
    </message>
    <message>
        <source>Select higher-quality</source>
        <translation>Selecionar a maior qualidade</translation>
    </message>
    <message>
        <source>Select lower-quality</source>
        <translation>Selecionar a menor qualidade</translation>
    </message>
    <message>
        <source>Select higher-resolution</source>
        <translation>Selecionar a maior resolução</translation>
    </message>
    <message>
        <source>Select lower-resolution</source>
        <translation>Selecionar a menor resolução</translation>
    </message>
    <message>
        <source>All Files</source>
        <translation>Todos os arquivos</translation>
    </message>
    <message>
        <source>Images</source>
        <translation>Imagens</translation>
    </message>
    <message>
        <source>Documents</source>
        <translation>Documentos</translation>
    </message>
    <message>
        <source>Videos</source>
        <translation>Vídeos</translation>
    </message>
    <message>
        <source>Music</source>
        <translation>Música</translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>Pastas</translation>
    </message>
    <message>
        <source>Large Files</source>
        <translation>Arquivos grandes</translation>
    </message>
    <message>
        <source>Image Classification</source>
        <translation>Classificação de imagens</translation>
    </message>
    <message>
        <source>Image Search</source>
        <translation>Pesquisa de imagens</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>Visão geral</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Todos</translation>
    </message>
    <message>
        <source>Document</source>
        <translation>Documento</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>Imagem</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Vídeo</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Pasta</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Outros</translation>
    </message>
    <message>
        <source>Permission denied. Check access permissions for this file or cloud account.</source>
        <translation>Permissão negada. Verifique as permissões de acesso a este arquivo ou conta na nuvem.</translation>
    </message>
    <message>
        <source>Too many requests. Please try again later.</source>
        <translation>Muitas solicitações. Tente novamente mais tarde.</translation>
    </message>
    <message>
        <source>File is in use. Close the application that is using it and try again.</source>
        <translation>O arquivo está em uso. Feche o aplicativo que o está usando e tente novamente.</translation>
    </message>
    <message>
        <source>File was not found. It may have been moved or deleted already.</source>
        <translation>O arquivo não foi encontrado. Ele pode já ter sido movido ou excluído.</translation>
    </message>
    <message>
        <source>Scanning</source>
        <translation>Verificando</translation>
    </message>
    <message>
        <source>Hashing</source>
        <translation>Calculando hash</translation>
    </message>
    <message>
        <source>Fetching URLs</source>
        <translation>Obtendo URLs</translation>
    </message>
    <message>
        <source>Loading</source>
        <translation>Carregando</translation>
    </message>
    <message>
        <source>Caching</source>
        <translation>Armazenando em cache</translation>
    </message>
    <message>
        <source>Analyzing</source>
        <translation>Analisando</translation>
    </message>
    <message>
        <source>Grouping</source>
        <translation>Agrupando</translation>
    </message>
    <message>
        <source>Saving Files</source>
        <translation>Salvando arquivos</translation>
    </message>
    <message>
        <source>Saving Groups</source>
        <translation>Salvando grupos</translation>
    </message>
    <message>
        <source>Saving Items</source>
        <translation>Salvando itens</translation>
    </message>
    <message>
        <source>Summarizing</source>
        <translation>Resumindo</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Concluído</translation>
    </message>
    <message>
        <source>Total Space Cleaned: 0</source>
        <translation>Espaço total liberado: 0</translation>
    </message>
    <message>
        <source>Total Space Cleaned: %1</source>
        <translation>Espaço total liberado: %1</translation>
    </message>
    <message>
        <source>V%1</source>
        <translation>V%1</translation>
    </message>
    <message>
        <source>Deleted: %1  |  Failed: %2  |  Freed: %3</source>
        <translation>Excluídos: %1  |  Falhas: %2  |  Liberado: %3</translation>
    </message>
    <message>
        <source>Delete failed.</source>
        <translation>Falha ao excluir.</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>Parando...</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Falhou</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>Interrompido</translation>
    </message>
    <message>
        <source>Sending feedback is not configured in this build.</source>
        <translation>O envio de feedback não está configurado nesta compilação.</translation>
    </message>
</context>
</TS>
