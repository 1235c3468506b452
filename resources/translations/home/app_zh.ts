<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh">
<context>
    <name>UiText</name>
    <message>
        <source>Back</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>STOP</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>Files Scanned</source>
        <translation>已扫描文件</translation>
    </message>
    <message>
        <source>Duplicates Found</source>
        <translation>发现的重复项</translation>
    </message>
    <message>
        <source>0 B</source>
        <translation>0 B</translation>
    </message>
    <message>
        <source>Found size</source>
        <translation>发现大小</translation>
    </message>
    <message>
        <source>00:00</source>
        <translation>00:00</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>正在停止...</translation>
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
        <translation>警告</translation>
    </message>
    <message>
        <source>The scan is in progress. Do you want to stop it?</source>
        <translation>正在扫描。是否停止?</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>Add folder or drive to scan</source>
        <translation>添加要扫描的文件夹或驱动器</translation>
    </message>
    <message>
        <source>+ Add Folder or Drive</source>
        <translation>+ 添加文件夹或驱动器</translation>
    </message>
    <message>
        <source>Folder Not Supported</source>
        <translation>不支持的文件夹</translation>
    </message>
    <message>
        <source>This folder cannot be scanned because its path contains &quot;;&quot;:
%1</source>
        <translation>此文件夹的路径包含&quot;;&quot;，无法扫描：
%1</translation>
    </message>
    <message>
        <source>System Directory Warning</source>
        <translation>系统目录警告</translation>
    </message>
    <message>
        <source>Adding a system-critical directory may scan a large number of system files, affecting scan performance and system stability.

It is recommended to select only user data directories.

Do you still want to add it?</source>
        <translation>添加系统关键目录可能会扫描大量系统文件，影响扫描性能和系统稳定性。

建议只选择用户数据目录。

仍要添加吗？</translation>
    </message>
    <message>
        <source>Add OneDrive Account</source>
        <translation>添加 OneDrive 账户</translation>
    </message>
    <message>
        <source>Add Dropbox Account</source>
        <translation>添加 Dropbox 账户</translation>
    </message>
    <message>
        <source>Remove this directory</source>
        <translation>移除此目录</translation>
    </message>
    <message>
        <source>Local File Scan</source>
        <translation>本地文件扫描</translation>
    </message>
    <message>
        <source>Accurately identify duplicate files on disks</source>
        <translation>精确识别磁盘上的重复文件</translation>
    </message>
    <message>
        <source>Scan Paths</source>
        <translation>扫描路径</translation>
    </message>
    <message>
        <source>Scan Now</source>
        <translation>立即扫描</translation>
    </message>
    <message>
        <source>Cloud File Scan</source>
        <translation>云文件扫描</translation>
    </message>
    <message>
        <source>Supports Dropbox &amp; OneDrive cleanup online</source>
        <translation>支持在线清理 Dropbox 和 OneDrive</translation>
    </message>
    <message>
        <source>Select Cloud Account</source>
        <translation>选择云账户</translation>
    </message>
    <message>
        <source>Cloud Scan</source>
        <translation>云扫描</translation>
    </message>
    <message>
        <source>Add account</source>
        <translation>添加账户</translation>
    </message>
    <message>
        <source>+ Add Accounts</source>
        <translation>+ 添加账户</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Just now</source>
        <translation>刚刚</translation>
    </message>
    <message>
        <source>%1 min ago</source>
        <translation>%1 分钟前</translation>
    </message>
    <message>
        <source>%1 hr ago</source>
        <translation>%1 小时前</translation>
    </message>
    <message>
        <source>1 day ago</source>
        <translation>1 天前</translation>
    </message>
    <message>
        <source>%1 days ago</source>
        <translation>%1 天前</translation>
    </message>
    <message>
        <source>&lt;1s</source>
        <translation>&lt;1 秒</translation>
    </message>
    <message>
        <source>%1s</source>
        <translation>%1 秒</translation>
    </message>
    <message>
        <source>%1min %2s</source>
        <translation>%1 分 %2 秒</translation>
    </message>
    <message>
        <source>%1h %2min</source>
        <translation>%1 小时 %2 分</translation>
    </message>
    <message>
        <source>No Files Deleted</source>
        <translation>未删除文件</translation>
    </message>
    <message>
        <source>Deleted: 1 file, %1</source>
        <translation>已删除：1 个文件，%1</translation>
    </message>
    <message>
        <source>Deleted: %1 files, %2</source>
        <translation>已删除：%1 个文件，%2</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>已完成</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>已中断</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>已停止</translation>
    </message>
    <message>
        <source>%1 results</source>
        <translation>%1 个结果</translation>
    </message>
    <message>
        <source>%1 duplicates</source>
        <translation>%1 个重复项</translation>
    </message>
    <message>
        <source>Select Scan Directory</source>
        <translation>选择扫描目录</translation>
    </message>
    <message>
        <source>Rescan</source>
        <translation>重新扫描</translation>
    </message>
    <message>
        <source>RECENT ACTIVITY LOGS</source>
        <translation>最近活动记录</translation>
    </message>
    <message>
        <source>No scan history yet. Start a scan to see results here.</source>
        <translation>暂无扫描记录。开始扫描后将在此显示结果。</translation>
    </message>
    <message>
        <source>Select Cloud Folder</source>
        <translation>选择云文件夹</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Cancel Auth (%1)</source>
        <translation>取消授权 (%1)</translation>
    </message>
    <message>
        <source>Authorizing %1...</source>
        <translation>正在授权 %1...</translation>
    </message>
    <message>
        <source>Connection Failed</source>
        <translation>连接失败</translation>
    </message>
    <message>
        <source>Unable to connect %1:
%2</source>
        <translation>无法连接 %1：
%2</translation>
    </message>
    <message>
        <source>Unable to remove account</source>
        <translation>无法移除账户</translation>
    </message>
    <message>
        <source>Unable to remove account %1:
%2</source>
        <translation>无法移除账户 %1：
%2</translation>
    </message>
    <message>
        <source>Cloud Authorization</source>
        <translation>云授权</translation>
    </message>
    <message>
        <source>Authorization has expired. Re-authorize to enable online preview.</source>
        <translation>授权已过期。请重新授权以启用在线预览。</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>跳过</translation>
    </message>
    <message>
        <source>Re-authorize</source>
        <translation>重新授权</translation>
    </message>
    <message>
        <source>Opening browser for authorization...</source>
        <translation>正在打开浏览器进行授权...</translation>
    </message>
    <message>
        <source>Authorization failed: %1
Please try again or click Skip.</source>
        <translation>授权失败：%1
请重试或点击“跳过”。</translation>
    </message>
    <message>
        <source>Cloud accounts cannot be read</source>
        <translation>无法读取云帐户</translation>
    </message>
    <message>
        <source>Scan history cannot be read:
%1</source>
        <translation>无法读取扫描历史记录：
%1</translation>
    </message>
</context>
</TS>
