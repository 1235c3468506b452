#pragma once

// One QApplication for a widget test program, created before the first test and destroyed after the
// last (QT_QPA_PLATFORM=offscreen comes from the test's environment).
#include <gtest/gtest.h>
#include <QApplication>
#include <QColor>
#include <QString>
#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <memory>

// Readable QString values in assertion messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace dptest {

class QtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[8] = "dptest";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const kQtAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

// Colour distance: the largest difference of the three channels.
inline int colorDistance(const QColor& a, const QColor& b) {
    return std::max(
        {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// Number of pixels of an image within `tolerance` of a colour.
inline int countPixelsNear(const QImage& image, const QColor& color, int tolerance) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (colorDistance(image.pixelColor(x, y), color) <= tolerance) {
                ++n;
            }
        }
    }
    return n;
}

}  // namespace dptest
