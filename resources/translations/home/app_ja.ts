<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>UiText</name>
    <message>
        <source>Back</source>
        <translation>戻る</translation>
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
        <translation>スキャン済みファイル</translation>
    </message>
    <message>
        <source>Duplicates Found</source>
        <translation>検出された重複</translation>
    </message>
    <message>
        <source>0 B</source>
        <translation>0 B</translation>
    </message>
    <message>
        <source>Found size</source>
        <translation>検出サイズ</translation>
    </message>
    <message>
        <source>00:00</source>
        <translation>00:00</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>停止しています...</translation>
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
        <translation>スキャン中です。停止しますか?</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>続行</translation>
    </message>
    <message>
        <source>Add folder or drive to scan</source>
        <translation>スキャンするフォルダーまたはドライブを追加</translation>
    </message>
    <message>
        <source>+ Add Folder or Drive</source>
        <translation>+ フォルダーまたはドライブを追加</translation>
    </message>
    <message>
        <source>Folder Not Supported</source>
        <translation>サポートされていないフォルダー</translation>
    </message>
    <message>
        <source>This folder cannot be scanned because its path contains &quot;;&quot;:
%1</source>
        <translation>パスに &quot;;&quot; が含まれているため、このフォルダーはスキャンできません:
%1</translation>
    </message>
    <message>
        <source>System Directory Warning</source>
        <translation>システムフォルダーの警告</translation>
    </message>
    <message>
        <source>Adding a system-critical directory may scan a large number of system files, affecting scan performance and system stability.

It is recommended to select only user data directories.

Do you still want to add it?</source>
        <translation>システムの重要なフォルダーを追加すると、多数のシステムファイルがスキャンされ、スキャン性能とシステムの安定性に影響する可能性があります。

ユーザーデータのフォルダーだけを選択することをお勧めします。

それでも追加しますか?</translation>
    </message>
    <message>
        <source>Add OneDrive Account</source>
        <translation>OneDrive アカウントを追加</translation>
    </message>
    <message>
        <source>Add Dropbox Account</source>
        <translation>Dropbox アカウントを追加</translation>
    </message>
    <message>
        <source>Remove this directory</source>
        <translation>このフォルダーを削除</translation>
    </message>
    <message>
        <source>Local File Scan</source>
        <translation>ローカルファイルのスキャン</translation>
    </message>
    <message>
        <source>Accurately identify duplicate files on disks</source>
        <translation>ディスク上の重複ファイルを正確に検出</translation>
    </message>
    <message>
        <source>Scan Paths</source>
        <translation>スキャンするパス</translation>
    </message>
    <message>
        <source>Scan Now</source>
        <translation>今すぐスキャン</translation>
    </message>
    <message>
        <source>Cloud File Scan</source>
        <translation>クラウドファイルのスキャン</translation>
    </message>
    <message>
        <source>Supports Dropbox &amp; OneDrive cleanup online</source>
        <translation>Dropbox と OneDrive をオンラインで整理</translation>
    </message>
    <message>
        <source>Select Cloud Account</source>
        <translation>クラウドアカウントを選択</translation>
    </message>
    <message>
        <source>Cloud Scan</source>
        <translation>クラウドスキャン</translation>
    </message>
    <message>
        <source>Add account</source>
        <translation>アカウントを追加</translation>
    </message>
    <message>
        <source>+ Add Accounts</source>
        <translation>+ アカウントを追加</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>はい</translation>
    </message>
    <message>
        <source>No</source>
        <translation>いいえ</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Just now</source>
        <translation>たった今</translation>
    </message>
    <message>
        <source>%1 min ago</source>
        <translation>%1 分前</translation>
    </message>
    <message>
        <source>%1 hr ago</source>
        <translation>%1 時間前</translation>
    </message>
    <message>
        <source>1 day ago</source>
        <translation>1 日前</translation>
    </message>
    <message>
        <source>%1 days ago</source>
        <translation>%1 日前</translation>
    </message>
    <message>
        <source>&lt;1s</source>
        <translation>1 秒未満</translation>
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
        <translation>%1 時間 %2 分</translation>
    </message>
    <message>
        <source>No Files Deleted</source>
        <translation>削除されたファイルはありません</translation>
    </message>
    <message>
        <source>Deleted: 1 file, %1</source>
        <translation>削除済み: 1 ファイル、%1</translation>
    </message>
    <message>
        <source>Deleted: %1 files, %2</source>
        <translation>削除済み: %1 ファイル、%2</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>完了</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>中断</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>停止しました</translation>
    </message>
    <message>
        <source>%1 results</source>
        <translation>%1 件の結果</translation>
    </message>
    <message>
        <source>%1 duplicates</source>
        <translation>%1 件の重複</translation>
    </message>
    <message>
        <source>Select Scan Directory</source>
        <translation>スキャンするフォルダーを選択</translation>
    </message>
    <message>
        <source>Rescan</source>
        <translation>再スキャン</translation>
    </message>
    <message>
        <source>RECENT ACTIVITY LOGS</source>
        <translation>最近のアクティビティ</translation>
    </message>
    <message>
        <source>No scan history yet. Start a scan to see results here.</source>
        <translation>スキャン履歴はまだありません。スキャンを開始すると、ここに結果が表示されます。</translation>
    </message>
    <message>
        <source>Select Cloud Folder</source>
        <translation>クラウドフォルダーを選択</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>Cancel Auth (%1)</source>
        <translation>認証をキャンセル (%1)</translation>
    </message>
    <message>
        <source>Authorizing %1...</source>
        <translation>%1 を認証しています...</translation>
    </message>
    <message>
        <source>Connection Failed</source>
        <translation>接続に失敗しました</translation>
    </message>
    <message>
        <source>Unable to connect %1:
%2</source>
        <translation>%1 に接続できません:
%2</translation>
    </message>
    <message>
        <source>Unable to remove account</source>
        <translation>アカウントを削除できません</translation>
    </message>
    <message>
        <source>Unable to remove account %1:
%2</source>
        <translation>アカウント %1 を削除できません:
%2</translation>
    </message>
    <message>
        <source>Cloud Authorization</source>
        <translation>クラウド認証</translation>
    </message>
    <message>
        <source>Authorization has expired. Re-authorize to enable online preview.</source>
        <translation>認証の有効期限が切れました。オンラインプレビューを有効にするには再認証してください。</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>スキップ</translation>
    </message>
    <message>
        <source>Re-authorize</source>
        <translation>再認証</translation>
    </message>
    <message>
        <source>Opening browser for authorization...</source>
        <translation>認証のためにブラウザーを開いています...</translation>
    </message>
    <message>
        <source>Authorization failed: %1
Please try again or click Skip.</source>
        <translation>認証に失敗しました: %1
もう一度試すか、［スキップ］をクリックしてください。</translation>
    </message>
    <message>
        <source>Cloud accounts cannot be read</source>
        <translation>クラウド アカウントを読み取れません</translation>
    </message>
    <message>
        <source>Scan history cannot be read:
%1</source>
        <translation>スキャン履歴を読み取れません:
%1</translation>
    </message>
</context>
</TS>
