/*
 * Builds the texts of the properties sheet from an item, its path and, for a gallery's image, the
 * catalogue. Dimensions come from the item or, failing that, from the file's header; they feed the
 * uncompressed size, which in turn feeds the ratio. A value that can't be found leaves its text
 * empty, except the file size, which falls back to 0.
 */
#include "ui/content/Properties.h"

// Local
#include "core/util/Texts.h"
#include "platform/imaging/Imaging.h"
#include "store/db/CZELDB.h"
#include "store/db/ImageStatus.h"
#include "ui/content/ThumbItem.h"

// Qt
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

// System
#include <algorithm>

namespace zel::content {

// The cast widens the whole product: 40000 x 40000 at 24 bits is 38,400,000,000 bits, past 32
// bits, and gives 4,800,000,000 bytes. Rows are not padded.
std::uint64_t UncompressedSize(std::uint32_t width, std::uint32_t height, std::uint32_t bits)
{
    // Divided last: 0.125 of each byte count would lose the remainder early.
    return std::uint64_t(width) * height * bits / 8;
}

QString FormatPropertiesTime(std::time_t time)
{
    static const char* const months[] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
    const QDateTime t = QDateTime::fromSecsSinceEpoch(qint64(time));
    const QDate d = t.date();
    const QTime c = t.time();
    // QDate counts months from 1, the table from 0. A result reads "March 05 2024 09:07:03".
    return QString::asprintf("%s %02d %d %02d:%02d:%02d", months[d.month() - 1], d.day(), d.year(), c.hour(),
                             c.minute(), c.second());
}

PropertiesTexts MakePropertiesTexts(const CThumbItem& item, CZELDB* db)
{
    PropertiesTexts t;
    const QFileInfo file(item.m_path);
    t.path = item.m_path;
    t.name = item.fileName();
    const bool gallery = db != nullptr;
    t.placeLabel = gallery ? QStringLiteral("Gallery:") : QStringLiteral("Folder:");
    // For "/pics/cats/a.jpg" a gallery shows "cats", a plain folder "/pics/cats/".
    t.place = gallery ? file.dir().dirName() : file.path() + QLatin1Char('/');
    std::uint32_t width = item.m_fileInfo[2];
    std::uint32_t height = item.m_fileInfo[3];
    std::uint32_t bits = item.m_fileInfo[4];
    if (width == 0 || height == 0) {
        // No thumbnail made yet: the file's header knows, and costs a few
        // kilobytes to read.
        zel::imaging::FileInfo info;
        if (zel::imaging::readFileInfo(item.m_path, info) == zel::imaging::Success && info.width > 0 &&
            info.height > 0) {
            width = std::uint32_t(info.width);
            height = std::uint32_t(info.height);
            // The clamp comes before the cast, as a negative depth would turn into a huge unsigned
            // one.
            bits = std::uint32_t(std::max(0, info.bitsPerPixel));
        }
    }
    // An unknown size of -1 becomes 0 here; cast directly it would show as an enormous number.
    const std::uint64_t fileSize = item.m_fileSize > 0 ? std::uint64_t(item.m_fileSize) : 0;
    t.fileSize = FormatThousands(fileSize);
    // Unknown stays blank rather than reading "0 x 0".
    const std::uint64_t uncompressed = UncompressedSize(width, height, bits);
    if (width != 0 && height != 0) {
        t.dimensions = QString::asprintf("%d x %d, %d bits", int(width), int(height), int(bits));
        t.uncompressedSize = FormatThousands(uncompressed);
    }
    // Both guards matter: a zero file size would divide by zero, and a zero depth leaves nothing
    // to compare. 1,440,000 bytes stored in 120,000 gives "12.00".
    if (uncompressed != 0 && fileSize != 0)
        t.ratio = QString::asprintf("%.2f", double(uncompressed) / double(fileSize));
    t.created = FormatPropertiesTime(std::time_t(item.m_fileTime));
    if (gallery) {
        ImageStatusRecord record;
        record.GalleryID = item.m_galleryId;
        record.ImageID = item.m_imageId;
        if (db->GetImageState(record))
            GetImageStateText(t.status, record, 3);
    }
    return t;
}

} // namespace zel::content
