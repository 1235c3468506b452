/*
 * Sets the application font families first, then loads the style sheet resource as UTF-8.
 */
#include "shell/app_style.h"

#include <QApplication>
#include <QFile>
#include <QFont>

bool ApplyApplicationStyle(QApplication& app) {
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
    // The font is applied even when the style sheet cannot be opened afterwards.
    QApplication::setFont(font);

    QFile file(QString::fromLatin1(kAppStyleSheetPath));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    app.setStyleSheet(QString::fromUtf8(file.readAll()));
    return true;
}
