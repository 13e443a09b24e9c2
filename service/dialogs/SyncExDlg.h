#pragma once

#include "controls/draw/Draw.h"
#include "controls/grid/TableBtnCell.h"
#include "controls/grid/TableTreeCell.h"
#include "controls/layout/FlexDialog.h"
#include "service/sync/SyncController.h"

// System
#include <memory>

class CLabelProgressCtrl;
class CTableCtrl;
class QLabel;
class QPushButton;

// "Upload Thumbnails (SYNC)": the thin window over SyncController. A
// top-level window without Qt parent, owned by the main view and hidden on
// Close; the launcher walks the catalogue into it (ITakeStatus), calls
// FillGrid and shows it. Close, Esc and the close box follow the
// controller's close rule.
class CSyncExDlg : public CFlexDialog, public ISyncView, public ITakeStatus
{
    Q_OBJECT

public:
    static constexpr int TemplateId = 493;
    enum ControlId {
        IDC_IMAGE_GRID = 1195,
        IDC_EVENT_GRID = 1194,
        IDC_SELECT_ALL = 1189,
        IDC_CLEAR_ALL = 1190,
        IDC_START_STOP = 1175,
        IDC_PAUSE = 1176,
        IDC_CLOSE = 1,
        IDC_COUNTDOWN = 1177,
    };
    // The colours of the events, 0x00BBGGRR.
    static constexpr COLORREF LightRed = 0xA5A5FF;
    static constexpr COLORREF Green = 0x87AF87;

    // `ownerWindow`: the window the dialog stays above (see
    // CFlexDialog::setOwnerWindow).
    CSyncExDlg(CZELDB& db, CVelmoraServer& server, zel::transfer::ITransferOwner& owner,
               SyncSettingsSource settings, QWidget* ownerWindow = nullptr);
    ~CSyncExDlg() override;

    SyncController& controller() { return *m_controller; }
    bool IsStopped() const { return m_controller->IsStopped(); }
    void FillGrid(int currentGalleryId) { m_controller->FillGrid(currentGalleryId); }

    // ITakeStatus: handed to the controller.
    void TakeGalleryStatus(const GalleryStatusRecord& gallery) override { m_controller->TakeGalleryStatus(gallery); }
    void TakeImageStatus(const ImageStatusRecord& image) override { m_controller->TakeImageStatus(image); }

    bool OnInitDialog() override;
    void done(int result) override;
    void reject() override;

    CTableCtrl* imageGrid() const { return m_images.get(); }
    CTableCtrl* eventGrid() const { return m_events.get(); }
    CLabelProgressCtrl* countdownBar() const { return m_countdown; }
    // The status bar's icon: 422, 502 or 415.
    int statusIcon() const { return m_statusIcon; }

    // ISyncView.
    void SetRows(const std::vector<SyncGridRow>& rows, int openRow) override;
    void ClearRows() override;
    bool IsRowChecked(int row) const override;
    void SetRowChecked(int row, bool checked) override;
    void SetCellText(int row, int column, const QString& text) override;
    void SetCellIcon(int row, int column, int icon) override;
    void ShowImageRow(int galleryRow, int imageRow) override;
    void AddEvent(const QString& text, SyncEventColour colour) override;
    void ClearEvents() override;
    void SetStatusText(const QString& text) override;
    void ShowCountdown(int range, int position, const QString& text) override;
    void HideCountdown() override;
    void SetButtons(const zel::transfer::UploadButtons& buttons) override;
    void SetBusy(bool busy) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnClose();
    void SaveColumnWidths();
    void LoadColumnWidths();
    void SetStatusIcon(int icon);
    void LayoutStatusBar();
    // Widens the dialog for the image grid's fitted columns, within the screen.
    void FitImageGrid();
    CTableTreeBtnCell* galleryCell(int gridRow) const;

    // Declared before the grids: the cells point to them until the grids go.
    zel::draw::ImageList m_stateIcons;
    CTableBtnData m_checkData;
    CTableTreeColumn m_tree;
    std::unique_ptr<CTableCtrl> m_images;
    std::unique_ptr<CTableCtrl> m_events;
    int m_boxWidth = 105; // the gallery rows' check boxes
    QPushButton* m_selectAll = nullptr;
    QPushButton* m_clearAll = nullptr;
    QPushButton* m_startStop = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_close = nullptr;
    CLabelProgressCtrl* m_countdown = nullptr;
    QLabel* m_statusIconLabel = nullptr;
    QLabel* m_statusText = nullptr;
    int m_statusIcon = 422;
    std::unique_ptr<SyncController> m_controller;
};
