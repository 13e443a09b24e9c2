#pragma once

#include "controls/layout/FlexDialog.h"
#include "service/dialogs/FrameUploadView.h"
#include "service/dialogs/TransferDlgFrame.h"
#include "service/upload/FullUploadController.h"

// System
#include <memory>


// "Upload Full Size Images (FSI)": the thin window over FullUploadController,
// on the shared transfer frame. A top-level window without Qt parent, owned
// by the main view, hidden on Close and shown again by the next launch.
// Close, Esc and the close box follow the controller's close rule; column
// widths are kept under "FUEx_UG_column_%d" and "FUEx_EG_column_%d".
class CFullUploadExDlg : public CFlexDialog, public CFrameUploadView
{
    Q_OBJECT

public:
    static constexpr int TemplateId = 491;
    // `ownerWindow`: the window the dialog stays above (see
    // CFlexDialog::setOwnerWindow).
    CFullUploadExDlg(CZELDB& db, CVelmoraServer& server, zel::transfer::ITransferOwner& owner,
                     FullUploadSettingsSource settings, QWidget* ownerWindow = nullptr);
    ~CFullUploadExDlg() override;

    FullUploadController& controller() { return *m_controller; }
    CTransferDlgFrame& frame() { return m_frame; }
    // What the main view and auto-fulfilment call.
    void AddImage(const ImageStatusRecord& record) { m_controller->AddImage(record); }
    bool SetCloseWhenDone(bool close) { return m_controller->SetCloseWhenDone(close); }
    bool IsStopped() const { return m_controller->IsStopped(); }
    bool IsWaitingToStop() const { return m_controller->IsWaitingToStop(); }
    void StopUploadJobs() { m_controller->StopUploadJobs(); }
    int Start(bool forced) { return m_controller->Start(forced); }

    bool OnInitDialog() override;
    void done(int result) override;
    void reject() override;

    // The view's own parts.
    bool AskForceRetry(const QString& firstText) override;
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
    std::unique_ptr<FullUploadController> m_controller;
};
