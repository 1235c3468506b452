// The application style sheet reaches the shared widgets through their object names.
#include <gtest/gtest.h>
#include <QBoxLayout>
#include <QFile>
#include <QLabel>
#include <QListWidget>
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

// Top rows of the text lines painted in the first 100 columns of a widget.
std::vector<int> textRows(const QImage& image) {
    std::vector<int> rows;
    int previous = -10;
    for (int y = 0; y < image.height(); ++y) {
        bool dark = false;
        for (int x = 0; x < std::min(100, image.width()); ++x) {
            dark |= qGray(image.pixel(x, y)) < 100;
        }
        if (dark && y > previous + 3) {
            rows.push_back(y);
        }
        if (dark) {
            previous = y;
        }
    }
    return rows;
}

TEST_F(AppStyleSheet, PathListItemsArePainted26PixelsApart) {
    // Inside a section of a page, as the settings pages hold it; the paths are set before the first
    // show and before it joins the layout, so the list lays its items out before the style sheet
    // reaches it.
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* section = new FormSectionWidget(&page);
    layout->addWidget(section);
    auto* editor = new PathListEditorWidget(section);
    editor->setPaths({"/a", "/a", "/a"});
    section->contentLayout()->addWidget(editor);
    page.resize(400, 300);
    page.show();
    QApplication::processEvents();
    const QImage image = page.grab().toImage();
    const QRect list(editor->listWidget()->mapTo(&page, QPoint(0, 0)), editor->listWidget()->size());
    const std::vector<int> rows = textRows(image.copy(list));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1] - rows[0], 26);
    EXPECT_EQ(rows[2] - rows[1], 26);
}

}  // namespace
