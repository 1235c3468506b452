#pragma once

#include <QWidget>

#include "shell/settings/settings_view_model.h"

class FormSectionWidget;
class QCheckBox;
class QComboBox;
class RadioGroupWidget;
class SliderWithValueWidget;

// The "Similar Images" tab: similar-image search on or off, similarity, pre-selection rule and the cloud
// thumbnail options. Hidden controls carry their stored values through an OK; model name, grouping and
// decoding are always written with fixed values.
class SimilarImagesSettingsPage : public QWidget {
public:
    explicit SimilarImagesSettingsPage(QWidget* parent = nullptr);

    void setModel(const SettingsViewModel& model);
    SettingsViewModel model() const;

    QCheckBox* enableCheck() const { return m_enable; }
    QCheckBox* selectCheck() const { return m_select; }
    QCheckBox* fullImageCheck() const { return m_fullImage; }
    SliderWithValueWidget* similarity() const { return m_similarity; }
    RadioGroupWidget* ruleChoices() const { return m_rules; }
    QComboBox* threadCombo() const { return m_threads; }
    QComboBox* thumbnailModeCombo() const { return m_thumbnailMode; }

    static constexpr const char* kModelName = "model1.onnx";
    static constexpr int kDefaultThreadCount = 4;

private:
    void applyEnable(bool enabled);
    void applySelect(bool selected);

    QCheckBox* m_enable;
    SliderWithValueWidget* m_similarity;
    SliderWithValueWidget* m_topK;
    QComboBox* m_modelCombo;
    QComboBox* m_groupCombo;
    QComboBox* m_decodeCombo;
    QCheckBox* m_select;
    RadioGroupWidget* m_rules;
    QComboBox* m_thumbnailMode;
    QCheckBox* m_fullImage;
    QCheckBox* m_ignoreEngineCache;
    QCheckBox* m_featureCache;
    QComboBox* m_threads;
};
