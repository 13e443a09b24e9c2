#pragma once

#include "controls/layout/FlexDialog.h"
#include "service/dialogs/TransferDlgFrame.h"
#include "service/upload/FullUploadController.h"

// System
#include <memory>

class CTableCellProgress;

// "Upload Full Size Images (FSI)": the thin window over FullUploadController,
// on the shared transfer frame. A top-level window without Qt parent, owned
// by the main view, hidden on Close and shown again by the next launch.
// Close, Esc and the close box follow the controller's close rule; column
// widths are kept under "FUEx_UG_column_%d" and "FUEx_EG_column_%d".
class CFullUploadExDlg : public CFlexDialog, public IFullUploadView
{
    Q_OBJECT

public:
    static constexpr int TemplateId = 491;
    enum Column { ColGallery = 0, ColImage = 1, ColIcon = 2, ColStatus = 3 };

    CFullUploadExDlg(CZELDB& db, CVelmoraServer& server, zel::transfer::ITransferOwner& owner,
                     const FullUploadSettings& settings);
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

    // The progress cell of a record's row, or null.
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
    bool AskForceRetry(const QString& firstText) override;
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
    std::unique_ptr<FullUploadController> m_controller;
};
