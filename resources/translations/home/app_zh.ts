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
        <source>This folder cannot be scanned because its path contains ";":
%1</source>
        <translation>此文件夹的路径包含";"，无法扫描：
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
</context>
</TS>
