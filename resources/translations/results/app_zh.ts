<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh">
<context>
    <name>UiText</name>
    <message>
        <source>Cannot Move to Trash</source>
        <translation>无法移到废纸篓</translation>
    </message>
    <message>
        <source>Some Files Cannot Be Moved to Trash</source>
        <translation>部分文件无法移到废纸篓</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Permanently delete %1 items</source>
        <translation>永久删除 %1 个项目</translation>
    </message>
    <message>
        <source>%1 selected items are on locations without a Trash.</source>
        <translation>%1 个所选项目位于没有废纸篓的位置。</translation>
    </message>
    <message>
        <source>Delete %1 selected</source>
        <translation>删除 %1 个所选项</translation>
    </message>
    <message>
        <source>Permanently delete %1 disk items</source>
        <translation>永久删除 %1 个磁盘项目</translation>
    </message>
    <message>
        <source>%1 items are selected. %2 of them are on locations without a Trash.</source>
        <translation>已选择 %1 个项目，其中 %2 个位于没有废纸篓的位置。</translation>
    </message>
    <message>
        <source>If you delete the disk items, they cannot be restored from the Trash.</source>
        <translation>删除磁盘项目后，将无法从废纸篓恢复。</translation>
    </message>
    <message>
        <source>Affected locations:</source>
        <translation>受影响的位置：</translation>
    </message>
    <message>
        <source>%1  %2 items / %3</source>
        <translation>%1  %2 个项目 / %3</translation>
    </message>
    <message>
        <source>Selected files will be moved to the Trash. Risk items are only deleted if you explicitly choose permanent deletion.</source>
        <translation>所选文件将移到废纸篓。只有在您明确选择永久删除时，才会删除有风险的项目。</translation>
    </message>
    <message>
        <source>Move to folder</source>
        <translation>移动到文件夹</translation>
    </message>
    <message>
        <source>Delete %1 item(s), freeing %2</source>
        <translation>删除 %1 个项目，释放 %2</translation>
    </message>
    <message>
        <source>Mode: Cloud file deletion</source>
        <translation>模式：删除云端文件</translation>
    </message>
    <message>
        <source>Removal method: Remove permanently</source>
        <translation>删除方式：永久删除</translation>
    </message>
    <message>
        <source>Mode: Move to %1</source>
        <translation>模式：移动到 %1</translation>
    </message>
    <message>
        <source>Removal method: Move to Trash</source>
        <translation>删除方式：移到废纸篓</translation>
    </message>
    <message>
        <source>This will delete the selected items from the cloud account. Recovery depends on the cloud provider&apos;s recycle bin or version history.</source>
        <translation>这将从云账户中删除所选项目。能否恢复取决于云服务商的回收站或版本历史。</translation>
    </message>
    <message>
        <source>This operation cannot be undone. The selected items cannot be recovered afterwards.</source>
        <translation>此操作无法撤销，所选项目之后将无法恢复。</translation>
    </message>
    <message>
        <source>Items on the following locations cannot be moved to the Trash and will be deleted permanently:
%1</source>
        <translation>以下位置的项目无法移到废纸篓，将被永久删除：
%1</translation>
    </message>
    <message>
        <source>The Trash on the following locations may not have enough space:
%1</source>
        <translation>以下位置的废纸篓可能空间不足：
%1</translation>
    </message>
    <message>
        <source>Confirm Delete</source>
        <translation>确认删除</translation>
    </message>
    <message>
        <source>Security software detected:
%1
Adding this program to the trust list is recommended.</source>
        <translation>检测到安全软件：
%1
建议将本程序添加到信任列表。</translation>
    </message>
    <message>
        <source>Program path: %1</source>
        <translation>程序路径：%1</translation>
    </message>
    <message>
        <source>Copy Path</source>
        <translation>复制路径</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Deleting Files...</source>
        <translation>正在删除文件...</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>正在取消...</translation>
    </message>
    <message>
        <source>Deleted (%1)</source>
        <translation>已删除 (%1)</translation>
    </message>
    <message>
        <source>Failed (%1)</source>
        <translation>失败 (%1)</translation>
    </message>
    <message>
        <source>...and %1 more not shown</source>
        <translation>...另有 %1 项未显示</translation>
    </message>
    <message>
        <source>Current: %1</source>
        <translation>当前：%1</translation>
    </message>
    <message>
        <source>Delete Complete</source>
        <translation>删除完成</translation>
    </message>
    <message>
        <source>Cancelled. %1 files remaining unprocessed.</source>
        <translation>已取消。%1 个文件未处理。</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Time: %1
Mode: %2
Selected: %3 files</source>
        <translation>时间：%1
模式：%2
已选：%3 个文件</translation>
    </message>
    <message>
        <source>Interrupted Delete Detected</source>
        <translation>检测到中断的删除</translation>
    </message>
    <message>
        <source>A previous delete operation was interrupted and did not complete:</source>
        <translation>之前的删除操作被中断，未能完成：</translation>
    </message>
    <message>
        <source>Possible causes: security software blocking, program crash, or unexpected system shutdown.</source>
        <translation>可能原因：安全软件拦截、程序崩溃或系统意外关机。</translation>
    </message>
    <message>
        <source>Files already deleted are marked as completed and will not be processed again.</source>
        <translation>已删除的文件会标记为已完成，不会再次处理。</translation>
    </message>
    <message>
        <source>Unprocessed files remain selected and can be deleted again.</source>
        <translation>未处理的文件仍保持选中，可以再次删除。</translation>
    </message>
    <message>
        <source>If this happens repeatedly, consider adding this program to your security software whitelist.</source>
        <translation>如果反复出现，请考虑将本程序加入安全软件的白名单。</translation>
    </message>
    <message>
        <source>Got It</source>
        <translation>知道了</translation>
    </message>
    <message>
        <source>Scan Results</source>
        <translation>扫描结果</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>No eligible groups are selected.</source>
        <translation>未选择符合条件的分组。</translation>
    </message>
    <message>
        <source>Uses filename patterns to choose files within each group.</source>
        <translation>按文件名模式在每个分组中选择文件。</translation>
    </message>
    <message>
        <source>Uses the configured folder priorities when choosing files.</source>
        <translation>按已设置的文件夹优先级选择文件。</translation>
    </message>
    <message>
        <source>Uses modification time and favors newer files.</source>
        <translation>按修改时间，优先较新的文件。</translation>
    </message>
    <message>
        <source>Uses modification time and favors older files.</source>
        <translation>按修改时间，优先较旧的文件。</translation>
    </message>
    <message>
        <source>Uses file size and favors larger files.</source>
        <translation>按文件大小，优先较大的文件。</translation>
    </message>
    <message>
        <source>Uses file size and favors smaller files.</source>
        <translation>按文件大小，优先较小的文件。</translation>
    </message>
    <message>
        <source>Uses the image similarity score and favors higher-quality images.</source>
        <translation>按图片相似度分数，优先质量较高的图片。</translation>
    </message>
    <message>
        <source>Uses pixel dimensions and favors higher-resolution images.</source>
        <translation>按像素尺寸，优先分辨率较高的图片。</translation>
    </message>
    <message>
        <source>Uses the image similarity score and favors lower-quality images.</source>
        <translation>按图片相似度分数，优先质量较低的图片。</translation>
    </message>
    <message>
        <source>Uses pixel dimensions and favors lower-resolution images.</source>
        <translation>按像素尺寸，优先分辨率较低的图片。</translation>
    </message>
    <message>
        <source>Uses folder protection and priority, filename patterns, and modification time to decide which items to keep in each group; similar images also favor higher resolution and larger size. Other eligible items are selected.</source>
        <translation>根据文件夹保护与优先级、文件名模式和修改时间决定每个分组保留哪些项目；相似图片还会优先较高分辨率和较大尺寸。其余符合条件的项目将被选中。</translation>
    </message>
    <message>
        <source>Selection Rules</source>
        <translation>选择规则</translation>
    </message>
    <message>
        <source>Smart Selection</source>
        <translation>智能选择</translation>
    </message>
    <message>
        <source>Choose the scope and a preset rule to quickly mark items. Applying a rule does not delete files.</source>
        <translation>选择范围和预设规则即可快速标记项目。应用规则不会删除文件。</translation>
    </message>
    <message>
        <source>Apply to</source>
        <translation>应用于</translation>
    </message>
    <message>
        <source>All groups in the current category</source>
        <translation>当前类别中的所有分组</translation>
    </message>
    <message>
        <source>Selected groups</source>
        <translation>所选分组</translation>
    </message>
    <message>
        <source>Include similar images</source>
        <translation>包括相似图片</translation>
    </message>
    <message>
        <source>When selected, the rule also includes similar images. When cleared, it applies only to exact duplicates.</source>
        <translation>勾选后，规则也包括相似图片；取消勾选时仅适用于完全重复项。</translation>
    </message>
    <message>
        <source>Selection rule</source>
        <translation>选择规则</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>全选</translation>
    </message>
    <message>
        <source>Clear Selection</source>
        <translation>清除选择</translation>
    </message>
    <message>
        <source>%1 group(s) will have no copy left: every item in them is selected.</source>
        <translation>%1 个组将不保留任何副本：组内所有项目均已选中。</translation>
    </message>
    <message>
        <source>Cloud items cannot be moved to a folder. They can be moved to the Trash or removed permanently.</source>
        <translation>云端项目无法移动到文件夹。可以将其移到废纸篓或永久删除。</translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation>移到废纸篓</translation>
    </message>
    <message>
        <source>Remove permanently</source>
        <translation>永久删除</translation>
    </message>
</context>
</TS>
