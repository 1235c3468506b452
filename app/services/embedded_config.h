#pragma once

// The program's embedded configuration ":/appsettings.json" (sections "ga4", "logging", "sentry", "support").
#include <QJsonObject>
#include <QString>

inline constexpr char kEmbeddedConfigPath[] = ":/appsettings.json";

// The file's root object; an empty object when the file cannot be read or its root is not an object.
QJsonObject ReadJsonObjectFile(const QString& path);

// One section of ":/appsettings.json" (read once per process); empty when missing.
QJsonObject EmbeddedConfigSection(const QString& name);
