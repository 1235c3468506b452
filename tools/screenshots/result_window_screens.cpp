// Screens of the result window: a real duplicate scan of a small generated tree opened in the window.
#include "result_window_screens.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <memory>

#include "deruravad/app_data.h"
#include "deruravad/run_interface.h"
#include "results/result_data_service.h"
#include "results/scan_result_window.h"
#include "results/selection_dialogs.h"
#include "results/result_window_pages.h"
#include "views/result_group_list_model.h"
#include "views/result_group_list_panel.h"
#include "views/result_top_bar.h"

namespace {

// Writes the same bytes under every name, creating parent folders as needed, so each name list
// becomes one set of identical files. Names are relative to dir.
void writeCopies(const QDir& dir, const QStringList& names, const QByteArray& bytes) {
    for (const QString& name : names) {
        QDir().mkpath(QFileInfo(dir.filePath(name)).path());
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
}

// Encodes a 480 x 360 JPEG whose gradient hues and circle position depend on seed, so different
// seeds give different bytes. For example, seed 2 starts its gradient at hue 94 and centres the
// circle at x 180.
QByteArray picture(int seed) {
    QImage image(480, 360, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 480, 360);
    g.setColorAt(0, QColor::fromHsv((seed * 47) % 360, 120, 230));
    g.setColorAt(1, QColor::fromHsv((seed * 47 + 80) % 360, 160, 120));
    p.fillRect(image.rect(), g);
    p.setBrush(QColor::fromHsv((seed * 91) % 360, 90, 250));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(120 + seed * 30, 180), 70, 70);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 88);
    return bytes;
}

// The generated tree, the path of the database the scan writes, and the session id the scan
// returns.
struct Demo {
    QTemporaryDir tree;
    QString db;
    qint64 session = 0;
};

// Built once: six picture groups, documents, music and a video; the folder goes when the program ends.
Demo& demo() {
    // Static, so the tree is written and scanned once and shared by all three window screens; it
    // lasts until the program ends.
    static const std::unique_ptr<Demo> d = [] {
        auto demo = std::make_unique<Demo>();
        const QDir root(demo->tree.path());
        const char* places[] = {"Pictures/Holiday 2024", "Backup/Phone", "Desktop/Sorted"};
        for (int i = 0; i < 6; ++i) {
            QStringList names;
            // Even i writes two copies and odd i writes three. For instance, i = 1 puts
            // IMG_4101.jpg in all three places.
            for (int c = 0; c < (i % 2 ? 3 : 2); ++c)
                names << QStringLiteral("%1/IMG_%2.jpg").arg(places[c]).arg(4100 + i);
            writeCopies(root, names, picture(i));
        }
        const char* docs[] = {"Tax return 2023.pdf", "Lease agreement.docx", "Notes.txt"};
        for (int i = 0; i < 3; ++i)
            writeCopies(root, {QStringLiteral("Documents/%1").arg(docs[i]), QStringLiteral("Backup/Documents/%1").arg(docs[i])},
                        QByteArray(20000 + i * 7000, char('a' + i)));
        writeCopies(root, {"Music/Track 01.mp3", "Downloads/Track 01.mp3"}, QByteArray(350000, 'm'));
        writeCopies(root, {"Videos/Birthday.mp4", "Backup/Videos/Birthday.mp4"}, QByteArray(900000, 'v'));

        const QString dataDir = QString::fromStdString(DP::ResolveAppDataDir().string());
        QDir().mkpath(dataDir);
        demo->db = QDir(dataDir).filePath("result-window.db");
        // Removes any database left at this path, so the scan writes a fresh one.
        QFile::remove(demo->db);
        // The run options point into these UTF-8 byte arrays, so they must still exist when the
        // run is called.
        const QByteArray rootPath = root.path().toUtf8(), db = demo->db.toUtf8(),
                         logs = QDir(dataDir).filePath("logs").toUtf8();
        DP::DeruravadRunOptions o;
        DP::DeruravadInitRunOptions(&o);
        o.mode = "duplicate";
        o.root = rootPath.constData();
        o.db_path = db.constData();
        o.report_path = "";
        o.log_dir = logs.constData();
        DP::DeruravadRunResult result{};
        DP::DeruravadRunWithContext(nullptr, &o, &result, nullptr, nullptr);
        // This session id, together with db, is what ResultDataService opens for each window
        // screen.
        demo->session = result.session_id;
        return demo;
    }();
    return *d;
}

// Turns the event loop for ms milliseconds, spending at most 20 ms on each pass.
void settle(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// 0 workspace, 1 overview, 2 empty page.
std::unique_ptr<QWidget> resultWindow(int page) {
    Demo& d = demo();
    auto* service = new ResultDataService(d.db, d.session);
    auto window = std::make_unique<ScanResultWindow>(service);
    // The window takes ownership of the service, so the service is deleted with it.
    service->setParent(window.get());
    // Page 2 opens the similar-image results. The scan ran in duplicate mode, which gives the
    // empty page.
    window->openResultPage(page == 2 ? DP::kGroupTypeSimilar : DP::kGroupTypeDuplicate);
    window->resize(1280, 800);
    window->show();
    settle(200);
    // A picture group with three copies is the one shown.
    ResultGroupListPanel* list = window->workspacePage()->groupListPanel();
    // Only for the workspace screen: picks the first listed group with three items. In this tree,
    // that is always one of the odd-seed picture groups.
    for (int row = 0; page == 0 && row < list->groupModel()->rowCount(); ++row) {
        const DP::DpuiGroupListItem group = list->groupModel()->groupAt(row);
        if (group.itemCount == 3) {
            list->selectGroupRow(group.groupId);
            window->detailController()->showGroup(group.groupId);
            break;
        }
    }
    settle(300);
    // Emits the top bar's signal just as its button would, so the window switches to the overview.
    if (page == 1) emit window->topBar()->overviewRequested();
    settle(100);
    return window;
}

}  // namespace

std::vector<Screen> resultWindowScreens() {
    return {
        {"result-window", [] { return resultWindow(0); }},
        {"result-window-overview", [] { return resultWindow(1); }},
        {"result-window-empty", [] { return resultWindow(2); }},
        {"selection-rules-image", [] { return std::unique_ptr<QWidget>(new SelectionRuleDialog(nullptr, 2)); },
         {700, 445}},
        {"selection-progress",
         [] {
             auto* dialog = new SelectionProgressDialog();
             dialog->setProgress(1234, 5678);
             dialog->setModal(false);
             return std::unique_ptr<QWidget>(dialog);
         },
         {380, 90}},
    };
}
