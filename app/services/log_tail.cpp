/*
 * Reads at most the last kLogTailBytes of a file by seeking from the end, so the start of a large
 * log is never loaded.
 */
#include "log_tail.h"

#include <QFile>

QByteArray ReadLogTail(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    if (size > kLogTailBytes && !file.seek(size - kLogTailBytes))
        return {};
    const QByteArray data = file.read(kLogTailBytes);
    return data.size() > kLogTailBytes ? data.right(kLogTailBytes) : data;
}
