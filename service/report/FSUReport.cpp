/*
 * Gathers report rows from a walk of the catalogue and renders them as grid text or as an HTML
 * page. Refresh empties the object, passes it to the database's walk and then filters what came
 * back. A row copies the name of the gallery taken last, so a gallery has to arrive before its
 * images. ApplyFilter rebuilds m_shown, the list of positions in m_rows that ShownRow, CellText
 * and Html read; until it has run, gathered rows exist but none is shown.
 */
#include "service/report/FSUReport.h"

// Local
#include "store/db/CZELDB.h"

// Qt
#include <QDateTime>

namespace {

// An image with none of these bits set gets no row in TakeImageStatus.
constexpr std::uint32_t kReportedStates = ImageState_FullSizeMask | ImageState_Ordered;

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole path.
QString fileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

namespace zel::report {

// Goes over the source text once and appends to a separate string, so the ampersand of a reference
// just written is not escaped again.
QString escapeHtml(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace zel::report

void CFSUReport::TakeGalleryStatus(const GalleryStatusRecord& gallery)
{
    m_gallery = gallery;
}

void CFSUReport::TakeImageStatus(const ImageStatusRecord& image)
{
    if (!(image.ImageState & kReportedStates))
        return;
    FSUReportRow row;
    // A provisional number in walk order; ApplyFilter overwrites it.
    row.number = static_cast<std::int32_t>(m_rows.size() + 1);
    row.time = image.StatusTime;
    row.galleryName = m_gallery.name;
    row.imageName = fileNameOf(image.FullPath);
    GetImageStateText(row.status, image, 2);
    m_rows.push_back(std::move(row));
}

void CFSUReport::Clear()
{
    // m_shown holds positions in m_rows, so the two have to be emptied together.
    m_rows.clear();
    m_shown.clear();
    m_gallery = GalleryStatusRecord();
}

bool CFSUReport::Refresh(CZELDB& db, bool filterOn, std::time_t cutoff)
{
    Clear();
    const bool ok = db.ReportGalleryStates(*this);
    // Runs after a failed walk too, so that the rows read before the failure are numbered and
    // shown.
    ApplyFilter(filterOn, cutoff);
    return ok;
}

void CFSUReport::ApplyFilter(bool filterOn, std::time_t cutoff)
{
    m_shown.clear();
    std::int32_t next = 0;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        FSUReportRow& row = m_rows[i];
        if (filterOn && row.time < cutoff) {
            row.number = 0;
            continue;
        }
        // Shown numbers have no gaps: with the second of three rows hidden, the numbers are 1, 0,
        // 2 and m_shown holds 0 and 2.
        row.number = ++next;
        m_shown.push_back(i);
    }
}

// The pointer leads into m_rows, so it must not be kept across a Refresh or Clear.
const FSUReportRow* CFSUReport::ShownRow(int r) const
{
    if (r < 1 || r > ShownCount())
        return nullptr;
    return &m_rows[m_shown[static_cast<std::size_t>(r - 1)]];
}

QString CFSUReport::CellText(int row, int col) const
{
    static const char* const headers[kColumns] = {"Date", "Time", "Gallery Name", "Image Name",
                                                  "Fulfillment Status"};
    if (col < 0 || col >= kColumns)
        return {};
    if (row == 0)
        return QString::fromLatin1(headers[col]);
    // A negative row ends here as well, since ShownRow gives null below 1.
    const FSUReportRow* r = ShownRow(row);
    if (!r)
        return {};
    switch (col) {
    case 0:
    case 1: {
        std::tm local{};
        const std::time_t t = r->time;
        if (!localtime_r(&t, &local))
            return {};
        if (col == 0)
            return QString::asprintf("%02d/%02d/%d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
        return QString::asprintf("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    }
    case 2:
        return r->galleryName;
    case 3:
        return r->imageName;
    default:
        return r->status;
    }
}

QByteArray CFSUReport::Html() const
{
    using zel::report::escapeHtml;
    QString out;
    const auto open = [&out](const char* tag) {
        out += QLatin1Char('<') + QLatin1String(tag) + QLatin1Char('>');
    };
    const auto close = [&out](const char* tag) {
        out += QLatin1String("</") + QLatin1String(tag) + QLatin1Char('>');
    };
    const auto lineBreak = [&out] { out += QLatin1String("\r\n"); };
    const auto row = [&](int r) {
        open("TR");
        for (int c = 0; c < kColumns; ++c) {
            open("TD");
            open("b");
            out += escapeHtml(CellText(r, c));
        }
        lineBreak();
    };

    open("html");
    open("head");
    open("title");
    out += QLatin1String("FSU report");
    close("title");
    close("head");
    open("body");
    open("hr");
    lineBreak();
    open("TABLE border=1 CELLSPACING=0 CELLPADDING=10");
    lineBreak();
    // Row 0 is the header row, so the table has its headings even when no row is shown.
    for (int r = 0; r <= ShownCount(); ++r)
        row(r);
    close("TABLE");
    lineBreak();
    open("br");
    open("hr");
    open("br");
    lineBreak();
    close("body");
    close("html");
    lineBreak();
    return out.toUtf8();
}

std::time_t CFSUReport::StartOfLocalDay(const QDate& day)
{
    // startOfDay is local time and copes with a day whose midnight a clock change skips.
    return static_cast<std::time_t>(day.startOfDay().toSecsSinceEpoch());
}
