/*
 * Shared Qt style sheets for the update windows' push buttons and message boxes. The button rules
 * are one template whose %1 becomes the selector, so plain buttons and buttons inside a
 * QMessageBox get the same look.
 */
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

#include "helmview/update_dialogs.h"

namespace Helmview::SupportStyle {

QString buttonStyleSheet(const QString& selector) {
    return QStringLiteral(
               "%1 {min-height: 25px;padding: 0 10px;border: 1px solid #DDE7F5;border-radius: 0px;"
               "background-color: #FFFFFF;color: #071B3A;}"
               "%1:hover {border-color: #B8C9E5;background-color: #F8FBFF;}"
               "%1:pressed {border-color: #9FB5D6;background-color: #EEF5FF;}"
               "%1:disabled {border-color: #E2E8F0;background-color: #FFFFFF;color: #94A3B8;}")
        .arg(selector);
}

// Unpolish and polish after setting the sheet so the new rules take effect on a widget that is
// already styled or shown.
void applyButtonStyle(QWidget* widget, int minimumWidth) {
    if (!widget)
        return;
    widget->setMinimumWidth(minimumWidth);
    widget->setStyleSheet(buttonStyleSheet(QStringLiteral("QPushButton")));
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

void applyButtonBoxStyle(QDialogButtonBox* box, int minimumWidth) {
    if (!box)
        return;
    // Buttons in the box that are not QPushButton are left unstyled.
    for (QAbstractButton* button : box->buttons())
        if (auto* push = qobject_cast<QPushButton*>(button))
            applyButtonStyle(push, minimumWidth);
}

void applyMessageBoxStyle(QMessageBox* box) {
    if (!box)
        return;
    box->setStyleSheet(
        QStringLiteral(
            "QMessageBox { background: #FFFFFF; }QMessageBox QLabel { background: transparent; color: "
            "#0F172A; }") +
        buttonStyleSheet(QStringLiteral("QMessageBox QPushButton")));
}

}  // namespace Helmview::SupportStyle
