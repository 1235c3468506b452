/*
 * Builds the Similar Images tab and converts between its controls and a SettingsViewModel.
 * setModel copies the model's similar-image fields into the controls, and model() reads them back
 * into a fresh model, from which SettingsDialog::collectModel copies those fields across. Several
 * controls are hidden but still carry values both ways. The enable and select check boxes decide,
 * through applyEnable and applySelect, which controls can be edited.
 */
#include "shell/settings/similar_images_settings_page.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

#include "shell/widgets/settings_form_widgets.h"
#include "ui_text.h"

namespace {

// A stored threshold is a float (0.9 is kept as 0.8999999762): the tolerance makes it show as 90 again,
// while 0.999 still shows 99.
constexpr double kThresholdPercentTolerance = 1e-4;

// Long descriptions wrap instead of widening the cloud section.
QLabel* makeDescription(const QString& text, const char* objectName, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    label->setWordWrap(true);
    return label;
}

QCheckBox* makeCheck(const QString& text, const char* objectName, QWidget* parent) {
    auto* check = new QCheckBox(text, parent);
    check->setObjectName(QLatin1String(objectName));
    return check;
}

// Sets the range before the value, so the value is clamped to the new range; the slider is added
// to the section's content layout and returned.
SliderWithValueWidget* makeSlider(FormSectionWidget* section, int min, int max, int value,
                                  const QString& suffix) {
    auto* slider = new SliderWithValueWidget(section);
    slider->slider()->setRange(min, max);
    slider->slider()->setValue(value);
    slider->setSuffix(suffix);
    section->contentLayout()->addWidget(slider);
    return slider;
}

}  // namespace

SimilarImagesSettingsPage::SimilarImagesSettingsPage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 15, 10, 15);
    layout->setSpacing(12);

    // Starts checked, matching the enabled state every control is created in.
    m_enable = new QCheckBox(QCoreApplication::translate("UiText", "Enable similar images function"), this);
    m_enable->setChecked(true);

    auto* similarity = new FormSectionWidget(this);
    similarity->setTitle(QCoreApplication::translate("UiText", "Similarity"));
    // Similarity in whole percent from 60 to 100, starting at 90.
    m_similarity = makeSlider(similarity, 60, 100, 90, QStringLiteral("%"));
    auto* topK = new FormSectionWidget(this);
    topK->setTitle(QCoreApplication::translate("UiText", "Top-K"));
    m_topK = makeSlider(topK, 10, 100, 50, QString());

    auto* modelLabel = new QLabel(QCoreApplication::translate("UiText", "Inference Model"), this);
    m_modelCombo = new QComboBox(this);
    m_modelCombo->setObjectName(QStringLiteral("SimilarModelTypeCombo"));
    // The only entry; setModel and model() both use this fixed name.
    m_modelCombo->addItem(QString::fromLatin1(kModelName));
    auto* groupLabel = new QLabel(QCoreApplication::translate("UiText", "Grouping Mode"), this);
    m_groupCombo = new QComboBox(this);
    m_groupCombo->setObjectName(QStringLiteral("SimilarGroupModeCombo"));
    m_groupCombo->addItems(
        {QCoreApplication::translate("UiText", "Strict (pairwise)"),
         QCoreApplication::translate("UiText", "Representative (similar to representative)")});
    auto* decodeLabel = new QLabel(QCoreApplication::translate("UiText", "Decoding Mode"), this);
    m_decodeCombo = new QComboBox(this);
    m_decodeCombo->setObjectName(QStringLiteral("SimilarDecodeModeCombo"));
    // Item data carries the stored word, but setModel always selects index 0 and model() always
    // writes "quality".
    m_decodeCombo->addItem(QCoreApplication::translate("UiText", "Quality"), QStringLiteral("quality"));
    m_decodeCombo->addItem(QCoreApplication::translate("UiText", "Fast"), QStringLiteral("fast"));

    m_select =
        new QCheckBox(QCoreApplication::translate("UiText", "Select similar images for removal"), this);
    // Five rules, the first checked; setModel looks a rule up by its id in the button group.
    m_rules = new RadioGroupWidget(this);
    m_rules->setOptions(
        {QCoreApplication::translate("UiText", "Follow the duplicate removal rule"),
         QCoreApplication::translate("UiText", "Select highest resolution similar images for removal"),
         QCoreApplication::translate("UiText", "Select lowest resolution similar images for removal"),
         QCoreApplication::translate("UiText", "Select largest similar images for removal"),
         QCoreApplication::translate("UiText", "Select smallest similar images for removal")},
        0);

    auto* cloud = new FormSectionWidget(this);
    cloud->setTitle(QCoreApplication::translate("UiText", "Cloud thumbnail advanced"));
    auto* modeLabel = new QLabel(QCoreApplication::translate("UiText", "Thumbnail download mode"), cloud);
    modeLabel->setObjectName(QStringLiteral("CloudThumbnailModeLabel"));
    m_thumbnailMode = new QComboBox(cloud);
    m_thumbnailMode->setObjectName(QStringLiteral("CloudThumbnailModeCombo"));
    // The download mode is stored as the index in this list.
    m_thumbnailMode->addItems({QCoreApplication::translate("UiText", "Auto (recommended)"),
                               QCoreApplication::translate("UiText", "CDN / API Graph"),
                               QCoreApplication::translate("UiText", "Local mapped file only"),
                               QCoreApplication::translate("UiText", "Full image download only"),
                               QCoreApplication::translate("UiText", "API Graph only")});
    QLabel* modeDescription =
        makeDescription(QCoreApplication::translate("UiText",
                                                    "Choose how cloud image thumbnails are prepared. Local "
                                                    "mapped mode is mainly for OneDrive verification."),
                        "CloudThumbnailModeDescription", cloud);
    m_fullImage = makeCheck(QCoreApplication::translate("UiText", "Allow full image download"),
                            "CloudAllowFullImageDownloadCheck", cloud);
    QLabel* fullImageDescription = makeDescription(
        QCoreApplication::translate(
            "UiText", "Automatically downloads full images from the cloud when thumbnails are unavailable."),
        "CloudAllowFullImageDownloadDescription", cloud);
    m_ignoreEngineCache = makeCheck(QCoreApplication::translate("UiText", "Ignore engine thumbnail cache"),
                                    "CloudThumbnailIgnoreEngineCacheCheck", cloud);
    QLabel* engineCacheDescription = makeDescription(
        QCoreApplication::translate("UiText",
                                    "Testing option. Force the scan to bypass existing thumbnail cache so "
                                    "the selected download mode can be verified directly."),
        "CloudThumbnailIgnoreEngineCacheDescription", cloud);
    m_featureCache = makeCheck(QCoreApplication::translate("UiText", "Enable inference feature cache"),
                               "CloudUseFeatureCacheCheck", cloud);
    QLabel* featureCacheDescription = makeDescription(
        QCoreApplication::translate(
            "UiText",
            "Cache image feature embeddings (DINOv2) during similar image scans. Repeated scans of the same "
            "cloud directory will skip re-inference for unchanged files, significantly reducing scan time."),
        "CloudUseFeatureCacheDescription", cloud);
    // The thread label and list sit side by side in a row that ends with a stretch, so the list
    // keeps its own width.
    auto* threadRow = new QHBoxLayout();
    threadRow->setContentsMargins(0, 0, 0, 0);
    threadRow->setSpacing(10);
    auto* threadLabel =
        new QLabel(QCoreApplication::translate("UiText", "Number of cloud download threads"), cloud);
    threadLabel->setObjectName(QStringLiteral("CloudThreadCountLabel"));
    m_threads = new QComboBox(cloud);
    m_threads->setObjectName(QStringLiteral("CloudThreadCountCombo"));
    // Thread counts are matched by their text, so setModel and model() rely on these labels being
    // plain numbers.
    m_threads->addItems(UiText::cloudThreadCountOptions());
    threadRow->addWidget(threadLabel);
    threadRow->addWidget(m_threads);
    threadRow->addStretch(1);
    for (QWidget* w : std::initializer_list<QWidget*>{
             modeLabel, m_thumbnailMode, modeDescription, m_fullImage, fullImageDescription,
             m_ignoreEngineCache, engineCacheDescription, m_featureCache, featureCacheDescription}) {
        cloud->contentLayout()->addWidget(w);
    }
    cloud->contentLayout()->addLayout(threadRow);

    for (QWidget* w : std::initializer_list<QWidget*>{m_enable, similarity, topK, modelLabel, m_modelCombo,
                                                      groupLabel, m_groupCombo, decodeLabel, m_decodeCombo,
                                                      m_select, m_rules, cloud}) {
        layout->addWidget(w);
    }
    layout->addStretch(1);

    // Controls that exist only to carry their values.
    for (QWidget* w : std::initializer_list<QWidget*>{
             topK, modelLabel, m_modelCombo, groupLabel, m_groupCombo, decodeLabel, m_decodeCombo, modeLabel,
             m_thumbnailMode, modeDescription, m_ignoreEngineCache, engineCacheDescription, m_featureCache,
             featureCacheDescription}) {
        // Hidden widgets still keep and report their values, so model() reads them as usual.
        w->hide();
    }

    connect(m_enable, &QCheckBox::toggled, this, &SimilarImagesSettingsPage::applyEnable);
    connect(m_select, &QCheckBox::toggled, this, &SimilarImagesSettingsPage::applySelect);
    // toggled fires only on a change and m_enable starts checked, so these starting states are set
    // by hand: rules wait for the select box, and the full-image box waits for setModel.
    m_rules->setEnabled(false);
    m_fullImage->setEnabled(false);
}

// Turns the listed controls on or off together; the rule list also needs the select box checked,
// and turning the feature off clears full-image download so model() then reports it as not
// allowed.
void SimilarImagesSettingsPage::applyEnable(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{m_similarity, m_topK, m_select, m_thumbnailMode,
                                                      m_fullImage, m_ignoreEngineCache, m_featureCache,
                                                      m_threads, m_modelCombo, m_groupCombo, m_decodeCombo}) {
        w->setEnabled(enabled);
    }
    m_rules->setEnabled(enabled && m_select->isChecked());
    if (!enabled) {
        m_fullImage->setChecked(false);
    }
}

// Rules are editable only while both boxes are checked.
void SimilarImagesSettingsPage::applySelect(bool selected) {
    m_rules->setEnabled(m_enable->isChecked() && selected);
}

// Setting a check box to the state it already has emits no toggled, so the enable-dependent
// full-image state is also applied directly at the end.
void SimilarImagesSettingsPage::setModel(const SettingsViewModel& model) {
    m_enable->setChecked(model.similarEnable);
    // With the tolerance, 0.85f gives 85, and a stored 0.5 gives 50, which the 60 to 100 slider
    // clamps to 60.
    m_similarity->slider()->setValue(
        static_cast<int>(std::trunc(model.threshold * 100.0 + kThresholdPercentTolerance)));
    m_topK->slider()->setValue(model.topK);
    m_select->setChecked(model.selectForRemoval);
    // An id with no button leaves the current choice checked.
    if (QAbstractButton* rule = m_rules->buttonGroup()->button(model.similarPresetRule)) {
        rule->setChecked(true);
    }
    // A mode at or past the number of entries clears the selection to -1, which model() then
    // reports as the mode.
    m_thumbnailMode->setCurrentIndex(
        model.cloudThumbnailDownloadMode < m_thumbnailMode->count() ? model.cloudThumbnailDownloadMode : -1);
    m_fullImage->setChecked(model.cloudAllowFullImageDownload);
    m_ignoreEngineCache->setChecked(model.cloudThumbnailIgnoreEngineCache);
    m_featureCache->setChecked(model.useFeatureCache);
    // A count that is none of the choices is shown (and written back) as the default.
    int thread = m_threads->findText(QString::number(model.cloudThreadCount), Qt::MatchExactly);
    if (thread < 0) {
        // If the default is not listed either, the index stays -1, the text is empty and model()
        // turns it into 0.
        thread = m_threads->findText(QString::number(kDefaultThreadCount), Qt::MatchExactly);
    }
    m_threads->setCurrentIndex(thread);
    // Model, grouping and decoding are fixed whatever the model holds; model() writes the same
    // fixed values back.
    m_modelCombo->setCurrentText(QString::fromLatin1(kModelName));
    m_groupCombo->setCurrentIndex(0);
    m_decodeCombo->setCurrentIndex(0);
    // Enabled and checked only with the feature on: a disabled feature always loads with
    // full-image download off.
    m_fullImage->setEnabled(model.similarEnable);
    if (!model.similarEnable) {
        m_fullImage->setChecked(false);
    }
}

// Fills only this page's fields of a fresh model; the rest keep the struct defaults, and
// SettingsDialog::collectModel copies just the ones named here.
SettingsViewModel SimilarImagesSettingsPage::model() const {
    SettingsViewModel model;
    model.similarEnable = m_enable->isChecked();
    // Slider 90 becomes 0.9f, the inverse of the conversion in setModel.
    model.threshold = static_cast<float>(m_similarity->slider()->value()) / 100.0f;
    model.topK = m_topK->slider()->value();
    model.selectForRemoval = m_select->isChecked();
    // checkedId gives -1 when no rule is checked.
    model.similarPresetRule = m_rules->buttonGroup()->checkedId();
    model.cloudThumbnailDownloadMode = m_thumbnailMode->currentIndex();
    model.cloudAllowFullImageDownload = m_fullImage->isChecked();
    model.cloudThumbnailIgnoreEngineCache = m_ignoreEngineCache->isChecked();
    model.useFeatureCache = m_featureCache->isChecked();
    // A listed count such as "4" becomes 4; an empty text gives 0.
    model.cloudThreadCount = m_threads->currentText().toInt();
    model.modelName = QString::fromLatin1(kModelName);
    model.groupMode = 0;
    model.decodeMode = QStringLiteral("quality");
    return model;
}
