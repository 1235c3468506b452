/*
 * Shows a flat button naming the chosen scan roots or the current cloud account, and opens a popup
 * list of remembered entries beneath it. Local mode keeps m_directories (newest first, capped at
 * kMaxDirectories) and the checked subset m_checkedDirectories, which the check boxes in the popup
 * rows edit. Cloud mode keeps account keys, a provider per key and m_currentCloudKey, which is
 * picked by pressing a row. Each change to these lists refreshes the button through
 * updateButtonText and, while the popup is open, rebuilds its rows through rebuildPopupRows before
 * the change signals fire. The popup is built lazily on first show with no parent, so the
 * destructor deletes it.
 */
#include "home/scan_directory_selector.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "home/scan_roots.h"
#include "shell/widgets/style_property.h"

namespace {

// The part of an account key before its last "|" (the whole key when there is none).
QString emailOfSelectorKey(const QString& key) {
    const qsizetype bar = key.lastIndexOf(QLatin1Char('|'));
    return bar < 0 ? key : key.left(bar);
}

// The root of the file system first: it holds every folder below.
const char* const kSystemFolders[] = {"/",    "/proc",    "/sys",       "/dev", "/run",   "/boot",
                                      "/usr", "/bin",     "/sbin",      "/lib", "/lib32", "/lib64",
                                      "/etc", "/var/lib", "/var/cache", "/snap"};

// Every popup row gets kRowSheet; in cloud mode the row whose key is current gets kCurrentRowSheet
// instead, so it stays highlighted without hover.
const char* const kRowSheet = "#ScanDirectoryPopupRow { background: #FFFFFF; }#ScanDirectoryPopupRow:hover { "
                              "background: #E8F0FE; }";
const char* const kCurrentRowSheet = "#ScanDirectoryPopupRow { background: #E8F0FE; }#ScanDirectoryPopupRow:hover "
                                     "{ background: #D0E2FC; }";

}  // namespace

ScanDirectorySelector::ScanDirectorySelector(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ScanDirectorySelector"));
    // The texts must be set before updateButtonText runs at the end of the constructor, because it
    // shows the placeholder while nothing is checked.
    m_placeholderText = defaultPlaceholderText();
    m_addButtonText = defaultAddButtonText();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_container = new QWidget(this);
    m_container->setObjectName(QStringLiteral("ScanDirectoryContainer"));
    m_container->setAttribute(Qt::WA_StyledBackground);
    m_container->setCursor(Qt::PointingHandCursor);
    // The container is watched so that presses on its area outside the button, such as the arrow,
    // also toggle the popup in eventFilter.
    m_container->installEventFilter(this);
    auto* row = new QHBoxLayout(m_container);
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(0);
    m_button = new QPushButton(m_container);
    m_button->setObjectName(QStringLiteral("ScanDirectoryButton"));
    m_button->setFlat(true);
    m_button->setCursor(Qt::PointingHandCursor);
    m_arrow = new QLabel(m_container);
    m_arrow->setObjectName(QStringLiteral("ScanDirectoryArrow"));
    m_arrow->setFixedSize(16, 16);
    m_arrow->setPixmap(QPixmap(QStringLiteral(":/icons/combo_arrow.svg"))
                           .scaled(10, 6, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_arrow->setAlignment(Qt::AlignCenter);
    // The arrow ignores the mouse, so a press on it lands on the container and reaches the event
    // filter.
    m_arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_button, 1);
    row->addWidget(m_arrow);
    outer->addWidget(m_container);
    connect(m_button, &QPushButton::clicked, this, &ScanDirectorySelector::togglePopup);
    // Both lists start empty, so this shows the placeholder text.
    updateButtonText();
}

QString ScanDirectorySelector::defaultPlaceholderText() {
    return QCoreApplication::translate("UiText", "Add folder or drive to scan");
}

QString ScanDirectorySelector::defaultAddButtonText() {
    return QCoreApplication::translate("UiText", "+ Add Folder or Drive");
}

// The popup is a top-level window with no parent, so Qt's parent-child deletion never reaches it.
// Deleting it here also frees the list and buttons it owns.
ScanDirectorySelector::~ScanDirectorySelector() {
    delete m_popup;
}

void ScanDirectorySelector::setCloudMode(bool cloud) {
    // Only the button is refreshed here; showPopup chooses the popup's cloud or local layout each
    // time it opens.
    m_cloudMode = cloud;
    updateButtonText();
}

void ScanDirectorySelector::setPlaceholderText(const QString& placeholder) {
    m_placeholderText = placeholder;
    updateButtonText();
}

void ScanDirectorySelector::setAddButtonText(const QString& addText) {
    m_addButtonText = addText;
    // Before the popup exists only the stored text changes; showPopup reads m_addButtonText when
    // it creates the button.
    if (m_addButton)
        m_addButton->setText(addText);
}

void ScanDirectorySelector::setDirectories(const QStringList& directories) {
    m_directories = directories;
    // Replacing the list drops every check mark, so in local mode the button falls back to the
    // placeholder. No signal is emitted, and m_currentCloudKey is kept.
    m_checkedDirectories.clear();
    updateButtonText();
}

void ScanDirectorySelector::setCloudAccountProvider(const QString& key, const QString& provider) {
    // A second call for the same key replaces its provider.
    m_cloudAccountProviders.insert(key, provider);
}

QString ScanDirectorySelector::cloudAccountProvider(const QString& key) const {
    return m_cloudAccountProviders.value(key);
}

bool ScanDirectorySelector::isSystemDirectory(const QString& path) {
    // cleanPath folds "/usr/" or "/usr/./" into "/usr" before the exact comparison, so only the
    // listed folders themselves match and "/usr/local" does not.
    const QString clean = QDir::cleanPath(path);
    for (const char* folder : kSystemFolders)
        if (clean == QLatin1String(folder))
            return true;
    return false;
}

std::unique_ptr<QMessageBox> ScanDirectorySelector::makeSystemFolderQuestion(QWidget* parent, QPushButton** yes) {
    // The caller owns the box. `yes` receives the Yes button so the caller can compare
    // clickedButton() with it after exec, as addDirectory does; any other way of closing counts as
    // No.
    auto box = std::make_unique<QMessageBox>(parent);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QCoreApplication::translate("UiText", "System Directory Warning"));
    box->setText(QCoreApplication::translate(
        "UiText",
        "Adding a system-critical directory may scan a large number of system files, affecting scan "
        "performance and system stability.\n\nIt is recommended to select only user data "
        "directories.\n\nDo you still want to add it?"));
    *yes = box->addButton(QCoreApplication::translate("UiText", "Yes"), QMessageBox::YesRole);
    box->setDefaultButton(box->addButton(QCoreApplication::translate("UiText", "No"), QMessageBox::NoRole));
    return box;
}

void ScanDirectorySelector::addDirectory(const QString& path) {
    if (path.isEmpty())
        return;
    // Cloud keys skip the duplicate, ";" and system-folder checks. An unknown key goes to the
    // front with the list trimmed to kMaxDirectories, and the key becomes both current and
    // checked. Only directoriesChanged is emitted, and the popup rows are not rebuilt.
    if (m_cloudMode) {
        if (!m_directories.contains(path)) {
            m_directories.prepend(path);
            while (m_directories.size() > kMaxDirectories)
                m_directories.removeLast();
        }
        m_currentCloudKey = path;
        if (!m_checkedDirectories.contains(path))
            m_checkedDirectories.prepend(path);
        updateButtonText();
        emit directoriesChanged();
        return;
    }
    // In local mode, a path that ScanRoots::containsPath reports for the list is dropped silently,
    // with no dialog or signal.
    if (ScanRoots::containsPath(m_directories, path))
        return;
    // Roots reach the engine joined with ";": a folder whose name holds one would become two wrong roots.
    if (path.contains(QLatin1Char(';'))) {
        QMessageBox box(QMessageBox::Warning, QCoreApplication::translate("UiText", "Folder Not Supported"),
                        QCoreApplication::translate("UiText",
                                                    "This folder cannot be scanned because its path contains "
                                                    "\";\":\n%1")
                            .arg(QDir::toNativeSeparators(path)),
                        QMessageBox::NoButton, this);
        box.setDefaultButton(box.addButton(QCoreApplication::translate("UiText", "OK"), QMessageBox::AcceptRole));
        box.exec();
        return;
    }
    if (isSystemDirectory(path)) {
        QPushButton* yes = nullptr;
        const std::unique_ptr<QMessageBox> question = makeSystemFolderQuestion(this, &yes);
        question->exec();
        if (question->clickedButton() != yes)
            return;
    }
    // The new folder goes first. With eight already stored, the ninth add drops the oldest one
    // from the end and removes it from the checked list too.
    m_directories.prepend(path);
    while (m_directories.size() > kMaxDirectories)
        m_checkedDirectories.removeAll(m_directories.takeLast());  // an evicted folder is no root either
    // Removing before prepending keeps the path only once in the checked list and puts it first,
    // so the button text names it first.
    m_checkedDirectories.removeAll(path);
    m_checkedDirectories.prepend(path);
    updateButtonText();
    // A hidden popup needs no rebuild, because showPopup rebuilds the rows each time it opens.
    if (m_popup && m_popup->isVisible())
        rebuildPopupRows();
    emit directoriesChanged();
    emit checkedDirectoriesChanged();
}

void ScanDirectorySelector::removeDirectory(const QString& key) {
    // The e-mail and provider are read before the provider entry is erased, because
    // cloudAccountRemoved carries both; an unknown key sends an empty provider. Both change
    // signals fire even when the key was not listed.
    if (m_cloudMode) {
        const QString email = emailOfSelectorKey(key);
        const QString provider = cloudAccountProvider(key);
        m_cloudAccountProviders.remove(key);
        if (m_currentCloudKey == key)
            m_currentCloudKey.clear();
        emit cloudAccountRemoved(provider, email);
    }
    m_directories.removeAll(key);
    m_checkedDirectories.removeAll(key);
    updateButtonText();
    if (m_popup && m_popup->isVisible())
        rebuildPopupRows();
    emit directoriesChanged();
    emit checkedDirectoriesChanged();
}

void ScanDirectorySelector::setStatusText(const QString& status) {
    // Until clearStatusText runs, m_statusLocked makes updateButtonText return at once, so list
    // changes and resizes leave the status text in place.
    m_statusLocked = true;
    m_button->setText(status);
    m_button->setIcon(QIcon());
    setStyleProperty(m_button, "placeholder", true);
}

void ScanDirectorySelector::clearStatusText() {
    // Unlocking redraws the button from the current lists, replacing the status text.
    m_statusLocked = false;
    updateButtonText();
}

void ScanDirectorySelector::setCloudAddButtonsEnabled(bool enabled) {
    // These buttons exist only after the popup's first show; before that the call has no effect
    // and is not remembered.
    if (m_oneDriveButton)
        m_oneDriveButton->setEnabled(enabled);
    if (m_dropboxButton)
        m_dropboxButton->setEnabled(enabled);
}

void ScanDirectorySelector::retranslateUi() {
    // Only the cloud buttons are retranslated here; the add button keeps m_addButtonText, which
    // setAddButtonText replaces.
    if (m_oneDriveButton)
        m_oneDriveButton->setText(QCoreApplication::translate("UiText", "Add OneDrive Account"));
    if (m_dropboxButton)
        m_dropboxButton->setText(QCoreApplication::translate("UiText", "Add Dropbox Account"));
}

QIcon ScanDirectorySelector::providerIcon(const QString& key) const {
    const QString provider = cloudAccountProvider(key);
    // Any provider other than "dropbox", including an empty one, gets the OneDrive icon.
    return QIcon(provider == QLatin1String("dropbox") ? QStringLiteral(":/icons/dropbox.png")
                                                      : QStringLiteral(":/icons/onedrive.png"));
}

void ScanDirectorySelector::updateButtonText() {
    if (m_statusLocked)
        return;
    // Width available for the elided text: a 300-pixel container gives 260. Below 100, for example
    // 80 from a 120-pixel container before layout, 200 is used instead.
    int width = m_container->width() - 40;
    if (width < 100)
        width = 200;
    const QFontMetrics metrics(font());
    QString shown;
    bool placeholder = false;
    QIcon icon;
    if (!m_cloudMode) {
        // Local mode names only the checked folders, in native separators joined by "; "; the
        // middle of the text is elided, so the first and last roots stay readable.
        if (m_checkedDirectories.isEmpty()) {
            shown = m_placeholderText;
            placeholder = true;
        } else {
            QStringList native;
            for (const QString& dir : m_checkedDirectories)
                native.append(QDir::toNativeSeparators(dir));
            shown = native.join(QStringLiteral("; "));
        }
    } else if (m_currentCloudKey.isEmpty()) {
        shown = m_placeholderText;
        placeholder = true;
    } else {
        // Cloud mode shows the e-mail part of the current key, and adds an icon only when a
        // provider is recorded for it.
        shown = emailOfSelectorKey(m_currentCloudKey);
        if (!cloudAccountProvider(m_currentCloudKey).isEmpty())
            icon = providerIcon(m_currentCloudKey);
    }
    m_button->setText(metrics.elidedText(shown, Qt::ElideMiddle, width));
    m_button->setIcon(icon);
    m_button->setIconSize(QSize(18, 18));
    setStyleProperty(m_button, "placeholder", placeholder);
}

void ScanDirectorySelector::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width changes how much text fits, so the text is elided again.
    updateButtonText();
}

void ScanDirectorySelector::togglePopup() {
    // An open popup is hidden at once. Opening is deferred to the next event-loop pass and checks
    // visibility again, so if two calls queue before it opens, only the first shows it.
    if (m_popup && m_popup->isVisible()) {
        m_popup->hide();
        return;
    }
    QTimer::singleShot(0, this, [this] {
        if (!m_popup || !m_popup->isVisible())
            showPopup();
    });
}

void ScanDirectorySelector::showPopup() {
    // The popup and its children are created once and reused. Later calls only switch visibility,
    // refill the rows, size and place it.
    if (!m_popup) {
        m_popup = new QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint);
        m_popup->setObjectName(QStringLiteral("ScanDirectoryPopup"));
        m_popup->setAttribute(Qt::WA_StyledBackground);
        m_popup->setStyleSheet(QStringLiteral("QWidget#ScanDirectoryPopup { background-color: #FFFFFF; border: 1px "
                                              "solid #E2E8F0; border-radius: 6px; }"));
        auto* layout = new QVBoxLayout(m_popup);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->setSpacing(0);
        m_list = new QListWidget(m_popup);
        m_list->setObjectName(QStringLiteral("ScanDirectoryPopupList"));
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_list->setStyleSheet(QStringLiteral(
            "QListWidget#ScanDirectoryPopupList { background: #FFFFFF; border: none; outline: none; "
            "}QListWidget#ScanDirectoryPopupList::item { background: transparent; border: none; "
            "}QListWidget#ScanDirectoryPopupList::item:hover { background: transparent; "
            "}QListWidget#ScanDirectoryPopupList::item:selected { background: transparent; }"));
        m_separator = new QFrame(m_popup);
        m_separator->setObjectName(QStringLiteral("ScanDirectoryPopupSep"));
        m_separator->setFrameShape(QFrame::HLine);
        m_separator->setFixedHeight(1);
        const auto makeButton = [this](const QString& label) {
            auto* button = new QPushButton(label, m_popup);
            button->setObjectName(QStringLiteral("ScanDirectoryAddButton"));
            button->setCursor(Qt::PointingHandCursor);
            return button;
        };
        m_addButton = makeButton(m_addButtonText);
        m_oneDriveButton = makeButton(QCoreApplication::translate("UiText", "Add OneDrive Account"));
        m_oneDriveButton->setProperty("cloudProvider", QStringLiteral("onedrive"));
        m_oneDriveButton->setIcon(QIcon(QStringLiteral(":/icons/onedrive.png")));
        m_oneDriveButton->setIconSize(QSize(20, 20));
        m_dropboxButton = makeButton(QCoreApplication::translate("UiText", "Add Dropbox Account"));
        m_dropboxButton->setProperty("cloudProvider", QStringLiteral("dropbox"));
        m_dropboxButton->setIcon(QIcon(QStringLiteral(":/icons/dropbox.png")));
        m_dropboxButton->setIconSize(QSize(20, 20));
        layout->addWidget(m_list);
        layout->addWidget(m_separator);
        layout->addWidget(m_addButton);
        layout->addWidget(m_oneDriveButton);
        layout->addWidget(m_dropboxButton);
        connect(m_addButton, &QPushButton::clicked, this, [this] {
            m_popup->hide();
            emit addRequested();
        });
        connect(m_oneDriveButton, &QPushButton::clicked, this, [this] {
            m_popup->hide();
            emit oneDriveAddRequested();
        });
        connect(m_dropboxButton, &QPushButton::clicked, this, [this] {
            m_popup->hide();
            emit dropboxAddRequested();
        });
        connect(m_list, &QListWidget::itemClicked, this, &ScanDirectorySelector::onItemClicked);
    }
    // In cloud mode with no accounts, the empty list and separator are hidden, leaving only the
    // OneDrive and Dropbox buttons. Local mode always shows the list, even when it is empty.
    const bool showList = !(m_cloudMode && m_directories.isEmpty());
    m_list->setVisible(showList);
    m_separator->setVisible(showList);
    m_addButton->setVisible(!m_cloudMode);
    m_oneDriveButton->setVisible(m_cloudMode);
    m_dropboxButton->setVisible(m_cloudMode);
    rebuildPopupRows();
    // Equal minimum and maximum widths pin the popup to the container's width.
    m_popup->setMinimumWidth(m_container->width());
    m_popup->setMaximumWidth(m_container->width());
    // Height is rows times 44, capped at 220: three folders give 132, and five or more give 220,
    // with a scroll bar as needed.
    m_list->setFixedHeight(std::min<int>(kRowHeight * static_cast<int>(m_directories.size()), kMaxListHeight));
    m_popup->adjustSize();
    // The popup is top-level, so its position is in global coordinates, 4 pixels below the
    // container.
    m_popup->move(m_container->mapToGlobal(QPoint(0, m_container->height() + 4)));
    m_popup->show();
}

void ScanDirectorySelector::rebuildPopupRows() {
    // Nothing to fill before the popup has been built.
    if (!m_list)
        return;
    // Every row widget is recreated from the lists, so no state of an earlier row survives a
    // rebuild.
    m_list->clear();
    // Label widths subtract fixed room from w for the leading widget, the delete button and the
    // margins: a 400-pixel container gives w 399, so 250 for a local label and 220 for a cloud
    // label.
    const int w = m_container->width() - 1;
    for (const QString& entry : m_directories) {
        auto* item = new QListWidgetItem(m_list);
        item->setSizeHint(QSize(0, kRowHeight));
        auto* row = new QWidget();
        row->setObjectName(QStringLiteral("ScanDirectoryPopupRow"));
        row->setAttribute(Qt::WA_StyledBackground);
        row->setAttribute(Qt::WA_Hover);
        row->setMouseTracking(true);
        // In cloud mode, eventFilter treats a press on the row as choosing its account.
        row->installEventFilter(this);
        row->setStyleSheet(QLatin1String(kRowSheet));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 4, 4, 4);
        layout->setSpacing(8);
        auto* label = new QLabel(row);
        label->setObjectName(QStringLiteral("ScanDirectoryPopupPath"));
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        QFont small = label->font();
        small.setPointSize(10);
        label->setFont(small);
        const QFontMetrics metrics(small);
        if (m_cloudMode) {
            // eventFilter reads this property to know which account a pressed row stands for.
            row->setProperty("cloudDir", entry);
            auto* icon = new QLabel(row);
            icon->setFixedSize(16, 16);
            // The icon is taken at 64 pixels and scaled down smoothly to 16.
            icon->setPixmap(providerIcon(entry).pixmap(64, 64).scaled(16, 16, Qt::KeepAspectRatio,
                                                                      Qt::SmoothTransformation));
            icon->setStyleSheet(QStringLiteral("background: transparent;"));
            icon->setAttribute(Qt::WA_TransparentForMouseEvents);
            label->setText(metrics.elidedText(emailOfSelectorKey(entry), Qt::ElideMiddle, w - 179));
            label->setToolTip(entry);
            // The icon and label ignore the mouse, so a press anywhere but the delete button lands
            // on the row and reaches the event filter.
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            if (entry == m_currentCloudKey)
                row->setStyleSheet(QLatin1String(kCurrentRowSheet));
            layout->addWidget(icon);
        } else {
            auto* check = new QCheckBox(row);
            check->setChecked(m_checkedDirectories.contains(entry));
            // Toggling the box goes through setRowChecked, which refreshes the button and emits
            // checkedDirectoriesChanged; entry is captured by value, so it outlives the row list.
            connect(check, &QCheckBox::toggled, this, [this, entry](bool on) { setRowChecked(entry, on); });
            label->setText(metrics.elidedText(QDir::toNativeSeparators(entry), Qt::ElideMiddle, w - 149));
            label->setToolTip(entry);
            layout->addWidget(check);
        }
        layout->addWidget(label);
        auto* remove = new QPushButton(QStringLiteral("\u00D7"), row);
        remove->setObjectName(QStringLiteral("ScanDirectoryPopupDelete"));
        remove->setFixedSize(24, 24);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setToolTip(QCoreApplication::translate("UiText", "Remove this directory"));
        // Removal uses the captured entry, which is the full key in cloud mode.
        connect(remove, &QPushButton::clicked, this, [this, entry] { removeDirectory(entry); });
        layout->addWidget(remove);
        m_list->setItemWidget(item, row);
    }
}

void ScanDirectorySelector::setRowChecked(const QString& path, bool checked) {
    if (checked) {
        // Checking appends rather than prepends, so the button lists roots in the order they were
        // checked; a path already present is not added twice.
        if (!m_checkedDirectories.contains(path))
            m_checkedDirectories.append(path);
    } else {
        m_checkedDirectories.removeAll(path);
    }
    updateButtonText();
    emit checkedDirectoriesChanged();
}

void ScanDirectorySelector::onItemClicked(QListWidgetItem* item) {
    const int row = m_list->row(item);
    // Only local rows toggle on an item click, and only for an index inside m_directories. Cloud
    // rows are chosen through eventFilter instead.
    if (m_cloudMode || row < 0 || row >= m_directories.size())
        return;
    // Toggling the row's check box fires its toggled signal, so the change goes through
    // setRowChecked like a direct click.
    if (auto* check = m_list->itemWidget(item)->findChild<QCheckBox*>())
        check->toggle();
}

bool ScanDirectorySelector::eventFilter(QObject* watched, QEvent* event) {
    // Only mouse presses are handled; every other event goes on to QWidget.
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == m_container) {
            // The position is in container coordinates, the same as the button's geometry, because
            // the button is the container's child.
            const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
            // A press inside the button is left for its clicked signal, which toggles the popup
            // itself; handling it here as well would toggle twice.
            if (!m_button->geometry().contains(pos)) {
                togglePopup();
                return true;
            }
        } else if (m_cloudMode) {
            const QString key = watched->property("cloudDir").toString();
            // Only watched objects with a cloudDir property, the cloud popup rows, make the key
            // current; the press is consumed and the popup closes.
            if (!key.isEmpty()) {
                m_currentCloudKey = key;
                updateButtonText();
                if (m_popup)
                    m_popup->hide();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
