<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>Helmview::UpdateAvailableDialog</name>
    <message>
        <source>Software Update</source>
        <translation>ソフトウェア アップデート</translation>
    </message>
    <message>
        <source>A new version is available.</source>
        <translation>新しいバージョンが利用可能です。</translation>
    </message>
    <message>
        <source>Release notes:</source>
        <translation>リリースノート:</translation>
    </message>
    <message>
        <source>Skip This Version</source>
        <translation>このバージョンをスキップ</translation>
    </message>
    <message>
        <source>Remind Me Later</source>
        <translation>後で通知</translation>
    </message>
    <message>
        <source>Install Update</source>
        <translation>アップデートをインストール</translation>
    </message>
    <message>
        <source>A new version of %1 is available!</source>
        <translation>%1 の新しいバージョンが利用可能です！</translation>
    </message>
    <message>
        <source>%1 %2 is now available - you have %3. Would you like to download it now?</source>
        <translation>%1 %2 が利用可能になりました（現在のバージョン: %3）。今すぐダウンロードしますか？</translation>
    </message>
    <message>
        <source>App</source>
        <translation>アプリ</translation>
    </message>
    <message>
        <source>the latest version</source>
        <translation>最新バージョン</translation>
    </message>
    <message>
        <source>your current version</source>
        <translation>現在のバージョン</translation>
    </message>
</context>
<context>
    <name>Helmview::UpdateProgressDialog</name>
    <message>
        <source>Software Update</source>
        <translation>ソフトウェア アップデート</translation>
    </message>
    <message>
        <source>Downloading updates...</source>
        <translation>アップデートをダウンロードしています...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
</context>
<context>
    <name>Helmview::UpdateUiController</name>
    <message>
        <source>Software Update</source>
        <translation>ソフトウェア アップデート</translation>
    </message>
    <message>
        <source>Failed to download update.</source>
        <translation>アップデートをダウンロードできませんでした。</translation>
    </message>
    <message>
        <source>Failed to start update installer.</source>
        <translation>アップデートのインストーラーを起動できませんでした。</translation>
    </message>
</context>
</TS>
