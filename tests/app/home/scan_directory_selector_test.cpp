// The folder and account chooser of the scan cards (message boxes answered by timers).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>

#include "home/scan_directory_selector.h"
#include "qt_app_environment.h"
#include "scan_home_test_support.h"

namespace {

// Each test gets a fresh selector and a fresh temporary tree. The selector is sized and shown so
// that its popup, list rows and button elision have real geometry.
class SelectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        selector_.resize(420, 40);
        selector_.show();
    }
    // Opening goes through togglePopup, and the helper waits up to 5 s until the popup exists and
    // is visible.
    void OpenPopup() {
        selector_.togglePopup();
        ASSERT_TRUE(hometest::WaitUntil([&] { return selector_.popup() && selector_.popup()->isVisible(); },
                                        std::chrono::seconds(5)));
    }
    // The row widget placed on list item i, holding its check box and delete button.
    QWidget* Row(int i) { return selector_.popupList()->itemWidget(selector_.popupList()->item(i)); }
    QString Dir(const char* name) { return QString::fromStdString((tree_.path() / name).string()); }
    // The button shows `full`: whole, or, where the paths are longer than its room (a long temporary
    // folder), its start and its end around one "…".
    void ExpectShown(const QString& full) {
        const QString shown = selector_.button()->text();
        // 0x2026 is the "…" the button inserts when it elides.
        const qsizetype cut = shown.indexOf(QChar(0x2026));
        if (cut < 0) {
            EXPECT_EQ(shown, full);
            return;
        }
        const QString head = shown.left(cut), tail = shown.mid(cut + 1);
        // Both sides must be non-empty and together shorter than full, so a cut that drops
        // nothing, or keeps only one end, fails.
        EXPECT_TRUE(!head.isEmpty() && !tail.isEmpty() && head.size() + tail.size() < full.size() &&
                    full.startsWith(head) && full.endsWith(tail))
            << shown.toStdString() << " shows no " << full.toStdString();
    }

    dptest::TempDir tree_;
    ScanDirectorySelector selector_;
};

}  // namespace

TEST_F(SelectorTest, KnownFoldersAndSystemFolders) {
    // directoriesChanged tracks the known list and checkedDirectoriesChanged the checked one; a
    // first add changes both.
    QSignalSpy changed(&selector_, &ScanDirectorySelector::directoriesChanged);
    QSignalSpy checked(&selector_, &ScanDirectorySelector::checkedDirectoriesChanged);
    selector_.addDirectory(Dir("a"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(checked.count(), 1);
    // A trailing slash names the same folder and an empty path is ignored, so neither call emits.
    selector_.addDirectory(Dir("a") + "/");  // the same folder
    selector_.addDirectory("");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(selector_.directories(), QStringList{Dir("a")});

    QString asked;
    for (const char* system : {"/etc", "/"}) {
        asked.clear();
        // The answer is armed before addDirectory because the question is modal and the call
        // returns only once a button is pressed. The callback records the box's text first.
        hometest::AnswerQuestion("No", [&] {
            asked = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())->text();
            return true;
        });
        selector_.addDirectory(system);
        EXPECT_TRUE(asked.contains("system-critical")) << system << ": " << asked.toStdString();
        // Answering No leaves both the list and the signals untouched.
        EXPECT_EQ(changed.count(), 1) << "No adds nothing and emits nothing";
        EXPECT_EQ(selector_.directories().size(), 1);
    }
    hometest::AnswerQuestion("Yes");
    // With Yes the path is stored as given, trailing slash included, and as the newest entry it
    // comes first.
    selector_.addDirectory("/etc/");
    EXPECT_EQ(selector_.directories().first(), "/etc/");
    EXPECT_EQ(changed.count(), 2);

    // Paths are normalised before the check: /var/cache/../lib is /var/lib and /home/.. is /, both
    // system, as are // and /./. The check is case-sensitive, so /Etc is not. Only some subfolders
    // count: /var/lib does, while /var and /usr/share do not.
    const struct {
        const char* path;
        bool system;
    } table[] = {{"/proc", true},       {"/usr/", true}, {"/var/lib", true}, {"/var/cache/../lib", true},
                 {"/usr/share", false}, {"/var", false}, {"/home", false},   {"/snap", true},
                 {"/Etc", false},       {"/", true},     {"//", true},       {"/./", true},
                 {"/home/..", true}};
    for (const auto& row : table)
        EXPECT_EQ(ScanDirectorySelector::isSystemDirectory(row.path), row.system) << row.path;
}

TEST_F(SelectorTest, AFolderWithASemicolonIsRefusedByName) {
    QSignalSpy changed(&selector_, &ScanDirectorySelector::directoriesChanged);
    QString message;
    hometest::AnswerQuestion("OK", [&] {
        message = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())->text();
        return true;
    });
    // A card's scan request joins folders with ";", so a folder whose name holds one is refused
    // with an OK box that names it.
    selector_.addDirectory(Dir("holiday;2020"));
    EXPECT_TRUE(message.contains(Dir("holiday;2020"))) << message.toStdString();
    EXPECT_TRUE(selector_.directories().isEmpty());
    EXPECT_TRUE(selector_.checkedDirectories().isEmpty());
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(SelectorTest, TheNinthFolderEvictsTheOldestFromBothLists) {
    // The list keeps eight folders. f9, the newest, comes first, and f1, the oldest, is evicted
    // from both the known and the checked list.
    for (int i = 1; i <= 9; ++i)
        selector_.addDirectory(Dir(("f" + std::to_string(i)).c_str()));
    ASSERT_EQ(selector_.directories().size(), 8);
    EXPECT_EQ(selector_.directories().first(), Dir("f9"));
    EXPECT_FALSE(selector_.directories().contains(Dir("f1")));
    EXPECT_EQ(selector_.checkedDirectories().size(), 8);
    EXPECT_FALSE(selector_.checkedDirectories().contains(Dir("f1")));
    // Added again, it is listed once in each list.
    selector_.addDirectory(Dir("f1"));
    EXPECT_EQ(selector_.checkedDirectories().count(Dir("f1")), 1);
    EXPECT_EQ(selector_.checkedDirectories().size(), 8);

    // A restored longer list stays whole until the next add.
    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten.append(Dir(("r" + std::to_string(i)).c_str()));
    // setDirectories keeps all ten and checks none.
    selector_.setDirectories(ten);
    EXPECT_EQ(selector_.directories().size(), 10);
    EXPECT_TRUE(selector_.checkedDirectories().isEmpty());
    selector_.addDirectory(Dir("new"));
    // The next add trims the list to eight: the new folder plus the first seven restored ones.
    EXPECT_EQ(selector_.directories(), QStringList{Dir("new")} + ten.mid(0, 7));
}

TEST_F(SelectorTest, RowsToggleAndRemove) {
    // Restored folders start unchecked, so every toggle below counts from an empty checked list.
    selector_.setDirectories({Dir("a"), Dir("b")});
    OpenPopup();
    // Each row is 44 px, so two rows give 88.
    EXPECT_EQ(selector_.popupList()->height(), 2 * 44);
    QSignalSpy checked(&selector_, &ScanDirectorySelector::checkedDirectoriesChanged);
    // Clicking row 1's box checks b.
    Row(1)->findChild<QCheckBox*>()->click();
    EXPECT_EQ(selector_.checkedDirectories(), QStringList{Dir("b")});
    // A click on the row outside its box also toggles it. A newly checked folder is appended, so
    // the order becomes b, a.
    emit selector_.popupList()->itemClicked(selector_.popupList()->item(0));  // a click beside the box
    EXPECT_EQ(selector_.checkedDirectories(), (QStringList{Dir("b"), Dir("a")}));
    ExpectShown(Dir("b") + "; " + Dir("a"));
    // Clicking b's row again unchecks it. The three toggles gave three checkedDirectoriesChanged
    // signals.
    emit selector_.popupList()->itemClicked(selector_.popupList()->item(1));
    EXPECT_EQ(selector_.checkedDirectories(), QStringList{Dir("a")});
    EXPECT_EQ(checked.count(), 3);

    // Deleting row 0, folder a, removes it from both lists. With nothing checked, the button falls
    // back to the placeholder text and sets the placeholder property.
    Row(0)->findChild<QPushButton*>("ScanDirectoryPopupDelete")->click();
    EXPECT_EQ(selector_.directories(), QStringList{Dir("b")});
    EXPECT_TRUE(selector_.checkedDirectories().isEmpty());
    EXPECT_EQ(selector_.popupList()->count(), 1);
    EXPECT_EQ(selector_.button()->text(), "Add folder or drive to scan");
    EXPECT_TRUE(selector_.button()->property("placeholder").toBool());
}

TEST_F(SelectorTest, ButtonTextAndPopupSizes) {
    selector_.addDirectory(Dir("a"));
    selector_.addDirectory(Dir("b"));
    // Newest first, joined by "; ".
    ExpectShown(Dir("b") + "; " + Dir("a"));
    EXPECT_FALSE(selector_.button()->property("placeholder").toBool());
    // A 150-character name makes the text longer than the 420 px button, which forces elision.
    const QString longName = Dir(std::string(150, 'x').c_str());
    selector_.addDirectory(longName);
    const QString shown = selector_.button()->text();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << "elided";
    EXPECT_TRUE(shown.startsWith(longName.left(10)));
    // The tail of the elided text comes from the oldest folder, a, at the end.
    ExpectShown(longName + "; " + Dir("b") + "; " + Dir("a"));  // ends with the end of the last folder

    for (int i = 0; i < 4; ++i)
        selector_.addDirectory(Dir(("more" + std::to_string(i)).c_str()));
    OpenPopup();
    // With seven folders the list stops at five rows of 44 px, which is 220 px, and scrolls the
    // rest.
    EXPECT_EQ(selector_.popupList()->height(), 220) << "seven rows scroll in five";
    EXPECT_EQ(selector_.popup()->width(), selector_.container()->width());

    // A press on the container's margin toggles the popup like the button.
    const QPoint margin(selector_.container()->width() - 3, selector_.container()->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(margin), selector_.container()->mapToGlobal(QPointF(margin)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(selector_.container(), &press);
    // The popup was still open from OpenPopup, so this press closes it.
    EXPECT_FALSE(selector_.popup()->isVisible());
    QMouseEvent again(QEvent::MouseButtonPress, QPointF(margin), selector_.container()->mapToGlobal(QPointF(margin)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(selector_.container(), &again);
    // The second press reopens it, and the test waits for it to become visible.
    EXPECT_TRUE(hometest::WaitUntil([&] { return selector_.popup()->isVisible(); }, std::chrono::seconds(5)));
}

TEST_F(SelectorTest, CloudAccounts) {
    // In cloud mode the entries are accounts keyed as "account|provider".
    selector_.setCloudMode(true);
    selector_.setPlaceholderText("Add account");
    OpenPopup();
    // With no accounts the list is hidden. Only the add buttons for the two providers are visible,
    // told apart by their cloudProvider property.
    EXPECT_FALSE(selector_.popupList()->isVisibleTo(selector_.popup()));
    QStringList visibleButtons;
    for (auto* b : selector_.popup()->findChildren<QPushButton*>("ScanDirectoryAddButton"))
        if (b->isVisibleTo(selector_.popup()))
            visibleButtons.append(b->property("cloudProvider").toString());
    EXPECT_EQ(visibleButtons, (QStringList{"onedrive", "dropbox"})) << "only the two add buttons";
    selector_.popup()->hide();

    QSignalSpy removed(&selector_, &ScanDirectorySelector::cloudAccountRemoved);
    // The provider is recorded for a key before the key is added. It later supplies the button
    // icon and the provider in cloudAccountRemoved.
    selector_.setCloudAccountProvider("e@x|dropbox", "dropbox");
    selector_.addDirectory("e@x|dropbox");
    selector_.setCloudAccountProvider("o@x|onedrive", "onedrive");
    selector_.addDirectory("o@x|onedrive");
    // Keys compare case-sensitively, so this is a third account. As the newest it becomes the
    // current key, and since no provider is stored for it, its icon is null.
    selector_.addDirectory("O@x|onedrive");  // another key: case counts here
    EXPECT_EQ(selector_.directories().size(), 3);
    EXPECT_EQ(selector_.currentCloudKey(), "O@x|onedrive");
    EXPECT_TRUE(selector_.button()->icon().isNull()) << "no provider stored for this key";

    // Removing the current account clears the current key and shows the placeholder, even though
    // two accounts remain.
    selector_.removeDirectory("O@x|onedrive");
    EXPECT_TRUE(selector_.currentCloudKey().isEmpty());
    EXPECT_EQ(selector_.button()->text(), "Add account") << "placeholder although accounts remain";
    ASSERT_EQ(removed.count(), 1);
    // The signal carries the provider, then the account. No provider was stored for this key, so
    // the first is empty; the account is the part before "|".
    EXPECT_EQ(removed[0][0].toString(), "");
    EXPECT_EQ(removed[0][1].toString(), "O@x");

    OpenPopup();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Rows list newest first, so row 1 is the older e@x. A press selects it: the button shows the
    // account part and the provider icon, and the popup closes.
    QCoreApplication::sendEvent(Row(1), &press);  // the older account: e@x
    EXPECT_EQ(selector_.currentCloudKey(), "e@x|dropbox");
    EXPECT_EQ(selector_.button()->text(), "e@x");
    EXPECT_FALSE(selector_.button()->icon().isNull());
    EXPECT_FALSE(selector_.popup()->isVisible());

    // While a status text is set, the button shows it as a placeholder, and adding an account does
    // not replace it.
    selector_.setStatusText("Authorizing Dropbox...");
    selector_.addDirectory("n@x|onedrive");
    EXPECT_EQ(selector_.button()->text(), "Authorizing Dropbox...") << "locked while connecting";
    EXPECT_TRUE(selector_.button()->property("placeholder").toBool());
    // Clearing the status reveals the newest account, n@x.
    selector_.clearStatusText();
    EXPECT_EQ(selector_.button()->text(), "n@x");

    selector_.removeDirectory("e@x|dropbox");
    selector_.addDirectory("plain");
    // A key without "|" is sent whole as the account.
    selector_.removeDirectory("plain");
    ASSERT_EQ(removed.count(), 3);
    EXPECT_EQ(removed[1][0].toString(), "dropbox");
    EXPECT_EQ(removed[1][1].toString(), "e@x");
    EXPECT_EQ(removed[2][1].toString(), "plain") << "a key without | is sent whole";
}
