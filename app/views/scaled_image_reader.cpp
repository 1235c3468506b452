/*
 * Reads a picture fitted into a box. readScaledImage asks QImageReader to decode straight at the
 * fitted size, turning the box for pictures shown rotated. When Qt cannot read the file or returns
 * null, it falls back to decodeWithEngine. Both paths end in fitInto, so the returned image is
 * never larger than the box, and fittedSize is the arithmetic both use to choose sizes.
 */
#include "views/scaled_image_reader.h"

#include <QImageIOHandler>
#include <QImageReader>

#include <algorithm>

#include "deruravad/decode_image.h"

// Any empty size or box gives an invalid QSize; callers treat a width below 1 as failure.
QSize fittedSize(const QSize& size, const QSize& box) {
    if (size.width() < 1 || size.height() < 1 || box.width() < 1 || box.height() < 1)
        return {};
    if (size.width() <= box.width() && size.height() <= box.height())
        return size;
    // Example: 4000 x 3000 into 800 x 800 gives 800 x 600; the max(1, ...) keeps a 10000 x 2
    // strip, which scales to 800 x 0, at a height of 1.
    QSize fitted = size.scaled(box, Qt::KeepAspectRatio);
    return {std::max(1, fitted.width()), std::max(1, fitted.height())};
}

namespace {

QImage fitInto(const QImage& image, const QSize& box) {
    if (image.isNull() || (image.width() <= box.width() && image.height() <= box.height()))
        return image;
    // fittedSize already keeps the aspect, so IgnoreAspectRatio only makes the result hit that
    // exact size.
    return image.scaled(fittedSize(image.size(), box), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

QImage decodeWithEngine(const QString& path, const QSize& box, const QSize& knownSize) {
    QSize ask = box;
    // Example: a known 4000 x 3000 picture with an 800 x 800 box asks the decoder for 800 x 600
    // instead of a square.
    if (knownSize.isValid() && !knownSize.isEmpty())
        ask = fittedSize(knownSize, box);
    if (ask.width() < 1 || ask.height() < 1)
        return {};
    DP_DecodedImage decoded{};
    const QByteArray utf8 = path.toUtf8();
    if (!DP_DecodeImage(utf8.constData(), ask.width(), ask.height(), &decoded))
        return {};
    QImage image;
    if (decoded.rgba && decoded.width > 0 && decoded.height > 0) {
        // The copy detaches the pixels from decoded.rgba, which DP_FreeDecodedImage releases next.
        image = QImage(decoded.rgba, decoded.width, decoded.height, decoded.width * 4, QImage::Format_RGBA8888)
                    .copy();
    }
    DP_FreeDecodedImage(&decoded);
    // A decoder result larger than the box is still shrunk here.
    return fitInto(image, box);
}

ScaledImageRead readScaledImage(const QString& path, const QSize& box) {
    ScaledImageRead result;
    if (path.isEmpty() || box.width() < 1 || box.height() < 1)
        return result;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize sourceSize;
    if (reader.canRead()) {
        sourceSize = reader.size();
        if (sourceSize.isValid()) {
            // The scaled size applies before the orientation is turned.
            const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
            // Example: a box of 300 x 200 and a picture stored 400 x 600 that is shown turned give
            // a read box of 200 x 300 and a scaled size of 200 x 300.
            const QSize readBox = turned ? box.transposed() : box;
            if (sourceSize.width() > readBox.width() || sourceSize.height() > readBox.height()) {
                const QSize scaled = fittedSize(sourceSize, readBox);
                reader.setScaledSize(scaled);
                // Far above the target the reader's fast path (reduced decode, plain upsampling) loses
                // nothing that the final smooth scale would keep.
                if (sourceSize.width() >= 4 * scaled.width())
                    reader.setQuality(49);
            }
            // sourceSize is turned to the shown orientation, so the size later passed to the
            // engine matches the box's orientation.
            if (turned)
                sourceSize.transpose();
        }
        QImage image = reader.read();
        if (!image.isNull()) {
            result.image = fitInto(image, box);
            return result;
        }
        // Reached only when Qt recognised the file; these fields let the caller report why the
        // engine was used.
        result.readerNull = true;
        result.readerError = reader.errorString();
    }
    // Also reached when canRead fails, and then sourceSize stays invalid and the engine is asked
    // for the whole box.
    result.image = decodeWithEngine(path, box, sourceSize);
    return result;
}
