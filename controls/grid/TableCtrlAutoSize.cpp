// Sizing every shown column to its contents. A virtual grid may hold a
// million rows: shaping each text would take seconds, so every text first
// gets a cheap width estimate (glyph advances plus pair adjustments, which
// is how Latin text is laid out), and only the texts whose estimate comes
// near the widest are measured exactly. Texts with other scripts are always
// measured.

#include "controls/grid/TableCtrl.h"

// Qt
#include <QFontMetricsF>
#include <QHash>
#include <QScreen>
#include <QStyle>

// System
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Characters below this are laid out glyph by glyph with pair adjustments.
constexpr char16_t kSimpleLimit = 0x0300;
// Estimates within this distance of the widest exact width are measured.
constexpr double kTolerance = 3.0;
// A run of texts with one estimate larger than this is represented by a
// sample: equal estimates of simple texts are equal widths.
constexpr size_t kSampleLimit = 64;

class WidthEstimator
{
public:
    explicit WidthEstimator(const QFont& font) : m_fm(font), m_advance(kSimpleLimit, -1.0), m_pairs(128 * 128, NAN) {}

    // Negative when the text needs exact measuring.
    double estimate(const QString& text)
    {
        double width = 0;
        char16_t previous = 0;
        for (const QChar qc : text) {
            const char16_t c = qc.unicode();
            if (c >= kSimpleLimit || c < 0x20)
                return -1;
            width += advance(c);
            if (previous)
                width += pair(previous, c);
            previous = c;
        }
        return width;
    }

private:
    double advance(char16_t c)
    {
        double& a = m_advance[c];
        if (a < 0)
            a = m_fm.horizontalAdvance(QChar(c));
        return a;
    }

    double pair(char16_t a, char16_t b)
    {
        if (a < 128 && b < 128) {
            double& p = m_pairs[a * 128 + b];
            if (std::isnan(p))
                p = measurePair(a, b);
            return p;
        }
        const quint32 key = (quint32(a) << 16) | b;
        auto it = m_otherPairs.find(key);
        if (it == m_otherPairs.end())
            it = m_otherPairs.insert(key, measurePair(a, b));
        return *it;
    }

    double measurePair(char16_t a, char16_t b)
    {
        const QChar both[2] = {QChar(a), QChar(b)};
        return m_fm.horizontalAdvance(QString(both, 2)) - advance(a) - advance(b);
    }

    QFontMetricsF m_fm;
    std::vector<double> m_advance;
    std::vector<double> m_pairs;
    QHash<quint32, double> m_otherPairs;
};

// One estimator per font, for the grid's lifetime: learning the pairs is
// the costly part.
struct WidthEstimates
{
    QHash<QString, std::shared_ptr<WidthEstimator>> byFont;

    WidthEstimator* forFont(const QFont& font)
    {
        std::shared_ptr<WidthEstimator>& e = byFont[font.key()];
        if (!e)
            e = std::make_shared<WidthEstimator>(font);
        return e.get();
    }
};

// Whether the cell's width is its text's advance plus its margins.
bool isPlainTextCell(CTableCellBase* cell, const CTableCtrl& grid)
{
    const std::uint32_t format = cell->GetFormat();
    const LOGFONT* lf = cell->GetFont();
    return (cell->GetImage() < 0 || !grid.GetImageList()) && !((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) &&
           !(lf && lf->lfEscapement != 0) && !cell->GetText().isEmpty();
}

} // namespace

void CTableCtrl::AutoSizeVisibleColumns(int style, int fromRow)
{
    if (style == 0)
        style = m_nAutoSizeColumnStyle;
    const int first = std::max((style & 1) ? 0 : m_nFixedRows, fromRow);
    const int last = (style & 2) ? m_nRows - 1 : m_nFixedRows - 1;
    for (int col = 0; col < m_nCols; ++col) {
        if (GetColumnWidth(col) <= 0 || ColumnWidthFrom(col) == WidthFrom::User)
            continue;
        if (fromRow < 0 && (!m_bVirtualMode || last - first < 256)) {
            AutoSizeColumn(col, style, false);
            continue;
        }
        SendPrepareHintToParent(CCellSpan(first, col, last, col));
        int widest = fromRow < 0 ? 0 : GetColumnWidth(col);
        const auto measure = [&](CTableCellBase* cell) {
            widest = std::max(widest, cell->GetCellExtent(nullptr).width());
        };
        const auto exact = [&](int row) {
            if (CTableCellBase* cell = GetCell(row, col))
                measure(cell);
        };
        // Pass 1: an estimate for every text; others measured at once.
        std::vector<std::pair<double, int>> estimates;
        estimates.reserve(static_cast<size_t>(last - first + 1));
        if (!m_widthEstimates)
            m_widthEstimates = std::make_shared<WidthEstimates>();
        auto* cache = static_cast<WidthEstimates*>(m_widthEstimates.get());
        WidthEstimator* estimator = nullptr;
        QFont estimatorFont;
        for (int row = first; row <= last; ++row) {
            CTableCellBase* cell = GetCell(row, col);
            if (!cell)
                continue;
            if (!isPlainTextCell(cell, *this)) {
                measure(cell);
                continue;
            }
            const QFont* fontObject = cell->GetFontObject();
            const QFont font = fontObject ? *fontObject : this->font();
            if (!estimator || font != estimatorFont) {
                if (estimator) { // another font in one column: measure all
                    estimates.clear();
                    for (int r = first; r <= last; ++r)
                        exact(r);
                    break;
                }
                estimator = cache->forFont(font);
                estimatorFont = font;
            }
            const double e = estimator->estimate(cell->GetText());
            if (e < 0)
                measure(cell);
            else
                estimates.emplace_back(e + 4.0 * cell->GetMargin(), row);
        }
        // Pass 2: exact widths of the texts that can be the widest.
        if (!estimates.empty()) {
            std::sort(estimates.begin(), estimates.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
            size_t i = 0;
            while (i < estimates.size() && estimates[i].first >= widest - kTolerance) {
                size_t j = i;
                while (j < estimates.size() && estimates[j].first == estimates[i].first)
                    ++j;
                if (j - i > kSampleLimit) {
                    for (size_t k = i; k < j; k += (j - i) / kSampleLimit)
                        exact(estimates[k].second);
                    exact(estimates[j - 1].second);
                } else {
                    for (size_t k = i; k < j; ++k)
                        exact(estimates[k].second);
                }
                i = j;
            }
        }
        SendPrepareHintToParent(CCellSpan(-1, -1, -1, -1));
        SetWidthEntry(col, widest);
    }
    ResetScrollBars();
}

void CTableCtrl::AutoSizeColumnsFromRows(const std::vector<int>& rows)
{
    for (int col = 0; col < m_nCols; ++col) {
        if (GetColumnWidth(col) <= 0 || ColumnWidthFrom(col) == WidthFrom::User)
            continue;
        int widest = 0;
        const auto measure = [&](int row) {
            if (row < 0 || row >= m_nRows)
                return;
            if (CTableCellBase* cell = GetCell(row, col))
                widest = std::max(widest, cell->GetCellExtent(nullptr).width());
        };
        for (const int row : rows)
            measure(row);
        SetWidthEntry(col, widest);
    }
    ResetScrollBars();
}

// ---- Where a column's width comes from ----

CTableCtrl::WidthFrom CTableCtrl::ColumnWidthFrom(int nCol) const
{
    return nCol >= 0 && static_cast<size_t>(nCol) < m_arColWidthFrom.size() ? m_arColWidthFrom[size_t(nCol)]
                                                                            : WidthFrom::Set;
}

void CTableCtrl::SetColumnWidthFrom(int nCol, WidthFrom from)
{
    if (nCol < 0 || nCol >= m_nCols)
        return;
    if (m_arColWidthFrom.size() <= static_cast<size_t>(nCol))
        m_arColWidthFrom.resize(static_cast<size_t>(nCol) + 1, WidthFrom::Set);
    m_arColWidthFrom[size_t(nCol)] = from;
}

void CTableCtrl::SetColumnFitsContent(int nCol)
{
    SetColumnWidthFrom(nCol, WidthFrom::Content);
}

void CTableCtrl::FitColumnsToContent()
{
    // The first screen: the rows from the top that fill the taller of the
    // grid and the screen it is on, so a grid not yet laid out (or made
    // taller later) still measures every row it can show at once.
    int screenHeight = viewport()->height();
    if (const QScreen* s = screen())
        screenHeight = std::max(screenHeight, s->availableGeometry().height());
    std::vector<int> rows;
    for (int row = 0; row < m_nFixedRows && row < m_nRows; ++row)
        rows.push_back(row);
    long long height = 0;
    for (int row = m_nFixedRows; row < m_nRows && height < screenHeight; ++row) {
        const int h = GetRowHeight(row);
        if (h <= 0)
            continue; // not shown
        rows.push_back(row);
        height += h;
    }
    bool changed = false;
    for (int col = 0; col < m_nCols; ++col) {
        if (ColumnWidthFrom(col) != WidthFrom::Content || GetColumnWidth(col) <= 0)
            continue;
        if (m_bVirtualMode && !rows.empty())
            SendPrepareHintToParent(CCellSpan(rows.front(), col, rows.back(), col));
        int widest = 0;
        for (const int row : rows)
            if (CTableCellBase* cell = GetCell(row, col))
                widest = std::max(widest, cell->GetCellExtent(nullptr).width());
        if (m_bVirtualMode && !rows.empty())
            SendPrepareHintToParent(CCellSpan(-1, -1, -1, -1));
        if (widest > 0 && widest != GetColumnWidth(col)) {
            SetWidthEntry(col, widest);
            changed = true;
        }
    }
    if (changed) {
        ResetScrollBars();
        Refresh();
    }
}

void CTableCtrl::WidenColumnToCell(int nRow, int nCol)
{
    if (ColumnWidthFrom(nCol) != WidthFrom::Content || GetColumnWidth(nCol) <= 0)
        return;
    CTableCellBase* cell = GetCell(nRow, nCol);
    if (!cell)
        return;
    const int needed = cell->GetCellExtent(nullptr).width();
    if (needed > GetColumnWidth(nCol)) {
        SetWidthEntry(nCol, needed);
        ResetScrollBars();
        Refresh();
    }
}

void CTableCtrl::ApplyStoredColumnWidths(const std::vector<int>& stored, const std::vector<int>& defaults,
                                         std::uint32_t fitColumns)
{
    const bool anyStored = !stored.empty() && stored[0] > 0;
    for (int col = 0; col < m_nCols; ++col) {
        const size_t c = static_cast<size_t>(col);
        if (anyStored && c < stored.size() && stored[c] > 0) {
            SetColumnWidth(col, stored[c]);
            continue;
        }
        if (!anyStored && c < defaults.size() && defaults[c] > 0)
            SetColumnWidth(col, defaults[c]);
        if (col < 32 && (fitColumns >> col) & 1u)
            SetColumnFitsContent(col);
    }
}

void CTableCtrl::LimitColumnsToWidth(int width)
{
    if (m_nTotalWidth <= width || m_nCols <= 0)
        return;
    std::vector<int> shown;
    for (int col = 0; col < m_nCols; ++col)
        if (GetColumnWidth(col) > 0)
            shown.push_back(GetColumnWidth(col));
    std::sort(shown.begin(), shown.end());
    // The common width: the narrow columns whole, the rest share what is left.
    long long left = std::max(width, 0);
    int level = 1;
    for (size_t i = 0; i < shown.size(); ++i) {
        const long long share = left / static_cast<long long>(shown.size() - i);
        if (shown[i] > share) {
            level = static_cast<int>(std::max<long long>(share, 1));
            break;
        }
        left -= shown[i];
    }
    for (int col = 0; col < m_nCols; ++col)
        if (GetColumnWidth(col) > level)
            SetWidthEntry(col, level);
    ResetScrollBars();
    Refresh();
}

int CTableCtrl::GetWidthForColumns() const
{
    return static_cast<int>(std::min<long long>(m_nTotalWidth, INT_MAX / 2)) + 2 * frameWidth() +
           style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

std::vector<int> CTableCtrl::ColumnWidthsToStore() const
{
    std::vector<int> widths(static_cast<size_t>(std::max(m_nCols, 0)));
    bool othersStored = false;
    for (int col = 0; col < m_nCols; ++col) {
        const bool content = ColumnWidthFrom(col) == WidthFrom::Content;
        widths[size_t(col)] = content ? 0 : GetColumnWidth(col) - (col == m_nFilledCol ? m_nFillWidth : 0);
        othersStored = othersStored || (col > 0 && widths[size_t(col)] > 0);
    }
    if (!widths.empty() && othersStored && widths[0] == 0)
        widths[0] = GetColumnWidth(0);
    return widths;
}
