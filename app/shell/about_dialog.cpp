/*
 * Builds the fixed-size About box as one centred column: the application icon, the translated
 * product name in a larger semibold font, the version line, and a button that opens the product
 * page through OpenUrl.
 */
#include "shell/about_dialog.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app_version.h"
#include "shell/widgets/style_property.h"
#include "support_addresses.h"
#include "url_opener.h"

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutDialog"));
    setWindowTitle(QCoreApplication::translate("UiText", "About"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // A fixed 380 x 270 size, so the user cannot resize the box.
    setFixedSize(380, 270);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 20, 0, 8);
    layout->setSpacing(0);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("AboutIcon"));
    // The icon is scaled smoothly to fit 80 x 80, keeping its aspect ratio, and is centred in a
    // row 100 px high.
    icon->setPixmap(QPixmap(QStringLiteral(":/png/dpf128.png"))
                        .scaled(80, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon->setFixedHeight(100);
    icon->setAlignment(Qt::AlignCenter);

    auto* name = new QLabel(QCoreApplication::translate("UiText", "Zazired Uvadevive Ruzere"), this);
    name->setObjectName(QStringLiteral("AboutProductName"));
    QFont nameFont = name->font();
    nameFont.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
    nameFont.setPointSize(14);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    name->setAlignment(Qt::AlignCenter);

    auto* version = new QLabel(
        QCoreApplication::translate("UiText", "Version %1").arg(QString::fromLatin1(kAppVersion)), this);
    version->setObjectName(QStringLiteral("AboutVersion"));
    version->setStyleSheet(QStringLiteral("color: #6F84A2; background: transparent;"));
    QFont versionFont = version->font();
    versionFont.setPointSize(10);
    version->setFont(versionFont);
    version->setAlignment(Qt::AlignCenter);

    auto* more = new QPushButton(QCoreApplication::translate("UiText", "More Info"), this);
    more->setObjectName(QStringLiteral("AboutMoreInfoButton"));
    setStyleProperty(more, "buttonStyle", QStringLiteral("form"));
    // 80 px unless the translation needs more (padding 10 px on each side).
    more->setFixedSize(std::max(80, more->fontMetrics().horizontalAdvance(more->text()) + 24), 25);
    // The product page address is read when the button is clicked, not when the dialog is built.
    connect(more, &QPushButton::clicked, this,
            [] { OpenUrl(QUrl(CurrentSupportAddresses().productPageUrl)); });

    layout->addWidget(icon);
    layout->addWidget(name);
    layout->addSpacing(4);
    layout->addWidget(version);
    layout->addSpacing(14);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    // The stretches on each side centre the button in its row, and the last stretch in the column
    // keeps everything packed at the top.
    row->addStretch();
    row->addWidget(more);
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();
}
