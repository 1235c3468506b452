<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh">
<context>
    <name>UiText</name>
    <message>
        <source>Add Folder</source>
        <translation>添加文件夹</translation>
    </message>
    <message>
        <source>Add files</source>
        <translation>添加文件</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>移除</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清空</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>还原</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>最大化</translation>
    </message>
    <message>
        <source>Zazired Uvadevive Ruzere</source>
        <translation>Zazired Uvadevive Ruzere</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>菜单</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>就绪</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>已完成</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>已停止</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>正在停止...</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>已中断</translation>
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
        <translation>支持</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Scanning is in progress. Please stop the scan before closing the application.</source>
        <translation>正在扫描。请先停止扫描，再关闭应用程序。</translation>
    </message>
    <message>
        <source>Randomly read parts of the file</source>
        <translation>随机读取文件的部分内容</translation>
    </message>
    <message>
        <source>Read the entire file contents</source>
        <translation>读取文件的全部内容</translation>
    </message>
    <message>
        <source>Files with the same name and size</source>
        <translation>名称和大小相同的文件</translation>
    </message>
    <message>
        <source>Select duplicates for removal following preset rules below</source>
        <translation>按以下预设规则选择要删除的重复项</translation>
    </message>
    <message>
        <source>Do not auto select</source>
        <translation>不自动选择</translation>
    </message>
    <message>
        <source>Select duplicates for removal by filename</source>
        <translation>按文件名选择要删除的重复项</translation>
    </message>
    <message>
        <source>Select newest duplicates to removal</source>
        <translation>选择最新的重复项进行删除</translation>
    </message>
    <message>
        <source>Select oldest duplicates to removal</source>
        <translation>选择最旧的重复项进行删除</translation>
    </message>
    <message>
        <source>Select duplicates for removal from prioritized location</source>
        <translation>从优先位置选择要删除的重复项</translation>
    </message>
    <message>
        <source>Smart Selection</source>
        <translation>智能选择</translation>
    </message>
    <message>
        <source>Priority</source>
        <translation>优先级</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>路径</translation>
    </message>
    <message>
        <source>The higher the value, the higher the deletion priority. Double click to change the value and its priority.</source>
        <translation>数值越大，删除优先级越高。双击可更改数值及其优先级。</translation>
    </message>
    <message>
        <source>Select folder</source>
        <translation>选择文件夹</translation>
    </message>
    <message>
        <source>A prioritized folder cannot contain &quot;,&quot; or &quot;=&quot;: %1</source>
        <translation>优先文件夹不能包含“,”或“=”：%1</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>浏览...</translation>
    </message>
    <message>
        <source>Removal method</source>
        <translation>删除方式</translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation>移到回收站</translation>
    </message>
    <message>
        <source>Remove permanently</source>
        <translation>永久删除</translation>
    </message>
    <message>
        <source>Move to folder</source>
        <translation>移动到文件夹</translation>
    </message>
    <message>
        <source>Select destination folder</source>
        <translation>选择目标文件夹</translation>
    </message>
    <message>
        <source>Cache directory</source>
        <translation>缓存目录</translation>
    </message>
    <message>
        <source>Scan and Ignore</source>
        <translation>扫描与忽略</translation>
    </message>
    <message>
        <source>Scan file formats</source>
        <translation>扫描这些格式</translation>
    </message>
    <message>
        <source>Ignore file formats</source>
        <translation>忽略这些格式</translation>
    </message>
    <message>
        <source>e.g. jpg,png,bmp,gif</source>
        <translation>例如 jpg,png,bmp,gif</translation>
    </message>
    <message>
        <source>Select minimum and maximum file size</source>
        <translation>选择最小和最大文件大小</translation>
    </message>
    <message>
        <source>Minimum file size</source>
        <translation>最小文件大小</translation>
    </message>
    <message>
        <source>Maximum file size</source>
        <translation>最大文件大小</translation>
    </message>
    <message>
        <source>Ignore folders and files in the list</source>
        <translation>忽略列表中的文件夹和文件</translation>
    </message>
    <message>
        <source>Ignore system hidden folders and files</source>
        <translation>忽略系统隐藏文件夹和文件</translation>
    </message>
    <message>
        <source>Select destination folder for moved files</source>
        <translation>选择移动文件的目标文件夹</translation>
    </message>
    <message>
        <source>Select cache directory</source>
        <translation>选择缓存目录</translation>
    </message>
    <message>
        <source>General</source>
        <translation>常规</translation>
    </message>
    <message>
        <source>Duplicate Files</source>
        <translation>重复文件</translation>
    </message>
    <message>
        <source>Similar Images</source>
        <translation>相似图片</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>默认</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>The settings could not be saved to %1: %2</source>
        <translation>无法将设置保存到 %1：%2</translation>
    </message>
    <message>
        <source>Enable similar images function</source>
        <translation>启用相似图片功能</translation>
    </message>
    <message>
        <source>Similarity</source>
        <translation>相似度</translation>
    </message>
    <message>
        <source>Top-K</source>
        <translation>Top-K</translation>
    </message>
    <message>
        <source>Inference Model</source>
        <translation>推理模型</translation>
    </message>
    <message>
        <source>Grouping Mode</source>
        <translation>分组模式</translation>
    </message>
    <message>
        <source>Strict (pairwise)</source>
        <translation>严格（两两比较）</translation>
    </message>
    <message>
        <source>Representative (similar to representative)</source>
        <translation>代表（与代表图相似）</translation>
    </message>
    <message>
        <source>Decoding Mode</source>
        <translation>解码模式</translation>
    </message>
    <message>
        <source>Quality</source>
        <translation>质量</translation>
    </message>
    <message>
        <source>Fast</source>
        <translation>快速</translation>
    </message>
    <message>
        <source>Select similar images for removal</source>
        <translation>选择要删除的相似图片</translation>
    </message>
    <message>
        <source>Follow the duplicate removal rule</source>
        <translation>遵循重复项删除规则</translation>
    </message>
    <message>
        <source>Select highest resolution similar images for removal</source>
        <translation>选择分辨率最高的相似图片进行删除</translation>
    </message>
    <message>
        <source>Select lowest resolution similar images for removal</source>
        <translation>选择分辨率最低的相似图片进行删除</translation>
    </message>
    <message>
        <source>Select largest similar images for removal</source>
        <translation>选择最大的相似图片进行删除</translation>
    </message>
    <message>
        <source>Select smallest similar images for removal</source>
        <translation>选择最小的相似图片进行删除</translation>
    </message>
    <message>
        <source>Cloud thumbnail advanced</source>
        <translation>云缩略图高级选项</translation>
    </message>
    <message>
        <source>Thumbnail download mode</source>
        <translation>缩略图下载模式</translation>
    </message>
    <message>
        <source>Auto (recommended)</source>
        <translation>自动（推荐）</translation>
    </message>
    <message>
        <source>CDN / API Graph</source>
        <translation>CDN / API Graph</translation>
    </message>
    <message>
        <source>Local mapped file only</source>
        <translation>仅本地映射文件</translation>
    </message>
    <message>
        <source>Full image download only</source>
        <translation>仅下载完整图片</translation>
    </message>
    <message>
        <source>API Graph only</source>
        <translation>仅 API Graph</translation>
    </message>
    <message>
        <source>Choose how cloud image thumbnails are prepared. Local mapped mode is mainly for OneDrive verification.</source>
        <translation>选择云图片缩略图的准备方式。本地映射模式主要用于 OneDrive 验证。</translation>
    </message>
    <message>
        <source>Allow full image download</source>
        <translation>允许下载完整图片</translation>
    </message>
    <message>
        <source>Automatically downloads full images from the cloud when thumbnails are unavailable.</source>
        <translation>缩略图不可用时，自动从云端下载完整图片。</translation>
    </message>
    <message>
        <source>Ignore engine thumbnail cache</source>
        <translation>忽略引擎缩略图缓存</translation>
    </message>
    <message>
        <source>Testing option. Force the scan to bypass existing thumbnail cache so the selected download mode can be verified directly.</source>
        <translation>测试选项。扫描时绕过现有缩略图缓存，以便直接验证所选的下载模式。</translation>
    </message>
    <message>
        <source>Enable inference feature cache</source>
        <translation>启用推理特征缓存</translation>
    </message>
    <message>
        <source>Cache image feature embeddings (DINOv2) during similar image scans. Repeated scans of the same cloud directory will skip re-inference for unchanged files, significantly reducing scan time.</source>
        <translation>在相似图片扫描期间缓存图片特征向量（DINOv2）。重复扫描同一云目录时，未更改的文件将跳过重新推理，大幅缩短扫描时间。</translation>
    </message>
    <message>
        <source>Number of cloud download threads</source>
        <translation>云下载线程数</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>版本 %1</translation>
    </message>
    <message>
        <source>More Info</source>
        <translation>更多信息</translation>
    </message>
    <message>
        <source>Feedback</source>
        <translation>反馈</translation>
    </message>
    <message>
        <source>Name (optional)</source>
        <translation>姓名（可选）</translation>
    </message>
    <message>
        <source>Email (optional)</source>
        <translation>电子邮件（可选）</translation>
    </message>
    <message>
        <source>Crash</source>
        <translation>崩溃</translation>
    </message>
    <message>
        <source>Freeze</source>
        <translation>卡死</translation>
    </message>
    <message>
        <source>Feature issue</source>
        <translation>功能问题</translation>
    </message>
    <message>
        <source>Suggestion</source>
        <translation>建议</translation>
    </message>
    <message>
        <source>Please enter at least 10 characters.</source>
        <translation>请至少输入 10 个字符。</translation>
    </message>
    <message>
        <source>Attach images...</source>
        <translation>附加图片...</translation>
    </message>
    <message>
        <source>Your description, contact info, diagnostic logs, and selected images will be sent to Sentry for troubleshooting.</source>
        <translation>您的描述、联系方式、诊断日志和所选图片将发送到 Sentry 以便排查问题。</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>发送</translation>
    </message>
    <message>
        <source>Images (*.png *.jpg *.jpeg *.webp *.bmp)</source>
        <translation>图片 (*.png *.jpg *.jpeg *.webp *.bmp)</translation>
    </message>
    <message>
        <source>You can attach up to 3 images.</source>
        <translation>最多可附加 3 张图片。</translation>
    </message>
    <message>
        <source>Thanks.</source>
        <translation>谢谢。</translation>
    </message>
    <message>
        <source>We truly appreciate your feedback.</source>
        <translation>非常感谢您的反馈。</translation>
    </message>
    <message>
        <source>Submit failed. Please check your network connection and try again.</source>
        <translation>提交失败。请检查网络连接后重试。</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Show Log Folder</source>
        <translation>显示日志文件夹</translation>
    </message>
    <message>
        <source>User Guide</source>
        <translation>用户指南</translation>
    </message>
    <message>
        <source>Product FAQ</source>
        <translation>产品常见问题</translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation>检查更新</translation>
    </message>
</context>
</TS>
