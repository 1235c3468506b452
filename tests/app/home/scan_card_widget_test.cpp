// The scan cards: requests, override, retranslation, drops and painting.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrl>

#include "home/scan_card_widget.h"
#include "home/scan_directory_selector.h"
#include "qt_app_environment.h"
#include "scan_home_test_support.h"
#include "shell/widgets/pill_button_group.h"

namespace {

// Builds the card config for either variant: cloud changes the title, the button text and
// cloudStyle. selector chooses the directory selector over the combo box as the source of the
// paths.
ScanCardConfig Config(bool cloud, bool selector = true) {
    ScanCardConfig c;
    c.title = cloud ? "Cloud File Scan" : "Local File Scan";
    c.description = "Find duplicates";
    c.pathsLabel = "Scan Paths";
    c.comboText = "Everything";
    c.buttonText = cloud ? "Cloud Scan" : "Scan Now";
    c.filterNames = {"All Files", "Images", "Documents", "Videos", "Music", "Folders"};
    c.filterIndex = 0;
    c.cloudStyle = cloud;
    c.useDirectorySelector = selector;
    return c;
}

// Messages collected by Capture while it is Qt's message handler. The tests install it only around
// a click, so they can count the log lines that one click writes.
QStringList g_debugLines;
void Capture(QtMsgType, const QMessageLogContext&, const QString& message) {
    g_debugLines.append(message);
}

// Joins a name onto the temporary tree; the tests add such paths without creating them.
QString Dir(const dptest::TempDir& tree, const char* name) {
    return QString::fromStdString((tree.path() / name).string());
}

}  // namespace

TEST(ScanCard, RequestsCarryTheCheckedFoldersAndTheFilter) {
    dptest::TempDir tree;
    ScanCardWidget card;
    card.setVariant("local");
    card.setConfig(Config(false));
    card.show();
    QSignalSpy requested(&card, &ScanCardWidget::scanRequested);
    // Each add puts the newest folder first, so adding b then a leaves a;b in the request.
    card.directorySelector()->addDirectory(Dir(tree, "b"));
    card.directorySelector()->addDirectory(Dir(tree, "a"));
    // Index 1 of the filter names is Images, which becomes the second argument of the request.
    card.filterGroup()->setCurrentIndex(1);
    card.primaryButton()->click();
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested[0][0].toString(), "local");
    EXPECT_EQ(requested[0][1].toString(), "Images");
    // The three arguments are the variant, the filter name and the checked folders joined by ";".
    EXPECT_EQ(requested[0][2].toString(), Dir(tree, "a") + ";" + Dir(tree, "b"));

    // The combo box as source.
    ScanCardWidget combo;
    // With useDirectorySelector false, the combo's text becomes the paths argument and the
    // selector stays hidden.
    combo.setConfig(Config(false, false));
    combo.show();
    QSignalSpy comboRequested(&combo, &ScanCardWidget::scanRequested);
    combo.primaryButton()->click();
    EXPECT_EQ(comboRequested[0][0].toString(), "") << "no variant set";
    EXPECT_EQ(comboRequested[0][2].toString(), "Everything");
    EXPECT_FALSE(combo.directorySelector()->isVisible());
}

TEST(ScanCard, OverrideAndRetranslation) {
    ScanCardWidget card;
    card.setVariant("cloud");
    card.setConfig(Config(true));
    card.filterGroup()->setMultiSelect(true);
    // 0b1010 selects items 1 and 3, Images and Music. The mask is checked again after the
    // retranslation below.
    card.filterGroup()->setSelectedMask(0b1010);
    card.show();
    QSignalSpy requested(&card, &ScanCardWidget::scanRequested);
    QSignalSpy overridden(&card, &ScanCardWidget::primaryButtonOverrideClicked);
    // While the override is on, a click emits only primaryButtonOverrideClicked: no scanRequested
    // and no log line, which the captured messages confirm.
    card.setPrimaryButtonOverride(true);
    card.primaryButton()->setText("Cancel (42s)");
    g_debugLines.clear();
    // The previous handler is kept so it can be reinstalled right after the click, and later
    // messages go where they went before.
    const QtMessageHandler previous = qInstallMessageHandler(Capture);
    card.primaryButton()->click();
    qInstallMessageHandler(previous);
    EXPECT_EQ(overridden.count(), 1);
    EXPECT_EQ(requested.count(), 0);
    EXPECT_TRUE(g_debugLines.isEmpty());

    ScanCardConfig german = Config(true);
    german.title = "Cloud-Dateiscan";
    german.buttonText = "Cloud-Scan";
    german.filterNames = {"Alle Dateien", "Bilder", "Dokumente", "Videos", "Musik", "Ordner"};
    QSignalSpy masks(card.filterGroup(), &PillButtonGroup::maskChanged);
    // Retranslation relabels the title, pills and button but keeps the selection without emitting
    // maskChanged. It leaves the button text alone while the override owns it.
    card.updateTexts(german);
    EXPECT_EQ(card.titleLabel()->text(), "Cloud-Dateiscan");
    EXPECT_EQ(card.filterGroup()->selectedMask(), 0b1010);
    EXPECT_EQ(card.filterGroup()->itemText(1), "Bilder");
    EXPECT_EQ(card.primaryButton()->text(), "Cancel (42s)") << "the cancel text stays";
    EXPECT_EQ(masks.count(), 0);

    card.setPrimaryButtonOverride(false);
    // Only with the override off does updateTexts restore the button text from the config.
    card.updateTexts(german);
    EXPECT_EQ(card.primaryButton()->text(), "Cloud-Scan");
    g_debugLines.clear();
    qInstallMessageHandler(Capture);
    card.primaryButton()->click();
    qInstallMessageHandler(previous);
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested[0][0].toString(), "cloud");
    // A real request logs exactly one line, starting with the shown prefix.
    ASSERT_EQ(g_debugLines.size(), 1);
    EXPECT_TRUE(g_debugLines[0].startsWith("ScanCardWidget scan requested")) << g_debugLines[0].toStdString();
}

TEST(ScanCard, DroppedFoldersAreAddedAfterTheDrop) {
    dptest::TempDir tree;
    for (const char* name : {"one", "two", "three"})
        std::filesystem::create_directories(tree.path() / name);
    // A plain file, which the drop must skip along with the non-local URL.
    dptest::WriteFile(tree.path() / "file.txt", "x");
    ScanCardWidget card;
    card.setVariant("local");
    card.setConfig(Config(false));
    card.show();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(Dir(tree, "one")), QUrl::fromLocalFile(Dir(tree, "file.txt")),
                  QUrl::fromLocalFile(Dir(tree, "two")), QUrl("https://example.com/x"),
                  QUrl::fromLocalFile(Dir(tree, "three"))});
    // Drag enter accepts local folders and sets the dragHover property, which the drop clears
    // again.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&card, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(card.property("dragHover").toBool());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&card, &drop);
    EXPECT_FALSE(card.property("dragHover").toBool());
    // The folders are not added inside the drop handler but by a later event, so the list stays
    // empty until processEvents runs.
    EXPECT_TRUE(card.directorySelector()->directories().isEmpty()) << "nothing inside the drop";
    QCoreApplication::processEvents();
    // Each add goes to the front, so the drop order one, two, three ends as three, two, one. The
    // file and the https URL are left out.
    EXPECT_EQ(card.directorySelector()->checkedDirectories(),
              (QStringList{Dir(tree, "three"), Dir(tree, "two"), Dir(tree, "one")}))
        << "added in drop order";

    ScanCardWidget cloud;
    cloud.setVariant("cloud");
    cloud.setConfig(Config(true));
    cloud.directorySelector()->setCloudMode(true);
    QDragEnterEvent cloudEnter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The event is marked unaccepted first, so only the card's own handler could accept it. In
    // cloud mode it does not, and the drop adds nothing.
    cloudEnter.setAccepted(false);
    QCoreApplication::sendEvent(&cloud, &cloudEnter);
    EXPECT_FALSE(cloudEnter.isAccepted());
    QDropEvent cloudDrop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&cloud, &cloudDrop);
    QCoreApplication::processEvents();
    EXPECT_TRUE(cloud.directorySelector()->directories().isEmpty());
}

TEST(ScanCard, PaintsItsVariant) {
    // grab renders the card into a pixmap at 400 x 300, so its pixels can be sampled directly.
    const auto paint = [](ScanCardWidget& card) {
        card.resize(400, 300);
        return card.grab().toImage();
    };
    ScanCardWidget blank;
    const QImage white = paint(blank);
    // A card without a config paints a white background; (385, 150) is near the right edge at
    // mid-height.
    EXPECT_LE(dptest::colorDistance(white.pixelColor(385, 150), Qt::white), 2);

    const struct {
        bool cloud;
        const char* topLeft;
        const char* bottomRight;
    } cases[] = {{false, "#EEF8FF", "#DDF2FF"}, {true, "#F8F2FF", "#F2ECFF"}};
    for (const auto& c : cases) {
        ScanCardWidget card;
        card.setConfig(Config(c.cloud));
        // The children are hidden so that only the card's own background lies under the sampled
        // pixels.
        card.directorySelector()->hide();
        card.filterGroup()->hide();
        card.primaryButton()->hide();
        const QImage image = paint(card);
        // The fill is a gradient that differs per variant; (12, 12) and (387, 287) sit near its
        // two ends.
        EXPECT_LE(dptest::colorDistance(image.pixelColor(12, 12), QColor(c.topLeft)), 3) << c.topLeft;
        EXPECT_LE(dptest::colorDistance(image.pixelColor(387, 287), QColor(c.bottomRight)), 3) << c.bottomRight;
        EXPECT_LE(dptest::colorDistance(image.pixelColor(200, 0), QColor("#DDE7F5")), 20) << "border";
        // (1, 1) lies outside the rounded corner, so it must differ from the fill by more than 8.
        EXPECT_GT(dptest::colorDistance(image.pixelColor(1, 1), QColor(c.topLeft)), 8) << "rounded corner";
    }
}
