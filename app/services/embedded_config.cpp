/*
 * Loads JSON configuration as objects; an unreadable file or a root that is not an object yields
 * an empty object instead of an error.
 */
#include "embedded_config.h"

#include <QFile>
#include <QJsonDocument>

QJsonObject ReadJsonObjectFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    return doc.isObject() ? doc.object() : QJsonObject();
}

QJsonObject EmbeddedConfigSection(const QString& name) {
    // The file is parsed on the first call only, and later calls reuse this copy.
    static const QJsonObject root = ReadJsonObjectFile(QString::fromLatin1(kEmbeddedConfigPath));
    return root.value(name).toObject();
}
