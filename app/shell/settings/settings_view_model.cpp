/*
 * Moves the settings dialog's fields to and from AppSettings through one table, kBindings, that
 * pairs each setting key with a pointer to a SettingsViewModel member. Loading, saving and
 * building defaults all walk that table and use std::visit on the member pointer's type to pick
 * the typed getter, setter or QVariant conversion, so a new setting needs one row and one field.
 * The storage folder gets special handling in loading and in the defaults.
 */
#include "shell/settings/settings_view_model.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <variant>

#include "app_settings.h"
#include "deruravad/app_data.h"

namespace {

using Field = std::variant<int SettingsViewModel::*, bool SettingsViewModel::*, float SettingsViewModel::*,
                           QString SettingsViewModel::*, QStringList SettingsViewModel::*>;

// The variant alternative is the member's type: removeMethod is an int member, so loading it calls
// getInt and saving it calls setInt.
struct Binding {
    const SettingKey* key;
    Field field;
};

// One row per field, in field order: the order of loading and saving.
const Binding kBindings[] = {
    {&SettingKeys::GeneralRemoveMethod, &SettingsViewModel::removeMethod},
    {&SettingKeys::GeneralMoveToFolderPath, &SettingsViewModel::moveToFolderPath},
    {&SettingKeys::GeneralStorageDataDir, &SettingsViewModel::storageDataDir},
    {&SettingKeys::GeneralMinFileSizeKb, &SettingsViewModel::minFileSizeKb},
    {&SettingKeys::GeneralMaxFileSizeMb, &SettingsViewModel::maxFileSizeMb},
    {&SettingKeys::GeneralIgnoredPaths, &SettingsViewModel::ignoredPaths},
    {&SettingKeys::GeneralFileFormatMode, &SettingsViewModel::fileFormatMode},
    {&SettingKeys::GeneralFileFormatText, &SettingsViewModel::fileFormatText},
    {&SettingKeys::GeneralIgnoreSystemHidden, &SettingsViewModel::ignoreSystemHidden},
    {&SettingKeys::DuplicateScanMethod, &SettingsViewModel::scanMethod},
    {&SettingKeys::DuplicatePresetRule, &SettingsViewModel::duplicatePresetRule},
    {&SettingKeys::DuplicatePriorityPaths, &SettingsViewModel::priorityPaths},
    {&SettingKeys::SimilarEnable, &SettingsViewModel::similarEnable},
    {&SettingKeys::SimilarThreshold, &SettingsViewModel::threshold},
    {&SettingKeys::SimilarTopK, &SettingsViewModel::topK},
    {&SettingKeys::SimilarSelectForRemoval, &SettingsViewModel::selectForRemoval},
    {&SettingKeys::SimilarPresetRule, &SettingsViewModel::similarPresetRule},
    {&SettingKeys::SimilarCloudThumbnailDownloadMode, &SettingsViewModel::cloudThumbnailDownloadMode},
    {&SettingKeys::SimilarCloudAllowFullImageDownload, &SettingsViewModel::cloudAllowFullImageDownload},
    {&SettingKeys::SimilarCloudThumbnailIgnoreEngineCache,
     &SettingsViewModel::cloudThumbnailIgnoreEngineCache},
    {&SettingKeys::PerfUseFeatureCache, &SettingsViewModel::useFeatureCache},
    {&SettingKeys::SimilarCloudThreadCount, &SettingsViewModel::cloudThreadCount},
    {&SettingKeys::SimilarModelName, &SettingsViewModel::modelName},
    {&SettingKeys::SimilarGroupMode, &SettingsViewModel::groupMode},
    {&SettingKeys::PerfDecodeMode, &SettingsViewModel::decodeMode},
};

// Merges the lambdas into one callable so std::visit picks the one whose parameter matches the
// member pointer type.
template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Deduction guide so Overloaded{...} deduces its bases from the lambdas given.
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

// Resolves from the executable's directory, going through local file name encoding both ways, and
// returns native separators.
QString currentAppDataDir() {
    const std::filesystem::path dir =
        DP::ResolveAppDataDir(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString());
    return QDir::toNativeSeparators(QFile::decodeName(dir.c_str()));
}

void loadSettingsViewModel(SettingsViewModel* model) {
    const AppSettings* s = AppSettings::instance();
    for (const Binding& b : kBindings) {
        std::visit(
            Overloaded{[&](int SettingsViewModel::*f) { model->*f = s->getInt(*b.key); },
                       [&](bool SettingsViewModel::*f) { model->*f = s->getBool(*b.key); },
                       [&](float SettingsViewModel::*f) { model->*f = s->getFloat(*b.key); },
                       [&](QString SettingsViewModel::*f) { model->*f = s->getString(*b.key); },
                       [&](QStringList SettingsViewModel::*f) { model->*f = s->getStringList(*b.key); }},
            b.field);
    }
    // An empty stored folder shows as the current one, so applyStorageDir later finds the paths
    // equal and relocates nothing.
    if (model->storageDataDir.isEmpty()) {
        model->storageDataDir = currentAppDataDir();
    }
}

// SettingsDialog::onAccepted calls the file save itself after this.
void saveSettingsViewModel(const SettingsViewModel& model) {
    AppSettings* s = AppSettings::instance();
    for (const Binding& b : kBindings) {
        std::visit(Overloaded{[&](int SettingsViewModel::*f) { s->setInt(*b.key, model.*f); },
                              [&](bool SettingsViewModel::*f) { s->setBool(*b.key, model.*f); },
                              [&](float SettingsViewModel::*f) { s->setFloat(*b.key, model.*f); },
                              [&](QString SettingsViewModel::*f) { s->setString(*b.key, model.*f); },
                              [&](QStringList SettingsViewModel::*f) { s->setStringList(*b.key, model.*f); }},
                   b.field);
    }
}

// Each of the 25 bound fields is overwritten from its key's defaultValue converted to the field's
// type, so the struct's initializers are all replaced; a QVariant that does not convert gives that
// type's zero or empty value.
SettingsViewModel defaultSettingsViewModel() {
    SettingsViewModel model;
    for (const Binding& b : kBindings) {
        const QVariant& d = b.key->defaultValue;
        std::visit(Overloaded{[&](int SettingsViewModel::*f) { model.*f = d.toInt(); },
                              [&](bool SettingsViewModel::*f) { model.*f = d.toBool(); },
                              [&](float SettingsViewModel::*f) { model.*f = d.toFloat(); },
                              [&](QString SettingsViewModel::*f) { model.*f = d.toString(); },
                              [&](QStringList SettingsViewModel::*f) { model.*f = d.toStringList(); }},
                   b.field);
    }
    // The key's own default is replaced with the folder in force, so pressing Default never asks
    // for a relocation.
    model.storageDataDir = currentAppDataDir();
    return model;
}
