/*
 * Small helpers for the result views' looks: a font with fallback families, the check box
 * pictures, a styled context menu and two-state icons, all read from the resource files.
 */
#include "views/view_style.h"

#include <QMenu>

QFont resultViewFont(int points, bool bold) {
    QFont font(QStringLiteral("Segoe UI"));
    // setFamilies lists the fallbacks in order, the first family leading.
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

const QImage& checkBoxImage(bool checked) {
    // Function-local statics load each picture once, at the first call, and every later call
    // returns the same object.
    static const QImage on(QStringLiteral(":/png/chkImage.png"));
    static const QImage off(QStringLiteral(":/png/unchkImage.png"));
    return checked ? on : off;
}

QMenu* makeResultContextMenu(QWidget* parent, const QString& objectName) {
    // The menu gets parent as its Qt parent and is deleted with it.
    auto* menu = new QMenu(parent);
    menu->setObjectName(objectName);
    menu->setAttribute(Qt::WA_StyledBackground);
    menu->setStyleSheet(
        "QMenu{background:#fff;border:1px solid #e2e8f0;border-radius:6px;padding:4px}QMenu::item{padding:6px "
        "24px;margin:2px 4px;border-radius:4px}QMenu::item:selected{background:#eff6ff;color:#1e40af}"
        "QMenu::separator{height:1px;background:#e2e8f0;margin:4px 8px}");
    return menu;
}

QIcon twoStateIcon(const QString& name) {
    QIcon icon;
    // An empty QSize registers each file for any size; the On state is the one a checked checkable
    // button shows.
    icon.addFile(QStringLiteral(":/icons/%1.svg").arg(name), QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(QStringLiteral(":/icons/%1_selected.svg").arg(name), QSize(), QIcon::Normal, QIcon::On);
    return icon;
}
