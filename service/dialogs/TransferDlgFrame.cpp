/*
 * Builds and runs the controls a transfer dialog needs: an upload grid, an event log, a countdown
 * bar, three buttons and a status line. They are created as children of the dialog passed in,
 * which keeps the click handling and calls OnResize when its size changes. The status line is
 * placed by hand there, while SetupResizing registers the other controls with the dialog's own
 * layout. Coloured event rows can carry a record number, through which ClearEventColour later
 * finds them again.
 */
#include "service/dialogs/TransferDlgFrame.h"

#include "controls/grid/TableCtrl.h"
#include "controls/layout/FlexDialog.h"
#include "controls/progress/LabelProgressCtrl.h"
#include "platform/registry/Profile.h"
#include "service/dialogs/DialogParts.h"

// Qt
#include <QDateTime>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

using zel::dialogs::button;
using zel::dialogs::icon;
using zel::dialogs::named;

void setupGrid(CTableCtrl& grid)
{
    grid.SetListMode(true);
    grid.SetGridLines(3);
    grid.SetGridLineColor(0x808080);
    grid.SetEditable(false);
}

} // namespace

QPixmap CTransferDlgFrame::StatusPixmap(int id)
{
    switch (id) {
    case BusyIcon: return icon(QColor(120, 170, 250), Qt::darkBlue, 1);
    case IdleIcon: return icon(QColor(90, 200, 90), Qt::darkGreen, 1);
    default: return icon(QColor(240, 200, 90), Qt::darkGray, 3);
    }
}

// Numbers without a case, such as 3, 5 and 6, get the grey default picture, which keeps a gap in
// the numbering visible as a neutral icon.
QPixmap CTransferDlgFrame::StatePixmap(int index)
{
    switch (index) {
    case 0: return icon(Qt::white, Qt::darkGray, 3);               // to send
    case 1: return icon(QColor(90, 200, 90), Qt::darkGreen, 1);    // uploaded
    case 2: return icon(QColor(250, 120, 120), Qt::darkRed, 1);    // failed or pending
    case 4: return icon(QColor(120, 170, 250), Qt::darkBlue, 2);   // queued
    case 7: return icon(QColor(250, 200, 120), Qt::darkRed, 0);    // no room in the account
    default: return icon(QColor(220, 220, 220), Qt::gray, 3);
    }
}

CTransferDlgFrame::CTransferDlgFrame(CFlexDialog& dialog, const QStringList& uploadHeaders,
                                     const QString& numberHeader)
    : m_dialog(dialog)
{
    // Added in order, so that position equals state number; 7 is the highest case above, and a new
    // state beyond it needs a higher bound here.
    for (int i = 0; i < 8; ++i)
        m_stateIcons.add(StatePixmap(i));

    // The headings decide the number of columns, but LoadGridWidths brings four default widths and
    // addresses column 2, so a caller that uses it needs matching headings.
    const int columns = static_cast<int>(uploadHeaders.size());
    m_upload = std::make_unique<CTableCtrl>(1, columns, 1, 0);
    m_upload->Create(QRect(8, 8, 504, 300), &dialog, IDC_UPLOAD_GRID);
    named(m_upload.get(), IDC_UPLOAD_GRID);
    setupGrid(*m_upload);
    m_upload->SetImageList(&m_stateIcons);
    for (int c = 0; c < columns; ++c)
        m_upload->SetItemText(0, c, uploadHeaders[c]);

    m_events = std::make_unique<CTableCtrl>(1, 3, 1, 0);
    m_events->Create(QRect(8, 314, 504, 132), &dialog, IDC_EVENT_GRID);
    named(m_events.get(), IDC_EVENT_GRID);
    setupGrid(*m_events);
    m_events->SetItemText(0, 0, numberHeader);
    m_events->SetItemText(0, 1, QStringLiteral("Time"));
    m_events->SetItemText(0, 2, QStringLiteral("Event"));

    m_countdown = named(new CLabelProgressCtrl(&dialog), IDC_COUNTDOWN);
    m_countdown->setGeometry(8, 452, 504, 20);
    m_countdown->SetBarColor(0xFF0000);
    m_countdown->hide();

    m_startStop = button(&dialog, IDC_START_STOP, QStringLiteral("Start"));
    m_startStop->setGeometry(272, 478, 76, 26);
    m_pause = button(&dialog, IDC_PAUSE, QStringLiteral("Pause"));
    m_pause->setGeometry(354, 478, 76, 26);
    m_pause->setEnabled(false);
    m_close = button(&dialog, IDC_CLOSE, QStringLiteral("Close"));
    m_close->setGeometry(436, 478, 76, 26);

    m_busyIcon = new QLabel(&dialog);
    m_busyIcon->setObjectName(QStringLiteral("busyIcon"));
    m_busyIcon->setPixmap(StatusPixmap(BusyIcon));
    m_idleIcon = new QLabel(&dialog);
    m_idleIcon->setObjectName(QStringLiteral("idleIcon"));
    m_idleIcon->setPixmap(StatusPixmap(IdleIcon));
    m_statusText = new QLabel(&dialog);
    m_statusText->setObjectName(QStringLiteral("statusText"));
    // An empty text makes the idle icon the visible one; until this call neither icon has been
    // hidden.
    SetStatusText(QString());
    OnResize();
}

CTransferDlgFrame::~CTransferDlgFrame() = default;

void CTransferDlgFrame::SetupResizing()
{
    m_dialog.AddControlByPercent(m_upload.get(), 0, 0, 100, 65);
    // The event grid starts at the 65 where the upload grid ends; both values have to change
    // together.
    m_dialog.AddControlByPercent(m_events.get(), 0, 65, 100, 100);
    m_dialog.AddControlByPercent(m_countdown, 0, 100, 100, 100);
    m_dialog.AddControlByPercent(m_startStop, 100, 100, 100, 100);
    m_dialog.AddControlByPercent(m_pause, 100, 100, 100, 100);
    m_dialog.AddControlByPercent(m_close, 100, 100, 100, 100);
}

void CTransferDlgFrame::OnResize()
{
    // Both icons share one place, since SetStatusText shows one at a time. At a height of 520 they
    // lie at 502, leaving 2 pixels below.
    const int y = m_dialog.height() - 18;
    m_busyIcon->setGeometry(2, y, 16, 16);
    m_idleIcon->setGeometry(2, y, 16, 16);
    m_statusText->setGeometry(22, y, m_dialog.width() - 40, 16);
    m_events->ExpandLastColumn();
}

void CTransferDlgFrame::FitUploadGrid()
{
    zel::dialogs::fitDialogToGrid(m_dialog, *m_upload, false);
}

void CTransferDlgFrame::LoadColumnWidths(CTableCtrl& grid, const char* format, const std::vector<int>& defaults,
                                         std::uint32_t fitColumns)
{
    zel::dialogs::loadColumnWidths(grid, format, defaults, fitColumns);
}

void CTransferDlgFrame::SaveColumnWidths(const CTableCtrl& grid, const char* format)
{
    zel::dialogs::saveColumnWidths(grid, format);
}

void CTransferDlgFrame::LoadGridWidths(const char* uploadFormat, const char* eventFormat)
{
    // One bit for each column: four columns give (1 << 4) - 1 = 15, binary 1111. The shift limits
    // this to fewer than 32 columns.
    const std::uint32_t fitAll = (1u << m_upload->GetColumnCount()) - 1;
    LoadColumnWidths(*m_upload, uploadFormat, {140, 140, 32, 140}, fitAll);
    // The icon column is at least as wide as its heading, in any font.
    m_upload->WidenColumnToCell(0, 2);
    LoadColumnWidths(*m_events, eventFormat, {20, 100, 180});
}

void CTransferDlgFrame::SaveGridWidths(const char* uploadFormat, const char* eventFormat) const
{
    SaveColumnWidths(*m_upload, uploadFormat);
    SaveColumnWidths(*m_events, eventFormat);
}

void CTransferDlgFrame::SetStatusText(const QString& text)
{
    m_statusText->setText(text);
    // The number is stored along with the visibility, so it has to change here whenever the rule
    // for showing the icons does.
    m_statusIcon = text.isEmpty() ? IdleIcon : BusyIcon;
    m_busyIcon->setVisible(!text.isEmpty());
    m_idleIcon->setVisible(text.isEmpty());
}

QString CTransferDlgFrame::StatusText() const { return m_statusText->text(); }

void CTransferDlgFrame::AddEvent(const QString& text, COLORREF colour, int recordIndex)
{
    const int row = zel::dialogs::addEventRow(*m_events, text);
    // Rows without a record carry -1, so that ClearEventColour never takes
    // them for record 0.
    m_events->SetItemData(row, 1, colour != CLR_DEFAULT && recordIndex != -1 ? recordIndex : -1);
    m_events->ExpandLastColumn();
    m_events->EnsureVisible(row, 0);
    if (colour != CLR_DEFAULT)
        for (int c = 0; c < 3; ++c)
            m_events->SetItemBackColour(row, c, colour);
    m_events->update();
}

void CTransferDlgFrame::ClearEventColour(int recordIndex)
{
    // Without this test -1 would match the rows that carry no record and repaint them all.
    if (recordIndex < 0)
        return;
    // The row is painted in the window colour and keeps its record number, so a repeated call
    // finds it again and changes nothing visible.
    const COLORREF window = zel::draw::GetSysColor(COLOR_WINDOW);
    // Starts below the heading and goes on after a match, because one record can have several
    // coloured events.
    for (int row = 1; row < m_events->GetRowCount(); ++row) {
        if (m_events->GetItemData(row, 1) != recordIndex)
            continue;
        for (int c = 0; c < 3; ++c)
            m_events->SetItemBackColour(row, c, window);
        m_events->RedrawRow(row);
    }
}

void CTransferDlgFrame::ClearEvents()
{
    // Leaves the heading row in place; the record numbers go with the rows.
    m_events->SetRowCount(1);
    m_events->update();
}

void CTransferDlgFrame::ShowCountdown(int range, int position, const QString& text)
{
    // The whole range: a countdown above 65,535 ms keeps its full bar.
    m_countdown->SetRange32(0, range);
    m_countdown->SetPos(position);
    m_countdown->EnableText(true);
    m_countdown->SetWindowText(text);
    m_countdown->show();
}

void CTransferDlgFrame::HideCountdown() { m_countdown->hide(); }

void CTransferDlgFrame::SetButtons(const zel::transfer::UploadButtons& b)
{
    // Text and enabled state are applied separately, and an unset one leaves the button as it is.
    const auto apply = [](QPushButton* button, const zel::transfer::ButtonSetting& s) {
        if (s.text)
            button->setText(*s.text);
        if (s.enabled)
            button->setEnabled(*s.enabled);
    };
    apply(m_startStop, b.startStop);
    apply(m_pause, b.pauseResume);
    apply(m_close, b.close);
}
