/*
 * Makes form labels that carry the role style sheets match on, and appends combo items that store
 * an integer under kComboValueRole.
 */
#include "shell/widgets/dialog_forms.h"

#include <QComboBox>
#include <QLabel>

namespace DialogForms {

QLabel* makeFieldTitleLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setProperty("role", QStringLiteral("fieldTitle"));
    return label;
}

void addComboItem(QComboBox* box, const QString& text, int value) {
    box->addItem(text);
    // count() - 1 is the index of the item just appended.
    box->setItemData(box->count() - 1, QVariant(value), kComboValueRole);
}

}  // namespace DialogForms
