#pragma once

// Qt
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// System
#include <cstdint>
#include <functional>

// The imaging layer: file information, load, scaled load, the EXIF stamp,
// resize, rotate, lossless JPEG rotation, JPEG encoding and the watermark
// underlay. JPEG goes through TurboJPEG, the EXIF block through libexif, every
// other format through Qt's image I/O. Images are QImage (Format_RGB32 for
// colour, Format_Grayscale8 for grey JPEGs): shared, safe to hand between
// threads.
//
// Every call answers with a status: 1 (Success) or a negative error code, so
// callers can log the code the way they always did.

namespace zel::imaging {

enum Status : int {
    Success = 1,
    ErrorNoMemory = -1,
    ErrorInvalidArgument = -2,
    ErrorFileNotFound = -10,
    ErrorFileRead = -7,
    ErrorFileWrite = -8,
    ErrorFormat = -9,        // not an image, or a damaged one
    ErrorNoStamp = -13,      // the file carries no EXIF stamp
    ErrorTooLarge = -14,     // the header claims more pixels than we decode
    ErrorNotLossless = -15,  // the lossless transform would lose edge blocks
    ErrorEncode = -16,
};

// Format codes of the file information. Zero: not filled, or no image.
enum Format : int {
    FormatNone = 0,
    FormatTif = 3,
    FormatGif = 5,
    FormatBmp = 6,
    FormatJfif = 10,      // JPEG without an EXIF block
    FormatPng = 75,
    FormatExifJpeg = 98,  // JPEG carrying an EXIF block
    FormatOther = 1,      // any other format Qt reads
};

// File information flag: the file carries an EXIF stamp (embedded thumbnail).
constexpr uint32_t InfoHasStamp = 4;

// A header that claims more pixels than this is refused before anything is
// allocated for it (a 24 MP camera image is 24e6; panoramas stay well below).
constexpr int64_t MaxPixels = 300'000'000;

struct FileInfo
{
    int format = FormatNone;
    uint32_t flags = 0;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int xResolution = 0; // dots per inch, 0 when the file says nothing
    int yResolution = 0;
};

// The resize methods of the ResizeParam setting.
enum class ResizeMethod : int { Normal = 0, Resample = 2, Bicubic = 4 };
// Any value but 0, 2, 4 counts as bicubic, as the setting's own clamp does.
ResizeMethod resizeMethodFromSetting(int value);

bool isJpegFormat(int format);

// Header facts without decoding the pixels.
int readFileInfo(const QString& path, FileInfo& info);
int readFileInfo(const QByteArray& data, FileInfo& info);

// How many images were decoded from their bytes since the start (a
// counter for callers that must decode each image at most once).
quint64 decodeCount();
// The most memory one JPEG decode held (the decoder's buffers and the
// pixels) since the last call; the counter starts again at 0.
quint64 takeLargestDecodeMemory();

// The whole image.
int loadImage(const QString& path, QImage& image, FileInfo* info = nullptr);
int decodeImage(const QByteArray& data, QImage& image);

// An image that fits the box keeping its aspect ratio, never enlarged. JPEG
// is decoded at the smallest DCT scale not below the result, then resampled.
int loadImageScaled(const QString& path, QSize box, QImage& image, FileInfo* info = nullptr);
// The image decoded at the smallest DCT scale whose result is not below
// `minimum` in both directions, not resampled (the whole image for formats
// other than JPEG). For a caller that resizes with its own method.
int loadImageAtLeast(const QString& path, QSize minimum, QImage& image, FileInfo* info = nullptr);
// The size loadImageScaled gives for an image of this size.
QSize fitWithin(QSize image, QSize box);

// The EXIF stamp as an image. ErrorNoStamp when there is none.
int readStamp(const QString& path, QImage& stamp);
int readStamp(const QByteArray& data, QImage& stamp);

// Resizes to exactly this size.
int resize(QImage& image, QSize size, ResizeMethod method);
// Turns by 90 degrees; pixel exact.
int rotate90(QImage& image, bool clockwise);

// Lays the watermark under the image: the watermark is stretched over the
// image and each channel becomes image * watermark / 255 (white leaves the
// image as it is, dark marks show through).
int underlay(QImage& image, const QImage& watermark);

// The 0..255 quality scale of the settings (2 best, higher gives smaller
// files) as an encoder quality 1..100.
int jpegQualityFromLead(int leadQuality);

// JPEG at an encoder quality 1..100.
int encodeJpeg(const QImage& image, int quality, QByteArray& out);
// The image in a format code: JPEG codes through encodeJpeg at the 0..255
// quality, PNG, BMP, TIFF and GIF through Qt's writers; ErrorFormat for a
// format that can't be written here.
int encodeImage(const QImage& image, int format, int leadQuality, QByteArray& out);

// Lossless 90-degree rotation of a JPEG; ErrorNotLossless when the image size
// is not a whole number of blocks. The EXIF stamp is turned with the image and
// the EXIF pixel dimensions swapped (the stamp is dropped when it can't be
// turned). Bytes after the JPEG's end are not carried.
int rotateJpegLossless(const QByteArray& jpeg, bool clockwise, QByteArray& out);
// While one stands on a thread, the memory that lossless turns of files with
// Huffman tables of their own take for their coefficients is kept for the
// next turn there, rather than given back and faulted in again for each
// image; it goes with the last scope.
class CoefficientReuse
{
public:
    CoefficientReuse();
    ~CoefficientReuse();
    CoefficientReuse(const CoefficientReuse&) = delete;
    CoefficientReuse& operator=(const CoefficientReuse&) = delete;
};
// Carries the EXIF block of `source` into `target` (a JPEG without one), the
// stamp turned by 90 degrees when `turn` is not 0 (1 clockwise, -1 counter).
int carryExif(const QByteArray& source, QByteArray& target, int turn);
// Puts an EXIF block holding this stamp into a JPEG (replacing one it has).
int writeExifStamp(QByteArray& jpeg, const QImage& stamp, int stampQuality = 85);
// Length of the JPEG stream from SOI to the end of EOI; 0 when not a JPEG.
qsizetype jpegStreamLength(const QByteArray& data);

// The upload tag record the program appends behind the image of a file it
// synchronised: found from the file's last 8 bytes (its offset, then FF AB
// FF AB) and a tag count at offset + 64 that agrees with the file's length.
// `readAt(offset, count)` answers the file's bytes there (fewer when it
// can't). The record's offset, where the image data ends; -1 without one.
using ReadAt = std::function<QByteArray(qint64 offset, qint64 count)>;
qint64 tagRecordOffset(qint64 length, const ReadAt& readAt);
// The bytes of the image, the tag records behind it left aside: the one
// tagRecordOffset finds, and one whose offset no longer agrees with where it
// stands (the image before it changed), known by its magic, its count and
// its trailer's marker. A record is never image data: its tags' bytes can
// read as an end of image.
qint64 imageDataLength(qint64 length, const ReadAt& readAt);
qsizetype imageDataLength(const QByteArray& data);

// Whether the image is all there, not only its header. Only the image data
// is looked at, never a tag record behind it. A JPEG's header reads, its
// markers run scan after scan to the end-of-image marker (other bytes after
// it are allowed), its scans bring every coefficient of every component to
// its last bit (a progressive file ended after its first scans is not
// whole), and its decode finds coded data to the end of the picture (an end
// marker put behind a cut reads as an end to a walk); a BMP holds the pixel
// data its header declares (an RLE stream reaches its end-of-bitmap code), a
// GIF reaches its trailer, and any format but JPEG decodes. Success;
// ErrorFormat for an image cut short or damaged, or the file errors of the
// other readers. A JPEG is decoded at its smallest DCT scale, with memory
// bounded by what its bytes could stand for (a Huffman-coded one whose
// header claims more blocks than its bytes could code is refused before
// any buffer). An arithmetic-coded JPEG cut where the rest of its picture
// would decode plain from zeros, or within its last MCU, is the stream an
// encoder writes for that picture: it passes.
// The verdict on a file is kept while its path, length and times stay as
// they were (not for one changed in the last two seconds): a file checked
// again is not decoded again.
int checkWhole(const QString& path);
int checkWhole(const QByteArray& data);
// The same check, handing back the picture it decoded on the way, so that a
// caller that wants it decodes nothing again: a JPEG at the smallest DCT
// scale whose result is not below `minimum` in both directions (all of it
// for an invalid size), any other format whole. Null when not whole.
int checkWhole(const QString& path, QImage& decoded, QSize minimum = QSize());
// What tells a JPEG's wholeness without decoding it, for a road that must
// stay about as cheap as reading its header (the EXIF stamp's): checkWhole's
// walk of its markers and scans, within the image data. A file of one scan
// for the whole picture (nearly every camera file) reads only its header
// and the two bytes at the end of its image data. A JPEG cut in its coded
// data with an end marker put behind passes: only checkWhole's decode tells.
// Any other format: checkWhole.
int checkLaidOut(const QString& path);

} // namespace zel::imaging
