// Local
#include "platform/imaging/Imaging.h"
#include "platform/imaging/BufferPool.h"
#include "platform/imaging/ExifBlock.h"
#include "platform/imaging/JpegDecode.h"
#include "platform/imaging/JpegOptimise.h"
#include "platform/imaging/JpegStream.h"

// Qt
#include <QBuffer>
#include <QCache>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

// System
#include <atomic>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <time.h>

namespace zel::imaging {

namespace {

using detail::Segment;

// One TurboJPEG handle of each kind per thread: cheap to keep, not safe to
// share. A handle that failed is dropped: after some damaged streams it
// refuses every later one.
enum class Kind { Decompress, Compress, Transform };

struct TjHandle
{
    tjhandle handle = nullptr;
    ~TjHandle() { drop(); }
    void drop()
    {
        if (handle)
            tjDestroy(handle);
        handle = nullptr;
    }
};

TjHandle& slot(Kind kind)
{
    thread_local TjHandle handles[3];
    return handles[int(kind)];
}

tjhandle handleOf(Kind kind)
{
    TjHandle& h = slot(kind);
    if (!h.handle)
        h.handle = kind == Kind::Decompress ? tjInitDecompress() : kind == Kind::Compress ? tjInitCompress() : tjInitTransform();
    return h.handle;
}

tjhandle decompressor()
{
    return handleOf(Kind::Decompress);
}

tjhandle compressor()
{
    return handleOf(Kind::Compress);
}

tjhandle transformer()
{
    return handleOf(Kind::Transform);
}

void dropAfterFailure(Kind kind)
{
    slot(kind).drop();
}

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr int RgbPixelFormat = TJPF_BGRX;
#else
constexpr int RgbPixelFormat = TJPF_XRGB;
#endif

// Opens a file for reading with the codes every reader of a path gives:
// absent, unreadable, empty.
int openForReading(QFile& file, const QString& path, QIODevice::OpenMode mode = QIODevice::ReadOnly)
{
    file.setFileName(path);
    if (!file.exists())
        return ErrorFileNotFound;
    if (!file.open(mode))
        return ErrorFileRead;
    if (file.size() <= 0)
        return ErrorFormat;
    return Success;
}

// The bytes of a file, in a buffer of the pool.
class FileBytes
{
public:
    int open(const QString& path)
    {
        QFile file;
        int rc = openForReading(file, path, QIODevice::ReadOnly | QIODevice::Unbuffered);
        if (rc != Success)
            return rc;
        return read(file, file.size(), true);
    }
    // The first `size` bytes of an open file; with `toEnd`, they must be all
    // of it.
    int read(QFile& file, qint64 size, bool toEnd)
    {
        if (size <= 0 || !file.seek(0))
            return size <= 0 ? ErrorFormat : ErrorFileRead;
        // Read, never mapped: a file another program shortens while it is
        // decoded would end the process with SIGBUS. One byte more is asked
        // for, so a file that changed its length meanwhile is refused.
        const qint64 want = toEnd ? size + 1 : size;
        m_buffer = detail::PooledBuffer(size_t(size) + 1);
        if (!m_buffer.data())
            return ErrorNoMemory;
        qint64 got = 0;
        while (got < want) {
            const qint64 n = file.read(reinterpret_cast<char*>(m_buffer.data()) + got, want - got);
            if (n < 0)
                return ErrorFileRead;
            if (n == 0)
                break;
            got += n;
        }
        if (got != size)
            return ErrorFileRead;
        m_size = size_t(size);
        return Success;
    }
    const uint8_t* data() const { return m_buffer.data(); }
    size_t size() const { return m_size; }

private:
    detail::PooledBuffer m_buffer;
    size_t m_size = 0;
};

const uint8_t* bytesOf(const QByteArray& data)
{
    return reinterpret_cast<const uint8_t*>(data.constData());
}

bool tooLarge(int64_t width, int64_t height)
{
    return width <= 0 || height <= 0 || width * height > MaxPixels;
}

struct JpegHeader
{
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
};

int readJpegHeader(const uint8_t* data, size_t size, JpegHeader& header)
{
    tjhandle h = decompressor();
    if (!h)
        return ErrorNoMemory;
    if (tjDecompressHeader3(h, data, static_cast<unsigned long>(size), &header.width, &header.height,
                            &header.subsampling, &header.colorspace) != 0) {
        dropAfterFailure(Kind::Decompress);
        return ErrorFormat;
    }
    if (header.width <= 0 || header.height <= 0)
        return ErrorFormat;
    if (tooLarge(header.width, header.height))
        return ErrorTooLarge;
    return Success;
}

void readJfifDensity(const uint8_t* data, size_t size, FileInfo& info)
{
    const auto app0 = detail::findApp0(data, size);
    if (!app0 || app0->payloadSize < 12 || std::memcmp(data + app0->payload, "JFIF\0", 5) != 0)
        return;
    const uint8_t* p = data + app0->payload;
    const int units = p[7];
    const int x = (p[8] << 8) | p[9];
    const int y = (p[10] << 8) | p[11];
    if (units == 1) {
        info.xResolution = x;
        info.yResolution = y;
    } else if (units == 2) {
        info.xResolution = int(std::lround(x * 2.54));
        info.yResolution = int(std::lround(y * 2.54));
    }
}

int jpegInfo(const uint8_t* data, size_t size, FileInfo& info)
{
    JpegHeader header;
    const int rc = readJpegHeader(data, size, header);
    if (rc != Success)
        return rc;
    info.format = FormatJfif;
    info.width = header.width;
    info.height = header.height;
    info.bitsPerPixel = header.colorspace == TJCS_GRAY ? 8 : (header.colorspace == TJCS_CMYK || header.colorspace == TJCS_YCCK) ? 32 : 24;
    readJfifDensity(data, size, info);
    if (const auto exif = detail::findExif(data, size)) {
        info.format = FormatExifJpeg;
        detail::ExifFacts facts;
        if (detail::readExifFacts(data + exif->payload, exif->payloadSize, facts)) {
            if (facts.hasStamp)
                info.flags |= InfoHasStamp;
            if (facts.xResolution > 0) {
                info.xResolution = facts.xResolution;
                info.yResolution = facts.yResolution;
            }
        }
    }
    return Success;
}

int formatFromQt(const QByteArray& name)
{
    const QByteArray n = name.toLower();
    if (n == "png")
        return FormatPng;
    if (n == "bmp")
        return FormatBmp;
    if (n == "gif")
        return FormatGif;
    if (n == "tif" || n == "tiff")
        return FormatTif;
    if (n == "jpg" || n == "jpeg")
        return FormatJfif;
    return FormatOther;
}

int readerInfo(QImageReader& reader, FileInfo& info)
{
    if (!reader.canRead())
        return ErrorFormat;
    QSize size = reader.size();
    // A top-down BMP stores its height negative, and Qt hands it on so.
    if (reader.format() == "bmp" && size.height() < 0 && size.height() > std::numeric_limits<int>::min())
        size.setHeight(-size.height());
    if (!size.isValid() || tooLarge(size.width(), size.height()))
        return size.isValid() ? ErrorTooLarge : ErrorFormat;
    info.format = formatFromQt(reader.format());
    info.width = size.width();
    info.height = size.height();
    const QImage::Format f = reader.imageFormat();
    info.bitsPerPixel = f == QImage::Format_Invalid ? 24 : std::max(1, int(QImage::toPixelFormat(f).bitsPerPixel()));
    return Success;
}

// Images with transparency are laid on white: a transparent watermark area
// means "no mark", and the encoders want opaque pixels.
QImage opaque(const QImage& image)
{
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_Grayscale8)
        return image;
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    QImage out(image.size(), QImage::Format_RGB32);
    if (out.isNull())
        return out;
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(0, 0, image);
    return out;
}

int readerLoad(QImageReader& reader, QSize box, QImage& image, FileInfo* info)
{
    FileInfo facts;
    int rc = readerInfo(reader, facts);
    if (rc != Success)
        return rc;
    const QSize target = box.isValid() ? fitWithin(QSize(facts.width, facts.height), box) : QSize();
    // A palette image scaled by the reader stays a palette image: a
    // two-colour one comes back dithered in black and white. Such images
    // are read whole and scaled in true colour.
    const QImage::Format native = reader.imageFormat();
    const bool palette = native == QImage::Format_Mono || native == QImage::Format_MonoLSB ||
                         native == QImage::Format_Indexed8;
    if (target.isValid() && !palette)
        reader.setScaledSize(target);
    QImage loaded;
    if (!reader.read(&loaded))
        return ErrorFormat;
    if (target.isValid() && (palette || loaded.colorCount() > 0) && loaded.size() != target) {
        loaded =
            loaded.convertToFormat(loaded.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32)
                .scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    image = opaque(loaded);
    if (image.isNull())
        return ErrorNoMemory;
    if (info)
        *info = facts;
    return Success;
}

int qtLoad(const uint8_t* data, size_t size, QSize box, QImage& image, FileInfo* info)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readerLoad(reader, box, image, info);
}

std::atomic<quint64> g_largestDecodeMemory{0};

void noteDecodeMemory(size_t bytes)
{
    quint64 seen = g_largestDecodeMemory.load(std::memory_order_relaxed);
    while (bytes > seen && !g_largestDecodeMemory.compare_exchange_weak(seen, bytes, std::memory_order_relaxed)) {
    }
}

// Decodes a JPEG, scaled by the smallest DCT factor whose result is not
// below `box` in both directions (the whole image for an invalid box). A
// decode that the caller resamples to `resampled` next (a valid size other
// than the decode's) goes into `scratch` and lives as long as it does. A
// stream cut short decodes with grey rows at its end, an image the user can
// still recognise, as the old library gave it; `allThere` tells which it was.
int decodeJpeg(const uint8_t* data, size_t size, QSize box, QImage& image, QSize resampled = QSize(),
               detail::PooledBuffer* scratch = nullptr, bool* allThere = nullptr)
{
    JpegHeader header;
    int rc = readJpegHeader(data, size, header);
    if (rc != Success)
        return rc;
    tjscalingfactor scale{1, 1};
    int width = header.width, height = header.height;
    if (box.isValid()) {
        int count = 0;
        const tjscalingfactor* factors = tjGetScalingFactors(&count);
        // The list runs from the largest factor to the smallest.
        for (int i = 0; factors && i < count; ++i) {
            const tjscalingfactor f = factors[i];
            if (f.num > f.denom)
                continue;
            const int w = TJSCALED(header.width, f), h = TJSCALED(header.height, f);
            if (w >= box.width() && h >= box.height() && w * int64_t(h) < width * int64_t(height)) {
                width = w;
                height = h;
                scale = f;
            }
        }
    }
    detail::JpegDecode how;
    how.scaleNum = scale.num;
    how.scaleDenom = scale.denom;
    how.stopAtCut = allThere != nullptr;
    if (header.colorspace == TJCS_CMYK || header.colorspace == TJCS_YCCK) {
        // No RGB from the library for these: Qt's reader makes the picture,
        // and the smallest decode tells whether all of it is there.
        if (allThere) {
            how.scaleNum = 1;
            how.scaleDenom = 8;
            size_t memory = 0;
            const detail::JpegDecoded witness = detail::decodeJpegWithLibjpeg(data, size, how, &memory);
            noteDecodeMemory(memory);
            if (witness == detail::JpegDecoded::Failed)
                return ErrorFormat;
            *allThere = witness == detail::JpegDecoded::Whole;
        }
        return qtLoad(data, size, QSize(), image, nullptr);
    }
    how.grey = header.colorspace == TJCS_GRAY;
    const QImage::Format format = how.grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
    // A header may claim a picture far larger than its bytes could hold:
    // no buffer for more than they could stand for.
    const size_t pixelBytes = size_t(width) * size_t(height) * (how.grey ? 1 : 4);
    if (pixelBytes > detail::decodeMemoryLimit(data, size))
        return ErrorTooLarge;
    QImage out;
    if (scratch && resampled.isValid() && resampled != QSize(width, height)) {
        const qsizetype bytesPerLine = how.grey ? (qsizetype(width) + 3) & ~qsizetype(3) : qsizetype(width) * 4;
        *scratch = detail::PooledBuffer(size_t(bytesPerLine) * size_t(height));
        if (scratch->data())
            out = QImage(scratch->data(), width, height, bytesPerLine, format);
    } else {
        out = QImage(width, height, format);
    }
    if (out.isNull())
        return ErrorNoMemory;
    how.pixels = out.bits();
    how.bytesPerLine = size_t(out.bytesPerLine());
    how.width = width;
    how.height = height;
    size_t memory = 0;
    const detail::JpegDecoded decoded = detail::decodeJpegWithLibjpeg(data, size, how, &memory);
    noteDecodeMemory(memory + pixelBytes);
    if (decoded == detail::JpegDecoded::Failed)
        return ErrorFormat;
    if (allThere)
        *allThere = decoded == detail::JpegDecoded::Whole;
    image = out;
    return Success;
}

std::atomic<quint64> g_decodes{0};

int loadBytes(const uint8_t* data, size_t size, QSize box, QImage& image, FileInfo* info, bool fit = true)
{
    g_decodes.fetch_add(1, std::memory_order_relaxed);
    if (!detail::isJpeg(data, size))
        return qtLoad(data, size, fit ? box : QSize(), image, info);
    FileInfo facts;
    int rc = jpegInfo(data, size, facts);
    if (rc != Success)
        return rc;
    const QSize target = box.isValid() && fit ? fitWithin(QSize(facts.width, facts.height), box) : QSize();
    detail::PooledBuffer scratch;
    QImage decoded;
    rc = decodeJpeg(data, size, box, decoded, target, &scratch);
    if (rc != Success)
        return rc;
    if (target.isValid() && decoded.size() != target && (rc = resize(decoded, target, ResizeMethod::Resample)) != Success)
        return rc;
    image = decoded;
    if (info)
        *info = facts;
    return Success;
}

int loadPath(const QString& path, QSize box, QImage& image, FileInfo* info, bool fit = true)
{
    FileBytes bytes;
    const int rc = bytes.open(path);
    if (rc != Success)
        return rc;
    // A tag record behind the image is no part of it: decoded, a cut image's
    // coded data would run on into the record.
    const qint64 length = imageDataLength(qint64(bytes.size()), [&](qint64 at, qint64 count) {
        return at >= 0 && count >= 0 && at + count <= qint64(bytes.size())
                   ? QByteArray(reinterpret_cast<const char*>(bytes.data()) + at, qsizetype(count))
                   : QByteArray();
    });
    return loadBytes(bytes.data(), size_t(length), box, image, info, fit);
}

// Replaces the segment (or inserts after SOI and any APP0 when absent) with
// an APP1 segment of this payload.
QByteArray withExifSegment(const QByteArray& jpeg, const QByteArray& payload)
{
    const uint8_t* data = bytesOf(jpeg);
    const size_t size = size_t(jpeg.size());
    QByteArray segment;
    if (!payload.isEmpty()) {
        const int length = int(payload.size()) + 2;
        segment.append(char(0xFF)).append(char(0xE1)).append(char(length >> 8)).append(char(length & 0xFF));
        segment.append(payload);
    }
    if (const auto exif = detail::findExif(data, size)) {
        QByteArray out = jpeg;
        out.replace(qsizetype(exif->offset), qsizetype(exif->length), segment);
        return out;
    }
    size_t at = 2;
    if (const auto app0 = detail::findApp0(data, size); app0 && app0->offset == 2)
        at = app0->offset + app0->length;
    QByteArray out = jpeg;
    out.insert(qsizetype(at), segment);
    return out;
}

bool turnStamp(QByteArray& stamp, bool clockwise)
{
    QImage image;
    if (decodeImage(stamp, image) != Success || rotate90(image, clockwise) != Success)
        return false;
    return encodeJpeg(image, 85, stamp) == Success;
}

int rebuildExifOf(const QByteArray& source, int turn, QByteArray& block)
{
    const auto exif = detail::findExif(bytesOf(source), size_t(source.size()));
    if (!exif)
        return Success;
    const bool ok = detail::rebuildExif(
        bytesOf(source) + exif->payload, exif->payloadSize, turn != 0,
        [turn](QByteArray& stamp) { return turn == 0 || turnStamp(stamp, turn > 0); }, block);
    return ok ? Success : ErrorFormat;
}

} // namespace

bool isJpegFormat(int format)
{
    return format == FormatJfif || format == FormatExifJpeg;
}

QSize fitWithin(QSize image, QSize box)
{
    if (image.width() <= 0 || image.height() <= 0 || box.width() <= 0 || box.height() <= 0)
        return image;
    const double rx = double(box.width()) / image.width();
    const double ry = double(box.height()) / image.height();
    const double r = std::min(rx, ry);
    if (r >= 1)
        return image;
    return QSize(std::max(1, int(image.width() * r)), std::max(1, int(image.height() * r)));
}

// The first bytes of an open file, enough for its facts: for a JPEG all up
// to the end of its first SOS segment (the header ends there), the rest of
// the file is never read; for a damaged one, or any other format, what the
// readers look at.
QByteArray headOfFile(QFile& file)
{
    // Most headers end within the first read; a long one (an EXIF stamp,
    // tables) takes a few more, each of up to two of the largest segments.
    constexpr qint64 kFirst = 16 << 10;
    constexpr qint64 kStep = 128 << 10;
    QByteArray head = file.read(kFirst);
    for (;;) {
        const uint8_t* data = bytesOf(head);
        bool complete = !detail::isJpeg(data, size_t(head.size()));
        if (!complete)
            detail::walkHeader(data, size_t(head.size()), [&](const detail::Segment& segment) {
                complete = segment.marker == 0xDA;
                return true;
            });
        if (complete || file.atEnd())
            return head;
        const QByteArray more = file.read(kStep);
        if (more.isEmpty())
            return head;
        head += more;
    }
}

int readFileInfo(const QString& path, FileInfo& info)
{
    info = FileInfo();
    QFile file;
    if (const int rc = openForReading(file, path); rc != Success)
        return rc;
    const QByteArray head = headOfFile(file);
    if (detail::isJpeg(bytesOf(head), size_t(head.size())))
        return jpegInfo(bytesOf(head), size_t(head.size()), info);
    QImageReader reader(path);
    const int qrc = readerInfo(reader, info);
    if (qrc != Success)
        info = FileInfo();
    return qrc;
}

int readFileInfo(const QByteArray& data, FileInfo& info)
{
    info = FileInfo();
    if (detail::isJpeg(bytesOf(data), size_t(data.size())))
        return jpegInfo(bytesOf(data), size_t(data.size()), info);
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const int rc = readerInfo(reader, info);
    if (rc != Success)
        info = FileInfo();
    return rc;
}

quint64 decodeCount()
{
    return g_decodes.load(std::memory_order_relaxed);
}

quint64 takeLargestDecodeMemory()
{
    return g_largestDecodeMemory.exchange(0, std::memory_order_relaxed);
}

int loadImage(const QString& path, QImage& image, FileInfo* info)
{
    return loadPath(path, QSize(), image, info);
}

int decodeImage(const QByteArray& data, QImage& image)
{
    if (data.isEmpty())
        return ErrorFormat;
    return loadBytes(bytesOf(data), size_t(data.size()), QSize(), image, nullptr);
}

int loadImageScaled(const QString& path, QSize box, QImage& image, FileInfo* info)
{
    if (box.width() < 1 || box.height() < 1)
        return ErrorInvalidArgument;
    return loadPath(path, box, image, info);
}

int loadImageAtLeast(const QString& path, QSize minimum, QImage& image, FileInfo* info)
{
    if (minimum.width() < 1 || minimum.height() < 1)
        return ErrorInvalidArgument;
    return loadPath(path, minimum, image, info, false);
}

namespace {
constexpr int64_t kMaxStampPixelsPerByte = 128;

int stampOf(const uint8_t* data, size_t size, QImage& stamp)
{
    const auto exif = detail::findExif(data, size);
    QByteArray stampBytes;
    if (!exif || !detail::readExifStamp(data + exif->payload, exif->payloadSize, stampBytes))
        return ErrorNoStamp;
    // A stamp is always a baseline JPEG; anything else is damage.
    if (!detail::isJpeg(bytesOf(stampBytes), size_t(stampBytes.size())))
        return ErrorFormat;
    // Baseline coding spends at least a few bits on every 8 x 8 block, so a
    // stamp (64 KB at most) can't hold more than about 85 pixels a byte. A
    // header claiming more is damage, and decoding it would fill a huge image
    // from nothing, for seconds, on every folder view.
    JpegHeader header;
    if (readJpegHeader(bytesOf(stampBytes), size_t(stampBytes.size()), header) != Success ||
        int64_t(header.width) * header.height > int64_t(stampBytes.size()) * kMaxStampPixelsPerByte)
        return ErrorFormat;
    return decodeImage(stampBytes, stamp);
}
} // namespace

int readStamp(const QString& path, QImage& stamp)
{
    // The stamp lies in the EXIF block, within the header: the image data
    // behind it (nearly all of the file) is never read.
    QFile file;
    if (const int rc = openForReading(file, path); rc != Success)
        return rc;
    const QByteArray head = headOfFile(file);
    return stampOf(bytesOf(head), size_t(head.size()), stamp);
}

int readStamp(const QByteArray& data, QImage& stamp)
{
    return stampOf(bytesOf(data), size_t(data.size()), stamp);
}

int jpegQualityFromLead(int leadQuality)
{
    const int q = std::clamp(leadQuality, 2, 255);
    const double quality = 100.0 - (q - 2) * 99.0 / 253.0;
    return std::clamp(int(std::lround(quality)), 1, 100);
}

int encodeJpeg(const QImage& image, int quality, QByteArray& out)
{
    if (image.isNull())
        return ErrorInvalidArgument;
    const bool grey = image.format() == QImage::Format_Grayscale8;
    const QImage src = grey ? image : opaque(image);
    if (src.isNull())
        return ErrorNoMemory;
    tjhandle h = compressor();
    if (!h)
        return ErrorNoMemory;
    quality = std::clamp(quality, 1, 100);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int sampling = grey ? TJSAMP_GRAY : quality >= 90 ? TJSAMP_444 : TJSAMP_420;
    if (tjCompress2(h, src.constBits(), src.width(), int(src.bytesPerLine()), src.height(),
                    grey ? TJPF_GRAY : RgbPixelFormat, &buffer, &size, sampling, quality, 0) != 0) {
        tjFree(buffer);
        dropAfterFailure(Kind::Compress);
        return ErrorEncode;
    }
    out = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size));
    tjFree(buffer);
    return Success;
}

int encodeImage(const QImage& image, int format, int leadQuality, QByteArray& out)
{
    if (image.isNull())
        return ErrorInvalidArgument;
    if (isJpegFormat(format))
        return encodeJpeg(image, jpegQualityFromLead(leadQuality), out);
    // A format with no writer here is refused rather than written as another
    // one under the file's old name.
    QByteArray name;
    switch (format) {
    case FormatPng: name = "png"; break;
    case FormatBmp: name = "bmp"; break;
    case FormatTif: name = "tiff"; break;
    case FormatGif: name = "gif"; break;
    default: return ErrorFormat;
    }
    if (!QImageWriter::supportedImageFormats().contains(name))
        return ErrorFormat;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, name);
    if (!writer.write(image))
        return ErrorEncode;
    out = bytes;
    return Success;
}

namespace {
// The markers were copied as they were: the stamp still shows the old
// orientation. Turn it too (or drop it) so a refreshed thumbnail agrees. A
// block libexif can't read stays as it was: we find no stamp in it either,
// and the camera's facts are kept.
int finishTurn(QByteArray& turned, bool clockwise, QByteArray& out)
{
    if (detail::findExif(bytesOf(turned), size_t(turned.size()))) {
        QByteArray block;
        if (rebuildExifOf(turned, clockwise ? 1 : -1, block) == Success && !block.isEmpty())
            turned = withExifSegment(turned, block);
    }
    out = turned;
    return Success;
}
} // namespace

int rotateJpegLossless(const QByteArray& jpeg, bool clockwise, QByteArray& out)
{
    const uint8_t* data = bytesOf(jpeg);
    const size_t size = size_t(jpeg.size());
    if (!detail::isJpeg(data, size))
        return ErrorFormat;
    JpegHeader header;
    int rc = readJpegHeader(data, size, header);
    if (rc != Success)
        return rc;
    if (header.subsampling < 0 || header.subsampling >= TJ_NUMSAMP)
        return ErrorFormat;
    QByteArray turned;
    // A file with tables of its own keeps them: turned and coded for them
    // in one pass where the image allows.
    const bool ownTables = detail::hasOwnHuffmanTables(data, size);
    if (ownTables && detail::rotateOptimised(data, size, clockwise, turned))
        return finishTurn(turned, clockwise, out);
    tjhandle h = transformer();
    if (!h)
        return ErrorNoMemory;
    tjtransform transform;
    std::memset(&transform, 0, sizeof transform);
    transform.op = clockwise ? TJXOP_ROT90 : TJXOP_ROT270;
    transform.options = TJXOPT_PERFECT;
    unsigned char* buffer = nullptr;
    unsigned long outSize = 0;
    if (tjTransform(h, data, static_cast<unsigned long>(size), 1, &buffer, &outSize, &transform, 0) != 0) {
        tjFree(buffer);
        dropAfterFailure(Kind::Transform);
        const bool partialBlocks = header.width % tjMCUWidth[header.subsampling] != 0 ||
                                   header.height % tjMCUHeight[header.subsampling] != 0;
        return partialBlocks ? ErrorNotLossless : ErrorFormat;
    }
    // The transform writes standard Huffman tables; a file made with tables
    // of its own would grow by a quarter or more with each turn. A file with
    // the standard tables keeps them, scan for scan.
    if (!ownTables || !detail::optimiseHuffman(buffer, outSize, turned))
        turned = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(outSize));
    tjFree(buffer);
    return finishTurn(turned, clockwise, out);
}

int carryExif(const QByteArray& source, QByteArray& target, int turn)
{
    if (!detail::isJpeg(bytesOf(target), size_t(target.size())))
        return ErrorFormat;
    if (!detail::findExif(bytesOf(source), size_t(source.size())))
        return Success;
    QByteArray block;
    const int rc = rebuildExifOf(source, turn, block);
    if (rc != Success)
        return rc;
    target = withExifSegment(target, block);
    return Success;
}

int writeExifStamp(QByteArray& jpeg, const QImage& stamp, int stampQuality)
{
    if (!detail::isJpeg(bytesOf(jpeg), size_t(jpeg.size())))
        return ErrorFormat;
    QByteArray stampBytes;
    int rc = encodeJpeg(stamp, stampQuality, stampBytes);
    if (rc != Success)
        return rc;
    QByteArray block;
    if (!detail::makeExifWithStamp(stampBytes, block))
        return ErrorEncode;
    jpeg = withExifSegment(jpeg, block);
    return Success;
}

qsizetype jpegStreamLength(const QByteArray& data)
{
    return qsizetype(detail::streamLength(bytesOf(data), size_t(data.size())));
}

qint64 tagRecordOffset(qint64 length, const ReadAt& readAt)
{
    // Header 68 bytes (64 transformed, the count), 4 a tag, trailer 8.
    constexpr qint64 kHeader = 68, kTrailer = 8;
    if (length <= kTrailer)
        return -1;
    const QByteArray tail = readAt(length - kTrailer, kTrailer);
    if (tail.size() != kTrailer || tail.mid(4) != QByteArray::fromHex("ffabffab"))
        return -1;
    const qint64 offset = qFromLittleEndian<quint32>(tail.constData());
    const qint64 tagBytes = length - offset - kHeader - kTrailer;
    if (offset <= 0 || tagBytes <= 0 || tagBytes % 4 != 0)
        return -1;
    const QByteArray count = readAt(offset + kHeader - 4, 4);
    if (count.size() != 4 || qint64(qFromLittleEndian<quint32>(count.constData())) * 4 != tagBytes)
        return -1;
    return offset;
}

namespace {
// A record that no longer stands where its trailer says (the image before it
// changed length): its magic as stored, a count that agrees with where it
// ends, and the trailer's marker. Where it starts; -1 without one.
qint64 staleTagRecord(qint64 length, const ReadAt& readAt)
{
    constexpr qint64 kHeader = 68, kTrailer = 8;
    // More tags than this were never given to one file.
    constexpr qint64 kLongest = kHeader + 4 * 16384 + kTrailer;
    QByteArray magic("VL THUMB UPLOAD ");
    for (char& c : magic)
        c = char(c ^ 0x3F);
    if (length < kHeader + 4 + kTrailer || readAt(length - 4, 4) != QByteArray::fromHex("ffabffab"))
        return -1;
    const qint64 from = std::max<qint64>(0, length - kLongest);
    const QByteArray tail = readAt(from, length - from);
    if (tail.size() != length - from || !tail.endsWith(QByteArray::fromHex("ffabffab")))
        return -1;
    for (qsizetype at = tail.lastIndexOf(magic); at >= 0; at = at > 0 ? tail.lastIndexOf(magic, at - 1) : -1) {
        const qint64 tagBytes = tail.size() - at - kHeader - kTrailer;
        if (tagBytes > 0 && tagBytes % 4 == 0 &&
            qint64(qFromLittleEndian<quint32>(tail.constData() + at + kHeader - 4)) * 4 == tagBytes)
            return from + at;
    }
    return -1;
}
} // namespace

qint64 imageDataLength(qint64 length, const ReadAt& readAt)
{
    // Records one behind the other too: a file tagged again after its
    // record went stale carries a fresh one behind the old.
    for (;;) {
        qint64 offset = tagRecordOffset(length, readAt);
        if (offset < 0)
            offset = staleTagRecord(length, readAt);
        if (offset < 0)
            return length;
        length = offset;
    }
}

qsizetype imageDataLength(const QByteArray& data)
{
    return qsizetype(imageDataLength(data.size(), [&](qint64 at, qint64 count) {
        return at >= 0 && at + count <= data.size() ? data.mid(at, count) : QByteArray();
    }));
}

namespace {
// Any stream that begins with SOI: the JPEG decoder also takes one with
// stray bytes before its first marker, which only our walk refuses.
bool startsWithSoi(const uint8_t* data, size_t size)
{
    return data && size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

// What a JPEG's markers tell: its header reads, its markers run to its end
// marker and its scans cover the picture.
int jpegLaidOut(const uint8_t* data, size_t size)
{
    FileInfo facts;
    if (const int rc = jpegInfo(data, size, facts); rc != Success)
        return rc;
    detail::StreamEndFinder finder;
    finder.feed(data, size);
    return finder.ended() && finder.covered() ? Success : ErrorFormat;
}

// A decoder fills what is missing with grey and calls it a warning, and an
// end marker put behind a cut reads as the stream's end: only the decode's
// own account of its coded data tells that it reached the picture's end. The
// decode, at the smallest DCT scale not below `minimum` (all of it for an
// invalid size), goes to `decoded`; without one, the rows are dropped as
// they come.
int jpegWhole(const uint8_t* data, size_t size, QSize minimum, QImage* decoded)
{
    if (const int rc = jpegLaidOut(data, size); rc != Success)
        return rc;
    // A header that claims more blocks than the coded data could hold is
    // refused before any buffer is made for them.
    if (!detail::jpegFitsItsBytes(data, size))
        return ErrorFormat;
    g_decodes.fetch_add(1, std::memory_order_relaxed);
    if (!decoded) {
        detail::JpegDecode how;
        how.scaleNum = 1;
        how.scaleDenom = 8;
        how.stopAtCut = true;
        size_t memory = 0;
        const detail::JpegDecoded witness = detail::decodeJpegWithLibjpeg(data, size, how, &memory);
        noteDecodeMemory(memory);
        return witness == detail::JpegDecoded::Whole ? Success : ErrorFormat;
    }
    bool allThere = false;
    QImage image;
    if (const int rc = decodeJpeg(data, size, minimum, image, QSize(), nullptr, &allThere); rc != Success)
        return rc;
    if (!allThere)
        return ErrorFormat;
    *decoded = image;
    return Success;
}

uint32_t le16(const uint8_t* p) { return qFromLittleEndian<quint16>(p); }
uint32_t le32(const uint8_t* p) { return qFromLittleEndian<quint32>(p); }

// An RLE8 or RLE4 stream (`nibbles`) from `at` reaches its end-of-bitmap
// code within the data, having ended no more rows than the picture has and
// no fewer than all but the last (which the end-of-bitmap code ends).
bool rleReachesItsEnd(const uint8_t* data, size_t size, size_t at, uint64_t height, bool nibbles)
{
    uint64_t row = 0;
    while (at + 2 <= size) {
        const uint8_t count = data[at], code = data[at + 1];
        at += 2;
        if (count > 0)
            continue; // a run of one value
        switch (code) {
        case 0: // end of line
            if (++row > height)
                return false;
            break;
        case 1: // end of bitmap
            return row + 1 >= height;
        case 2: // delta: right, then down
            if (at + 2 > size)
                return false;
            row += data[at + 1];
            at += 2;
            if (row > height)
                return false;
            break;
        default: { // that many pixels as they are, padded to 16 bits
            const size_t bytes = nibbles ? (size_t(code) + 1) / 2 : code;
            at += (bytes + 1) & ~size_t(1);
            break;
        }
        }
    }
    return false;
}

// Qt draws what a BMP or GIF cut short holds and calls it an image; the
// structure says whether it is all there. A BMP holds the pixel data its
// header declares: rows of whole 32-bit words; for an RLE8 or RLE4 one, a
// stream that reaches its end-of-bitmap code; for another compressed one,
// the size its header gives (when it gives one). Other formats: true.
bool bmpHoldsItsPixels(const uint8_t* data, size_t size)
{
    if (size < 2 || data[0] != 'B' || data[1] != 'M')
        return true;
    if (size < 18)
        return false;
    const uint64_t pixelsAt = le32(data + 10);
    const uint32_t headerSize = le32(data + 14);
    uint64_t width = 0, height = 0, bits = 0, compression = 0, declared = 0;
    if (headerSize == 12) { // the old core header: 16-bit sizes
        if (size < 26)
            return false;
        width = le16(data + 18);
        height = le16(data + 20);
        bits = le16(data + 24);
    } else {
        if (size < 38)
            return false;
        const auto w = int32_t(le32(data + 18)), h = int32_t(le32(data + 22)); // negative: top-down
        width = uint64_t(std::abs(int64_t(w)));
        height = uint64_t(std::abs(int64_t(h)));
        bits = le16(data + 28);
        compression = le32(data + 30);
        declared = le32(data + 34);
    }
    if (compression == 1 || compression == 2) { // RLE8, RLE4
        if (declared > 0 && pixelsAt + declared > size)
            return false;
        return pixelsAt < size && rleReachesItsEnd(data, size, size_t(pixelsAt), height, compression == 2);
    }
    uint64_t pixelBytes = 0;
    if (compression == 0 || compression == 3 || compression == 6) { // plain, bit fields
        // Bounded: width and bits below 2^32 and 2^16, height below 2^31.
        const uint64_t rowBytes = (width * bits + 31) / 32 * 4;
        if (height > 0 && rowBytes > (uint64_t(1) << 62) / height)
            return false;
        pixelBytes = rowBytes * height;
    } else {
        pixelBytes = declared;
    }
    return pixelsAt + pixelBytes <= size;
}

// A GIF's blocks, walked by their sizes, reach its trailer (0x3B).
bool gifReachesItsTrailer(const uint8_t* data, size_t size)
{
    if (size < 6 || std::memcmp(data, "GIF8", 4) != 0)
        return true;
    // The colour table of a packed byte that announces one.
    const auto table = [](uint8_t packed) { return packed & 0x80 ? size_t(3) << ((packed & 7) + 1) : size_t(0); };
    // Data sub-blocks up to the empty one; false when they run past the end.
    const auto subBlocks = [&](size_t& at) {
        while (at < size) {
            const size_t n = data[at++];
            if (n == 0)
                return true;
            at += n;
        }
        return false;
    };
    if (size < 13)
        return false;
    size_t at = 13 + table(data[10]);
    while (at < size) {
        switch (data[at]) {
        case 0x3B:
            return true;
        case 0x00: // a stray empty byte between blocks, which readers pass over
            ++at;
            break;
        case 0x21: // extension: label, sub-blocks
            at += 2;
            if (!subBlocks(at))
                return false;
            break;
        case 0x2C: // image: descriptor, its colour table, code size, sub-blocks
            if (at + 10 > size)
                return false;
            at += 10 + table(data[at + 9]) + 1;
            if (!subBlocks(at))
                return false;
            break;
        default:
            return false;
        }
    }
    return false;
}

// The image data of a file, without its tag records: a JPEG walked to its
// end and decoded, anything else decoded into `decoded` after its structure
// is checked.
int imageWhole(const uint8_t* data, size_t size, QSize minimum, QImage* decoded)
{
    if (startsWithSoi(data, size))
        return jpegWhole(data, size, minimum, decoded);
    if (!bmpHoldsItsPixels(data, size) || !gifReachesItsTrailer(data, size))
        return ErrorFormat;
    QImage image;
    const int rc = loadBytes(data, size, QSize(), image, nullptr);
    if (decoded)
        *decoded = image;
    return rc;
}

qint64 imageDataLength(QFile& file)
{
    return zel::imaging::imageDataLength(file.size(), [&](qint64 at, qint64 count) {
        return file.seek(at) ? file.read(count) : QByteArray();
    });
}
} // namespace

namespace {
// A file as it stood when it was judged: the same path, file, length and
// times is the same bytes. A file written again gets a new change time,
// whatever times its writer sets.
struct FileState
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const FileState& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};

// The check's verdicts on files as they stood, so that a file asked about
// again (a retry, the next upload of the same photo) is not decoded again.
// Only the verdicts of the bytes themselves are kept, whole or not, never a
// failure to read. A file changed in the last seconds may be changing still
// within the file system's clock tick: its verdict is not kept.
class Verdicts
{
public:
    std::optional<int> find(const QString& path, const FileState& state)
    {
        std::lock_guard guard(m_lock);
        const Entry* entry = m_entries.object(path);
        if (!entry || !(entry->state == state))
            return std::nullopt;
        return entry->verdict;
    }
    void keep(const QString& path, const FileState& state, int verdict)
    {
        constexpr time_t kSettled = 2;
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        if (state.modified.tv_sec >= now.tv_sec - kSettled)
            return;
        std::lock_guard guard(m_lock);
        m_entries.insert(path, new Entry{state, verdict});
    }

private:
    struct Entry
    {
        FileState state;
        int verdict;
    };
    std::mutex m_lock;
    QCache<QString, Entry> m_entries{1 << 16}; // guarded by m_lock
};

Verdicts& verdicts()
{
    static Verdicts kept;
    return kept;
}

// checkWhole of a file; the picture it decodes to `decoded` when given.
int checkFile(const QString& path, QImage* decoded, QSize minimum)
{
    if (decoded)
        *decoded = QImage();
    QFile file;
    if (const int rc = openForReading(file, path, QIODevice::ReadOnly | QIODevice::Unbuffered); rc != Success)
        return rc;
    struct stat facts {};
    const bool known = fstat(file.handle(), &facts) == 0;
    const FileState state{facts.st_dev, facts.st_ino, facts.st_size, facts.st_mtim, facts.st_ctim};
    if (known) {
        // A picture wanted is decoded, whatever the verdict; one not whole
        // has none to give.
        if (const std::optional<int> verdict = verdicts().find(path, state);
            verdict && (!decoded || *verdict != Success))
            return *verdict;
    }
    FileBytes bytes;
    if (const int rc = bytes.read(file, imageDataLength(file), false); rc != Success)
        return rc;
    const int rc = imageWhole(bytes.data(), bytes.size(), minimum, decoded);
    if (known && (rc == Success || rc == ErrorFormat))
        verdicts().keep(path, state, rc);
    return rc;
}
} // namespace

int checkWhole(const QString& path)
{
    // Only the decode's account of the coded data counts: no picture.
    return checkFile(path, nullptr, QSize());
}

int checkWhole(const QString& path, QImage& decoded, QSize minimum)
{
    return checkFile(path, &decoded, minimum);
}

int checkWhole(const QByteArray& data)
{
    return imageWhole(bytesOf(data), size_t(imageDataLength(data)), QSize(), nullptr);
}

int checkLaidOut(const QString& path)
{
    QFile file;
    if (const int rc = openForReading(file, path, QIODevice::ReadOnly | QIODevice::Unbuffered); rc != Success)
        return rc;
    const qint64 length = imageDataLength(file);
    if (!file.seek(0))
        return ErrorFileRead;
    const QByteArray head = headOfFile(file);
    if (!startsWithSoi(bytesOf(head), size_t(head.size())))
        return checkWhole(path);
    const QByteArray image = head.left(length);
    FileInfo facts;
    if (const int rc = jpegInfo(bytesOf(image), size_t(image.size()), facts); rc != Success)
        return rc;
    detail::StreamEndFinder finder;
    finder.feed(bytesOf(image), size_t(image.size()));
    // One scan for the whole picture (nearly every camera file): its end
    // marker at the end of the image data is all the walk would find.
    if (finder.covered() && length >= 4 && file.seek(length - 2) && file.read(2) == QByteArray("\xFF\xD9", 2))
        return Success;
    if (!file.seek(image.size()))
        return ErrorFileRead;
    // The rest goes through one small buffer, searched as it comes: no copy
    // of the whole file.
    constexpr qint64 kBlock = 256 << 10;
    detail::PooledBuffer block(kBlock);
    if (!block.data())
        return ErrorNoMemory;
    for (qint64 at = image.size(); at < length && !finder.ended() && !finder.failed();) {
        const qint64 n = file.read(reinterpret_cast<char*>(block.data()), std::min(kBlock, length - at));
        if (n < 0)
            return ErrorFileRead;
        if (n == 0)
            break;
        finder.feed(block.data(), size_t(n));
        at += n;
    }
    return finder.ended() && finder.covered() ? Success : ErrorFormat;
}

} // namespace zel::imaging
