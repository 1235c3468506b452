#pragma once

// Reads a picture scaled down to fit a box: Qt's reader decodes at the scaled size (never the full
// picture), and a file Qt cannot read, or reads as null, goes to the engine's decoder.
#include <QImage>
#include <QSize>
#include <QString>

struct ScaledImageRead {
    QImage image;           // null when neither reader nor engine could decode the file
    bool readerNull = false;  // Qt recognised the file but its read came back null
    QString readerError;    // the reader's error text in that case
};

// Fits `size` into `box` keeping the aspect ratio, never enlarging; at least 1 x 1.
QSize fittedSize(const QSize& size, const QSize& box);

ScaledImageRead readScaledImage(const QString& path, const QSize& box);

// The engine's decoder with a box of the picture's own aspect when its size is known (the decoder
// fills the box it is given exactly). Null on failure.
QImage decodeWithEngine(const QString& path, const QSize& box, const QSize& knownSize);
