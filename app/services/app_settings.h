#pragma once

// The program's persistent settings, kept in "settings.json" in the application data folder. Keys are
// slash-separated; in the file each segment is one level of nested objects.
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "setting_keys.h"

class AppSettings : public QObject {
    Q_OBJECT
public:
    static AppSettings* instance();
    // "settings.json" in the application data folder; follows the storage-folder override.
    static QString settingsFilePath();

    // A missing file applies the defaults. A file that cannot be read or parsed, or whose root is not an
    // object, gives false and leaves the values as they were; the next save over it first keeps it as
    // "<file>.broken-<date-time>".
    bool load(const QString& path);
    // Writes every value nested and indented through a temporary file renamed over the old one.
    bool save(const QString& path);
    void resetToDefaults();
    QString lastError() const { return m_lastError; }

    QString getString(const SettingKey& key) const;
    bool getBool(const SettingKey& key) const;
    int getInt(const SettingKey& key) const;
    QStringList getStringList(const SettingKey& key) const;
    float getFloat(const SettingKey& key) const;
    qint64 getInt64(const SettingKey& key) const;

    void setString(const SettingKey& key, const QString& value);
    void setBool(const SettingKey& key, bool value);
    void setInt(const SettingKey& key, int value);
    void setStringList(const SettingKey& key, const QStringList& value);
    void setFloat(const SettingKey& key, float value);
    void setInt64(const SettingKey& key, qint64 value);

signals:
    void changed(const QString& key);

private:
    AppSettings() = default;
    QVariant value(const SettingKey& key) const;
    void setValue(const SettingKey& key, const QVariant& value);
    bool keepBrokenFile(const QString& path);

    QHash<QString, QVariant> m_values;
    QString m_lastError;
    QString m_brokenFilePath;  // a file that failed to load, not yet kept aside
};
