#pragma once

#include "controls/layout/FlexDialog.h"
#include "platform/ftp/FtpConnection.h"
#include "service/dialogs/FrameUploadView.h"
#include "service/dialogs/TransferDlgFrame.h"
#include "service/upload/FTPUploadController.h"
#include "service/upload/FullUploadController.h"

// System
#include <memory>


// "Upload Full Size Images to Velmora FTP-server": the thin window over
// FTPUploadController, on the shared transfer frame. A top-level window
// without Qt parent, owned by the main view, hidden on Close and shown again
// by the next launch. Close, Esc and the close box follow the controller's
// close rule; column widths are kept under "FTP_UG_column_%d" and
// "FTP_EG_column_%d". The Pause button has no use here and stays disabled.
class CFTPUploadDlg : public CFlexDialog, public CFrameUploadView
{
    Q_OBJECT

public:
    static constexpr int TemplateId = 494;
    // `port` is the FTP server's; only tests give another than 21.
    // `ownerWindow`: the window the dialog stays above (see
    // CFlexDialog::setOwnerWindow).
    CFTPUploadDlg(CZELDB* db, zel::transfer::ITransferOwner& owner, int port = zel::ftp::DefaultPort,
                  QWidget* ownerWindow = nullptr);
    ~CFTPUploadDlg() override;

    FTPUploadController& controller() { return *m_controller; }
    CTransferDlgFrame& frame() { return m_frame; }
    // What the main view calls.
    void AddImage(const ImageStatusRecord& record) { m_controller->AddImage(record); }
    bool IsStopped() const { return m_controller->IsStopped(); }
    void DeleteUploader() { m_controller->DeleteUploader(); }

    bool OnInitDialog() override;
    void done(int result) override;
    void reject() override;

    // The view's own parts.
    bool AskForceRetry(const QString&) override { return false; }
    bool IsWindowVisible() const override { return isVisible(); }
    void CloseWindow() override;

protected:
    CTransferDlgFrame& uploadFrame() override { return m_frame; }
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnClose();
    void LoadColumnWidths();
    void SaveColumnWidths();

    CTransferDlgFrame m_frame;
    std::unique_ptr<FTPUploadController> m_controller;
};
