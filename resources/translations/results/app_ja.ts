<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>UiText</name>
    <message>
        <source>Cannot Move to Trash</source>
        <translation>ゴミ箱に移動できません</translation>
    </message>
    <message>
        <source>Some Files Cannot Be Moved to Trash</source>
        <translation>一部のファイルはゴミ箱に移動できません</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>Permanently delete %1 items</source>
        <translation>%1 個の項目を完全に削除</translation>
    </message>
    <message>
        <source>%1 selected items are on locations without a Trash.</source>
        <translation>選択した %1 個の項目はゴミ箱のない場所にあります。</translation>
    </message>
    <message>
        <source>Delete %1 selected</source>
        <translation>選択した %1 個を削除</translation>
    </message>
    <message>
        <source>Permanently delete %1 disk items</source>
        <translation>ディスク上の %1 個の項目を完全に削除</translation>
    </message>
    <message>
        <source>%1 items are selected. %2 of them are on locations without a Trash.</source>
        <translation>%1 個の項目が選択されています。そのうち %2 個はゴミ箱のない場所にあります。</translation>
    </message>
    <message>
        <source>If you delete the disk items, they cannot be restored from the Trash.</source>
        <translation>ディスク上の項目を削除すると、ゴミ箱から復元できません。</translation>
    </message>
    <message>
        <source>Affected locations:</source>
        <translation>対象の場所:</translation>
    </message>
    <message>
        <source>%1  %2 items / %3</source>
        <translation>%1  %2 個 / %3</translation>
    </message>
    <message>
        <source>Selected files will be moved to the Trash. Risk items are only deleted if you explicitly choose permanent deletion.</source>
        <translation>選択したファイルはゴミ箱に移動されます。リスクのある項目は、完全削除を明示的に選んだ場合にのみ削除されます。</translation>
    </message>
    <message>
        <source>Move to folder</source>
        <translation>フォルダーへ移動</translation>
    </message>
    <message>
        <source>Delete %1 item(s), freeing %2</source>
        <translation>%1 個の項目を削除して %2 を解放</translation>
    </message>
    <message>
        <source>Mode: Cloud file deletion</source>
        <translation>モード: クラウドファイルの削除</translation>
    </message>
    <message>
        <source>Removal method: Remove permanently</source>
        <translation>削除方法: 完全に削除</translation>
    </message>
    <message>
        <source>Mode: Move to %1</source>
        <translation>モード: %1 へ移動</translation>
    </message>
    <message>
        <source>Removal method: Move to Trash</source>
        <translation>削除方法: ゴミ箱に移動</translation>
    </message>
    <message>
        <source>This will delete the selected items from the cloud account. Recovery depends on the cloud provider&apos;s recycle bin or version history.</source>
        <translation>選択した項目はクラウドアカウントから削除されます。復元できるかどうかは、プロバイダーのごみ箱またはバージョン履歴によります。</translation>
    </message>
    <message>
        <source>This operation cannot be undone. The selected items cannot be recovered afterwards.</source>
        <translation>この操作は元に戻せません。選択した項目は後から復元できません。</translation>
    </message>
    <message>
        <source>Items on the following locations cannot be moved to the Trash and will be deleted permanently:
%1</source>
        <translation>次の場所にある項目はゴミ箱に移動できないため、完全に削除されます:
%1</translation>
    </message>
    <message>
        <source>The Trash on the following locations may not have enough space:
%1</source>
        <translation>次の場所のゴミ箱は容量が不足している可能性があります:
%1</translation>
    </message>
    <message>
        <source>Confirm Delete</source>
        <translation>削除の確認</translation>
    </message>
    <message>
        <source>Security software detected:
%1
Adding this program to the trust list is recommended.</source>
        <translation>セキュリティソフトが検出されました:
%1
このプログラムを信頼リストに追加することをお勧めします。</translation>
    </message>
    <message>
        <source>Program path: %1</source>
        <translation>プログラムのパス: %1</translation>
    </message>
    <message>
        <source>Copy Path</source>
        <translation>パスをコピー</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>削除</translation>
    </message>
    <message>
        <source>Deleting Files...</source>
        <translation>ファイルを削除中...</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>キャンセル中...</translation>
    </message>
    <message>
        <source>Deleted (%1)</source>
        <translation>削除済み (%1)</translation>
    </message>
    <message>
        <source>Failed (%1)</source>
        <translation>失敗 (%1)</translation>
    </message>
    <message>
        <source>...and %1 more not shown</source>
        <translation>...ほか %1 件は非表示</translation>
    </message>
    <message>
        <source>Current: %1</source>
        <translation>現在: %1</translation>
    </message>
    <message>
        <source>Delete Complete</source>
        <translation>削除完了</translation>
    </message>
    <message>
        <source>Cancelled. %1 files remaining unprocessed.</source>
        <translation>キャンセルしました。未処理のファイルが %1 個残っています。</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
    <message>
        <source>Time: %1
Mode: %2
Selected: %3 files</source>
        <translation>時刻: %1
モード: %2
選択: %3 ファイル</translation>
    </message>
    <message>
        <source>Interrupted Delete Detected</source>
        <translation>中断された削除を検出しました</translation>
    </message>
    <message>
        <source>A previous delete operation was interrupted and did not complete:</source>
        <translation>以前の削除操作が中断され、完了しませんでした:</translation>
    </message>
    <message>
        <source>Possible causes: security software blocking, program crash, or unexpected system shutdown.</source>
        <translation>考えられる原因: セキュリティソフトによるブロック、プログラムのクラッシュ、またはシステムの予期しないシャットダウン。</translation>
    </message>
    <message>
        <source>Files already deleted are marked as completed and will not be processed again.</source>
        <translation>削除済みのファイルは完了として記録され、再度処理されることはありません。</translation>
    </message>
    <message>
        <source>Unprocessed files remain selected and can be deleted again.</source>
        <translation>未処理のファイルは選択されたままで、再度削除できます。</translation>
    </message>
    <message>
        <source>If this happens repeatedly, consider adding this program to your security software whitelist.</source>
        <translation>繰り返し発生する場合は、このプログラムをセキュリティソフトのホワイトリストに追加することを検討してください。</translation>
    </message>
    <message>
        <source>Got It</source>
        <translation>了解</translation>
    </message>
    <message>
        <source>Scan Results</source>
        <translation>スキャン結果</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>注意</translation>
    </message>
    <message>
        <source>No eligible groups are selected.</source>
        <translation>対象となるグループが選択されていません。</translation>
    </message>
    <message>
        <source>Uses filename patterns to choose files within each group.</source>
        <translation>ファイル名のパターンで各グループのファイルを選びます。</translation>
    </message>
    <message>
        <source>Uses the configured folder priorities when choosing files.</source>
        <translation>設定したフォルダーの優先度でファイルを選びます。</translation>
    </message>
    <message>
        <source>Uses modification time and favors newer files.</source>
        <translation>更新日時を使い、新しいファイルを優先します。</translation>
    </message>
    <message>
        <source>Uses modification time and favors older files.</source>
        <translation>更新日時を使い、古いファイルを優先します。</translation>
    </message>
    <message>
        <source>Uses file size and favors larger files.</source>
        <translation>ファイルサイズを使い、大きいファイルを優先します。</translation>
    </message>
    <message>
        <source>Uses file size and favors smaller files.</source>
        <translation>ファイルサイズを使い、小さいファイルを優先します。</translation>
    </message>
    <message>
        <source>Uses the image similarity score and favors higher-quality images.</source>
        <translation>類似度スコアを使い、高品質の画像を優先します。</translation>
    </message>
    <message>
        <source>Uses pixel dimensions and favors higher-resolution images.</source>
        <translation>ピクセル寸法を使い、高解像度の画像を優先します。</translation>
    </message>
    <message>
        <source>Uses the image similarity score and favors lower-quality images.</source>
        <translation>類似度スコアを使い、低品質の画像を優先します。</translation>
    </message>
    <message>
        <source>Uses pixel dimensions and favors lower-resolution images.</source>
        <translation>ピクセル寸法を使い、低解像度の画像を優先します。</translation>
    </message>
    <message>
        <source>Uses folder protection and priority, filename patterns, and modification time to decide which items to keep in each group; similar images also favor higher resolution and larger size. Other eligible items are selected.</source>
        <translation>フォルダーの保護と優先度、ファイル名のパターン、更新日時で各グループに残す項目を決めます。類似画像では高解像度と大きいサイズも優先します。その他の対象項目が選択されます。</translation>
    </message>
    <message>
        <source>Selection Rules</source>
        <translation>選択ルール</translation>
    </message>
    <message>
        <source>Smart Selection</source>
        <translation>スマート選択</translation>
    </message>
    <message>
        <source>Choose the scope and a preset rule to quickly mark items. Applying a rule does not delete files.</source>
        <translation>範囲とルールを選ぶと項目をすばやくマークできます。ルールを適用してもファイルは削除されません。</translation>
    </message>
    <message>
        <source>Apply to</source>
        <translation>適用先</translation>
    </message>
    <message>
        <source>All groups in the current category</source>
        <translation>現在のカテゴリのすべてのグループ</translation>
    </message>
    <message>
        <source>Selected groups</source>
        <translation>選択したグループ</translation>
    </message>
    <message>
        <source>Include similar images</source>
        <translation>類似画像を含める</translation>
    </message>
    <message>
        <source>When selected, the rule also includes similar images. When cleared, it applies only to exact duplicates.</source>
        <translation>オンにすると類似画像にもルールを適用します。オフにすると完全な重複のみに適用します。</translation>
    </message>
    <message>
        <source>Selection rule</source>
        <translation>選択ルール</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>適用</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>すべて選択</translation>
    </message>
    <message>
        <source>Clear Selection</source>
        <translation>選択を解除</translation>
    </message>
    <message>
        <source>%1 group(s) will have no copy left: every item in them is selected.</source>
        <translation>%1 個のグループはコピーが 1 つも残りません: グループ内のすべての項目が選択されています。</translation>
    </message>
    <message>
        <source>Cloud items cannot be moved to a folder. They can be moved to the Trash or removed permanently.</source>
        <translation>クラウドの項目はフォルダーに移動できません。ゴミ箱に移動するか、完全に削除できます。</translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation>ゴミ箱に移動</translation>
    </message>
    <message>
        <source>Remove permanently</source>
        <translation>完全に削除</translation>
    </message>
</context>
</TS>
