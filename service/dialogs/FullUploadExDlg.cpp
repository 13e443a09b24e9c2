#include "service/dialogs/FullUploadExDlg.h"

#include "controls/grid/TableCellCheck.h"
#include "controls/grid/TableCtrl.h"
#include "core/ui/SkinHost.h"
#include "platform/ui/MessageBox.h"
#include "service/dialogs/ForceRetryDlg.h"

// Qt
#include <QApplication>
#include <QCloseEvent>
#include <QPushButton>

namespace {

const char* const kUploadWidths = "FUEx_UG_column_%d";
const char* const kEventWidths = "FUEx_EG_column_%d";

} // namespace

CFullUploadExDlg::CFullUploadExDlg(CZELDB& db, CVelmoraServer& server, zel::transfer::ITransferOwner& owner,
                                   const FullUploadSettings& settings)
    : CFlexDialog(TemplateId, nullptr),
      m_frame(*this, {QStringLiteral("Gallery"), QStringLiteral("Image"), QStringLiteral("Icon"),
                      QStringLiteral("Image status")})
{
    setWindowTitle(QStringLiteral("Upload Full Size Images (FSI)"));
    resize(520, 520);
    m_controller = std::make_unique<FullUploadController>(db, server, owner, *this, settings);
    connect(m_frame.startStopButton(), &QPushButton::clicked, this, [this] { m_controller->OnStartStop(); });
    connect(m_frame.pauseButton(), &QPushButton::clicked, this, [this] { m_controller->OnPauseResume(); });
    connect(m_frame.closeButton(), &QPushButton::clicked, this, [this] { OnClose(); });
    LoadColumnWidths();
    m_frame.OnResize();
}

CFullUploadExDlg::~CFullUploadExDlg()
{
    SaveColumnWidths();
    // The jobs end before the grid their cells point into goes.
    m_controller.reset();
}

bool CFullUploadExDlg::OnInitDialog()
{
    CFlexDialog::OnInitDialog();
    SkinDialogForm(this);
    m_frame.SetupResizing();
    LoadColumnWidths();
    return true;
}

void CFullUploadExDlg::LoadColumnWidths()
{
    CTransferDlgFrame::LoadColumnWidths(*m_frame.uploadGrid(), kUploadWidths, {140, 140, 32, 140});
    CTransferDlgFrame::LoadColumnWidths(*m_frame.eventGrid(), kEventWidths, {20, 100, 180});
}

void CFullUploadExDlg::SaveColumnWidths()
{
    CTransferDlgFrame::SaveColumnWidths(*m_frame.uploadGrid(), kUploadWidths);
    CTransferDlgFrame::SaveColumnWidths(*m_frame.eventGrid(), kEventWidths);
}

// -- closing ---------------------------------------------------------------------------

void CFullUploadExDlg::OnClose()
{
    if (!m_controller->RequestClose())
        return;
    SaveColumnWidths();
    CFlexDialog::done(zel::ui::IDOK);
}

void CFullUploadExDlg::CloseWindow()
{
    // The controller has emptied everything already.
    SaveColumnWidths();
    CFlexDialog::done(zel::ui::IDOK);
}

void CFullUploadExDlg::reject() { OnClose(); }

void CFullUploadExDlg::done(int result)
{
    // Every way out goes through the close rule.
    (void)result;
    OnClose();
}

void CFullUploadExDlg::closeEvent(QCloseEvent* event)
{
    event->ignore();
    OnClose();
}

void CFullUploadExDlg::resizeEvent(QResizeEvent* event)
{
    CFlexDialog::resizeEvent(event);
    m_frame.OnResize();
}

// -- the upload grid ----------------------------------------------------------------------

CTableCellProgress* CFullUploadExDlg::progressCell(int row) const
{
    CTableCtrl* grid = m_frame.uploadGrid();
    if (row < 0 || row + 1 >= grid->GetRowCount())
        return nullptr;
    return dynamic_cast<CTableCellProgress*>(grid->GetCell(row + 1, ColStatus));
}

void CFullUploadExDlg::AddRow(const QString& folder, const QString& file, int icon, const QString& status)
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

void CFullUploadExDlg::ClearRows()
{
    m_frame.uploadGrid()->SetRowCount(1);
    m_frame.uploadGrid()->update();
}

void CFullUploadExDlg::SetRowText(int row, const QString& text)
{
    m_frame.uploadGrid()->SetItemText(row + 1, ColStatus, text);
    m_frame.uploadGrid()->RedrawRow(row + 1);
}

void CFullUploadExDlg::SetRowIcon(int row, int icon)
{
    m_frame.uploadGrid()->SetItemImage(row + 1, ColIcon, icon);
    m_frame.uploadGrid()->RedrawRow(row + 1);
}

void CFullUploadExDlg::ShowRow(int row) { m_frame.uploadGrid()->EnsureVisible(row + 1, 0); }

void CFullUploadExDlg::CreateProgress(int row, int range)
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

bool CFullUploadExDlg::IsProgressCellVisible(int row)
{
    return isVisible() && m_frame.uploadGrid()->IsCellVisible(row + 1, ColStatus);
}

void CFullUploadExDlg::ShowProgress(int row, bool show)
{
    if (CTableCellProgress* cell = progressCell(row); cell && cell->GetProgressCtrl())
        cell->ShowProgressCtrl(show);
}

void CFullUploadExDlg::SetProgress(int row, int position, const QString& text)
{
    CTableCellProgress* cell = progressCell(row);
    if (!cell || !cell->GetProgressCtrl())
        return;
    CCellProgressBar* bar = cell->GetProgressCtrl();
    bar->SetWindowText(text);
    m_frame.uploadGrid()->SetItemText(row + 1, ColStatus, text);
    bar->SetPos(position);
}

void CFullUploadExDlg::DestroyProgress(int row)
{
    if (CTableCellProgress* cell = progressCell(row)) {
        cell->DestroyProgressCtrl();
        m_frame.uploadGrid()->RedrawRow(row + 1);
    }
}

// -- events, status, countdown, buttons ----------------------------------------------------

void CFullUploadExDlg::AddEvent(const QString& text, std::uint32_t colour, int record)
{
    m_frame.AddEvent(text, colour == 0 ? CLR_DEFAULT : colour, record);
}

void CFullUploadExDlg::ClearEventColour(int record) { m_frame.ClearEventColour(record); }

void CFullUploadExDlg::ClearEvents() { m_frame.ClearEvents(); }

void CFullUploadExDlg::SetStatusText(const QString& text) { m_frame.SetStatusText(text); }

void CFullUploadExDlg::ShowCountdown(int range, int position, const QString& text)
{
    m_frame.ShowCountdown(range, position, text);
}

void CFullUploadExDlg::HideCountdown() { m_frame.HideCountdown(); }

void CFullUploadExDlg::SetButtons(const zel::transfer::UploadButtons& buttons) { m_frame.SetButtons(buttons); }

void CFullUploadExDlg::SetBusy(bool busy)
{
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

bool CFullUploadExDlg::AskForceRetry(const QString& firstText)
{
    CForceRetryDlg dialog(firstText, this);
    return zel::ui::runModal(dialog) == zel::ui::IDOK && dialog.Forced();
}
