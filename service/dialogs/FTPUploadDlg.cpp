#include "service/dialogs/FTPUploadDlg.h"

#include "controls/grid/TableCellCheck.h"
#include "controls/grid/TableCtrl.h"
#include "core/ui/SkinHost.h"
#include "platform/ui/MessageBox.h"

// Qt
#include <QApplication>
#include <QCloseEvent>
#include <QPushButton>

namespace {

const char* const kUploadWidths = "FTP_UG_column_%d";
const char* const kEventWidths = "FTP_EG_column_%d";

} // namespace

CFTPUploadDlg::CFTPUploadDlg(CZELDB* db, zel::transfer::ITransferOwner& owner, int port)
    : CFlexDialog(TemplateId, nullptr),
      m_frame(*this, {QStringLiteral("Gallery"), QStringLiteral("Image"), QStringLiteral("Icon"),
                      QStringLiteral("Image status")})
{
    setWindowTitle(QStringLiteral("Upload Full Size Images to Velmora FTP-server"));
    resize(520, 520);
    m_controller = std::make_unique<FTPUploadController>(db, owner, *this, port);
    m_frame.pauseButton()->setEnabled(false);
    connect(m_frame.startStopButton(), &QPushButton::clicked, this, [this] { m_controller->OnStartStop(); });
    connect(m_frame.closeButton(), &QPushButton::clicked, this, [this] { OnClose(); });
    LoadColumnWidths();
    m_frame.OnResize();
}

CFTPUploadDlg::~CFTPUploadDlg()
{
    // The thread ends before the grids its results are shown in.
    m_controller->DeleteUploader();
    SaveColumnWidths();
    m_controller.reset();
}

bool CFTPUploadDlg::OnInitDialog()
{
    CFlexDialog::OnInitDialog();
    SkinDialogForm(this);
    m_frame.SetupResizing();
    LoadColumnWidths();
    return true;
}

void CFTPUploadDlg::LoadColumnWidths()
{
    CTransferDlgFrame::LoadColumnWidths(*m_frame.uploadGrid(), kUploadWidths, {140, 140, 32, 140});
    CTransferDlgFrame::LoadColumnWidths(*m_frame.eventGrid(), kEventWidths, {20, 100, 180});
}

void CFTPUploadDlg::SaveColumnWidths()
{
    CTransferDlgFrame::SaveColumnWidths(*m_frame.uploadGrid(), kUploadWidths);
    CTransferDlgFrame::SaveColumnWidths(*m_frame.eventGrid(), kEventWidths);
}

void CFTPUploadDlg::OnClose()
{
    if (!m_controller->OnOK())
        return;
    SaveColumnWidths();
    CFlexDialog::done(zel::ui::IDOK);
}

void CFTPUploadDlg::CloseWindow()
{
    SaveColumnWidths();
    CFlexDialog::done(zel::ui::IDOK);
}

void CFTPUploadDlg::reject()
{
    OnClose();
}

void CFTPUploadDlg::done(int result)
{
    // Every way out goes through the close rule.
    (void)result;
    OnClose();
}

void CFTPUploadDlg::closeEvent(QCloseEvent* event)
{
    event->ignore();
    OnClose();
}

void CFTPUploadDlg::resizeEvent(QResizeEvent* event)
{
    CFlexDialog::resizeEvent(event);
    m_frame.OnResize();
}

CTableCellProgress* CFTPUploadDlg::progressCell(int row) const
{
    CTableCtrl* grid = m_frame.uploadGrid();
    if (row < 0 || row + 1 >= grid->GetRowCount())
        return nullptr;
    return dynamic_cast<CTableCellProgress*>(grid->GetCell(row + 1, ColStatus));
}

void CFTPUploadDlg::AddRow(const QString& folder, const QString& file, int icon, const QString& status)
{
    CTableCtrl* grid = m_frame.uploadGrid();
    const int row = grid->InsertRow(QString());
    grid->SetItemText(row, ColGallery, folder);
    grid->SetItemText(row, ColImage, file);
    grid->SetItemImage(row, ColIcon, icon);
    grid->SetCellType(row, ColStatus, CellClassOf<CTableCellProgress>());
    grid->SetItemText(row, ColStatus, status);
    grid->update();
}

void CFTPUploadDlg::ClearRows()
{
    m_frame.uploadGrid()->SetRowCount(1);
    m_frame.uploadGrid()->update();
}

void CFTPUploadDlg::SetRowText(int row, const QString& text)
{
    m_frame.uploadGrid()->SetItemText(row + 1, ColStatus, text);
    m_frame.uploadGrid()->RedrawRow(row + 1);
}

void CFTPUploadDlg::SetRowIcon(int row, int icon)
{
    m_frame.uploadGrid()->SetItemImage(row + 1, ColIcon, icon);
    m_frame.uploadGrid()->RedrawRow(row + 1);
}

void CFTPUploadDlg::ShowRow(int row)
{
    m_frame.uploadGrid()->EnsureVisible(row + 1, 0);
}

void CFTPUploadDlg::CreateProgress(int row, int range)
{
    CTableCellProgress* cell = progressCell(row);
    if (!cell)
        return;
    cell->CreateProgressCtrl();
    CCellProgressBar* bar = cell->GetProgressCtrl();
    bar->SetRange32(0, range);
    bar->SetPos(0);
    bar->EnableText(true);
    cell->ShowProgressCtrl(true);
    m_frame.uploadGrid()->RedrawRow(row + 1);
}

bool CFTPUploadDlg::IsProgressCellVisible(int row)
{
    return isVisible() && m_frame.uploadGrid()->IsCellVisible(row + 1, ColStatus);
}

void CFTPUploadDlg::ShowProgress(int row, bool show)
{
    if (CTableCellProgress* cell = progressCell(row); cell && cell->GetProgressCtrl())
        cell->ShowProgressCtrl(show);
}

void CFTPUploadDlg::SetProgress(int row, int position, const QString& text)
{
    CTableCellProgress* cell = progressCell(row);
    if (!cell || !cell->GetProgressCtrl())
        return;
    CCellProgressBar* bar = cell->GetProgressCtrl();
    bar->SetWindowText(text);
    m_frame.uploadGrid()->SetItemText(row + 1, ColStatus, text);
    bar->SetPos(position);
}

void CFTPUploadDlg::DestroyProgress(int row)
{
    if (CTableCellProgress* cell = progressCell(row)) {
        cell->DestroyProgressCtrl();
        m_frame.uploadGrid()->RedrawRow(row + 1);
    }
}

void CFTPUploadDlg::AddEvent(const QString& text, std::uint32_t colour, int record)
{
    m_frame.AddEvent(text, colour == 0 ? CLR_DEFAULT : colour, record);
}

void CFTPUploadDlg::ClearEventColour(int record)
{
    m_frame.ClearEventColour(record);
}

void CFTPUploadDlg::ClearEvents()
{
    m_frame.ClearEvents();
}

void CFTPUploadDlg::SetStatusText(const QString& text)
{
    m_frame.SetStatusText(text);
}

void CFTPUploadDlg::ShowCountdown(int range, int position, const QString& text)
{
    m_frame.ShowCountdown(range, position, text);
}

void CFTPUploadDlg::HideCountdown()
{
    m_frame.HideCountdown();
}

void CFTPUploadDlg::SetButtons(const zel::transfer::UploadButtons& buttons)
{
    m_frame.SetButtons(buttons);
}

void CFTPUploadDlg::SetBusy(bool busy)
{
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}
