/*
 * Builds the modal question before a delete from one DeleteConfirmData. Each section's text comes
 * from a static helper that returns an empty string when the section does not apply, and the
 * constructor adds a label only for a non-empty text, in a fixed order: summary, no-copy-left
 * warning, mode, irreversibility warning, trash problems per mount, then security software with a
 * copy-path button. Delete accepts the dialog and Cancel rejects it, so exec's result is the
 * answer. The helpers can be called without building the dialog.
 */
#include "delete_confirm_dialog.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QVBoxLayout>

#include "delete_progress_dialog.h"
#include "dialog_helpers.h"

namespace {

// Plain text by default, so paths and names containing '<' or '&' are shown as typed, not read as
// markup.
QLabel* wrapped(const QString& text, QWidget* parent, Qt::TextFormat format = Qt::PlainText) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(format);
    return label;
}

}  // namespace

// Only a whole-selection delete gets a summary; a negative total is clamped to zero before
// formatting. Example: 3 items and 2048 bytes give "Delete 3 item(s), freeing 2.0 KB".
QString DeleteConfirmDialog::summaryText(const DeleteConfirmData& data) {
    if (!data.wholeSelection)
        return {};
    return QCoreApplication::translate("UiText", "Delete %1 item(s), freeing %2")
        .arg(data.itemCount)
        .arg(formatDeleteBytes(static_cast<uint64_t>(std::max<int64_t>(data.totalBytes, 0))));
}

// The translated summary is escaped first, then every occurrence of the size text is wrapped in
// the red bold span, and after that only the first match of the count in the resulting string is
// wrapped.
QString DeleteConfirmDialog::summaryHtml(const DeleteConfirmData& data) {
    const QString summary = summaryText(data);
    if (summary.isEmpty())
        return {};
    const QString span = QStringLiteral("<span style=\"color:#c0392b; font-weight:700;\">%1</span>");
    const QString count = QString::number(data.itemCount).toHtmlEscaped();
    const QString size = formatDeleteBytes(static_cast<uint64_t>(std::max<int64_t>(data.totalBytes, 0))).toHtmlEscaped();
    QString html = summary.toHtmlEscaped();
    html.replace(size, span.arg(size));
    const int at = html.indexOf(count);
    if (at >= 0)
        html.replace(at, count.size(), span.arg(count));
    return html;
}

// A cloud delete is reported as cloud whatever its policy; MoveToDesignated names the target
// folder, and every other policy reads as a move to the Trash.
QString DeleteConfirmDialog::modeText(const DeleteConfirmData& data) {
    if (data.cloud)
        return QCoreApplication::translate("UiText", "Mode: Cloud file deletion");
    if (data.policy == DP::DeletePolicy::Permanent)
        return QCoreApplication::translate("UiText", "Removal method: Remove permanently");
    if (data.policy == DP::DeletePolicy::MoveToDesignated)
        return QCoreApplication::translate("UiText", "Mode: Move to %1").arg(data.targetFolder);
    return QCoreApplication::translate("UiText", "Removal method: Move to Trash");
}

// Only a cloud delete or a permanent one gets a warning; a trash or folder move gets none.
QString DeleteConfirmDialog::warningText(const DeleteConfirmData& data) {
    if (data.cloud)
        return QCoreApplication::translate("UiText", "This will delete the selected items from the cloud account. Recovery depends on the cloud "
                  "provider's recycle bin or version history.");
    if (data.policy == DP::DeletePolicy::Permanent)
        return QCoreApplication::translate("UiText", "This operation cannot be undone. The selected items cannot be recovered afterwards.");
    return {};
}

// Zero and negative counts give no text.
QString DeleteConfirmDialog::noCopyLeftText(const DeleteConfirmData& data) {
    if (data.groupsLosingEveryCopy <= 0)
        return {};
    return QCoreApplication::translate("UiText", "%1 group(s) will have no copy left: every item in them is selected.")
        .arg(data.groupsLosingEveryCopy);
}

// Only a local move to the Trash with a check result gets text: one paragraph for mounts without a
// trash and one for mounts whose trash may be too small, joined by a newline, each a heading and
// one line per mount. Example: a mount holding 4 items of 1536 bytes gives "<mount> — 4 item(s),
// 1.5 KB".
QString DeleteConfirmDialog::driveText(const DeleteConfirmData& data) {
    if (data.cloud || data.policy != DP::DeletePolicy::MoveToTrash || !data.recycleBinCheck)
        return {};
    QStringList parts;
    const auto& check = *data.recycleBinCheck;
    if (!check.drivesWithoutRecycleBin.empty()) {
        QStringList lines;
        for (const auto& entry : check.drivesWithoutRecycleBin)
            lines.append(QStringLiteral("%1 — %2 item(s), %3")
                             .arg(QString::fromStdString(entry.mountPoint))
                             .arg(entry.fileCount)
                             .arg(formatDeleteBytes(entry.totalBytes)));
        parts.append(QCoreApplication::translate("UiText", "Items on the following locations cannot be moved to the Trash and will be deleted "
                        "permanently:\n%1")
                         .arg(lines.join('\n')));
    }
    if (!check.drivesWithFullRecycleBin.empty()) {
        QStringList lines;
        for (const auto& entry : check.drivesWithFullRecycleBin)
            lines.append(QStringLiteral("%1 — to delete %2, remaining ~%3")
                             .arg(QString::fromStdString(entry.mountPoint), formatDeleteBytes(entry.requiredBytes),
                                  formatDeleteBytes(entry.remainingBinBytes)));
        parts.append(QCoreApplication::translate("UiText", "The Trash on the following locations may not have enough space:\n%1").arg(lines.join('\n')));
    }
    return parts.join('\n');
}

DeleteConfirmDialog::DeleteConfirmDialog(const DeleteConfirmData& data, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QCoreApplication::translate("UiText", "Confirm Delete"));
    setModal(true);
    setMinimumWidth(440);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(10);

    // The summary is rich text from summaryHtml, whose parts were escaped there, so its span
    // markup is rendered.
    const QString summary = summaryHtml(data);
    if (!summary.isEmpty()) {
        QLabel* info = wrapped(summary, this, Qt::RichText);
        info->setObjectName("DeleteConfirmInfo");
        QFont font = info->font();
        font.setPointSizeF(font.pointSizeF() + 1);
        info->setFont(font);
        layout->addWidget(info);
    }
    const QString noCopyLeft = noCopyLeftText(data);
    if (!noCopyLeft.isEmpty()) {
        QLabel* label = wrapped(noCopyLeft, this);
        label->setObjectName("DeleteConfirmNoCopyLeft");
        label->setStyleSheet("color: #c0392b; font-weight: bold;");
        layout->addWidget(label);
    }
    QLabel* mode = wrapped(modeText(data), this);
    mode->setObjectName("DeleteConfirmMode");
    layout->addWidget(mode);
    if (const QString warning = warningText(data); !warning.isEmpty()) {
        QLabel* label = wrapped(warning, this);
        label->setStyleSheet("color: #c0392b; font-weight: bold;");
        layout->addWidget(label);
    }
    if (const QString drives = driveText(data); !drives.isEmpty()) {
        QLabel* label = wrapped(drives, this);
        label->setStyleSheet("color: #e67e22;");
        layout->addWidget(label);
    }
    // The security section appears only for a local delete with active software and a non-empty
    // list of names; the path row needs a program path as well.
    if (!data.cloud && data.antivirusActive && !data.antivirusNames.isEmpty()) {
        layout->addWidget(wrapped(QCoreApplication::translate("UiText", "Security software detected:\n%1\nAdding this program to the trust list is "
                                     "recommended.")
                                      .arg(data.antivirusNames),
                                  this));
        if (!data.programPath.isEmpty()) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            row->addWidget(wrapped(QCoreApplication::translate("UiText", "Program path: %1").arg(data.programPath), this), 1);
            auto* copy = new QPushButton(QCoreApplication::translate("UiText", "Copy Path"), this);
            copy->setProperty("buttonStyle", "form");
            restyle(copy);
            const QString path = data.programPath;
            // The path is copied into the lambda so the button does not depend on the
            // DeleteConfirmData reference after the constructor returns.
            connect(copy, &QPushButton::clicked, this, [path] { QGuiApplication::clipboard()->setText(path); });
            row->addWidget(copy);
            layout->addLayout(row);
        }
    }
    layout->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QCoreApplication::translate("UiText", "Cancel"), this);
    auto* remove = new QPushButton(QCoreApplication::translate("UiText", "Delete"), this);
    // Both buttons get the same style property and a fixed 90-pixel width, so Cancel and Delete
    // line up at the right after the stretch.
    for (QPushButton* button : {cancel, remove}) {
        button->setProperty("buttonStyle", "form");
        button->setFixedWidth(90);
        buttons->addWidget(button);
    }
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(remove, &QPushButton::clicked, this, &QDialog::accept);
    // Where whole groups would go, Return must not remove every copy: Cancel is the default then.
    if (noCopyLeft.isEmpty()) {
        remove->setDefault(true);
    } else {
        cancel->setDefault(true);
        cancel->setFocus();
    }
    layout->addLayout(buttons);
    restyle(cancel);
    restyle(remove);
}
