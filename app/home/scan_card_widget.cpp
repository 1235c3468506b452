/*
 * Builds and drives one home-page scan card: the constructor creates every child once, setConfig
 * fills them and shows either the combo box or the directory selector, and updateTexts later swaps
 * only the texts while keeping the pill selection. A click on the primary button either emits the
 * override signal or gathers the variant, the selected pill name and the source text into
 * scanRequested. Dropped local folders reach the directory selector after the drop has returned,
 * except on a cloud card or when the selector is in cloud mode. Painting reads the cardVariant
 * property that applyVariantStyle sets.
 */
#include "home/scan_card_widget.h"

#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "home/scan_directory_selector.h"
#include "shell/widgets/pill_button_group.h"
#include "shell/widgets/style_property.h"

ScanCardWidget::ScanCardWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ScanCardWidget"));
    setAcceptDrops(true);
    // dragHover starts as a defined false so that style rules keyed on it match before the first
    // drag.
    setProperty("dragHover", false);

    m_iconFrame = new QFrame(this);
    m_iconFrame->setObjectName(QStringLiteral("ScanCardIconFrame"));
    m_iconFrame->setFrameShape(QFrame::NoFrame);
    m_iconFrame->setAttribute(Qt::WA_StyledBackground);
    m_iconFrame->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    m_iconFrame->setFixedSize(80, 80);
    m_iconLabel = new QLabel(m_iconFrame);
    m_iconLabel->setObjectName(QStringLiteral("ScanCardIcon"));
    m_iconLabel->setAlignment(Qt::AlignCenter);
    m_iconLabel->setFixedSize(48, 48);
    auto* iconLayout = new QVBoxLayout(m_iconFrame);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(m_iconLabel, 0, Qt::AlignHCenter | Qt::AlignTop);

    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("ScanCardTitle"));
    m_titleLabel->setAttribute(Qt::WA_TranslucentBackground);
    QFont titleFont = m_titleLabel->font();
    titleFont.setPointSize(16);
    titleFont.setWeight(QFont::DemiBold);
    m_titleLabel->setFont(titleFont);
    m_descriptionLabel = new QLabel(this);
    m_descriptionLabel->setObjectName(QStringLiteral("ScanCardDescription"));
    m_descriptionLabel->setAttribute(Qt::WA_TranslucentBackground);
    m_descriptionLabel->setWordWrap(true);
    m_comboLabel = new QLabel(this);
    m_comboLabel->setObjectName(QStringLiteral("ScanCardComboLabel"));
    m_comboBox = new QComboBox(this);
    m_comboBox->setObjectName(QStringLiteral("ScanCardComboBox"));
    m_directorySelector = new ScanDirectorySelector(this);
    m_directorySelector->setObjectName(QStringLiteral("ScanCardDirectorySelector"));
    // The selector starts hidden; setConfig decides which of the two source widgets is shown.
    m_directorySelector->hide();
    m_filterGroup = new PillButtonGroup(this);
    m_primaryButton = new QPushButton(this);
    m_primaryButton->setObjectName(QStringLiteral("ScanCardPrimaryButton"));
    m_primaryButton->setCursor(Qt::PointingHandCursor);
    connect(m_primaryButton, &QPushButton::clicked, this, &ScanCardWidget::onPrimaryButtonClicked);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->setSpacing(16);
    auto* header = new QHBoxLayout();
    header->setSpacing(18);
    header->addWidget(m_iconFrame, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(6);
    texts->addWidget(m_titleLabel);
    texts->addWidget(m_descriptionLabel);
    texts->addStretch();
    header->addLayout(texts, 1);
    layout->addLayout(header);
    layout->addWidget(m_comboLabel);
    layout->addWidget(m_comboBox);
    layout->addWidget(m_directorySelector);
    layout->addWidget(m_filterGroup);
    layout->addWidget(m_primaryButton, 0, Qt::AlignLeft);
    layout->addStretch();
}

QString ScanCardWidget::sourceText() const {
    // isVisibleTo(this) asks whether the selector would be shown together with the card, so the
    // answer holds even before the card itself is on screen; the const_cast is there because
    // isVisibleTo takes a non-const pointer. Two checked folders a and b give "a;b".
    if (m_directorySelector->isVisibleTo(const_cast<ScanCardWidget*>(this)))
        return m_directorySelector->checkedDirectories().join(QLatin1Char(';'));
    return m_comboBox->currentText();
}

void ScanCardWidget::onPrimaryButtonClicked() {
    // With the override on, the card builds no scan request; the owner handles the click through
    // primaryButtonOverrideClicked.
    if (m_primaryButtonOverride) {
        emit primaryButtonOverrideClicked();
        return;
    }
    const int index = m_filterGroup->currentIndex();
    // An out-of-range index, including -1 for no selection, gives an empty filter type instead of
    // calling itemText.
    const QString filterType =
        (index < 0 || index >= m_filterGroup->count()) ? QString() : m_filterGroup->itemText(index);
    const QString source = sourceText();
    qDebug() << "ScanCardWidget scan requested" << "scanType=" << m_variant << "filterType=" << filterType
             << "sourceText=" << source;
    emit scanRequested(m_variant, filterType, source);
}

void ScanCardWidget::setConfig(const ScanCardConfig& config) {
    m_titleLabel->setText(config.title);
    m_descriptionLabel->setText(config.description);
    m_comboLabel->setText(config.pathsLabel);
    // Only one of the two source widgets is visible afterwards, and sourceText reads whichever one
    // that is.
    if (config.useDirectorySelector) {
        m_comboBox->hide();
        m_directorySelector->show();
        m_directorySelector->setDirectories(config.directories);
    } else {
        m_directorySelector->hide();
        m_comboBox->show();
        m_comboBox->clear();
        // In combo mode the box holds exactly one item, the config text, with no data attached.
        m_comboBox->addItem(config.comboText, QVariant());
    }
    m_primaryButton->setText(config.buttonText);
    m_filterGroup->setItems(config.filterNames, config.filterIndex);
    // A path that yields a null icon clears the label rather than leaving an older picture in
    // place.
    const QIcon icon(config.iconPath);
    if (icon.isNull())
        m_iconLabel->clear();
    else
        m_iconLabel->setPixmap(icon.pixmap(QSize(40, 40), QIcon::Normal, QIcon::Off));
    // applyVariantStyle also reads m_variant, so setVariant has to come before setConfig for the
    // cloud look to follow the variant.
    applyVariantStyle(config);
}

bool ScanCardWidget::isCloudCard() const {
    return m_variant == QLatin1String("cloud");
}

void ScanCardWidget::applyVariantStyle(const ScanCardConfig& config) {
    // Either the config flag or the "cloud" variant gives the cloud style; the button then gets
    // the dark variant, otherwise blue.
    const bool cloud = config.cloudStyle || isCloudCard();
    setStyleProperty(this, "cardVariant", cloud ? QStringLiteral("cloud") : QStringLiteral("local"));
    setStyleProperty(m_primaryButton, "buttonVariant", cloud ? QStringLiteral("dark") : QStringLiteral("blue"));
    update();
}

void ScanCardWidget::updateTexts(const ScanCardConfig& config) {
    m_titleLabel->setText(config.title);
    m_descriptionLabel->setText(config.description);
    m_comboLabel->setText(config.pathsLabel);
    // While the override is on, the button keeps the text its owner set.
    if (!m_primaryButtonOverride)
        m_primaryButton->setText(config.buttonText);
    const bool multi = m_filterGroup->isMultiSelect();
    const int mask = m_filterGroup->selectedMask();
    const int current = m_filterGroup->currentIndex();
    // Keeps the current pill when it still exists in the new list, else falls back to the first;
    // for example current 3 with two names gives 0.
    const int index = (current < 0 || current >= config.filterNames.size()) ? 0 : current;
    // Signals are blocked so that rebuilding the pills for a text change emits no selection
    // change; the earlier blocking state is restored afterwards rather than forced off.
    const bool blocked = m_filterGroup->blockSignals(true);
    m_filterGroup->setItems(config.filterNames, index);
    // A multi-select group gets its previous bit mask back instead of a single index.
    if (multi)
        m_filterGroup->setSelectedMask(mask);
    else if (!config.filterNames.isEmpty())
        m_filterGroup->setCurrentIndex(index);
    m_filterGroup->blockSignals(blocked);
}

void ScanCardWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel border on pixel centres, so the antialiased edge stays
    // crisp and inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QString variant = property("cardVariant").toString();
    QBrush fill(Qt::white);
    // Any other value, including an unset property, paints plain white.
    if (variant == QLatin1String("local") || variant == QLatin1String("cloud")) {
        const bool cloud = variant == QLatin1String("cloud");
        QLinearGradient gradient(r.topLeft(), r.bottomRight());
        gradient.setColorAt(0, QColor(cloud ? "#F8F2FF" : "#EEF8FF"));
        gradient.setColorAt(1, QColor(cloud ? "#F2ECFF" : "#DDF2FF"));
        fill = QBrush(gradient);
    }
    QPen pen(QColor("#DDE7F5"), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(pen);
    painter.setBrush(fill);
    // AbsoluteSize makes 22 a radius in pixels rather than a percentage of the rectangle.
    painter.drawRoundedRect(r, 22, 22, Qt::AbsoluteSize);
}

void ScanCardWidget::setDragHover(bool on) {
    setStyleProperty(this, "dragHover", on);
    update();
}

void ScanCardWidget::dragEnterEvent(QDragEnterEvent* event) {
    // The cloud card lists accounts: a dropped path would become an account key without an account.
    if (!event->mimeData()->hasUrls() || m_directorySelector->isCloudMode() || isCloudCard())
        return;
    // Only an accepted enter lets the later dropEvent be delivered, so a rejected drag never shows
    // the highlight.
    event->acceptProposedAction();
    setDragHover(true);
}

void ScanCardWidget::dragLeaveEvent(QDragLeaveEvent* event) {
    // Clears the highlight whether or not the enter was accepted.
    setDragHover(false);
    QWidget::dragLeaveEvent(event);
}

void ScanCardWidget::dropEvent(QDropEvent* event) {
    // The highlight is cleared first so that every return path below leaves the card
    // unhighlighted.
    setDragHover(false);
    if (m_directorySelector->isCloudMode() || isCloudCard())
        return;
    QStringList folders;
    for (const QUrl& url : event->mimeData()->urls()) {
        const QString local = url.toLocalFile();
        // Non-local URLs give an empty string and plain files fail isDir, so only existing
        // directories are kept, as absolute paths with native separators.
        if (!local.isEmpty() && QFileInfo(local).isDir())
            folders.append(QDir::toNativeSeparators(QFileInfo(local).absoluteFilePath()));
    }
    // When nothing qualifies, the drop is left unaccepted.
    if (folders.isEmpty())
        return;
    event->acceptProposedAction();
    // Added after the drop has returned, so that a system-folder question never runs inside the drag.
    QPointer<ScanDirectorySelector> selector = m_directorySelector;
    // The QPointer guards against the selector being destroyed before the zero-delay call runs,
    // and the call is tied to this card so it is dropped if the card goes first; folders is
    // captured by value.
    QTimer::singleShot(0, this, [selector, folders] {
        for (const QString& folder : folders)
            if (selector)
                selector->addDirectory(folder);
    });
}
