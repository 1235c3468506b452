#pragma once

// Whether a button's text fits the width the program gives it, in every language of the program, with the
// program's fonts and style sheet.
#include <gtest/gtest.h>
#include <QApplication>
#include <QFontMetrics>
#include <QPushButton>
#include <string>
#include <QStyle>
#include <QStyleOptionButton>

#include "language_manager.h"
#include "shell/app_style.h"

namespace dptest {

// The least room between a button's text and its edges: less looks cut even where no letter is.
inline constexpr int kButtonTextSideRoom = 8;

// Width a button's text lacks: 0 when the text fits inside the style's padding and border and keeps
// kButtonTextSideRoom from both edges.
inline int ButtonTextShortfall(QPushButton* button) {
    button->ensurePolished();
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const int text = button->fontMetrics().horizontalAdvance(button->text());
    const int room = std::min(contents.width(), button->width() - 2 * kButtonTextSideRoom);
    return std::max(0, text - room);
}

// Every button of `window` whose width is fixed holds its text.
inline void ExpectFixedWidthButtonsFit(QWidget* window, const std::string& language) {
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text().isEmpty() || button->minimumWidth() != button->maximumWidth())
            continue;
        EXPECT_EQ(ButtonTextShortfall(button), 0)
            << language << ": \"" << button->text().toStdString() << "\" in " << button->width() << " px";
    }
}

// Runs `body(code)` once per language of the program, with its translation installed and the program's
// look applied; English last, and the font and style sheet put back, so the program is left as it starts.
template <class Body>
void ForEachProgramLanguage(Body body) {
    const QFont font = QApplication::font();
    ASSERT_TRUE(ApplyApplicationStyle(*qApp));
    QList<LanguageManager::LanguageEntry> languages = LanguageManager::availableLanguages();
    ASSERT_EQ(languages.size(), 8);
    languages.append(languages.takeFirst());
    for (const LanguageManager::LanguageEntry& language : languages) {
        LanguageManager::instance()->loadTranslator(language.code);
        ASSERT_EQ(LanguageManager::instance()->currentLanguage(), language.code);
        body(language.code.toStdString());
    }
    qApp->setStyleSheet(QString());
    QApplication::setFont(font);
}

}  // namespace dptest
