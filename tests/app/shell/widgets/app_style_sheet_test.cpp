// The application style sheet reaches the shared widgets through their object names.
#include <gtest/gtest.h>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "qt_app_environment.h"
#include "shell/widgets/pill_button_group.h"
#include "shell/widgets/settings_form_widgets.h"

namespace {

class AppStyleSheet : public ::testing::Test {
protected:
    void SetUp() override {
        QFile file(QStringLiteral(":/qss/app.qss"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
    }
    void TearDown() override { qApp->setStyleSheet(QString()); }
};

TEST_F(AppStyleSheet, PillsAreWhiteAndBlueWhenChecked) {
    PillButtonGroup group;
    group.setItems({"All Files", "Images"}, 0);
    group.resize(400, 40);
    group.show();
    QApplication::processEvents();
    const QList<QPushButton*> pills = group.findChildren<QPushButton*>(QStringLiteral("PillButton"));
    ASSERT_EQ(pills.size(), 2);
    for (QPushButton* p : pills) {
        const QImage image = p->grab().toImage();
        EXPECT_EQ(image.height(), 32);
        // Just inside the top border, away from the rounded corners and the text.
        const QColor inside = image.pixelColor(image.width() / 2, 3);
        const QColor expected = p->isChecked() ? QColor("#2F7DFF") : QColor(Qt::white);
        EXPECT_LE(dptest::colorDistance(inside, expected), 2) << p->text().toStdString();
    }
}

TEST_F(AppStyleSheet, SliderValueLabelIsBlue) {
    SliderWithValueWidget w;
    w.slider()->setValue(88);
    w.resize(300, 30);
    w.show();
    QApplication::processEvents();
    const QImage image = w.valueLabel()->grab().toImage();
    EXPECT_GT(dptest::countPixelsNear(image, QColor("#2F7DFF"), 12), 5);
    EXPECT_EQ(w.valueLabel()->font().weight(), QFont::DemiBold);
}

}  // namespace
