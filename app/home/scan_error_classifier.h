#pragma once

// Reads the error text of a failed scan: a short class key for the scan's analytics event and a
// one-line hint for the user. Pure functions; the first matching rule wins.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ScanErrorClassifier {

QByteArray classify(const QString& text);
// Fixed English hints (not translated); the text itself for classes without a hint.
QString friendlyMessage(const QString& text);

bool containsAny(const QString& text, const QStringList& keywords);
bool isDiskFull(const QString& text);
bool hasJsonField(const QString& text, const QString& key, const QString& value);
bool hasJsonCode(const QString& text, int code);
bool hasHttpStatus(const QString& text, int code);
bool hasGrpcStatus(const QString& text, const QString& word);
bool hasToken(const QString& text, const QString& word);

}  // namespace ScanErrorClassifier
