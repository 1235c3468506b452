// The cloud folder picker on the fake providers: lazy listing, checks and what OK returns.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTreeWidget>

#include "fake_cloud_server.h"
#include "home/cloud_folder_dialog.h"
#include "qt_app_environment.h"
#include "scan_home_test_support.h"
#include "scoped_fake_cloud.h"
#include "shell/widgets/spinner_widget.h"

namespace {

using namespace std::chrono_literals;
using hometest::WaitUntil;

// Root holds Alpha (a Deep folder and a file), Beta (a file only), Empty, and a loose file.
class FolderDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& s = server_.Scenario();
        alpha_ = s.AddFolder("root", "Alpha");
        s.AddFolder(alpha_, "Deep");
        s.AddFile(alpha_, "a.jpg", "a");
        beta_ = s.AddFolder("root", "Beta");
        s.AddFile(beta_, "only-file.txt", "b");  // files only
        empty_ = s.AddFolder("root", "Empty");
        s.AddFile("root", "top.txt", "t");
        accountId_ = QString::fromStdString(scope_.ConnectFakeAccount("onedrive").account_id);
        // Clearing the log makes Listings count only the dialog's requests.
        server_.Http().ClearLog();
    }

    std::unique_ptr<CloudFolderDialog> Open() {
        auto dialog = std::make_unique<CloudFolderDialog>("onedrive", accountId_, "me@example.com");
        dialog->show();
        return dialog;
    }
    // The dialog is between listings when the tree is enabled and the spinner has stopped.
    static bool Idle(const CloudFolderDialog& d) { return d.tree()->isEnabled() && !d.spinner()->isSpinning(); }
    static QTreeWidgetItem* Child(QTreeWidgetItem* item, const QString& name) {
        for (int i = 0; i < item->childCount(); ++i)
            if (item->child(i)->text(0) == name)
                return item->child(i);
        return nullptr;
    }
    static QStringList Names(QTreeWidgetItem* item) {
        QStringList names;
        for (int i = 0; i < item->childCount(); ++i)
            names << item->child(i)->text(0);
        return names;
    }
    // Clicks the box's first button, which these tests treat as OK.
    static void Ok(CloudFolderDialog& d) {
        d.buttonBox()->buttons().first()->click();
    }
    std::size_t Listings() { return server_.Http().CountRequests("graph.children"); }

    dptest::FakeCloudServer server_;
    dptest::ScopedFakeCloud scope_{server_};
    std::string alpha_, beta_, empty_;
    QString accountId_;
};

TEST_F(FolderDialogTest, ListsEachFolderOnceAsItOpens) {
    // The latency keeps the first listing pending long enough to see the loading state.
    server_.SetLatencyMs(150);
    auto dialog = Open();
    QTreeWidgetItem* account = dialog->tree()->topLevelItem(0);
    EXPECT_FALSE(dialog->tree()->isEnabled());
    EXPECT_TRUE(dialog->spinner()->isSpinning());
    EXPECT_EQ(account->text(0), "me@example.com");
    ASSERT_TRUE(WaitUntil([&] { return Idle(*dialog); }, 5s));
    server_.SetLatencyMs(0);
    // Files are left out of the tree.
    EXPECT_EQ(Names(account), (QStringList{"Alpha", "Beta", "Empty"}));  // no files
    EXPECT_TRUE(account->isExpanded());
    EXPECT_EQ(Listings(), 1u);

    QTreeWidgetItem* alpha = Child(account, "Alpha");
    alpha->setExpanded(true);
    EXPECT_FALSE(dialog->tree()->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return Idle(*dialog) && alpha->childCount() == 1; }, 5s));
    EXPECT_EQ(Names(alpha), QStringList{"Deep"});
    // UserRole + 2 holds the item's path; the test reads UserRole + 1 as the flag that an item has
    // been listed.
    EXPECT_EQ(alpha->child(0)->data(0, Qt::UserRole + 2).toString(), "/Alpha/Deep");
    alpha->setExpanded(false);
    alpha->setExpanded(true);
    WaitUntil([] { return false; }, 100ms);
    // Collapsing and expanding again does not list the folder again.
    EXPECT_EQ(Listings(), 2u);  // never again
    // The second request targets Alpha's id.
    EXPECT_NE(server_.Http().RequestsTo("graph.children")[1].path.find(alpha_), std::string::npos);

    // Files only: the indicator stays, no children; empty: the indicator goes.
    QTreeWidgetItem* beta = Child(account, "Beta");
    beta->setExpanded(true);
    ASSERT_TRUE(WaitUntil([&] { return Idle(*dialog) && beta->data(0, Qt::UserRole + 1).toBool(); }, 5s));
    EXPECT_EQ(beta->childCount(), 0);
    EXPECT_EQ(beta->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    QTreeWidgetItem* empty = Child(account, "Empty");
    empty->setExpanded(true);
    ASSERT_TRUE(WaitUntil([&] { return Idle(*dialog) && empty->data(0, Qt::UserRole + 1).toBool(); }, 5s));
    EXPECT_EQ(empty->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
}

TEST_F(FolderDialogTest, ChecksRunDownAndOkCollectsTheTopmostCheckedFolders) {
    auto dialog = Open();
    ASSERT_TRUE(WaitUntil([&] { return Idle(*dialog); }, 5s));
    QTreeWidgetItem* account = dialog->tree()->topLevelItem(0);
    QTreeWidgetItem* alpha = Child(account, "Alpha");
    QTreeWidgetItem* beta = Child(account, "Beta");

    // OK with nothing checked returns an empty selection.
    Ok(*dialog);
    EXPECT_TRUE(dialog->selectedFolders().isEmpty());

    alpha->setExpanded(true);
    ASSERT_TRUE(WaitUntil([&] { return Idle(*dialog) && alpha->childCount() == 1; }, 5s));
    alpha->setCheckState(0, Qt::Checked);
    EXPECT_EQ(alpha->child(0)->checkState(0), Qt::Checked);  // down
    alpha->child(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(alpha->checkState(0), Qt::Checked);  // never up
    EXPECT_EQ(account->checkState(0), Qt::Unchecked);
    beta->setCheckState(0, Qt::Checked);
    Ok(*dialog);
    auto chosen = dialog->selectedFolders();
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[0].id.toStdString(), alpha_);
    EXPECT_EQ(chosen[0].name, "Alpha");
    EXPECT_EQ(chosen[0].path, "/Alpha");
    EXPECT_FALSE(chosen[0].isFolder);
    EXPECT_EQ(chosen[1].name, "Beta");

    // The account checked: the account alone, whatever lies below.
    account->setCheckState(0, Qt::Checked);
    Child(account, "Empty")->setCheckState(0, Qt::Unchecked);
    Ok(*dialog);
    chosen = dialog->selectedFolders();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0].id, "root");
    EXPECT_EQ(chosen[0].path, "/");
    EXPECT_EQ(chosen[0].name, "me@example.com");
    EXPECT_TRUE(chosen[0].isFolder);
}

TEST_F(FolderDialogTest, AFailedFirstListingShowsItsMessageInTheAccountItem) {
    // Makes the first children request fail with a 403.
    server_.Http().PushFault("graph.children",
                             dptest::FakeFault{403, R"({"error":{"code":"accessDenied","message":"Access denied"}})"});
    auto dialog = Open();
    ASSERT_TRUE(WaitUntil([&] { return Idle(*dialog); }, 5s));
    QTreeWidgetItem* account = dialog->tree()->topLevelItem(0);
    EXPECT_TRUE(account->text(0).startsWith("me@example.com  (")) << account->text(0).toStdString();
    EXPECT_TRUE(account->text(0).endsWith(")"));
    // Longer than the bare "email  ()" form, so the failure message is not empty.
    EXPECT_GT(account->text(0).size(), QString("me@example.com  ()").size());
    EXPECT_EQ(account->childCount(), 0);
}

}  // namespace
