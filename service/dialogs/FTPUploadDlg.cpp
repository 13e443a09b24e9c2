/*
 * Joins an FTP upload controller to its window: the start/stop button goes to the controller,
 * which gets this dialog as its view and shows its progress through m_frame. The close button,
 * Esc, done() and the close box meet in OnClose, where the controller may refuse; CloseWindow
 * closes without asking. Both save the column widths, as the destructor does.
 */
#include "service/dialogs/FTPUploadDlg.h"

#include "controls/grid/TableCtrl.h"
#include "core/ui/SkinHost.h"
#include "platform/ui/MessageBox.h"

// Qt
#include <QCloseEvent>
#include <QPushButton>

namespace {

const char* const kUploadWidths = "FTP_UG_column_%d";
const char* const kEventWidths = "FTP_EG_column_%d";

} // namespace

CFTPUploadDlg::CFTPUploadDlg(CZELDB* db, zel::transfer::ITransferOwner& owner, int port, QWidget* ownerWindow)
    : CFlexDialog(TemplateId, nullptr),
      m_frame(*this,
              {QStringLiteral("Gallery"), QStringLiteral("Image"), QStringLiteral("Icon"),
               QStringLiteral("Image status")},
              QStringLiteral("N"))
{
    setWindowTitle(QStringLiteral("Upload Full Size Images to Velmora FTP-server"));
    setOwnerWindow(ownerWindow);
    resize(520, 520);
    // Made after m_frame, which the view's calls draw on, and before a click can reach the
    // handlers below that dereference it.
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
    // Released while the dialog is still whole, since the controller was given it as its view.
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
    m_frame.LoadGridWidths(kUploadWidths, kEventWidths);
}

void CFTPUploadDlg::SaveColumnWidths()
{
    m_frame.SaveGridWidths(kUploadWidths, kEventWidths);
}

void CFTPUploadDlg::OnClose()
{
    if (!m_controller->OnOK())
        return;
    SaveColumnWidths();
    // The base's done() is named outright: this class's own override leads back here and would
    // recurse without end.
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
    // Ignored so that Qt does not close the window itself: when the controller refuses in OnClose,
    // the dialog stays open.
    event->ignore();
    OnClose();
}

void CFTPUploadDlg::resizeEvent(QResizeEvent* event)
{
    CFlexDialog::resizeEvent(event);
    m_frame.OnResize();
}

