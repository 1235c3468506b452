// The program's style sheet, applied as the program applies it, parses and reaches its last rules.
#include "shell/app_style.h"

#include <gtest/gtest.h>
#include <QStringList>
#include <QWidget>

#include "qt_app_environment.h"

namespace {

QStringList& capturedWarnings() {
    static QStringList warnings;
    return warnings;
}

void captureWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg || type == QtCriticalMsg)
        capturedWarnings().append(message);
}

TEST(AppStyle, StyleSheetParsesAndItsLastRulesApply) {
    capturedWarnings().clear();
    QtMessageHandler previous = qInstallMessageHandler(captureWarning);
    ASSERT_TRUE(ApplyApplicationStyle(*qApp));

    // Qt parses an application style sheet when it first styles a widget; a rule near the end of the
    // file (the result window's top bar) shows the whole sheet was taken.
    QWidget bar;
    bar.setObjectName(QStringLiteral("ResultTopBar"));
    bar.setAttribute(Qt::WA_StyledBackground);
    bar.resize(80, 20);
    bar.show();
    QApplication::processEvents();
    const QImage image = bar.grab().toImage();
    qInstallMessageHandler(previous);
    qApp->setStyleSheet(QString());

    EXPECT_TRUE(capturedWarnings().isEmpty()) << capturedWarnings().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(image.pixelColor(40, 10), QColor(Qt::white));
}

}  // namespace
