<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt">
<context>
    <name>UiText</name>
    <message>
        <source>Add Folder</source>
        <translation>Adicionar pasta</translation>
    </message>
    <message>
        <source>Add files</source>
        <translation>Adicionar arquivos</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Remover</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Limpar</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Restaurar</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>Maximizar</translation>
    </message>
    <message>
        <source>Zazired Uvadevive Ruzere</source>
        <translation>Zazired Uvadevive Ruzere</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Configurações</translation>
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
        <translation>Concluído</translation>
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
        <source>Stopping...</source>
        <translation>Parando...</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>Interrompido</translation>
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
        <translation>Suporte</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Observação</translation>
    </message>
    <message>
        <source>Scanning is in progress. Please stop the scan before closing the application.</source>
        <translation>Uma verificação está em andamento. Pare a verificação antes de fechar o aplicativo.</translation>
    </message>
    <message>
        <source>Randomly read parts of the file</source>
        <translation>Ler partes aleatórias do arquivo</translation>
    </message>
    <message>
        <source>Read the entire file contents</source>
        <translation>Ler todo o conteúdo do arquivo</translation>
    </message>
    <message>
        <source>Files with the same name and size</source>
        <translation>Arquivos com o mesmo nome e tamanho</translation>
    </message>
    <message>
        <source>Select duplicates for removal following preset rules below</source>
        <translation>Selecionar duplicatas para remoção conforme as regras abaixo</translation>
    </message>
    <message>
        <source>Do not auto select</source>
        <translation>Não selecionar automaticamente</translation>
    </message>
    <message>
        <source>Select duplicates for removal by filename</source>
        <translation>Selecionar duplicatas para remoção pelo nome do arquivo</translation>
    </message>
    <message>
        <source>Select newest duplicates to removal</source>
        <translation>Selecionar as duplicatas mais recentes para remoção</translation>
    </message>
    <message>
        <source>Select oldest duplicates to removal</source>
        <translation>Selecionar as duplicatas mais antigas para remoção</translation>
    </message>
    <message>
        <source>Select duplicates for removal from prioritized location</source>
        <translation>Selecionar duplicatas para remoção a partir de locais prioritários</translation>
    </message>
    <message>
        <source>Smart Selection</source>
        <translation>Seleção inteligente</translation>
    </message>
    <message>
        <source>Priority</source>
        <translation>Prioridade</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Caminho</translation>
    </message>
    <message>
        <source>The higher the value, the higher the deletion priority. Double click to change the value and its priority.</source>
        <translation>Quanto maior o valor, maior a prioridade de exclusão. Clique duas vezes para alterar o valor e sua prioridade.</translation>
    </message>
    <message>
        <source>Select folder</source>
        <translation>Selecionar pasta</translation>
    </message>
    <message>
        <source>A prioritized folder cannot contain &quot;,&quot; or &quot;=&quot;: %1</source>
        <translation>Uma pasta prioritária não pode conter &quot;,&quot; nem &quot;=&quot;: %1</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>Procurar...</translation>
    </message>
    <message>
        <source>Removal method</source>
        <translation>Método de remoção</translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation>Mover para a lixeira</translation>
    </message>
    <message>
        <source>Remove permanently</source>
        <translation>Remover permanentemente</translation>
    </message>
    <message>
        <source>Move to folder</source>
        <translation>Mover para pasta</translation>
    </message>
    <message>
        <source>Select destination folder</source>
        <translation>Selecionar pasta de destino</translation>
    </message>
    <message>
        <source>Cache directory</source>
        <translation>Pasta de cache</translation>
    </message>
    <message>
        <source>Scan and Ignore</source>
        <translation>Verificar e ignorar</translation>
    </message>
    <message>
        <source>Scan file formats</source>
        <translation>Verificar estes formatos</translation>
    </message>
    <message>
        <source>Ignore file formats</source>
        <translation>Ignorar estes formatos</translation>
    </message>
    <message>
        <source>e.g. jpg,png,bmp,gif</source>
        <translation>ex.: jpg,png,bmp,gif</translation>
    </message>
    <message>
        <source>Select minimum and maximum file size</source>
        <translation>Tamanho mínimo e máximo do arquivo</translation>
    </message>
    <message>
        <source>Minimum file size</source>
        <translation>Tamanho mínimo</translation>
    </message>
    <message>
        <source>Maximum file size</source>
        <translation>Tamanho máximo</translation>
    </message>
    <message>
        <source>Ignore folders and files in the list</source>
        <translation>Ignorar as pastas e arquivos da lista</translation>
    </message>
    <message>
        <source>Ignore system hidden folders and files</source>
        <translation>Ignorar pastas e arquivos ocultos do sistema</translation>
    </message>
    <message>
        <source>Select destination folder for moved files</source>
        <translation>Selecionar a pasta de destino dos arquivos movidos</translation>
    </message>
    <message>
        <source>Select cache directory</source>
        <translation>Selecionar pasta de cache</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Geral</translation>
    </message>
    <message>
        <source>Duplicate Files</source>
        <translation>Arquivos duplicados</translation>
    </message>
    <message>
        <source>Similar Images</source>
        <translation>Imagens semelhantes</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>Padrão</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The settings could not be saved to %1: %2</source>
        <translation>Não foi possível salvar as configurações em %1: %2</translation>
    </message>
    <message>
        <source>Enable similar images function</source>
        <translation>Ativar a função de imagens semelhantes</translation>
    </message>
    <message>
        <source>Similarity</source>
        <translation>Semelhança</translation>
    </message>
    <message>
        <source>Top-K</source>
        <translation>Top-K</translation>
    </message>
    <message>
        <source>Inference Model</source>
        <translation>Modelo de inferência</translation>
    </message>
    <message>
        <source>Grouping Mode</source>
        <translation>Modo de agrupamento</translation>
    </message>
    <message>
        <source>Strict (pairwise)</source>
        <translation>Estrito (por pares)</translation>
    </message>
    <message>
        <source>Representative (similar to representative)</source>
        <translation>Representativo (semelhante ao representante)</translation>
    </message>
    <message>
        <source>Decoding Mode</source>
        <translation>Modo de decodificação</translation>
    </message>
    <message>
        <source>Quality</source>
        <translation>Qualidade</translation>
    </message>
    <message>
        <source>Fast</source>
        <translation>Rápido</translation>
    </message>
    <message>
        <source>Select similar images for removal</source>
        <translation>Selecionar imagens semelhantes para remoção</translation>
    </message>
    <message>
        <source>Follow the duplicate removal rule</source>
        <translation>Seguir a regra de remoção de duplicatas</translation>
    </message>
    <message>
        <source>Select highest resolution similar images for removal</source>
        <translation>Selecionar as imagens semelhantes de maior resolução</translation>
    </message>
    <message>
        <source>Select lowest resolution similar images for removal</source>
        <translation>Selecionar as imagens semelhantes de menor resolução</translation>
    </message>
    <message>
        <source>Select largest similar images for removal</source>
        <translation>Selecionar as maiores imagens semelhantes</translation>
    </message>
    <message>
        <source>Select smallest similar images for removal</source>
        <translation>Selecionar as menores imagens semelhantes</translation>
    </message>
    <message>
        <source>Cloud thumbnail advanced</source>
        <translation>Miniaturas na nuvem (avançado)</translation>
    </message>
    <message>
        <source>Thumbnail download mode</source>
        <translation>Modo de download de miniaturas</translation>
    </message>
    <message>
        <source>Auto (recommended)</source>
        <translation>Automático (recomendado)</translation>
    </message>
    <message>
        <source>CDN / API Graph</source>
        <translation>CDN / API Graph</translation>
    </message>
    <message>
        <source>Local mapped file only</source>
        <translation>Somente arquivo local sincronizado</translation>
    </message>
    <message>
        <source>Full image download only</source>
        <translation>Somente download da imagem completa</translation>
    </message>
    <message>
        <source>API Graph only</source>
        <translation>Somente API Graph</translation>
    </message>
    <message>
        <source>Choose how cloud image thumbnails are prepared. Local mapped mode is mainly for OneDrive verification.</source>
        <translation>Escolha como as miniaturas das imagens na nuvem são preparadas. O modo de arquivo local serve principalmente para verificar o OneDrive.</translation>
    </message>
    <message>
        <source>Allow full image download</source>
        <translation>Permitir download da imagem completa</translation>
    </message>
    <message>
        <source>Automatically downloads full images from the cloud when thumbnails are unavailable.</source>
        <translation>Baixa automaticamente as imagens completas da nuvem quando não há miniaturas.</translation>
    </message>
    <message>
        <source>Ignore engine thumbnail cache</source>
        <translation>Ignorar o cache de miniaturas</translation>
    </message>
    <message>
        <source>Testing option. Force the scan to bypass existing thumbnail cache so the selected download mode can be verified directly.</source>
        <translation>Opção de teste. A verificação ignora o cache de miniaturas existente para que o modo de download escolhido possa ser verificado diretamente.</translation>
    </message>
    <message>
        <source>Enable inference feature cache</source>
        <translation>Ativar o cache de características</translation>
    </message>
    <message>
        <source>Cache image feature embeddings (DINOv2) during similar image scans. Repeated scans of the same cloud directory will skip re-inference for unchanged files, significantly reducing scan time.</source>
        <translation>Armazena em cache as características das imagens (DINOv2) durante a busca de imagens semelhantes. Verificações repetidas da mesma pasta na nuvem pulam os arquivos inalterados, reduzindo muito o tempo.</translation>
    </message>
    <message>
        <source>Number of cloud download threads</source>
        <translation>Número de downloads simultâneos da nuvem</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Sobre</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Versão %1</translation>
    </message>
    <message>
        <source>More Info</source>
        <translation>Mais info</translation>
    </message>
    <message>
        <source>Feedback</source>
        <translation>Feedback</translation>
    </message>
    <message>
        <source>Name (optional)</source>
        <translation>Nome (opcional)</translation>
    </message>
    <message>
        <source>Email (optional)</source>
        <translation>E-mail (opcional)</translation>
    </message>
    <message>
        <source>Crash</source>
        <translation>Falha</translation>
    </message>
    <message>
        <source>Freeze</source>
        <translation>Travamento</translation>
    </message>
    <message>
        <source>Feature issue</source>
        <translation>Problema de função</translation>
    </message>
    <message>
        <source>Suggestion</source>
        <translation>Sugestão</translation>
    </message>
    <message>
        <source>Please enter at least 10 characters.</source>
        <translation>Digite pelo menos 10 caracteres.</translation>
    </message>
    <message>
        <source>Attach images...</source>
        <translation>Anexar imagens...</translation>
    </message>
    <message>
        <source>Your description, contact info, diagnostic logs, and selected images will be sent to Sentry for troubleshooting.</source>
        <translation>Sua descrição, seus dados de contato, os registros de diagnóstico e as imagens escolhidas serão enviados ao Sentry para solução de problemas.</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Enviar</translation>
    </message>
    <message>
        <source>Images (*.png *.jpg *.jpeg *.webp *.bmp)</source>
        <translation>Imagens (*.png *.jpg *.jpeg *.webp *.bmp)</translation>
    </message>
    <message>
        <source>You can attach up to 3 images.</source>
        <translation>Você pode anexar até 3 imagens.</translation>
    </message>
    <message>
        <source>Thanks.</source>
        <translation>Obrigado.</translation>
    </message>
    <message>
        <source>We truly appreciate your feedback.</source>
        <translation>Agradecemos muito o seu feedback.</translation>
    </message>
    <message>
        <source>Submit failed. Please check your network connection and try again.</source>
        <translation>Falha no envio. Verifique sua conexão de rede e tente novamente.</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Idioma</translation>
    </message>
    <message>
        <source>Show Log Folder</source>
        <translation>Mostrar pasta de registros</translation>
    </message>
    <message>
        <source>User Guide</source>
        <translation>Guia do usuário</translation>
    </message>
    <message>
        <source>Product FAQ</source>
        <translation>Perguntas frequentes</translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation>Verificar atualizações</translation>
    </message>
</context>
</TS>
