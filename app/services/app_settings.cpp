/*
 * Stores the program's settings as a flat hash of slash-separated keys. Flatten builds that hash
 * from the nested JSON of the file, and InsertNested rebuilds the nested JSON when the file is
 * saved. Three analytics keys never pass through the file: loading drops them, saving skips them,
 * and value() reads them from the embedded configuration unless a setter has stored one. A file
 * that fails to parse is recorded by load, and the next save copies it aside before replacing it.
 * setValue emits changed only for a real change, and a load of a missing file applies the defaults
 * without emitting changed.
 */
#include "app_settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSignalBlocker>

#include "deruravad/app_data.h"
#include "embedded_config.h"
#include "ui_log.h"

namespace {

constexpr char kSettingsFileName[] = "settings.json";
constexpr char kEmbeddedPrefix[] = "telemetry/ga4/";

// The analytics keys that come only from the embedded configuration (or a setter), never from the file.
QString EmbeddedMember(const QString& key) {
    // Example: "telemetry/ga4/endpoint" gives "endpoint". A key with any other member name, or
    // outside the prefix, gives an empty string, which callers read as "not embedded".
    static const QStringList members = {QStringLiteral("measurement_id"), QStringLiteral("api_secret"),
                                        QStringLiteral("endpoint")};
    if (!key.startsWith(QLatin1String(kEmbeddedPrefix)))
        return {};
    const QString member = key.mid(int(qstrlen(kEmbeddedPrefix)));
    return members.contains(member) ? member : QString();
}

// Example: {"a":{"b":1}} under an empty prefix becomes the key "a/b". Arrays and scalars are
// stored through toVariant, and embedded analytics keys are dropped.
void Flatten(const QJsonObject& object, const QString& prefix, QHash<QString, QVariant>& out) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('/') + it.key();
        if (it->isObject())
            Flatten(it->toObject(), key, out);
        else if (EmbeddedMember(key).isEmpty())
            out.insert(key, it->toVariant());
    }
}

// Walks one key segment per call. Each level is copied out, filled and inserted back, because
// QJsonObject values are copies and not references.
void InsertNested(QJsonObject& object, const QStringList& parts, int index, const QJsonValue& value) {
    const QString& name = parts[index];
    if (index + 1 == parts.size()) {
        // With the keys "a" and "a/b", the object built for "a/b" replaces a scalar "a" when the
        // scalar comes first. In the other order, the scalar is skipped here. The group is kept in
        // both orders.
        if (!object.value(name).isObject())  // a nested group wins over a scalar of the same name
            object.insert(name, value);
        return;
    }
    QJsonObject child = object.value(name).toObject();
    InsertNested(child, parts, index + 1, value);
    object.insert(name, child);
}

}  // namespace

AppSettings* AppSettings::instance() {
    // Created on the first call and never deleted, so it stays valid to the end of the process.
    static AppSettings* settings = new AppSettings();
    return settings;
}

QString AppSettings::settingsFilePath() {
    const std::filesystem::path fallback = QCoreApplication::applicationDirPath().toStdU16String();
    const std::filesystem::path dir = DP::ResolveAppDataDir(fallback);
    return QDir(QString::fromStdU16String(dir.u16string())).filePath(QLatin1String(kSettingsFileName));
}

bool AppSettings::load(const QString& path) {
    m_lastError.clear();
    QFile file(path);
    if (!file.exists()) {
        // Defaults reach m_values through setValue, and the blocker keeps the changed signals it
        // would emit from firing.
        const QSignalBlocker quiet(this);
        resetToDefaults();
        return true;
    }
    // An open failure does not record the path, so only a file that failed to parse, or whose root
    // is not an object, is later kept aside.
    if (!file.open(QIODevice::ReadOnly)) {
        m_lastError = QStringLiteral("open failed: ") + file.errorString();
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    file.close();
    if (parseError.error != QJsonParseError::NoError) {
        m_lastError = QStringLiteral("json parse failed: ") + parseError.errorString();
        m_brokenFilePath = QFileInfo(path).absoluteFilePath();
        return false;
    }
    if (!doc.isObject()) {
        m_lastError = QStringLiteral("json root is not an object");
        m_brokenFilePath = QFileInfo(path).absoluteFilePath();
        return false;
    }
    // The old values are cleared only after a successful parse. Every failure above leaves them as
    // they were.
    m_values.clear();
    Flatten(doc.object(), QString(), m_values);
    return true;
}

bool AppSettings::keepBrokenFile(const QString& path) {
    // Does nothing unless this path is the file that failed to load.
    if (m_brokenFilePath.isEmpty() || QFileInfo(path).absoluteFilePath() != m_brokenFilePath)
        return true;
    // The broken file has already gone, so there is nothing to keep, and it is forgotten.
    if (!QFile::exists(path)) {
        m_brokenFilePath.clear();
        return true;
    }
    const QString base = path + QStringLiteral(".broken-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = base;
    // A name that is already taken gets -2, -3 and so on after the timestamp, for example
    // "settings.json.broken-20240101-120000-2".
    for (int n = 2; QFile::exists(target); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    // The file is copied, not moved, so the original stays until the QSaveFile commit replaces it.
    // A failed copy stops the save, so the broken file is not overwritten.
    if (!QFile::copy(path, target)) {
        m_lastError = QStringLiteral("keep broken file failed: ") + target;
        return false;
    }
    UiLog::warn("[AppSettings] unreadable settings file kept as {}", target);
    m_brokenFilePath.clear();
    return true;
}

bool AppSettings::save(const QString& path) {
    m_lastError.clear();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        m_lastError = QStringLiteral("create directory failed: ") + folder;
        return false;
    }
    if (!keepBrokenFile(path))
        return false;

    QStringList keys = m_values.keys();
    // Sorting writes the keys in the same order on every save.
    keys.sort();
    QJsonObject root;
    for (const QString& key : keys) {
        if (EmbeddedMember(key).isEmpty())
            InsertNested(root, key.split(QLatin1Char('/')), 0, QJsonValue::fromVariant(m_values.value(key)));
    }
    const QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Indented);

    // A temporary file renamed over the old one: a crash or a full disk never leaves a partial file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_lastError = QStringLiteral("open failed: ") + file.errorString();
        return false;
    }
    if (file.write(text) != text.size()) {
        m_lastError = QStringLiteral("write failed: ") + file.errorString();
        // Discards the temporary file, so the old settings file is left untouched.
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        m_lastError = QStringLiteral("close failed: ") + file.errorString();
        return false;
    }
    return true;
}

void AppSettings::resetToDefaults() {
    m_values.clear();
    for (const SettingKey* key : SettingKeys::ResetKeys())
        setValue(*key, key->defaultValue);
}

QVariant AppSettings::value(const SettingKey& key) const {
    const QString name = QString::fromUtf8(key.key);
    const auto it = m_values.constFind(name);
    if (it != m_values.constEnd())
        return *it;
    // An embedded analytics key that no setter has stored is read from the "ga4" section of the
    // embedded configuration, as a string. Every other missing key gives the key's default.
    if (const QString member = EmbeddedMember(name); !member.isEmpty())
        return EmbeddedConfigSection(QStringLiteral("ga4")).value(member).toString();
    return key.defaultValue;
}

void AppSettings::setValue(const SettingKey& key, const QVariant& value) {
    const QString name = QString::fromUtf8(key.key);
    // A loaded value of another type (a JSON number, an array) counts as equal when it converts to the same.
    QVariant stored = m_values.value(name);
    // convert changes only the local copy. Example: a loaded double 5.0 that is set to int 5
    // converts to 5, which is equal, so nothing is stored and no signal fires. A value that cannot
    // be converted is always replaced.
    if (stored.isValid() && stored.convert(value.metaType()) && stored == value)
        return;
    m_values.insert(name, value);
    emit changed(name);
}

QString AppSettings::getString(const SettingKey& key) const {
    return value(key).toString();
}
bool AppSettings::getBool(const SettingKey& key) const {
    return value(key).toBool();
}
int AppSettings::getInt(const SettingKey& key) const {
    return value(key).toInt();
}
QStringList AppSettings::getStringList(const SettingKey& key) const {
    return value(key).toStringList();
}
float AppSettings::getFloat(const SettingKey& key) const {
    return value(key).toFloat();
}
qint64 AppSettings::getInt64(const SettingKey& key) const {
    return value(key).toLongLong();
}

void AppSettings::setString(const SettingKey& key, const QString& v) {
    setValue(key, QVariant(v));
}
void AppSettings::setBool(const SettingKey& key, bool v) {
    setValue(key, QVariant(v));
}
void AppSettings::setInt(const SettingKey& key, int v) {
    setValue(key, QVariant(v));
}
void AppSettings::setStringList(const SettingKey& key, const QStringList& v) {
    setValue(key, QVariant(v));
}
void AppSettings::setFloat(const SettingKey& key, float v) {
    setValue(key, QVariant(v));
}
void AppSettings::setInt64(const SettingKey& key, qint64 v) {
    setValue(key, QVariant(v));
}
