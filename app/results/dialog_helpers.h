#pragma once

// A restyle after a dynamic property of a widget changed, so that the style sheet takes it up.
#include <QStyle>
#include <QWidget>

inline void restyle(QWidget* widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}
