#pragma once

// The program's shared vocabulary of display texts, translated in the context "UiText" at each call.
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace UiText {

// One selection-rule choice; rule is the engine's selection-rule value (0 file name ... 10 smart).
struct RuleOption {
    QString label;
    int rule = 0;
};

// Category: 0 all, 1 document, 2 image, 3 music, 4 video, 5 folder, 6 other.
QList<RuleOption> smartSelectionRuleOptions(int category);
QStringList fileTypeFilterNames();
QStringList cloudFileTypeFilterNames();
QStringList extraFeatureNames();
QString totalSpaceCleanedText(quint64 bytes);
QString versionText();
QStringList cloudThreadCountOptions();
QStringList resultCategoryNames();
QString deleteSummaryText(uint deleted, uint failed, const QString& freedText);
QString deleteErrorText(const QString& code, const QString& detail);
// The "*.onnx" files of the "models" folder beside the executable, or "model1.onnx" when there are none.
QStringList availableModelFiles();
// 1024-based: "0 KB", "%1 KB" / "%1 MB" with one decimal, "%1 GB" with two; not translated.
QString formatSize(quint64 bytes);
QString stoppingText();
QString completedText();
QString failedText();
QString interruptedText();
// The display name of an engine phase key; an unknown key is returned unchanged.
QString phaseDisplayName(const QString& key);
// The path with "_<language>" before its last '.' while a language other than English is current.
QString localizedAssetPath(const QString& path);

}  // namespace UiText
