/*
 * Opens the UI log under the data folder and holds the current result database path behind a
 * mutex.
 */
#include "program_paths.h"

#include <QJsonObject>
#include <QMutex>

#include "deruravad/result_db_path.h"
#include "embedded_config.h"
#include "ui_log.h"

namespace {

QMutex g_pathsMutex;
QString g_resultDatabase;

}  // namespace

void OpenProgramUiLog(const std::filesystem::path& appDataDir) {
    const QString level = EmbeddedConfigSection(QStringLiteral("logging"))
                              .value(QStringLiteral("level"))
                              .toString(QStringLiteral("debug"));
    UiLogInit({MakeDailyLogPath(appDataDir / "logs", "mainui"), level});
}

void UseResultDatabase(const QString& path) {
    QMutexLocker lock(&g_pathsMutex);
    // Stored and passed to the engine under one lock, so concurrent calls leave the same path in
    // both places.
    g_resultDatabase = path;
    DP::SetCloudDbPathUtf8(path.toStdString());
}

QString CurrentResultDatabase() {
    QMutexLocker lock(&g_pathsMutex);
    return g_resultDatabase;
}
