/*
 * Binds a transfer frame, which holds the grids, buttons and status line, to a controller that
 * decides what the clicks do. The frame is built first, since the controller receives this window
 * as its view. The Close button, Esc, the close box and done() all end in OnClose, which asks the
 * controller before hiding the window, while CloseWindow skips the question. Column widths are
 * read at construction and initialisation, and saved on closing and destruction.
 */
#include "service/dialogs/FullUploadExDlg.h"

#include "controls/grid/TableCtrl.h"
#include "core/ui/SkinHost.h"
#include "platform/ui/MessageBox.h"
#include "service/dialogs/ForceRetryDlg.h"

// Qt
#include <QCloseEvent>
#include <QPushButton>

namespace {

const char* const kUploadWidths = "FUEx_UG_column_%d";
const char* const kEventWidths = "FUEx_EG_column_%d";

} // namespace

CFullUploadExDlg::CFullUploadExDlg(CZELDB& db, CVelmoraServer& server, zel::transfer::ITransferOwner& owner,
                                   FullUploadSettingsSource settings, QWidget* ownerWindow)
    : CFlexDialog(TemplateId, nullptr),
      m_frame(*this, {QStringLiteral("Gallery"), QStringLiteral("Image"), QStringLiteral("Icon"),
                      QStringLiteral("Image status")})
{
    setWindowTitle(QStringLiteral("Upload Full Size Images (FSI)"));
    setOwnerWindow(ownerWindow);
    resize(520, 520);
    m_controller = std::make_unique<FullUploadController>(db, server, owner, *this, std::move(settings));
    connect(m_frame.startStopButton(), &QPushButton::clicked, this, [this] { m_controller->OnStartStop(); });
    connect(m_frame.pauseButton(), &QPushButton::clicked, this, [this] { m_controller->OnPauseResume(); });
    connect(m_frame.closeButton(), &QPushButton::clicked, this, [this] { OnClose(); });
    LoadColumnWidths();
    // The frame placed its status line in its own constructor, before resize() above set the size,
    // so it is placed again.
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
    m_frame.LoadGridWidths(kUploadWidths, kEventWidths);
}

void CFullUploadExDlg::SaveColumnWidths()
{
    m_frame.SaveGridWidths(kUploadWidths, kEventWidths);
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
    // The base class's done() is named explicitly: the override here would lead back into OnClose
    // and its question.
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
    // An accepted event would let Qt close the window even when the controller refuses.
    event->ignore();
    OnClose();
}

void CFullUploadExDlg::resizeEvent(QResizeEvent* event)
{
    CFlexDialog::resizeEvent(event);
    m_frame.OnResize();
}

bool CFullUploadExDlg::AskForceRetry(const QString& firstText)
{
    CForceRetryDlg dialog(firstText, this);
    // Closing with OK is not enough: without Forced() the answer is still false.
    return zel::ui::runModal(dialog) == zel::ui::IDOK && dialog.Forced();
}
