<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>UiText</name>
    <message>
        <source>Cannot Move to Trash</source>
        <translation>Verschieben in den Papierkorb nicht möglich</translation>
    </message>
    <message>
        <source>Some Files Cannot Be Moved to Trash</source>
        <translation>Einige Dateien können nicht in den Papierkorb</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Permanently delete %1 items</source>
        <translation>%1 Elemente endgültig löschen</translation>
    </message>
    <message>
        <source>%1 selected items are on locations without a Trash.</source>
        <translation>%1 ausgewählte Elemente liegen an Orten ohne Papierkorb.</translation>
    </message>
    <message>
        <source>Delete %1 selected</source>
        <translation>%1 ausgewählte löschen</translation>
    </message>
    <message>
        <source>Permanently delete %1 disk items</source>
        <translation>%1 Datenträger-Elemente endgültig löschen</translation>
    </message>
    <message>
        <source>%1 items are selected. %2 of them are on locations without a Trash.</source>
        <translation>%1 Elemente sind ausgewählt. %2 davon liegen an Orten ohne Papierkorb.</translation>
    </message>
    <message>
        <source>If you delete the disk items, they cannot be restored from the Trash.</source>
        <translation>Wenn Sie die Datenträger-Elemente löschen, können sie nicht aus dem Papierkorb wiederhergestellt werden.</translation>
    </message>
    <message>
        <source>Affected locations:</source>
        <translation>Betroffene Orte:</translation>
    </message>
    <message>
        <source>%1  %2 items / %3</source>
        <translation>%1  %2 Elemente / %3</translation>
    </message>
    <message>
        <source>Selected files will be moved to the Trash. Risk items are only deleted if you explicitly choose permanent deletion.</source>
        <translation>Die ausgewählten Dateien werden in den Papierkorb verschoben. Gefährdete Elemente werden nur gelöscht, wenn Sie ausdrücklich das endgültige Löschen wählen.</translation>
    </message>
    <message>
        <source>Move to folder</source>
        <translation>In Ordner verschieben</translation>
    </message>
    <message>
        <source>Delete %1 item(s), freeing %2</source>
        <translation>%1 Element(e) löschen und %2 freigeben</translation>
    </message>
    <message>
        <source>Mode: Cloud file deletion</source>
        <translation>Modus: Löschen von Cloud-Dateien</translation>
    </message>
    <message>
        <source>Removal method: Remove permanently</source>
        <translation>Entfernungsmethode: Endgültig entfernen</translation>
    </message>
    <message>
        <source>Mode: Move to %1</source>
        <translation>Modus: Verschieben nach %1</translation>
    </message>
    <message>
        <source>Removal method: Move to Trash</source>
        <translation>Entfernungsmethode: In den Papierkorb verschieben</translation>
    </message>
    <message>
        <source>This will delete the selected items from the cloud account. Recovery depends on the cloud provider&apos;s recycle bin or version history.</source>
        <translation>Die ausgewählten Elemente werden aus dem Cloud-Konto gelöscht. Ob sie wiederhergestellt werden können, hängt vom Papierkorb oder Versionsverlauf des Anbieters ab.</translation>
    </message>
    <message>
        <source>This operation cannot be undone. The selected items cannot be recovered afterwards.</source>
        <translation>Dieser Vorgang kann nicht rückgängig gemacht werden. Die ausgewählten Elemente lassen sich danach nicht wiederherstellen.</translation>
    </message>
    <message>
        <source>Items on the following locations cannot be moved to the Trash and will be deleted permanently:
%1</source>
        <translation>Elemente an den folgenden Orten können nicht in den Papierkorb verschoben werden und werden endgültig gelöscht:
%1</translation>
    </message>
    <message>
        <source>The Trash on the following locations may not have enough space:
%1</source>
        <translation>Der Papierkorb an den folgenden Orten hat möglicherweise nicht genug Platz:
%1</translation>
    </message>
    <message>
        <source>Confirm Delete</source>
        <translation>Löschen bestätigen</translation>
    </message>
    <message>
        <source>Security software detected:
%1
Adding this program to the trust list is recommended.</source>
        <translation>Sicherheitssoftware erkannt:
%1
Es wird empfohlen, dieses Programm zur Vertrauensliste hinzuzufügen.</translation>
    </message>
    <message>
        <source>Program path: %1</source>
        <translation>Programmpfad: %1</translation>
    </message>
    <message>
        <source>Copy Path</source>
        <translation>Pfad kopieren</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Deleting Files...</source>
        <translation>Dateien werden gelöscht...</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>Wird abgebrochen...</translation>
    </message>
    <message>
        <source>Deleted (%1)</source>
        <translation>Gelöscht (%1)</translation>
    </message>
    <message>
        <source>Failed (%1)</source>
        <translation>Fehlgeschlagen (%1)</translation>
    </message>
    <message>
        <source>...and %1 more not shown</source>
        <translation>...und %1 weitere nicht angezeigt</translation>
    </message>
    <message>
        <source>Current: %1</source>
        <translation>Aktuell: %1</translation>
    </message>
    <message>
        <source>Delete Complete</source>
        <translation>Löschen abgeschlossen</translation>
    </message>
    <message>
        <source>Cancelled. %1 files remaining unprocessed.</source>
        <translation>Abgebrochen. %1 Dateien bleiben unbearbeitet.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Time: %1
Mode: %2
Selected: %3 files</source>
        <translation>Zeit: %1
Modus: %2
Ausgewählt: %3 Dateien</translation>
    </message>
    <message>
        <source>Interrupted Delete Detected</source>
        <translation>Unterbrochener Löschvorgang erkannt</translation>
    </message>
    <message>
        <source>A previous delete operation was interrupted and did not complete:</source>
        <translation>Ein früherer Löschvorgang wurde unterbrochen und nicht abgeschlossen:</translation>
    </message>
    <message>
        <source>Possible causes: security software blocking, program crash, or unexpected system shutdown.</source>
        <translation>Mögliche Ursachen: Blockierung durch Sicherheitssoftware, Programmabsturz oder unerwartetes Herunterfahren des Systems.</translation>
    </message>
    <message>
        <source>Files already deleted are marked as completed and will not be processed again.</source>
        <translation>Bereits gelöschte Dateien sind als erledigt markiert und werden nicht erneut bearbeitet.</translation>
    </message>
    <message>
        <source>Unprocessed files remain selected and can be deleted again.</source>
        <translation>Unbearbeitete Dateien bleiben ausgewählt und können erneut gelöscht werden.</translation>
    </message>
    <message>
        <source>If this happens repeatedly, consider adding this program to your security software whitelist.</source>
        <translation>Wenn dies wiederholt auftritt, fügen Sie dieses Programm der Ausnahmeliste Ihrer Sicherheitssoftware hinzu.</translation>
    </message>
    <message>
        <source>Got It</source>
        <translation>Verstanden</translation>
    </message>
    <message>
        <source>Scan Results</source>
        <translation>Scanergebnisse</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>No eligible groups are selected.</source>
        <translation>Es sind keine geeigneten Gruppen ausgewählt.</translation>
    </message>
    <message>
        <source>Uses filename patterns to choose files within each group.</source>
        <translation>Wählt Dateien in jeder Gruppe anhand von Dateinamensmustern.</translation>
    </message>
    <message>
        <source>Uses the configured folder priorities when choosing files.</source>
        <translation>Berücksichtigt beim Auswählen die eingestellten Ordnerprioritäten.</translation>
    </message>
    <message>
        <source>Uses modification time and favors newer files.</source>
        <translation>Nutzt das Änderungsdatum und bevorzugt neuere Dateien.</translation>
    </message>
    <message>
        <source>Uses modification time and favors older files.</source>
        <translation>Nutzt das Änderungsdatum und bevorzugt ältere Dateien.</translation>
    </message>
    <message>
        <source>Uses file size and favors larger files.</source>
        <translation>Nutzt die Dateigröße und bevorzugt größere Dateien.</translation>
    </message>
    <message>
        <source>Uses file size and favors smaller files.</source>
        <translation>Nutzt die Dateigröße und bevorzugt kleinere Dateien.</translation>
    </message>
    <message>
        <source>Uses the image similarity score and favors higher-quality images.</source>
        <translation>Nutzt den Ähnlichkeitswert und bevorzugt Bilder höherer Qualität.</translation>
    </message>
    <message>
        <source>Uses pixel dimensions and favors higher-resolution images.</source>
        <translation>Nutzt die Pixelmaße und bevorzugt Bilder höherer Auflösung.</translation>
    </message>
    <message>
        <source>Uses the image similarity score and favors lower-quality images.</source>
        <translation>Nutzt den Ähnlichkeitswert und bevorzugt Bilder geringerer Qualität.</translation>
    </message>
    <message>
        <source>Uses pixel dimensions and favors lower-resolution images.</source>
        <translation>Nutzt die Pixelmaße und bevorzugt Bilder geringerer Auflösung.</translation>
    </message>
    <message>
        <source>Uses folder protection and priority, filename patterns, and modification time to decide which items to keep in each group; similar images also favor higher resolution and larger size. Other eligible items are selected.</source>
        <translation>Entscheidet anhand von Ordnerschutz und -priorität, Dateinamensmustern und Änderungsdatum, welche Elemente jeder Gruppe behalten werden; bei ähnlichen Bildern zählen auch höhere Auflösung und Größe. Die übrigen geeigneten Elemente werden ausgewählt.</translation>
    </message>
    <message>
        <source>Selection Rules</source>
        <translation>Auswahlregeln</translation>
    </message>
    <message>
        <source>Smart Selection</source>
        <translation>Intelligente Auswahl</translation>
    </message>
    <message>
        <source>Choose the scope and a preset rule to quickly mark items. Applying a rule does not delete files.</source>
        <translation>Wählen Sie den Bereich und eine Regel, um Elemente schnell zu markieren. Das Anwenden einer Regel löscht keine Dateien.</translation>
    </message>
    <message>
        <source>Apply to</source>
        <translation>Anwenden auf</translation>
    </message>
    <message>
        <source>All groups in the current category</source>
        <translation>Alle Gruppen der aktuellen Kategorie</translation>
    </message>
    <message>
        <source>Selected groups</source>
        <translation>Ausgewählte Gruppen</translation>
    </message>
    <message>
        <source>Include similar images</source>
        <translation>Ähnliche Bilder einbeziehen</translation>
    </message>
    <message>
        <source>When selected, the rule also includes similar images. When cleared, it applies only to exact duplicates.</source>
        <translation>Wenn aktiviert, gilt die Regel auch für ähnliche Bilder. Sonst nur für exakte Duplikate.</translation>
    </message>
    <message>
        <source>Selection rule</source>
        <translation>Auswahlregel</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Anwenden</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Alle auswählen</translation>
    </message>
    <message>
        <source>Clear Selection</source>
        <translation>Auswahl aufheben</translation>
    </message>
    <message>
        <source>%1 group(s) will have no copy left: every item in them is selected.</source>
        <translation>%1 Gruppe(n) behalten keine Kopie: alle ihre Elemente sind ausgewählt.</translation>
    </message>
    <message>
        <source>Cloud items cannot be moved to a folder. They can be moved to the Trash or removed permanently.</source>
        <translation>Cloud-Elemente können nicht in einen Ordner verschoben werden. Sie können in den Papierkorb verschoben oder endgültig entfernt werden.</translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation>In den Papierkorb verschieben</translation>
    </message>
    <message>
        <source>Remove permanently</source>
        <translation>Endgültig entfernen</translation>
    </message>
</context>
</TS>
