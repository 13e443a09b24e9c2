/*
 * Turns images and galleries into the texts and colours of their grid rows. The two row functions
 * return fixed arrays whose order is the column order, and both get their dates from
 * formatLocalTime, so the two lists differ only in the length of the month name.
 */
#include "ui/content/GridTexts.h"

// Local
#include "core/util/Texts.h"
#include "store/db/Records.h"
#include "ui/content/ThumbItem.h"

// Qt
#include <QDateTime>
#include <QLocale>

namespace zel::content {

QString formatLocalTime(std::time_t time, bool longMonth)
{
    const QDateTime local = QDateTime::fromSecsSinceEpoch(qint64(time)).toLocalTime();
    // The C locale keeps the month names English, whatever language the user has set.
    return QLocale::c().toString(local, longMonth ? QStringLiteral("MMMM dd yyyy HH:mm:ss")
                                                  : QStringLiteral("MMM dd yyyy HH:mm:ss"));
}

std::array<QString, 5> detailsRowTexts(const CThumbItem& item)
{
    const auto& info = item.m_fileInfo;
    // A negative file size is raised to 0 before the unsigned cast, which would otherwise turn -1
    // into a huge number.
    return {
        item.fileName(),
        FormatThousands(quint64(std::max<qint64>(0, item.m_fileSize))),
        // Width and height come with the thumbnail or the store's record:
        // blank until then rather than a made-up 0x0x0.
        info[2] > 0 && info[3] > 0 ? QString::asprintf("%dx%dx%d", int(info[2]), int(info[3]), int(info[4]))
                                   : QString(),
        item.m_serverImageId > 0 ? QString::number(item.m_serverImageId) : QString(),
        formatLocalTime(std::time_t(item.m_fileTime), false),
    };
}

std::array<QString, 6> galleryRowTexts(const GalleryRecord& gallery, int uploaded, std::uint64_t folderBytes)
{
    QString status = gallery.Published ? QStringLiteral("published,") : QStringLiteral("not published,");
    // Any non-zero UpdateOperation reads as not synched. The status joins both halves without a
    // space, as in "published,synched".
    status += gallery.UpdateOperation != 0 ? QStringLiteral("not synched") : QStringLiteral("synched");
    const int count = gallery.ImageCount;
    const QString images = count == 0 ? QStringLiteral("contains no images")
                                      : QStringLiteral("%1 %2").arg(count).arg(count == 1 ? "image" : "images");
    // The division drops the remainder, so 1535 bytes show as 1Kb and a folder below 1024 bytes as
    // 0Kb.
    return {
        gallery.Name,
        formatLocalTime(gallery.CreationTime, true),
        status,
        images,
        QString::number(uploaded),
        FormatThousands(folderBytes / 1024) + QStringLiteral("Kb"),
    };
}

std::uint32_t detailsRowColour(int orderState, std::uint32_t waiting, std::uint32_t done, std::uint32_t background)
{
    switch (orderState) {
    case 1:
        return waiting;
    case 2:
        return done;
    default:
        return background;
    }
}

} // namespace zel::content
