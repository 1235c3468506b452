<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>UiText</name>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Select Scan Directory</source>
        <translation>选择扫描目录</translation>
    </message>
    <message>
        <source>Cloud Scan</source>
        <translation>云扫描</translation>
    </message>
    <message>
        <source>Please select a cloud account first</source>
        <translation>请先选择一个云账户</translation>
    </message>
    <message>
        <source>Cannot rescan this cloud session. Please select the cloud folder again.</source>
        <translation>无法重新扫描此云会话。请重新选择云文件夹。</translation>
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
        <source>Completed</source>
        <translation>已完成</translation>
    </message>
    <message>
        <source>Scan Failed</source>
        <translation>扫描失败</translation>
    </message>
    <message>
        <source>Cannot open the scan result database.
The database file may have been moved, deleted, or corrupted.

Error details: %1</source>
        <translation>无法打开扫描结果数据库。
数据库文件可能已被移动、删除或损坏。

错误详情：%1</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>未知错误</translation>
    </message>
</context>
</TS>
