#pragma once

// Small images for the imaging and thumbnail tests, made on the spot.

// Local
#include "platform/imaging/Imaging.h"

// Qt
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QtEndian>

// System
#include <gtest/gtest.h>

namespace zel::test {

inline QImage solidImage(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Left half one colour, right half another: shows which way an image turned.
inline QImage halvesImage(int width, int height, QColor left, QColor right)
{
    QImage image = solidImage(width, height, left);
    QPainter(&image).fillRect(width / 2, 0, width - width / 2, height, right);
    return image;
}

inline QByteArray jpegBytes(const QImage& image, int quality = 95)
{
    QByteArray out;
    imaging::encodeJpeg(image, quality, out);
    return out;
}

inline QByteArray jpegWithStamp(const QImage& image, const QImage& stamp)
{
    QByteArray out = jpegBytes(image);
    imaging::writeExifStamp(out, stamp);
    return out;
}

// Detail all over, as in a photograph: coded, its data is nearly all of the
// file.
inline QImage detailImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(x * 255 / width, y * 255 / height, ((x * 37) ^ (y * 91)) & 0xFF);
    }
    return image;
}

// A photograph as a camera writes it: detail all over and a 160 x 120 EXIF
// stamp in its header.
inline QByteArray cameraJpeg(int width = 1600, int height = 1200)
{
    const QImage image = detailImage(width, height);
    return jpegWithStamp(image, image.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// The upload tag record of one tag behind an image, as the program appends
// it; `offset` other than the image's length makes one that no longer
// stands where it says (the image before it was cut since).
inline QByteArray withTagRecord(const QByteArray& image, quint32 tag, qint64 offset = -1)
{
    QByteArray header = QByteArray("VL THUMB UPLOAD ") + QByteArray("V1.0.0").leftJustified(16, ' ') + QByteArray(32, 0);
    for (char& c : header)
        c = char(c ^ 0x3F);
    QByteArray out = image + header;
    for (quint32 word : {quint32(1), tag, quint32(offset < 0 ? image.size() : offset)}) {
        char le[4];
        qToLittleEndian(word, le);
        out.append(le, 4);
    }
    return out + QByteArray::fromHex("ffabffab");
}

// The frame header of any coding, made to claim another size.
inline QByteArray withClaimedSize(QByteArray jpeg, int width, int height)
{
    for (const char* marker : {"ffc0", "ffc1", "ffc2", "ffc9", "ffca"}) {
        const qsizetype sof = jpeg.indexOf(QByteArray::fromHex(marker));
        if (sof < 0)
            continue;
        jpeg[sof + 5] = char(height >> 8);
        jpeg[sof + 6] = char(height & 0xFF);
        jpeg[sof + 7] = char(width >> 8);
        jpeg[sof + 8] = char(width & 0xFF);
        return jpeg;
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Mean colour of an image, to tell colours apart through JPEG's losses.
inline QColor meanColour(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    qint64 r = 0, g = 0, b = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    const qint64 n = qint64(rgb.width()) * rgb.height();
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

inline bool near(QColor a, QColor b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace zel::test
