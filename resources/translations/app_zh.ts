<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh">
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
        <translation>智能选择</translation>
    </message>
    <message>
        <source>Select by filename</source>
        <translation>按文件名选择</translation>
    </message>
    <message>
        <source>Select by folder priority</source>
        <translation>按文件夹优先级选择</translation>
    </message>
    <message>
        <source>Select newest</source>
        <translation>选择最新的</translation>
    </message>
    <message>
        <source>Select oldest</source>
        <translation>选择最旧的</translation>
    </message>
    <message>
        <source>Select largest</source>
        <translation>选择最大的</translation>
    </message>
    <message>
        <source>Select smallest</source>
        <translation>选择最小的</translation>
    </message>
    <message>
        <source>Select higher-quality</source>
        <translation>选择较高质量</translation>
    </message>
    <message>
        <source>Select lower-quality</source>
        <translation>选择较低质量</translation>
    </message>
    <message>
        <source>Select higher-resolution</source>
        <translation>选择较高分辨率</translation>
    </message>
    <message>
        <source>Select lower-resolution</source>
        <translation>选择较低分辨率</translation>
    </message>
    <message>
        <source>All Files</source>
        <translation>所有文件</translation>
    </message>
    <message>
        <source>Images</source>
        <translation>图片</translation>
    </message>
    <message>
        <source>Documents</source>
        <translation>文档</translation>
    </message>
    <message>
        <source>Videos</source>
        <translation>视频</translation>
    </message>
    <message>
        <source>Music</source>
        <translation>音乐</translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>文件夹</translation>
    </message>
    <message>
        <source>Large Files</source>
        <translation>大文件</translation>
    </message>
    <message>
        <source>Image Classification</source>
        <translation>图片分类</translation>
    </message>
    <message>
        <source>Image Search</source>
        <translation>图片搜索</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>概览</translation>
    </message>
    <message>
        <source>All</source>
        <translation>全部</translation>
    </message>
    <message>
        <source>Document</source>
        <translation>文档</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>图片</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>视频</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>文件夹</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>其他</translation>
    </message>
    <message>
        <source>Permission denied. Check access permissions for this file or cloud account.</source>
        <translation>权限被拒绝。请检查此文件或云账户的访问权限。</translation>
    </message>
    <message>
        <source>Too many requests. Please try again later.</source>
        <translation>请求过多。请稍后再试。</translation>
    </message>
    <message>
        <source>File is in use. Close the application that is using it and try again.</source>
        <translation>文件正在使用中。请关闭正在使用它的应用程序后重试。</translation>
    </message>
    <message>
        <source>File was not found. It may have been moved or deleted already.</source>
        <translation>未找到文件。它可能已被移动或删除。</translation>
    </message>
    <message>
        <source>Scanning</source>
        <translation>扫描中</translation>
    </message>
    <message>
        <source>Hashing</source>
        <translation>计算哈希</translation>
    </message>
    <message>
        <source>Fetching URLs</source>
        <translation>获取 URL</translation>
    </message>
    <message>
        <source>Loading</source>
        <translation>加载中</translation>
    </message>
    <message>
        <source>Caching</source>
        <translation>缓存中</translation>
    </message>
    <message>
        <source>Analyzing</source>
        <translation>分析中</translation>
    </message>
    <message>
        <source>Grouping</source>
        <translation>分组中</translation>
    </message>
    <message>
        <source>Saving Files</source>
        <translation>保存文件</translation>
    </message>
    <message>
        <source>Saving Groups</source>
        <translation>保存分组</translation>
    </message>
    <message>
        <source>Saving Items</source>
        <translation>保存项目</translation>
    </message>
    <message>
        <source>Summarizing</source>
        <translation>汇总中</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>已完成</translation>
    </message>
    <message>
        <source>Total Space Cleaned: 0</source>
        <translation>累计清理空间：0</translation>
    </message>
    <message>
        <source>Total Space Cleaned: %1</source>
        <translation>累计清理空间：%1</translation>
    </message>
    <message>
        <source>V%1</source>
        <translation>V%1</translation>
    </message>
    <message>
        <source>Deleted: %1  |  Failed: %2  |  Freed: %3</source>
        <translation>已删除：%1  |  失败：%2  |  已释放：%3</translation>
    </message>
    <message>
        <source>Delete failed.</source>
        <translation>删除失败。</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>正在停止...</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>已中断</translation>
    </message>
    <message>
        <source>Sending feedback is not configured in this build.</source>
        <translation>此版本未配置反馈发送功能。</translation>
    </message>
</context>
</TS>
