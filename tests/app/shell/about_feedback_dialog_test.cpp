// The About box and the feedback dialog: contents, the product page, the feedback form's checks,
// attaching and removing images, and sending through the fake ingest service.
#include <gtest/gtest.h>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "crash_reporter.h"
#include "deruravad/app_data.h"
#include "fake_ingest_server.h"
#include "qt_app_environment.h"
#include "shell/about_dialog.h"
#include "shell/feedback_dialog.h"
#include "support_addresses.h"
#include "test_support.h"
#include "url_opener.h"

namespace {

namespace fs = std::filesystem;

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override { DP::SetAppDataDirOverride(dir.path() / "data"); }
    void TearDown() override {
        CrashReporter::close();
        DP::ClearAppDataDirOverride();
    }
    // A small picture on disk; its name is what the attachment list shows.
    QString image(const std::string& name) {
        const fs::path path = dir.path() / "pictures" / name;
        fs::create_directories(path.parent_path());
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(QColor(30, 120, 200));
        EXPECT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
        return QString::fromStdString(path.string());
    }
    dptest::TempDir dir;
};

struct FeedbackForm {
    explicit FeedbackForm(FeedbackDialog& d)
        : dialog(d),
          name(d.findChild<QLineEdit*>("FeedbackNameEdit")),
          email(d.findChild<QLineEdit*>("FeedbackEmailEdit")),
          category(d.findChild<QComboBox*>("FeedbackCategoryCombo")),
          message(d.findChild<QPlainTextEdit*>("FeedbackMessageEdit")),
          attach(d.findChild<QPushButton*>("FeedbackAttachImagesButton")),
          remove(d.findChild<QPushButton*>("FeedbackRemoveImageButton")),
          list(d.findChild<QListWidget*>("FeedbackAttachmentList")),
          error(d.findChild<QLabel*>("FeedbackErrorLabel")),
          send(d.findChild<QPushButton*>("FeedbackSendButton")) {}
    // Attaches what the chooser "returns" this time.
    void choose(const QStringList& files) {
        dialog.setImageChooser([files](QWidget*, const QString&, const QString&) { return files; });
        attach->click();
    }
    QStringList shown() const {
        QStringList names;
        for (int i = 0; i < list->count(); ++i)
            names << list->item(i)->text();
        return names;
    }
    FeedbackDialog& dialog;
    QLineEdit* name;
    QLineEdit* email;
    QComboBox* category;
    QPlainTextEdit* message;
    QPushButton* attach;
    QPushButton* remove;
    QListWidget* list;
    QLabel* error;
    QPushButton* send;
};

TEST_F(DialogTest, AboutShowsTheVersionAndOpensTheProductPage) {
    QList<QUrl> opened;
    const UrlOpener previous = SetUrlOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    AboutDialog about;
    about.show();
    EXPECT_EQ(about.size(), QSize(380, 270));
    EXPECT_EQ(about.minimumSize(), about.maximumSize());
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.findChild<QLabel*>("AboutVersion")->text(), "Version 5.0.2");
    auto* more = about.findChild<QPushButton*>("AboutMoreInfoButton");
    EXPECT_EQ(more->size(), QSize(80, 25));
    EXPECT_EQ(more->property("buttonStyle"), "form");
    QTest::mouseClick(more, Qt::LeftButton);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(CurrentSupportAddresses().productPageUrl)});
    EXPECT_FALSE(opened.front().isEmpty());
    EXPECT_TRUE(about.isVisible()) << "the dialog stays open";
    SetUrlOpener(previous);
}

TEST_F(DialogTest, SendNeedsTenCharactersAfterTrimming) {
    FeedbackDialog dialog;
    FeedbackForm form(dialog);
    EXPECT_EQ(form.category->currentData().toString(), "feature");
    EXPECT_FALSE(form.send->isEnabled());
    EXPECT_FALSE(form.remove->isEnabled());
    for (const auto& [text, enabled] : std::vector<std::pair<QString, bool>>{
             {"   abcdefghi   ", false}, {"abcdefghij", true}, {"\n\tabcdefghij\n", true}, {"", false}}) {
        form.message->setPlainText(text);
        EXPECT_EQ(form.send->isEnabled(), enabled) << text.toStdString();
    }
}

TEST_F(DialogTest, AttachingAndRemovingImages) {
    FeedbackDialog dialog;
    FeedbackForm form(dialog);
    const QStringList five = {image("a.png"), image("b.jpg"), image("c.webp"), image("d.bmp"),
                              image("e.png")};

    form.choose(five.mid(0, 2));
    form.choose({five[0], five[2]});  // a is already attached
    EXPECT_EQ(form.shown(), (QStringList{"a.png", "b.jpg", "c.webp"}));
    EXPECT_TRUE(form.error->text().isEmpty());

    form.choose(five);
    EXPECT_EQ(form.shown(), (QStringList{"a.png", "b.jpg", "c.webp"}));
    EXPECT_EQ(form.error->text(), "You can attach up to 3 images.");
    form.choose({});  // the chooser was cancelled
    EXPECT_EQ(form.error->text(), "You can attach up to 3 images.");

    form.list->setCurrentRow(0);
    EXPECT_TRUE(form.remove->isEnabled());
    form.remove->click();
    EXPECT_EQ(form.shown(), (QStringList{"b.jpg", "c.webp"}));
    EXPECT_EQ(form.list->currentRow(), 0) << "the new first is selected";
    EXPECT_TRUE(form.error->text().isEmpty());

    form.choose({five[3]});
    EXPECT_EQ(form.shown(), (QStringList{"b.jpg", "c.webp", "d.bmp"}));
    form.list->setCurrentRow(2);
    form.remove->click();
    EXPECT_EQ(form.list->currentRow(), -1);
    EXPECT_FALSE(form.remove->isEnabled());
    EXPECT_EQ(dialog.images().size(), 2u);
}

TEST_F(DialogTest, ABackslashIsPartOfAFileName) {
    FeedbackDialog dialog;
    FeedbackForm form(dialog);
    const QString nested = image("a/b.png");
    const QString named = image("a\\b.png");  // one file in "pictures", its name holds a backslash
    const QString again =
        QString::fromStdString((dir.path() / "pictures" / "x" / ".." / "a" / "b.png").string());
    form.choose({nested, named, again});
    EXPECT_EQ(form.shown(), (QStringList{"b.png", "a\\b.png"}));
}

TEST_F(DialogTest, ASentFeedbackThanksAndCloses) {
    dptest::FakeIngestServer server;
    CrashReporterConfig config;
    config.dsn = server.dsn();
    config.environment = "test";
    InitCrashReporter(config);
    ASSERT_TRUE(CrashReporter::isInitialized());

    FeedbackDialog dialog;
    FeedbackForm form(dialog);
    QStringList thanks;
    dialog.setThanksShower(
        [&](QWidget*, const QString& title, const QString& text) { thanks << title << text; });
    form.name->setText("Ann");
    form.email->setText("ann@example.org");
    form.category->setCurrentIndex(3);
    form.message->setPlainText("The scan stops at 40 percent.");
    form.choose({image("shot.png")});
    form.send->click();
    EXPECT_EQ(thanks, (QStringList{"Thanks.", "We truly appreciate your feedback."}));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.envelopes().empty(); }, 10000));
    const dptest::IngestEnvelope envelope = server.envelopes().front();
    const dptest::IngestItem* feedback = envelope.first("feedback");
    ASSERT_NE(feedback, nullptr);
    EXPECT_NE(feedback->payload.find("The scan stops at 40 percent."), std::string::npos);
    EXPECT_NE(feedback->payload.find("suggestion"), std::string::npos);
    bool picture = false;
    for (const dptest::IngestItem& item : envelope.items)
        picture |= item.header.value("filename", "").rfind("shot", 0) == 0;
    EXPECT_TRUE(picture) << "the attached image travels with the feedback";
}

TEST_F(DialogTest, ARefusedSubmissionSaysWhyAndKeepsEverything) {
    dptest::FakeIngestServer server;
    const struct {
        const char* name;
        bool start;    // crash reporting started with the server's address
        bool consent;  // ... but waiting for the user's consent
        const char* error;
    } cases[] = {
        {"no address in this build", false, false, "Sending feedback is not configured in this build."},
        {"reporter refuses", true, true,
         "Submit failed. Please check your network connection and try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CrashReporter::close();
        if (c.start) {
            CrashReporterConfig config;
            config.dsn = server.dsn();
            config.requireUserConsent = c.consent;
            InitCrashReporter(config);
        }
        FeedbackDialog dialog;
        FeedbackForm form(dialog);
        bool thanked = false;
        dialog.setThanksShower([&](QWidget*, const QString&, const QString&) { thanked = true; });
        form.name->setText("Ann");
        form.email->setText("ann@example.org");
        form.category->setCurrentIndex(0);
        form.message->setPlainText("It crashed on start.");
        form.choose({image("a.png")});
        dialog.show();
        form.send->click();
        EXPECT_FALSE(thanked);
        EXPECT_EQ(form.error->text(), c.error);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(form.name->text(), "Ann");
        EXPECT_EQ(form.email->text(), "ann@example.org");
        EXPECT_EQ(form.category->currentData().toString(), "crash");
        EXPECT_EQ(form.message->toPlainText(), "It crashed on start.");
        EXPECT_EQ(form.shown(), QStringList{"a.png"});
    }
    EXPECT_TRUE(server.envelopes().empty());
}

}  // namespace
