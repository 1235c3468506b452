#pragma once

#include <QString>

class QComboBox;
class QLabel;
class QWidget;

// Helpers for form dialogs: field titles that style sheets select by [role="fieldTitle"], and combo
// items whose integer value sits under kComboValueRole.
namespace DialogForms {

constexpr int kComboValueRole = 257;  // Qt::UserRole + 1

QLabel* makeFieldTitleLabel(const QString& text, QWidget* parent);
void addComboItem(QComboBox* box, const QString& text, int value);

}  // namespace DialogForms
