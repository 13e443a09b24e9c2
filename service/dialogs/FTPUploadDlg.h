#pragma once

#include "controls/layout/FlexDialog.h"
#include "platform/ftp/FtpConnection.h"
#include "service/dialogs/TransferDlgFrame.h"
#include "service/upload/FTPUploadController.h"
#include "service/upload/FullUploadController.h"

// System
#include <memory>

class CTableCellProgress;

// "Upload Full Size Images to Velmora FTP-server": the thin window over
// FTPUploadController, on the shared transfer frame. A top-level window
// without Qt parent, owned by the main view, hidden on Close and shown again
// by the next launch. Close, Esc and the close box follow the controller's
// close rule; column widths are kept under "FTP_UG_column_%d" and
// "FTP_EG_column_%d". The Pause button has no use here and stays disabled.
class CFTPUploadDlg : public CFlexDialog, public IFullUploadView
{
    Q_OBJECT

public:
    static constexpr int TemplateId = 494;
    enum Column { ColGallery = 0, ColImage = 1, ColIcon = 2, ColStatus = 3 };

    // `port` is the FTP server's; only tests give another than 21.
    CFTPUploadDlg(CZELDB* db, zel::transfer::ITransferOwner& owner, int port = zel::ftp::DefaultPort);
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

    CTableCellProgress* progressCell(int row) const;

    // IFullUploadView.
    void AddRow(const QString& folder, const QString& file, int icon, const QString& status) override;
    void ClearRows() override;
    void SetRowText(int row, const QString& text) override;
    void SetRowIcon(int row, int icon) override;
    void ShowRow(int row) override;
    void CreateProgress(int row, int range) override;
    bool IsProgressCellVisible(int row) override;
    void ShowProgress(int row, bool show) override;
    void SetProgress(int row, int position, const QString& text) override;
    void DestroyProgress(int row) override;
    void AddEvent(const QString& text, std::uint32_t colour, int record) override;
    void ClearEventColour(int record) override;
    void ClearEvents() override;
    void SetStatusText(const QString& text) override;
    void ShowCountdown(int range, int position, const QString& text) override;
    void HideCountdown() override;
    void SetButtons(const zel::transfer::UploadButtons& buttons) override;
    void SetBusy(bool busy) override;
    bool AskForceRetry(const QString&) override { return false; }
    bool IsWindowVisible() const override { return isVisible(); }
    void CloseWindow() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnClose();
    void LoadColumnWidths();
    void SaveColumnWidths();

    CTransferDlgFrame m_frame;
    std::unique_ptr<FTPUploadController> m_controller;
};
