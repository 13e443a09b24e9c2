#pragma once

#include "service/dialogs/TransferDlgFrame.h"
#include "service/upload/FullUploadController.h"

class CTableCellProgress;

// What a full-size upload controller shows, drawn on the shared transfer
// frame: the upload grid's rows with their progress cells, the events, the
// status, the countdown and the buttons. Both full-size dialogs (HTTP and
// FTP) show through it; each adds its own force-retry question and close.
class CFrameUploadView : public IFullUploadView
{
public:
    enum Column { ColGallery = 0, ColImage = 1, ColIcon = 2, ColStatus = 3 };

    // The progress cell of a record's row, or null.
    CTableCellProgress* progressCell(int row);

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

protected:
    // The dialog's frame (a member the dialog constructs after this base).
    virtual CTransferDlgFrame& uploadFrame() = 0;
};
