/*
 * Checks the spinner widget's painting, its single timer and angle stepping, and two dialog-form
 * helpers. Painting is judged by grabbing the widget over a known background and counting pixels
 * near a colour. Rotation is driven by delivering timer events by hand, so no test waits on the
 * real 50 ms interval. The form helpers are checked for parenting, text, a role property and the
 * item data role a combo entry is stored under.
 */
#include <gtest/gtest.h>
#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <QTimerEvent>

#include "qt_app_environment.h"
#include "shell/widgets/dialog_forms.h"
#include "shell/widgets/spinner_widget.h"

namespace {

// Arc colour the running spinner is expected to paint; the running check matches it with a
// tolerance of 40 rather than exactly.
const QColor kArc(52, 152, 219);

// Auto-fill must be on, or Qt does not paint the palette's Window colour, and unpainted pixels
// would have no known value to count against.
QImage grabOn(QWidget& w, const QColor& background) {
    w.setAutoFillBackground(true);
    QPalette p = w.palette();
    p.setColor(QPalette::Window, background);
    w.setPalette(p);
    return w.grab().toImage();
}

// Sending a QTimerEvent that carries the timer's own id makes the QTimer emit timeout at once,
// giving one synchronous tick. This relies on the spinner owning a QTimer child.
void tick(SpinnerWidget& spinner) {
    QTimer* timer = spinner.findChild<QTimer*>();
    QTimerEvent event(timer->timerId());
    QCoreApplication::sendEvent(timer, &event);
}

// A stopped spinner must leave all 24 × 24 = 576 pixels exactly white. A running one needs more
// than 10 pixels near the arc colour. Neither start nor stop may change the fixed size.
TEST(SpinnerWidget, PaintsTheArcOnlyWhileRunning) {
    SpinnerWidget spinner;
    EXPECT_EQ(spinner.size(), QSize(24, 24));
    const QImage stopped = grabOn(spinner, Qt::white);
    EXPECT_EQ(dptest::countPixelsNear(stopped, Qt::white, 0), 24 * 24);

    spinner.start();
    const QImage running = grabOn(spinner, Qt::white);
    EXPECT_GT(dptest::countPixelsNear(running, kArc, 40), 10);

    spinner.stop();
    EXPECT_EQ(dptest::countPixelsNear(grabOn(spinner, Qt::white), Qt::white, 0), 24 * 24);
    EXPECT_EQ(spinner.size(), QSize(24, 24));
}

// A second start must reuse the one timer. Each tick adds 30 degrees, so after 12 ticks the angle
// is 360 % 360 = 0 and the image equals the first grab. The 13th tick gives 30 and a different
// image.
TEST(SpinnerWidget, OneTimerAndTwelveTicksATurn) {
    SpinnerWidget spinner;
    spinner.start();
    spinner.start();
    const QList<QTimer*> timers = spinner.findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_TRUE(timers.at(0)->isActive());
    EXPECT_EQ(timers.at(0)->interval(), 50);

    const QImage at0 = spinner.grab().toImage();
    for (int i = 1; i <= 12; ++i) {
        tick(spinner);
        EXPECT_EQ(spinner.angle(), (30 * i) % 360);
    }
    EXPECT_EQ(spinner.grab().toImage(), at0);  // back where it started
    tick(spinner);
    EXPECT_NE(spinner.grab().toImage(), at0);

    spinner.stop();  // the angle survives a stop
    spinner.start();
    // Stop keeps the angle of 30 reached by the 13th tick, and start does not reset it.
    EXPECT_EQ(spinner.angle(), 30);
}

// Qt::UserRole is 256, so the data role 257 checked below is UserRole + 1. The value must be
// stored there and not under UserRole itself.
TEST(DialogForms, FieldTitleAndComboValues) {
    QWidget parent;
    QLabel* label = DialogForms::makeFieldTitleLabel("Apply to", &parent);
    EXPECT_EQ(label->parent(), &parent);
    EXPECT_EQ(label->text(), "Apply to");
    EXPECT_EQ(label->property("role").toString(), "fieldTitle");

    QComboBox box;
    DialogForms::addComboItem(&box, "Select All", 1);
    DialogForms::addComboItem(&box, "Clear Selection", 2);
    ASSERT_EQ(box.count(), 2);
    EXPECT_EQ(box.itemText(1), "Clear Selection");
    for (int i = 0; i < 2; ++i) {
        // Items are added with 1 and 2 in order, so item i holds i + 1.
        EXPECT_EQ(box.itemData(i, 257), QVariant(i + 1));
        EXPECT_FALSE(box.itemData(i, Qt::UserRole).isValid());
    }
}

}  // namespace
