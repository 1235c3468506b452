<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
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
        <translation>スマート選択</translation>
    </message>
    <message>
        <source>Select by filename</source>
        <translation>ファイル名で選択</translation>
    </message>
    <message>
        <source>Select by folder priority</source>
        <translation>フォルダーの優先度で選択</translation>
    </message>
    <message>
        <source>Select newest</source>
        <translation>最新のものを選択</translation>
    </message>
    <message>
        <source>Select oldest</source>
        <translation>最も古いものを選択</translation>
    </message>
    <message>
        <source>Select largest</source>
        <translation>最大のものを選択</translation>
    </message>
    <message>
        <source>Select smallest</source>
        <translation>最小のものを選択</translation>
    </message>
    <message>
        <source>Select higher-quality</source>
        <translation>高画質のものを選択</translation>
    </message>
    <message>
        <source>Select lower-quality</source>
        <translation>低画質のものを選択</translation>
    </message>
    <message>
        <source>Select higher-resolution</source>
        <translation>高解像度のものを選択</translation>
    </message>
    <message>
        <source>Select lower-resolution</source>
        <translation>低解像度のものを選択</translation>
    </message>
    <message>
        <source>All Files</source>
        <translation>すべてのファイル</translation>
    </message>
    <message>
        <source>Images</source>
        <translation>画像</translation>
    </message>
    <message>
        <source>Documents</source>
        <translation>ドキュメント</translation>
    </message>
    <message>
        <source>Videos</source>
        <translation>動画</translation>
    </message>
    <message>
        <source>Music</source>
        <translation>音楽</translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>フォルダー</translation>
    </message>
    <message>
        <source>Large Files</source>
        <translation>大きなファイル</translation>
    </message>
    <message>
        <source>Image Classification</source>
        <translation>画像分類</translation>
    </message>
    <message>
        <source>Image Search</source>
        <translation>画像検索</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>概要</translation>
    </message>
    <message>
        <source>All</source>
        <translation>すべて</translation>
    </message>
    <message>
        <source>Document</source>
        <translation>ドキュメント</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>画像</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>動画</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>フォルダー</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>その他</translation>
    </message>
    <message>
        <source>Permission denied. Check access permissions for this file or cloud account.</source>
        <translation>アクセスが拒否されました。このファイルまたはクラウドアカウントのアクセス権を確認してください。</translation>
    </message>
    <message>
        <source>Too many requests. Please try again later.</source>
        <translation>リクエストが多すぎます。しばらくしてからもう一度お試しください。</translation>
    </message>
    <message>
        <source>File is in use. Close the application that is using it and try again.</source>
        <translation>ファイルは使用中です。使用しているアプリケーションを閉じてから、もう一度お試しください。</translation>
    </message>
    <message>
        <source>File was not found. It may have been moved or deleted already.</source>
        <translation>ファイルが見つかりません。すでに移動または削除された可能性があります。</translation>
    </message>
    <message>
        <source>Scanning</source>
        <translation>スキャン中</translation>
    </message>
    <message>
        <source>Hashing</source>
        <translation>ハッシュ計算中</translation>
    </message>
    <message>
        <source>Fetching URLs</source>
        <translation>URL を取得中</translation>
    </message>
    <message>
        <source>Loading</source>
        <translation>読み込み中</translation>
    </message>
    <message>
        <source>Caching</source>
        <translation>キャッシュ中</translation>
    </message>
    <message>
        <source>Analyzing</source>
        <translation>分析中</translation>
    </message>
    <message>
        <source>Grouping</source>
        <translation>グループ化中</translation>
    </message>
    <message>
        <source>Saving Files</source>
        <translation>ファイルを保存中</translation>
    </message>
    <message>
        <source>Saving Groups</source>
        <translation>グループを保存中</translation>
    </message>
    <message>
        <source>Saving Items</source>
        <translation>項目を保存中</translation>
    </message>
    <message>
        <source>Summarizing</source>
        <translation>集計中</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>完了</translation>
    </message>
    <message>
        <source>Total Space Cleaned: 0</source>
        <translation>合計解放容量: 0</translation>
    </message>
    <message>
        <source>Total Space Cleaned: %1</source>
        <translation>合計解放容量: %1</translation>
    </message>
    <message>
        <source>V%1</source>
        <translation>V%1</translation>
    </message>
    <message>
        <source>Deleted: %1  |  Failed: %2  |  Freed: %3</source>
        <translation>削除: %1  |  失敗: %2  |  解放: %3</translation>
    </message>
    <message>
        <source>Delete failed.</source>
        <translation>削除に失敗しました。</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>停止中...</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失敗</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>中断</translation>
    </message>
    <message>
        <source>Sending feedback is not configured in this build.</source>
        <translation>このビルドではフィードバックの送信が設定されていません。</translation>
    </message>
</context>
</TS>
