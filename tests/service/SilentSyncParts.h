#pragma once

// A synchronisation view that shows nothing but keeps the check boxes (every
// gallery row starts checked), and a transfer owner that keeps nothing: what
// a run without a window needs (the kill driver, the benchmark).

#include "service/sync/SyncController.h"
#include "service/transfer/TransferOwner.h"

// Qt
#include <QMap>

namespace zel::test {

class SilentSyncView : public ISyncView
{
public:
    QMap<int, bool> checks;
    void SetRows(const std::vector<SyncGridRow>& rows, int) override
    {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].checkBox)
                checks[int(i)] = true;
    }
    void ClearRows() override {}
    bool IsRowChecked(int row) const override { return checks.value(row); }
    void SetRowChecked(int row, bool c) override { checks[row] = c; }
    void SetCellText(int, int, const QString&) override {}
    void SetCellIcon(int, int, int) override {}
    void ShowImageRow(int, int) override {}
    void AddEvent(const QString&, SyncEventColour) override {}
    void ClearEvents() override {}
    void SetStatusText(const QString&) override {}
    void ShowCountdown(int, int, const QString&) override {}
    void HideCountdown() override {}
    void SetButtons(const zel::transfer::UploadButtons&) override {}
};

class SilentTransferOwner : public zel::transfer::ITransferOwner
{
public:
    void AddFileInTransfer(const QString&) override {}
    void RemoveFileInTransfer(const QString&) override {}
    void ClearFilesInTransfer() override {}
    void RedrawOrderImage(const ImageStatusRecord&) override {}
    bool DeleteLocalGallery(int, bool) override { return false; }
};

} // namespace zel::test
