<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>UiText</name>
    <message>
        <source>Add Folder</source>
        <translation>フォルダーを追加</translation>
    </message>
    <message>
        <source>Add files</source>
        <translation>ファイルを追加</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>削除</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>クリア</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>元のサイズに戻す</translation>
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
        <translation>設定</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>メニュー</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>準備完了</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>完了</translation>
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
        <source>Stopping...</source>
        <translation>停止中...</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>中断</translation>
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
        <translation>サポート</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>お知らせ</translation>
    </message>
    <message>
        <source>Scanning is in progress. Please stop the scan before closing the application.</source>
        <translation>スキャンを実行中です。アプリケーションを閉じる前にスキャンを停止してください。</translation>
    </message>
    <message>
        <source>Randomly read parts of the file</source>
        <translation>ファイルの一部をランダムに読み取る</translation>
    </message>
    <message>
        <source>Read the entire file contents</source>
        <translation>ファイルの内容をすべて読み取る</translation>
    </message>
    <message>
        <source>Files with the same name and size</source>
        <translation>名前とサイズが同じファイル</translation>
    </message>
    <message>
        <source>Select duplicates for removal following preset rules below</source>
        <translation>次のルールに従って削除する重複を選択</translation>
    </message>
    <message>
        <source>Do not auto select</source>
        <translation>自動選択しない</translation>
    </message>
    <message>
        <source>Select duplicates for removal by filename</source>
        <translation>ファイル名で削除する重複を選択</translation>
    </message>
    <message>
        <source>Select newest duplicates to removal</source>
        <translation>最新の重複を削除対象に選択</translation>
    </message>
    <message>
        <source>Select oldest duplicates to removal</source>
        <translation>最も古い重複を削除対象に選択</translation>
    </message>
    <message>
        <source>Select duplicates for removal from prioritized location</source>
        <translation>優先フォルダーから削除する重複を選択</translation>
    </message>
    <message>
        <source>Smart Selection</source>
        <translation>スマート選択</translation>
    </message>
    <message>
        <source>Priority</source>
        <translation>優先度</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>パス</translation>
    </message>
    <message>
        <source>The higher the value, the higher the deletion priority. Double click to change the value and its priority.</source>
        <translation>値が大きいほど削除の優先度が高くなります。ダブルクリックで値と優先度を変更できます。</translation>
    </message>
    <message>
        <source>Select folder</source>
        <translation>フォルダーを選択</translation>
    </message>
    <message>
        <source>A prioritized folder cannot contain &quot;,&quot; or &quot;=&quot;: %1</source>
        <translation>優先フォルダーには「,」や「=」を含めることはできません: %1</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>参照...</translation>
    </message>
    <message>
        <source>Removal method</source>
        <translation>削除方法</translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation>ゴミ箱に移動</translation>
    </message>
    <message>
        <source>Remove permanently</source>
        <translation>完全に削除</translation>
    </message>
    <message>
        <source>Move to folder</source>
        <translation>フォルダーに移動</translation>
    </message>
    <message>
        <source>Select destination folder</source>
        <translation>移動先フォルダーを選択</translation>
    </message>
    <message>
        <source>Cache directory</source>
        <translation>キャッシュフォルダー</translation>
    </message>
    <message>
        <source>Scan and Ignore</source>
        <translation>スキャンと除外</translation>
    </message>
    <message>
        <source>Scan file formats</source>
        <translation>指定形式をスキャン</translation>
    </message>
    <message>
        <source>Ignore file formats</source>
        <translation>指定形式を除外</translation>
    </message>
    <message>
        <source>e.g. jpg,png,bmp,gif</source>
        <translation>例: jpg,png,bmp,gif</translation>
    </message>
    <message>
        <source>Select minimum and maximum file size</source>
        <translation>最小・最大ファイルサイズ</translation>
    </message>
    <message>
        <source>Minimum file size</source>
        <translation>最小サイズ</translation>
    </message>
    <message>
        <source>Maximum file size</source>
        <translation>最大サイズ</translation>
    </message>
    <message>
        <source>Ignore folders and files in the list</source>
        <translation>リスト内のフォルダーとファイルを除外</translation>
    </message>
    <message>
        <source>Ignore system hidden folders and files</source>
        <translation>システムの隠しフォルダーとファイルを除外</translation>
    </message>
    <message>
        <source>Select destination folder for moved files</source>
        <translation>移動したファイルの保存先フォルダーを選択</translation>
    </message>
    <message>
        <source>Select cache directory</source>
        <translation>キャッシュフォルダーを選択</translation>
    </message>
    <message>
        <source>General</source>
        <translation>一般</translation>
    </message>
    <message>
        <source>Duplicate Files</source>
        <translation>重複ファイル</translation>
    </message>
    <message>
        <source>Similar Images</source>
        <translation>類似画像</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>既定値</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The settings could not be saved to %1: %2</source>
        <translation>設定を %1 に保存できませんでした: %2</translation>
    </message>
    <message>
        <source>Enable similar images function</source>
        <translation>類似画像機能を有効にする</translation>
    </message>
    <message>
        <source>Similarity</source>
        <translation>類似度</translation>
    </message>
    <message>
        <source>Top-K</source>
        <translation>Top-K</translation>
    </message>
    <message>
        <source>Inference Model</source>
        <translation>推論モデル</translation>
    </message>
    <message>
        <source>Grouping Mode</source>
        <translation>グループ化モード</translation>
    </message>
    <message>
        <source>Strict (pairwise)</source>
        <translation>厳密 (ペアごと)</translation>
    </message>
    <message>
        <source>Representative (similar to representative)</source>
        <translation>代表 (代表画像に類似)</translation>
    </message>
    <message>
        <source>Decoding Mode</source>
        <translation>デコードモード</translation>
    </message>
    <message>
        <source>Quality</source>
        <translation>品質</translation>
    </message>
    <message>
        <source>Fast</source>
        <translation>高速</translation>
    </message>
    <message>
        <source>Select similar images for removal</source>
        <translation>類似画像を削除対象に選択</translation>
    </message>
    <message>
        <source>Follow the duplicate removal rule</source>
        <translation>重複の削除ルールに従う</translation>
    </message>
    <message>
        <source>Select highest resolution similar images for removal</source>
        <translation>解像度が最も高い類似画像を選択</translation>
    </message>
    <message>
        <source>Select lowest resolution similar images for removal</source>
        <translation>解像度が最も低い類似画像を選択</translation>
    </message>
    <message>
        <source>Select largest similar images for removal</source>
        <translation>サイズが最も大きい類似画像を選択</translation>
    </message>
    <message>
        <source>Select smallest similar images for removal</source>
        <translation>サイズが最も小さい類似画像を選択</translation>
    </message>
    <message>
        <source>Cloud thumbnail advanced</source>
        <translation>クラウドのサムネイル (詳細)</translation>
    </message>
    <message>
        <source>Thumbnail download mode</source>
        <translation>サムネイルのダウンロード方法</translation>
    </message>
    <message>
        <source>Auto (recommended)</source>
        <translation>自動 (推奨)</translation>
    </message>
    <message>
        <source>CDN / API Graph</source>
        <translation>CDN / API Graph</translation>
    </message>
    <message>
        <source>Local mapped file only</source>
        <translation>同期済みローカルファイルのみ</translation>
    </message>
    <message>
        <source>Full image download only</source>
        <translation>画像全体のダウンロードのみ</translation>
    </message>
    <message>
        <source>API Graph only</source>
        <translation>API Graph のみ</translation>
    </message>
    <message>
        <source>Choose how cloud image thumbnails are prepared. Local mapped mode is mainly for OneDrive verification.</source>
        <translation>クラウド画像のサムネイルの作成方法を選択します。ローカルファイルモードは主に OneDrive の確認用です。</translation>
    </message>
    <message>
        <source>Allow full image download</source>
        <translation>画像全体のダウンロードを許可</translation>
    </message>
    <message>
        <source>Automatically downloads full images from the cloud when thumbnails are unavailable.</source>
        <translation>サムネイルがない場合、クラウドから画像全体を自動的にダウンロードします。</translation>
    </message>
    <message>
        <source>Ignore engine thumbnail cache</source>
        <translation>サムネイルキャッシュを無視</translation>
    </message>
    <message>
        <source>Testing option. Force the scan to bypass existing thumbnail cache so the selected download mode can be verified directly.</source>
        <translation>テスト用オプションです。既存のサムネイルキャッシュを使わずにスキャンし、選択したダウンロード方法を直接確認します。</translation>
    </message>
    <message>
        <source>Enable inference feature cache</source>
        <translation>特徴量キャッシュを有効にする</translation>
    </message>
    <message>
        <source>Cache image feature embeddings (DINOv2) during similar image scans. Repeated scans of the same cloud directory will skip re-inference for unchanged files, significantly reducing scan time.</source>
        <translation>類似画像のスキャン中に画像の特徴量 (DINOv2) をキャッシュします。同じクラウドフォルダーを再スキャンすると、変更のないファイルの推論を省略し、時間を大幅に短縮できます。</translation>
    </message>
    <message>
        <source>Number of cloud download threads</source>
        <translation>クラウドの同時ダウンロード数</translation>
    </message>
    <message>
        <source>About</source>
        <translation>バージョン情報</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>バージョン %1</translation>
    </message>
    <message>
        <source>More Info</source>
        <translation>詳細情報</translation>
    </message>
    <message>
        <source>Feedback</source>
        <translation>フィードバック</translation>
    </message>
    <message>
        <source>Name (optional)</source>
        <translation>名前（任意）</translation>
    </message>
    <message>
        <source>Email (optional)</source>
        <translation>メールアドレス（任意）</translation>
    </message>
    <message>
        <source>Crash</source>
        <translation>クラッシュ</translation>
    </message>
    <message>
        <source>Freeze</source>
        <translation>フリーズ</translation>
    </message>
    <message>
        <source>Feature issue</source>
        <translation>機能の問題</translation>
    </message>
    <message>
        <source>Suggestion</source>
        <translation>提案</translation>
    </message>
    <message>
        <source>Please enter at least 10 characters.</source>
        <translation>10 文字以上入力してください。</translation>
    </message>
    <message>
        <source>Attach images...</source>
        <translation>画像を添付...</translation>
    </message>
    <message>
        <source>Your description, contact info, diagnostic logs, and selected images will be sent to Sentry for troubleshooting.</source>
        <translation>説明、連絡先、診断ログ、選択した画像は、問題解決のために Sentry に送信されます。</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>送信</translation>
    </message>
    <message>
        <source>Images (*.png *.jpg *.jpeg *.webp *.bmp)</source>
        <translation>画像 (*.png *.jpg *.jpeg *.webp *.bmp)</translation>
    </message>
    <message>
        <source>You can attach up to 3 images.</source>
        <translation>添付できる画像は 3 枚までです。</translation>
    </message>
    <message>
        <source>Thanks.</source>
        <translation>ありがとうございます。</translation>
    </message>
    <message>
        <source>We truly appreciate your feedback.</source>
        <translation>フィードバックをお寄せいただき、誠にありがとうございます。</translation>
    </message>
    <message>
        <source>Submit failed. Please check your network connection and try again.</source>
        <translation>送信に失敗しました。ネットワーク接続を確認して、もう一度お試しください。</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>言語</translation>
    </message>
    <message>
        <source>Show Log Folder</source>
        <translation>ログフォルダーを表示</translation>
    </message>
    <message>
        <source>User Guide</source>
        <translation>ユーザーガイド</translation>
    </message>
    <message>
        <source>Product FAQ</source>
        <translation>製品 FAQ</translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation>アップデートを確認</translation>
    </message>
</context>
</TS>
