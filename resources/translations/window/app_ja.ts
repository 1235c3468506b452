<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>UiText</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Select Scan Directory</source>
        <translation>スキャンするフォルダーを選択</translation>
    </message>
    <message>
        <source>Cloud Scan</source>
        <translation>クラウドスキャン</translation>
    </message>
    <message>
        <source>Please select a cloud account first</source>
        <translation>先にクラウドアカウントを選択してください</translation>
    </message>
    <message>
        <source>Cannot rescan this cloud session. Please select the cloud folder again.</source>
        <translation>このクラウドセッションは再スキャンできません。クラウドフォルダーをもう一度選択してください。</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>停止しました</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失敗</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>完了</translation>
    </message>
    <message>
        <source>Scan Failed</source>
        <translation>スキャンに失敗しました</translation>
    </message>
    <message>
        <source>Cannot open the scan result database.
The database file may have been moved, deleted, or corrupted.

Error details: %1</source>
        <translation>スキャン結果のデータベースを開けません。
ファイルが移動、削除、または破損している可能性があります。

エラーの詳細: %1</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>お知らせ</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>不明なエラー</translation>
    </message>
</context>
</TS>
