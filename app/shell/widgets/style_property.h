#pragma once

#include <QStyle>
#include <QVariant>
#include <QWidget>

// Sets a dynamic property that the style sheet selects on and re-applies the style at once.
inline void setStyleProperty(QWidget* widget, const char* name, const QVariant& value) {
    widget->setProperty(name, value);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}
