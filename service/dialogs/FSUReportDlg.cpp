#include "service/dialogs/FSUReportDlg.h"

// Local
#include "controls/browse/ShellFileDialog.h"
#include "controls/grid/TableCtrl.h"
#include "core/trace/Trace.h"
#include "core/ui/SkinHost.h"
#include "platform/registry/Profile.h"
#include "platform/shell/ShellOps.h"
#include "platform/ui/MessageBox.h"
#include "store/db/CZELDB.h"

// System
#include <algorithm>

// Qt
#include <QCheckBox>
#include <QDateEdit>
#include <QPushButton>
#include <QStyle>

namespace {

const QString kWidthSection = QStringLiteral("WorkingSettings");
constexpr int kDefaultWidths[CFSUReport::kColumns] = {60, 60, 200, 200, 100};
// Room beside a cell's text, each side: the cell's margin and a little air.
constexpr int kCellPadding = 6;

QString widthEntry(int col)
{
    return QString::asprintf("FSUREP_column_%d", col);
}

QPushButton* button(QWidget* parent, int id, const QString& text, const QRect& rect)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::number(id));
    b->setGeometry(rect);
    b->setAutoDefault(false);
    return b;
}

} // namespace

CFSUReportDlg::CFSUReportDlg(QWidget* parent)
    : CFlexDialog(IDD, parent),
      m_positionName(QString::asprintf("ID=0x%08lx", static_cast<unsigned long>(IDD)))
{
    setObjectName(QString::number(IDD));
    setWindowTitle(QStringLiteral("Upload report"));
    resize(640, 400);

    m_grid = new CTableCtrl();
    m_grid->setObjectName(QStringLiteral("1275"));
    m_grid->Create(QRect(8, 8, 624, 344), this, 1275);

    m_filter = new QCheckBox(QStringLiteral("Show only records after"), this);
    m_filter->setObjectName(QStringLiteral("1188"));
    // The box and the buttons as wide as their labels need in the desktop's
    // font (the skin pads a button's label 9 pixels a side); the buttons
    // stay at the right edge.
    const auto wide = [](QAbstractButton* b, int least, int pad) {
        return std::max(least, b->fontMetrics().horizontalAdvance(b->text()) + pad);
    };
    m_filter->setGeometry(8, 364, wide(m_filter, 170, 28), 24);
    m_date = new QDateEdit(this);
    m_date->setObjectName(QStringLiteral("1280"));
    m_date->setCalendarPopup(true);
    // Wide enough for the longest date it shows, beside its drop-down
    // button, frame and margins.
    int dateText = 0;
    for (int month = 1; month <= 12; ++month)
        dateText = std::max(dateText, m_date->fontMetrics().horizontalAdvance(
                                          m_date->locale().toString(QDate(2026, month, 28), m_date->displayFormat())));
    m_date->setGeometry(m_filter->geometry().right() + 3, 364, std::max(110, dateText + 44), 24);

    m_refresh = button(this, 1281, QStringLiteral("Refresh"), {376, 364, 80, 26});
    m_save = button(this, 1189, QStringLiteral("Save report..."), {460, 364, 90, 26});
    m_ok = button(this, 1, QStringLiteral("OK"), {554, 364, 78, 26});
    int right = m_ok->x() - 4;
    for (QPushButton* b : {m_save, m_refresh}) {
        const int w = wide(b, b->width(), 2 * 9 + 4);
        b->setGeometry(right - w, 364, w, 26);
        right -= w + 4;
    }
    // The filter, the date and the buttons side by side: the dialog grows
    // when a larger font needs more than its width.
    const int overlap = m_date->geometry().right() + 8 - right;
    if (overlap > 0) {
        resize(width() + overlap, height());
        m_grid->setGeometry(m_grid->geometry().adjusted(0, 0, overlap, 0));
        for (QPushButton* b : {m_ok, m_save, m_refresh})
            b->move(b->x() + overlap, b->y());
    }
    m_builtWidth = width();
    m_ok->setDefault(true);
    connect(m_refresh, &QPushButton::clicked, this, &CFSUReportDlg::OnRefresh);
    connect(m_save, &QPushButton::clicked, this, &CFSUReportDlg::OnSaveReport);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
}

CFSUReportDlg::~CFSUReportDlg()
{
    saveColumnWidths();
}

bool CFSUReportDlg::OnInitDialog()
{
    CFlexDialog::OnInitDialog();
    if (SkinDialogForm(this))
        m_filter->setProperty("skin", QStringLiteral("Check Box"));
    // The grid fills the dialog; the filter stays bottom left, the buttons bottom right.
    AddControlByPercent(m_grid, 0, 0, 100, 100);
    for (QWidget* w : {static_cast<QWidget*>(m_filter), static_cast<QWidget*>(m_date)})
        AddControlByPercent(w, 0, 100, 0, 100);
    for (QWidget* w : {m_refresh, m_save, m_ok})
        AddControlByPercent(w, 100, 100, 100, 100);

    m_date->setDateRange(QDate(2000, 1, 1), QDate::currentDate());
    m_date->setDate(QDate::currentDate());

    m_grid->SetVirtualMode(true);
    m_grid->SetCallbackFunc([this](GridDispInfo* info, LPARAM) { GetDispInfo(info); }, 0);
    m_grid->SetRowCount(1);
    m_grid->SetColumnCount(CFSUReport::kColumns);
    m_grid->SetFixedRowCount(1);
    m_grid->SetFixedColumnCount(0);
    m_grid->SetListMode(true);
    m_grid->SetEditable(false);
    const bool stored = zel::profile::GetProfileInt(kWidthSection, widthEntry(0), 0) >= 1;
    // Without stored widths each column shows its heading and its texts
    // whole, and the dialog grows to show every column.
    // Measured as the grid's own cells draw them: their fonts and margins.
    const QString samples[CFSUReport::kColumns] = {QStringLiteral("12/28/2026"), QStringLiteral("00:00:00")};
    const auto extent = [](CTableCellBase* cell, const QString& text) {
        return cell && !text.isEmpty() ? cell->GetTextExtent(text).width() : 0;
    };
    int total = 0;
    for (int c = 0; c < CFSUReport::kColumns; ++c) {
        const int fit = std::max(extent(m_grid->GetDefaultCell(true, false), m_report.CellText(0, c)),
                                 extent(m_grid->GetDefaultCell(false, false), samples[c])) +
                        2 * kCellPadding;
        const int kept = stored ? zel::profile::GetProfileInt(kWidthSection, widthEntry(c), 0) : 0;
        const int width = kept >= 1 ? kept : std::max(kDefaultWidths[c], fit);
        m_grid->SetColumnWidth(c, width);
        // A fitted width is not kept: it fits again in the font of the
        // next opening.
        if (kept < 1)
            m_grid->SetColumnFitsContent(c);
        total += width;
    }
    const int room = m_grid->width() + width() - m_builtWidth - 2 * m_grid->frameWidth() -
                     m_grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_grid);
    if (!stored && total > room)
        resize(width() + total - room, height());
    m_widthsLoaded = true;
    return true;
}

void CFSUReportDlg::saveColumnWidths()
{
    // Only widths the grid was given; a dialog never initialised has none of its own.
    if (!m_widthsLoaded)
        return;
    const std::vector<int> widths = m_grid->ColumnWidthsToStore();
    for (int c = 0; c < CFSUReport::kColumns; ++c)
        zel::profile::WriteProfileInt(kWidthSection, widthEntry(c), widths[size_t(c)]);
}

void CFSUReportDlg::TakeGalleryStatus(const GalleryStatusRecord& gallery)
{
    m_report.TakeGalleryStatus(gallery);
}

void CFSUReportDlg::TakeImageStatus(const ImageStatusRecord& image)
{
    m_report.TakeImageStatus(image);
}

void CFSUReportDlg::GetDispInfo(GridDispInfo* info) const
{
    info->item.strText = m_report.CellText(info->item.row, info->item.col);
}

void CFSUReportDlg::OnRefresh()
{
    ensureInitialised();
    const bool filterOn = m_filter->isChecked();
    m_grid->SetRowCount(1);
    m_report.Clear();
    if (m_pDB)
        m_pDB->ReportGalleryStates(*this);
    m_report.ApplyFilter(filterOn, CFSUReport::StartOfLocalDay(m_date->date()));
    m_grid->SetRowCount(m_report.ShownCount() + 1);
    m_grid->Refresh();
}

void CFSUReportDlg::OnSaveReport()
{
    CShellFileDialog dialog(false, QStringLiteral("htm"), QString(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                            QStringLiteral("HTML Files (*.htm,*.html)|*.htm;*.html|"), this);
    if (dialog.DoModal() != zel::ui::IDOK)
        return;
    SaveReportTo(dialog.GetPathName());
}

bool CFSUReportDlg::SaveReportTo(const QString& path)
{
    // The grid's rows are the report's shown rows: the file holds what the grid shows.
    // Written beside and renamed in: a full disk leaves no half report and
    // keeps a report of the same name that was there.
    QString error;
    if (!zel::shell::writeFileReplacing(path, m_report.Html(), "report", &error)) {
        WriteTraceText('E', 0, "Report",
                       QStringLiteral("The upload report %1 was not written: %2").arg(path, error));
        zel::ui::messageBox(QStringLiteral("File %1 not created! Report will not generated.").arg(path),
                            QStringLiteral("Error"), zel::ui::MB_ICONINFORMATION, this);
        return false;
    }
    return true;
}
