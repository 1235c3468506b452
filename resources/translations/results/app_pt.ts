<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt">
<context>
    <name>UiText</name>
    <message>
        <source>Cannot Move to Trash</source>
        <translation>Não é possível mover para a Lixeira</translation>
    </message>
    <message>
        <source>Some Files Cannot Be Moved to Trash</source>
        <translation>Alguns arquivos não podem ir para a Lixeira</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Permanently delete %1 items</source>
        <translation>Excluir permanentemente %1 itens</translation>
    </message>
    <message>
        <source>%1 selected items are on locations without a Trash.</source>
        <translation>%1 itens selecionados estão em locais sem Lixeira.</translation>
    </message>
    <message>
        <source>Delete %1 selected</source>
        <translation>Excluir %1 selecionados</translation>
    </message>
    <message>
        <source>Permanently delete %1 disk items</source>
        <translation>Excluir permanentemente %1 itens do disco</translation>
    </message>
    <message>
        <source>%1 items are selected. %2 of them are on locations without a Trash.</source>
        <translation>%1 itens estão selecionados. %2 deles estão em locais sem Lixeira.</translation>
    </message>
    <message>
        <source>If you delete the disk items, they cannot be restored from the Trash.</source>
        <translation>Se você excluir os itens do disco, eles não poderão ser restaurados da Lixeira.</translation>
    </message>
    <message>
        <source>Affected locations:</source>
        <translation>Locais afetados:</translation>
    </message>
    <message>
        <source>%1  %2 items / %3</source>
        <translation>%1  %2 itens / %3</translation>
    </message>
    <message>
        <source>Selected files will be moved to the Trash. Risk items are only deleted if you explicitly choose permanent deletion.</source>
        <translation>Os arquivos selecionados serão movidos para a Lixeira. Os itens de risco só são excluídos se você escolher explicitamente a exclusão permanente.</translation>
    </message>
    <message>
        <source>Move to folder</source>
        <translation>Mover para a pasta</translation>
    </message>
    <message>
        <source>Delete %1 item(s), freeing %2</source>
        <translation>Excluir %1 item(ns), liberando %2</translation>
    </message>
    <message>
        <source>Mode: Cloud file deletion</source>
        <translation>Modo: exclusão de arquivos na nuvem</translation>
    </message>
    <message>
        <source>Removal method: Remove permanently</source>
        <translation>Método de remoção: remover permanentemente</translation>
    </message>
    <message>
        <source>Mode: Move to %1</source>
        <translation>Modo: mover para %1</translation>
    </message>
    <message>
        <source>Removal method: Move to Trash</source>
        <translation>Método de remoção: mover para a Lixeira</translation>
    </message>
    <message>
        <source>This will delete the selected items from the cloud account. Recovery depends on the cloud provider&apos;s recycle bin or version history.</source>
        <translation>Isto excluirá os itens selecionados da conta na nuvem. A recuperação depende da lixeira ou do histórico de versões do provedor.</translation>
    </message>
    <message>
        <source>This operation cannot be undone. The selected items cannot be recovered afterwards.</source>
        <translation>Esta operação não pode ser desfeita. Os itens selecionados não poderão ser recuperados depois.</translation>
    </message>
    <message>
        <source>Items on the following locations cannot be moved to the Trash and will be deleted permanently:
%1</source>
        <translation>Os itens dos locais a seguir não podem ir para a Lixeira e serão excluídos permanentemente:
%1</translation>
    </message>
    <message>
        <source>The Trash on the following locations may not have enough space:
%1</source>
        <translation>A Lixeira dos locais a seguir pode não ter espaço suficiente:
%1</translation>
    </message>
    <message>
        <source>Confirm Delete</source>
        <translation>Confirmar exclusão</translation>
    </message>
    <message>
        <source>Security software detected:
%1
Adding this program to the trust list is recommended.</source>
        <translation>Software de segurança detectado:
%1
Recomenda-se adicionar este programa à lista de confiança.</translation>
    </message>
    <message>
        <source>Program path: %1</source>
        <translation>Caminho do programa: %1</translation>
    </message>
    <message>
        <source>Copy Path</source>
        <translation>Copiar caminho</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Excluir</translation>
    </message>
    <message>
        <source>Deleting Files...</source>
        <translation>Excluindo arquivos...</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>Cancelando...</translation>
    </message>
    <message>
        <source>Deleted (%1)</source>
        <translation>Excluídos (%1)</translation>
    </message>
    <message>
        <source>Failed (%1)</source>
        <translation>Falhas (%1)</translation>
    </message>
    <message>
        <source>...and %1 more not shown</source>
        <translation>...e mais %1 não exibidos</translation>
    </message>
    <message>
        <source>Current: %1</source>
        <translation>Atual: %1</translation>
    </message>
    <message>
        <source>Delete Complete</source>
        <translation>Exclusão concluída</translation>
    </message>
    <message>
        <source>Cancelled. %1 files remaining unprocessed.</source>
        <translation>Cancelado. %1 arquivos permanecem sem processamento.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fechar</translation>
    </message>
    <message>
        <source>Time: %1
Mode: %2
Selected: %3 files</source>
        <translation>Hora: %1
Modo: %2
Selecionados: %3 arquivos</translation>
    </message>
    <message>
        <source>Interrupted Delete Detected</source>
        <translation>Exclusão interrompida detectada</translation>
    </message>
    <message>
        <source>A previous delete operation was interrupted and did not complete:</source>
        <translation>Uma operação de exclusão anterior foi interrompida e não foi concluída:</translation>
    </message>
    <message>
        <source>Possible causes: security software blocking, program crash, or unexpected system shutdown.</source>
        <translation>Possíveis causas: bloqueio por software de segurança, falha do programa ou desligamento inesperado do sistema.</translation>
    </message>
    <message>
        <source>Files already deleted are marked as completed and will not be processed again.</source>
        <translation>Os arquivos já excluídos são marcados como concluídos e não serão processados novamente.</translation>
    </message>
    <message>
        <source>Unprocessed files remain selected and can be deleted again.</source>
        <translation>Os arquivos não processados permanecem selecionados e podem ser excluídos novamente.</translation>
    </message>
    <message>
        <source>If this happens repeatedly, consider adding this program to your security software whitelist.</source>
        <translation>Se isso acontecer repetidamente, considere adicionar este programa à lista de permissões do seu software de segurança.</translation>
    </message>
    <message>
        <source>Got It</source>
        <translation>Entendi</translation>
    </message>
    <message>
        <source>Scan Results</source>
        <translation>Resultados da verificação</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Nota</translation>
    </message>
    <message>
        <source>No eligible groups are selected.</source>
        <translation>Nenhum grupo elegível está selecionado.</translation>
    </message>
    <message>
        <source>Uses filename patterns to choose files within each group.</source>
        <translation>Usa padrões de nome de ficheiro para escolher os ficheiros de cada grupo.</translation>
    </message>
    <message>
        <source>Uses the configured folder priorities when choosing files.</source>
        <translation>Usa as prioridades de pasta configuradas ao escolher ficheiros.</translation>
    </message>
    <message>
        <source>Uses modification time and favors newer files.</source>
        <translation>Usa a data de modificação e favorece os ficheiros mais recentes.</translation>
    </message>
    <message>
        <source>Uses modification time and favors older files.</source>
        <translation>Usa a data de modificação e favorece os ficheiros mais antigos.</translation>
    </message>
    <message>
        <source>Uses file size and favors larger files.</source>
        <translation>Usa o tamanho e favorece os ficheiros maiores.</translation>
    </message>
    <message>
        <source>Uses file size and favors smaller files.</source>
        <translation>Usa o tamanho e favorece os ficheiros menores.</translation>
    </message>
    <message>
        <source>Uses the image similarity score and favors higher-quality images.</source>
        <translation>Usa a pontuação de semelhança e favorece as imagens de maior qualidade.</translation>
    </message>
    <message>
        <source>Uses pixel dimensions and favors higher-resolution images.</source>
        <translation>Usa as dimensões em píxeis e favorece as imagens de maior resolução.</translation>
    </message>
    <message>
        <source>Uses the image similarity score and favors lower-quality images.</source>
        <translation>Usa a pontuação de semelhança e favorece as imagens de menor qualidade.</translation>
    </message>
    <message>
        <source>Uses pixel dimensions and favors lower-resolution images.</source>
        <translation>Usa as dimensões em píxeis e favorece as imagens de menor resolução.</translation>
    </message>
    <message>
        <source>Uses folder protection and priority, filename patterns, and modification time to decide which items to keep in each group; similar images also favor higher resolution and larger size. Other eligible items are selected.</source>
        <translation>Usa a proteção e prioridade das pastas, padrões de nome e data de modificação para decidir que itens manter em cada grupo; nas imagens semelhantes também favorece maior resolução e tamanho. Os restantes itens elegíveis são selecionados.</translation>
    </message>
    <message>
        <source>Selection Rules</source>
        <translation>Regras de seleção</translation>
    </message>
    <message>
        <source>Smart Selection</source>
        <translation>Seleção inteligente</translation>
    </message>
    <message>
        <source>Choose the scope and a preset rule to quickly mark items. Applying a rule does not delete files.</source>
        <translation>Escolha o âmbito e uma regra predefinida para marcar itens rapidamente. Aplicar uma regra não elimina ficheiros.</translation>
    </message>
    <message>
        <source>Apply to</source>
        <translation>Aplicar a</translation>
    </message>
    <message>
        <source>All groups in the current category</source>
        <translation>Todos os grupos da categoria atual</translation>
    </message>
    <message>
        <source>Selected groups</source>
        <translation>Grupos selecionados</translation>
    </message>
    <message>
        <source>Include similar images</source>
        <translation>Incluir imagens semelhantes</translation>
    </message>
    <message>
        <source>When selected, the rule also includes similar images. When cleared, it applies only to exact duplicates.</source>
        <translation>Quando marcada, a regra inclui também imagens semelhantes. Quando desmarcada, aplica-se só a duplicados exatos.</translation>
    </message>
    <message>
        <source>Selection rule</source>
        <translation>Regra de seleção</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Aplicar</translation>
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
        <source>%1 group(s) will have no copy left: every item in them is selected.</source>
        <translation>%1 grupo(s) ficarão sem nenhuma cópia: todos os seus itens estão selecionados.</translation>
    </message>
    <message>
        <source>Cloud items cannot be moved to a folder. They can be moved to the Trash or removed permanently.</source>
        <translation>Os itens na nuvem não podem ser movidos para uma pasta. Eles podem ser movidos para a Lixeira ou removidos permanentemente.</translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation>Mover para a Lixeira</translation>
    </message>
    <message>
        <source>Remove permanently</source>
        <translation>Remover permanentemente</translation>
    </message>
</context>
</TS>
