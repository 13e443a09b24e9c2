#pragma once

#include "store/db/ImageStatus.h"

// Qt
#include <QByteArray>
#include <QDate>
#include <QString>

// System
#include <cstdint>
#include <ctime>
#include <vector>

class CZELDB;

// One image of the upload report.
struct FSUReportRow
{
    std::int32_t number = 0; // 1-based place among the shown rows; 0 when the filter hides it
    std::time_t time = 0;    // the image's status time
    QString galleryName;
    QString imageName;
    QString status;
};

// The upload report without its window: every image whose full-size state or
// order mark is set, gathered from the catalogue walk, optionally only those
// from a cut-off time on, with the texts the grid shows and the HTML file.
//
// The shown rows are kept as an index into the rows, so the grid asks for any
// row in constant time however many the filter hides.
class CFSUReport : public ITakeStatus
{
public:
    static constexpr int kColumns = 5;

    // ITakeStatus
    void TakeGalleryStatus(const GalleryStatusRecord& gallery) override;
    void TakeImageStatus(const ImageStatusRecord& image) override;

    // Empties the rows, walks the catalogue and applies the filter. False
    // when the walk failed (it has told the user); the rows read are kept.
    bool Refresh(CZELDB& db, bool filterOn, std::time_t cutoff);
    void Clear();
    // Numbers the rows at or after the cut-off 1, 2, ... and the others 0
    // (filter on), or shows every row (filter off).
    void ApplyFilter(bool filterOn, std::time_t cutoff);

    const std::vector<FSUReportRow>& Rows() const { return m_rows; }
    int ShownCount() const { return static_cast<int>(m_shown.size()); }
    // The shown row r (1-based), null outside.
    const FSUReportRow* ShownRow(int r) const;
    // The grid's cell text: row 0 the headers, rows 1.. the shown rows;
    // empty outside the five columns.
    QString CellText(int row, int col) const;

    // The report file's bytes: UTF-8, lines ending CR LF, the cell texts
    // escaped for HTML.
    QByteArray Html() const;

    // The start of a local calendar day as seconds since 1970.
    static std::time_t StartOfLocalDay(const QDate& day);

private:
    GalleryStatusRecord m_gallery; // the gallery the walk gave last
    std::vector<FSUReportRow> m_rows;
    std::vector<std::size_t> m_shown;
};

namespace zel::report {
// & < > " as HTML character references.
QString escapeHtml(const QString& text);
} // namespace zel::report
