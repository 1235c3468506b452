/*
 * Builds the status strip's labels and keeps every shown value in dynamic properties on the
 * widget, so retranslateUi can rebuild each text from keys and counts after a language change.
 * Text arrives through setStatusText or setPhase. A phase key from the fixed list becomes
 * localised phase progress, a recognised status text is stored by its key, and any other text is
 * kept raw. The busy indicator is a pixmap redrawn at each angle by a looping animation, and it is
 * visible only between startBusyAnimation and stopBusyAnimation.
 */
#include "shell/bottom_status_bar_widget.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "ui_text.h"

namespace {

// The smallest side of the indicator in logical pixels, used when the font is small.
constexpr int kMinIconSide = 18;
// One full 360-degree turn of the busy indicator takes this many milliseconds.
constexpr int kTurnMs = 3000;

// The names of the dynamic properties that hold what the widget shows; retranslateUi reads them
// back.
const char kStatusSemantic[] = "statusSemantic";
const char kStatusRawText[] = "statusRawText";
const char kPhaseKey[] = "phaseKey";
const char kPhaseCurrent[] = "phaseCurrent";
const char kPhaseTotal[] = "phaseTotal";
const char kTotalCleanedBytes[] = "totalCleanedBytes";

QString translated(const char* text) {
    return QCoreApplication::translate("UiText", text);
}

// Texts that setStatusText treats as phase keys rather than as display text. The list is a
// function-local static, so it is built once, on first use.
const QStringList& phaseKeys() {
    static const QStringList keys = {"scan",
                                     "hash",
                                     "folder_hash",
                                     "fetch_thumbnail_url",
                                     "thumbnail",
                                     "cache",
                                     "infer",
                                     "group",
                                     "save_files",
                                     "save_groups",
                                     "save_items",
                                     "thumbnail_pipeline",
                                     "thumbnail_phase5",
                                     "thumbnail_phase7",
                                     "hash_summary",
                                     "folder_summary",
                                     "result_summary",
                                     "completed"};
    return keys;
}

struct StatusEntry {
    const char* source;
    const char* key;
};

// Statuses recognised by their translated text. Each one maps to the key that statusDisplayText
// turns back into text.
const StatusEntry kStatuses[] = {
    {QT_TRANSLATE_NOOP("UiText", "Ready"), "ready"},
    {QT_TRANSLATE_NOOP("UiText", "Completed"), "completed"},
    {QT_TRANSLATE_NOOP("UiText", "Stopped"), "stopped"},
    {QT_TRANSLATE_NOOP("UiText", "Failed"), "failed"},
    {QT_TRANSLATE_NOOP("UiText", "Stopping..."), "stopping"},
    {QT_TRANSLATE_NOOP("UiText", "Interrupted"), "interrupted"},
};

// Compares with the translation in the current language, so a status must be passed already
// translated to be recognised. No match gives an empty key.
QString statusKeyOf(const QString& text) {
    for (const StatusEntry& s : kStatuses) {
        if (text == translated(s.source)) {
            return QLatin1String(s.key);
        }
    }
    return {};
}

// The reverse of statusKeyOf, used for retranslation. An unknown key gives an empty string.
QString statusDisplayText(const QString& key) {
    if (key == "ready") {
        return QCoreApplication::translate("UiText", "Ready");
    }
    if (key == "completed") {
        return QCoreApplication::translate("UiText", "Completed");
    }
    if (key == "stopped") {
        return QCoreApplication::translate("UiText", "Stopped");
    }
    if (key == "failed") {
        return UiText::failedText();
    }
    if (key == "stopping") {
        return UiText::stoppingText();
    }
    if (key == "interrupted") {
        return UiText::interruptedText();
    }
    return {};
}

QLabel* makeLabel(QWidget* parent, const char* objectName) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    return label;
}

}  // namespace

BottomStatusBarWidget::BottomStatusBarWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("BottomStatusBarWidget"));
    setAttribute(Qt::WA_StyledBackground);
    // The widget starts in the "ready" state with no phase. These properties must exist before
    // retranslateUi runs below, because it builds every text from them.
    setProperty(kStatusSemantic, QStringLiteral("ready"));
    setProperty(kStatusRawText, QString());
    setProperty(kPhaseKey, QString());
    setProperty(kPhaseCurrent, quint64(0));
    setProperty(kPhaseTotal, quint64(0));
    setProperty(kTotalCleanedBytes, quint64(0));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(10);

    m_indicator = makeLabel(this, "StatusReadyIcon");
    m_phase = makeLabel(this, "StatusPhaseLabel");
    m_cleanedIcon = makeLabel(this, "StatusTotalCleanedIcon");
    m_cleaned = makeLabel(this, "StatusTotalCleanedLabel");
    m_support = makeLabel(this, "StatusSupportLabel");
    m_version = makeLabel(this, "StatusVersionLabel");

    auto* cleanedRow = new QHBoxLayout();
    cleanedRow->setSpacing(4);
    cleanedRow->addWidget(m_cleanedIcon);
    cleanedRow->addWidget(m_cleaned);

    layout->addWidget(m_indicator, 0, Qt::AlignVCenter);
    layout->addWidget(m_phase, 0, Qt::AlignVCenter);
    // The stretches on both sides keep the cleaned-space group centred between the phase text and
    // the labels on the right.
    layout->addStretch();
    layout->addLayout(cleanedRow);
    layout->addStretch();
    layout->addWidget(m_support);
    layout->addWidget(m_version);

    retranslateUi();

    // The indicator side is 1.25 times the phase font's line height, rounded up, but never less
    // than 18. For example, a 16 px line gives 20.
    m_iconSide = std::max(kMinIconSide, static_cast<int>(std::ceil(1.25 * m_phase->fontMetrics().height())));
    // Falls back to the second image when the first resource cannot be loaded. If neither loads,
    // indicatorAt draws a transparent square.
    m_indicatorSource.load(QStringLiteral(":/icons/arrow_circle2@.png"));
    if (m_indicatorSource.isNull()) {
        m_indicatorSource.load(QStringLiteral(":/icons/arrow_circle.png"));
    }
    // The indicator is sized and drawn at angle 0 but stays hidden until startBusyAnimation.
    m_indicator->setPixmap(indicatorAt(0.0));
    m_indicator->setFixedSize(m_iconSide, m_iconSide);
    m_indicator->hide();

    m_rotation = new QVariantAnimation(this);
    m_rotation->setDuration(kTurnMs);
    m_rotation->setStartValue(0);
    m_rotation->setEndValue(360);
    // A loop count of -1 repeats forever, and each value change redraws the indicator at the new
    // angle.
    m_rotation->setLoopCount(-1);
    connect(m_rotation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_indicator->setPixmap(indicatorAt(value.toDouble())); });

    // The cleaned-space icon is 1.3 times the label's line height, truncated, and is rendered at
    // the screen's pixel ratio.
    const int side = static_cast<int>(m_cleaned->fontMetrics().height() * 1.3);
    m_cleanedIcon->setPixmap(
        QIcon(QStringLiteral(":/icons/cylinder.svg")).pixmap(QSize(side, side), devicePixelRatioF()));
    m_cleanedIcon->setFixedSize(side, side);
}

bool BottomStatusBarWidget::isPhaseKey(const QString& text) {
    return phaseKeys().contains(text);
}

// The scan phase always shows its name with an ellipsis. Otherwise, a nonzero total with current
// not past it gives a floored percentage, so 7 of 8 shows 87%. If current is past the total, or
// there is no total, a nonzero current is shown as a raw count. Zero progress with no total falls
// back to the ellipsis.
QString BottomStatusBarWidget::phaseText(const QString& key, quint64 current, quint64 total) {
    const QString name = UiText::phaseDisplayName(key);
    if (key == QLatin1String("scan")) {
        return name + QCoreApplication::translate("UiText", "...");
    }
    if (total > 0 && current <= total) {
        return QCoreApplication::translate("UiText", "%1 %2%").arg(name).arg(current * 100 / total);
    }
    if (current > 0) {
        return QCoreApplication::translate("UiText", "%1 %2").arg(name).arg(current);
    }
    return name + QCoreApplication::translate("UiText", "...");
}

void BottomStatusBarWidget::setStatusText(const QString& text) {
    // A phase key skips status matching entirely and is shown as a phase with no progress.
    if (isPhaseKey(text)) {
        setPhase(text, 0, 0);
        return;
    }
    const QString key = statusKeyOf(text);
    // Clears the phase, so retranslateUi uses the status key, or the raw text when the key is
    // empty.
    setProperty(kPhaseKey, QString());
    setProperty(kPhaseCurrent, quint64(0));
    setProperty(kPhaseTotal, quint64(0));
    setProperty(kStatusSemantic, key);
    // Raw text is kept only for unrecognised texts; a recognised status is rebuilt from its key
    // instead.
    setProperty(kStatusRawText, key.isEmpty() ? text : QString());
    m_phase->setText(text);
}

void BottomStatusBarWidget::setPhase(const QString& phaseKey, quint64 current, quint64 total) {
    // Clears any status, so retranslateUi rebuilds the phase text from the stored key and counts.
    setProperty(kPhaseKey, phaseKey);
    setProperty(kPhaseCurrent, current);
    setProperty(kPhaseTotal, total);
    setProperty(kStatusSemantic, QString());
    setProperty(kStatusRawText, QString());
    m_phase->setText(phaseText(phaseKey, current, total));
}

void BottomStatusBarWidget::setTotalCleanedBytes(quint64 bytes) {
    // The byte count is stored so the text can be rebuilt in another language.
    setProperty(kTotalCleanedBytes, bytes);
    m_cleaned->setText(UiText::totalSpaceCleanedText(bytes));
}

void BottomStatusBarWidget::startBusyAnimation() {
    // A repeated start does nothing, so the rotation is not restarted from angle 0.
    if (m_busy) {
        return;
    }
    m_busy = true;
    m_indicator->show();
    m_rotation->start();
}

void BottomStatusBarWidget::stopBusyAnimation() {
    // Stopping while idle does nothing.
    if (!m_busy) {
        return;
    }
    m_busy = false;
    m_rotation->stop();
    m_indicator->hide();
}

void BottomStatusBarWidget::retranslateUi() {
    // A stored phase takes precedence over a status. The two are never set together, because
    // setStatusText and setPhase each clear the other.
    const QString phase = property(kPhaseKey).toString();
    if (!phase.isEmpty()) {
        m_phase->setText(
            phaseText(phase, property(kPhaseCurrent).toULongLong(), property(kPhaseTotal).toULongLong()));
    } else {
        const QString key = property(kStatusSemantic).toString();
        m_phase->setText(key.isEmpty() ? property(kStatusRawText).toString() : statusDisplayText(key));
    }
    m_cleaned->setText(UiText::totalSpaceCleanedText(property(kTotalCleanedBytes).toULongLong()));
    m_support->setText(QCoreApplication::translate("UiText", "Support"));
    m_version->setText(UiText::versionText());
}

// Draws into a square at twice device resolution or more, so the rotated image stays sharp on
// ordinary screens. For example, a 20 px side on a 1x screen gives a 40 x 40 pixmap with ratio 2,
// shown at 20 logical px.
QPixmap BottomStatusBarWidget::indicatorAt(double angle) const {
    const qreal ratio = std::max<qreal>(2.0, devicePixelRatioF());
    const int side = static_cast<int>(std::ceil(m_iconSide * ratio));
    QPixmap out(std::max(side, 1), std::max(side, 1));
    out.fill(Qt::transparent);
    out.setDevicePixelRatio(ratio);
    // With no source image, the transparent square is returned as it is.
    if (m_indicatorSource.isNull() || side <= 0) {
        return out;
    }
    const QPixmap scaled =
        m_indicatorSource.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const qreal w = scaled.width() / ratio;
    const qreal h = scaled.height() / ratio;
    const qreal d = side / ratio;
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Rotates about the square's centre in logical units, then draws the scaled image centred in
    // the square.
    painter.translate(d / 2, d / 2);
    painter.rotate(angle);
    painter.translate(-d / 2, -d / 2);
    painter.drawPixmap(QRectF((d - w) / 2, (d - h) / 2, w, h), scaled, QRectF(scaled.rect()));
    return out;
}

// Reads the label itself, so the result reflects the latest call to setStatusText, setPhase or
// retranslateUi.
QString BottomStatusBarWidget::shownStatusText() const {
    return m_phase->text();
}
