#pragma once

#include <QDialog>

// The About box: icon, product name, version and a button that opens the product's web page.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
};
