// The main view's launchers of the three transfer dialogs: which one a
// command opens and what it is fed come from ui/content/UploadLaunch; here
// the windows are made, shown and filled.

#include "ui/view/MainForm.h"

// Local
#include "app/ZELApp.h"
#include "core/settings/Settings.h"
#include "core/trace/Trace.h"
#include "platform/ftp/FtpConnection.h"
#include "platform/ui/MessageBox.h"
#include "service/dialogs/FTPUploadDlg.h"
#include "service/dialogs/FullUploadExDlg.h"
#include "service/dialogs/SyncExDlg.h"
#include "service/transfer/UploadState.h"
#include "ui/content/UploadLaunch.h"

// Qt
#include <QMetaObject>
#include <QPushButton>

// System
#include <climits>
#include <functional>

using namespace zel::content;

namespace {

constexpr const char* Group = "Upload";

int g_ftpPort = 0; // 0: the standard port

// Keeps a dialog that was never made apart from one that exists but is hidden: null returns the
// default state. Qt counts a minimised window as visible, so that one reads as Visible.
template <class Dialog> LaunchDialog launchState(const Dialog* dialog)
{
    LaunchDialog state;
    if (!dialog)
        return state;
    state.presence = dialog->isVisible() ? LaunchDialog::Visible : LaunchDialog::Hidden;
    state.stopped = dialog->IsStopped();
    return state;
}

void showStop(const QString& text)
{
    zel::ui::messageBox(text, kLaunchCaption, zel::ui::MB_OK | zel::ui::MB_ICONSTOP);
}

// Shows the dialog above the main window, restored when minimised, and
// gives it the focus.
void bringToTop(QWidget& dialog)
{
    if (dialog.isMinimized())
        dialog.showNormal();
    else
        dialog.show();
    dialog.raise();
    dialog.activateWindow();
}

} // namespace

// The port is read only when the FTP dialog is made, so a dialog that already exists keeps the one
// it was given. Passing 0 goes back to the default port.
void CMainForm::setFtpPortForNewDialogs(int port)
{
    g_ftpPort = port;
}

void CMainForm::UploadOwner::RedrawOrderImage(const ImageStatusRecord& record)
{
    m_view.RedrawOrderImage(record.GalleryID, record.ImageID);
}

bool CMainForm::UploadOwner::DeleteLocalGallery(int galleryId, bool purge)
{
    return m_view.m_app.DeleteLocalGallery(galleryId, purge);
}

// A dialog that was never made counts as idle. A hidden one still counts as active until it reads
// as stopped.
bool CMainForm::IsTransferActive() const
{
    // A phase that shows a message box is busy while the box is open, also
    // when its dialog still reads as stopped.
    if (zel::transfer::TransferPhase::Active())
        return true;
    return (m_pSyncDlg && !m_pSyncDlg->IsStopped()) || (m_pFullUploadDlg && !m_pFullUploadDlg->IsStopped()) ||
           (m_pFTPDlg && !m_pFTPDlg->IsStopped());
}

// Narrower than IsTransferActive: it leaves out the other two dialogs and the transfer phases.
bool CMainForm::IsFullSizeHttpDialogRunning() const
{
    return m_pFullUploadDlg && !m_pFullUploadDlg->IsStopped();
}

// The service object is tested along with the database because the dialogs are built from
// references to both. On null the callers return at once; the failure goes to the trace and not to
// the user.
CZELDB* CMainForm::launchCatalogue(ZELTrace& trace) const
{
    if (!m_app.m_pDB || !m_app.m_pServer) {
        trace.Log('E', "no catalogue or service object");
        return nullptr;
    }
    return m_app.m_pDB.get();
}

// True only when this call made the dialog. False covers both a dialog that was already there and
// one that could not be made; callers that passed launchCatalogue first can read it as the former.
bool CMainForm::ensureHttpDialog()
{
    if (m_pFullUploadDlg)
        return false;
    if (!m_app.m_pDB || !m_app.m_pServer)
        return false;
    // The dialog has a Qt parent as well as this pointer. The pointer is a member and so goes
    // before the base class deletes its children, and a deleted child leaves its parent's list, so
    // it is not deleted twice.
    m_pFullUploadDlg = std::make_unique<CFullUploadExDlg>(*m_app.m_pDB, *m_app.m_pServer, m_uploadOwner,
                                                          &FullUploadSettings::fromAppSettings, this);
    return true;
}

// The dialog must exist by now. A minimised one needs showNormal, since show alone would leave it
// minimised.
void CMainForm::showHttpDialogRestored(bool created)
{
    if (!created && m_pFullUploadDlg->isMinimized())
        m_pFullUploadDlg->showNormal();
    else
        m_pFullUploadDlg->show();
}

// The blocking dialog is raised before the message box opens, so the user can see what the message
// is about. Without such a dialog only the message appears.
void CMainForm::refuse(const LaunchPlan& plan)
{
    QWidget* blocker = nullptr;
    switch (plan.blocker) {
    case LaunchTarget::Sync:
        blocker = m_pSyncDlg.get();
        break;
    case LaunchTarget::Http:
        blocker = m_pFullUploadDlg.get();
        break;
    case LaunchTarget::Ftp:
        blocker = m_pFTPDlg.get();
        break;
    case LaunchTarget::None:
        break;
    }
    if (blocker)
        bringToTop(*blocker);
    showStop(plan.message);
}

void CMainForm::UploadFullImages()
{
    if (m_app.m_ContentKind == 2)
        UploadSelectedImages();
    else if (m_app.m_ContentKind == 3)
        UploadCheckOrderImages();
}

// The plan picks the HTTP or FTP dialog; it is made if needed and shown, then fed the selected
// images and raised last.
void CMainForm::UploadSelectedImages()
{
    if (m_app.m_ContentKind != 2)
        return;
    ZELTrace trace("UploadSelectedImages", Group);
    CZELDB* db = launchCatalogue(trace);
    if (!db)
        return;
    // The states must be read before the code below makes or shows a dialog, as that would turn an
    // absent or hidden one into a visible one. They go in the order sync, HTTP, FTP.
    const LaunchPlan plan = PlanLaunch(
        LaunchCommand::UploadSelected,
        {launchState(m_pSyncDlg.get()), launchState(m_pFullUploadDlg.get()), launchState(m_pFTPDlg.get())},
        m_app.m_Settings.Inet.Inet_FTP_upload);
    QWidget* dialog = nullptr;
    // Lets the loop below feed either dialog without knowing which was chosen. It stays empty when
    // the plan names neither, and calling it then would throw; the test of dialog further down
    // prevents that.
    std::function<void(const ImageStatusRecord&)> add;
    if (plan.dialog == LaunchTarget::Http) {
        showHttpDialogRestored(ensureHttpDialog());
        m_pFullUploadDlg->SetCloseWhenDone(false);
        dialog = m_pFullUploadDlg.get();
        add = [this](const ImageStatusRecord& r) { m_pFullUploadDlg->AddImage(r); };
    } else if (plan.dialog == LaunchTarget::Ftp) {
        if (!m_pFTPDlg)
            m_pFTPDlg = std::make_unique<CFTPUploadDlg>(db, m_uploadOwner,
                                                        g_ftpPort ? g_ftpPort : zel::ftp::DefaultPort, this);
        m_pFTPDlg->show();
        dialog = m_pFTPDlg.get();
        add = [this](const ImageStatusRecord& r) { m_pFTPDlg->AddImage(r); };
    }
    // This comes after the dialog is shown, so a plan that has both a dialog and a message leaves
    // the window open but adds no images.
    if (!plan.message.isEmpty()) {
        refuse(plan);
        return;
    }
    if (!plan.feed || !dialog)
        return;

    if (!m_gallery.items.empty()) {
        // The first item's gallery stands for the whole list, so its IDs are looked up once. If it
        // is unknown, nothing is added, yet the dialog is still raised.
        const GalleryRecord* gallery = db->GetGallery(m_gallery.items.front()->m_galleryId);
        if (!gallery) {
            trace.Log('E', "gallery ID %d is not in the catalogue", m_gallery.items.front()->m_galleryId);
        } else {
            const int galleryId = gallery->GalleryID;
            const int serverGalleryId = gallery->ServerGalleryID;
            for (const auto& item : m_gallery.items) {
                if (item->m_selected)
                    add(SelectedImageRecord(*db, galleryId, serverGalleryId, item->m_imageId, item->m_path));
            }
        }
    }
    bringToTop(*dialog);
}

// Sends every listed item, selected or not, and always over HTTP: neither the launch plan nor the
// FTP setting is asked.
void CMainForm::UploadCheckOrderImages()
{
    if (m_app.m_ContentKind != 3)
        return;
    ZELTrace trace("UploadCheckOrderImages", Group);
    CZELDB* db = launchCatalogue(trace);
    if (!db)
        return;
    showHttpDialogRestored(ensureHttpDialog());
    m_pFullUploadDlg->SetCloseWhenDone(false);

    // INT_MIN makes the first item look up its gallery. After that a lookup happens only when the
    // gallery changes: IDs 7, 7, 9, 7 take three. An unknown gallery gives server ID 0, and its
    // images are still added.
    int lastGallery = INT_MIN;
    int serverGalleryId = 0;
    for (const auto& item : m_gallery.items) {
        if (item->m_galleryId != lastGallery) {
            lastGallery = item->m_galleryId;
            const GalleryRecord* gallery = db->GetGallery(lastGallery);
            serverGalleryId = gallery ? gallery->ServerGalleryID : 0;
        }
        m_pFullUploadDlg->AddImage(
            OrderImageRecord(*db, item->m_galleryId, serverGalleryId, item->m_imageId, item->m_path));
    }
    m_app.CheckOrder_State(true);
}

// Works from the application's order list and not from the view, so it runs whatever content is
// shown. It also presses the start button itself, where the other launchers leave that to the
// user.
void CMainForm::UploadOrderImages()
{
    ZELTrace trace("UploadOrderImages", Group);
    CZELDB* db = launchCatalogue(trace);
    if (!db)
        return;
    const bool created = ensureHttpDialog();
    CFullUploadExDlg& dlg = *m_pFullUploadDlg;
    // Asked before the window is shown: the flag takes only on a window the
    // user does not hold open, so that the run closes the window it opened
    // itself and leaves the user's one.
    dlg.SetCloseWhenDone(true);
    // A window made just now, or one that is minimised or whose main window is, stays out of the
    // way as minimised. Any other is shown without taking the focus.
    if (created || dlg.isMinimized() || window()->isMinimized()) {
        dlg.showMinimized();
    } else {
        // The old value is put back afterwards so that later calls to show activate the window as
        // before.
        const bool quiet = dlg.testAttribute(Qt::WA_ShowWithoutActivating);
        dlg.setAttribute(Qt::WA_ShowWithoutActivating, true);
        dlg.show();
        dlg.setAttribute(Qt::WA_ShowWithoutActivating, quiet);
    }

    for (const OrderItem& item : m_app.m_OrderList) {
        ImageStatusRecord record;
        // An item for which no record can be made is skipped, and the rest still go in.
        if (AutoFulfilmentRecord(*db, item, record))
            dlg.AddImage(record);
    }
    // Pressed when the event is handled, as a click posted to the button.
    QMetaObject::invokeMethod(dlg.frame().startStopButton(), "click", Qt::QueuedConnection);
}

void CMainForm::OpenSyncDialog()
{
    const int kind = m_app.m_ContentKind;
    if (kind != 2 && kind != 4)
        return;
    ZELTrace trace("OpenSyncDialog", Group);
    CZELDB* db = launchCatalogue(trace);
    if (!db)
        return;
    const LaunchPlan plan = PlanLaunch(
        LaunchCommand::OpenSync,
        {launchState(m_pSyncDlg.get()), launchState(m_pFullUploadDlg.get()), launchState(m_pFTPDlg.get())},
        m_app.m_Settings.Inet.Inet_FTP_upload);
    if (!plan.message.isEmpty()) {
        refuse(plan);
        return;
    }
    // No message and no feed means the sync dialog only has to come to the front with its grid
    // untouched. The pointer is used directly, so the plan may answer this only when that dialog
    // exists.
    if (!plan.feed) {
        bringToTop(*m_pSyncDlg);
        return;
    }
    if (!m_pSyncDlg)
        m_pSyncDlg = std::make_unique<CSyncExDlg>(*db, *m_app.m_pServer, m_uploadOwner,
                                                  &SyncSettings::fromAppSettings, this);
    // A dialog kept from an earlier call takes this path too, so it gets the gallery states and a
    // newly filled grid again.
    m_pSyncDlg->show();
    db->ReportGalleryStates(*m_pSyncDlg);
    m_pSyncDlg->FillGrid(m_app.m_CurrentGalleryID);
}

void CMainForm::DestroyUploadDialogs()
{
    // Each dialog's going stops its worker within the settings' time-outs
    // (a thread that does not end by then is given up) and saves its
    // layout; what the catalogue holds is what a stop leaves.
    m_pSyncDlg.reset();
    // The jobs are stopped while the dialog is still whole, and only then is it deleted. The
    // pointers are null afterwards, so IsTransferActive no longer counts these dialogs and a later
    // command makes new ones.
    if (m_pFullUploadDlg) {
        m_pFullUploadDlg->StopUploadJobs();
        m_pFullUploadDlg.reset();
    }
    if (m_pFTPDlg) {
        m_pFTPDlg->DeleteUploader();
        m_pFTPDlg.reset();
    }
}
