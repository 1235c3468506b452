// screenshots [--out DIR] [--only NAME] [--lang CODE]: renders every screen of the table in every
// language of the program (or only CODE) at their size (1280 x 800 for windows) to DIR/<screen>-<lang>.png and checks each image (size, not blank).
// Exit 1 on a failure.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSet>
#include <cstdio>

#include "deruravad/app_data.h"
#include "language_manager.h"
#include "program_paths.h"
#include "screens.h"
#include "shell/app_style.h"

namespace {

constexpr int kMinColours = 8;

bool looksBlank(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            colours.insert(image.pixel(x, y));
            if (colours.size() >= kMinColours) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString outDir = QStringLiteral("screenshots");
    QString only;
    QString onlyLang;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--out") {
            outDir = args[++i];
        } else if (args[i] == "--only") {
            only = args[++i];
        } else if (args[i] == "--lang") {
            onlyLang = args[++i];
        }
    }
    QDir().mkpath(outDir);
    // Nothing the screens save may land in the user's folder.
    const QString scratch = QDir(outDir).filePath(".data");
    DP::SetAppDataDirOverride(QFile::encodeName(scratch).toStdString());
    // The screens use the scratch folder's result database, as the program uses its data folder's.
    UseResultDatabase(QDir(scratch).filePath(QStringLiteral("local.db")));

    if (!ApplyApplicationStyle(app)) {
        std::fprintf(stderr, "screenshots: the style sheet is missing\n");
        return 1;
    }

    int failures = 0;
    for (const LanguageManager::LanguageEntry& language : LanguageManager::availableLanguages()) {
        const QString& lang = language.code;
        if (!onlyLang.isEmpty() && lang != onlyLang) {
            continue;
        }
        LanguageManager::instance()->loadTranslator(lang);
        for (const Screen& screen : screenTable()) {
            if (!only.isEmpty() && screen.name != only) {
                continue;
            }
            std::unique_ptr<QWidget> widget = screen.build();
            widget->resize(screen.size);
            widget->show();
            QElapsedTimer settle;  // layouts, polish, the animations' first frames
            settle.start();
            while (settle.elapsed() < 150) {
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            }
            const QImage image = widget->grab().toImage();
            const QString file = QDir(outDir).filePath(QStringLiteral("%1-%2.png").arg(screen.name, lang));
            const bool saved = image.save(file);
            QString problem;
            if (!saved) {
                problem = "cannot be written";
            } else if (image.size() != screen.size) {
                problem = QStringLiteral("is %1x%2").arg(image.width()).arg(image.height());
            } else if (looksBlank(image)) {
                problem = "is blank";
            }
            std::printf("%s %s\n", qPrintable(file), problem.isEmpty() ? "ok" : qPrintable(problem));
            failures += problem.isEmpty() ? 0 : 1;
        }
    }
    return failures == 0 ? 0 : 1;
}
