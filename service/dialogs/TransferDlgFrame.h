#pragma once

#include "controls/draw/Colors.h"
#include "controls/draw/Draw.h"
#include "service/transfer/UploadState.h"

// Qt
#include <QString>

// System
#include <memory>
#include <vector>

class CFlexDialog;
class CLabelProgressCtrl;
class CTableCtrl;
class QLabel;
class QPushButton;
class QPixmap;

// The frame the full-size upload dialogs share (over HTTP and over FTP):
// the upload grid on top, the event grid under it, the retry countdown bar,
// the Start/Stop, Pause/Resume and Close buttons at the bottom right, and a
// two-pane status bar (an icon and a text) under everything.
//
// Not a widget: the dialog makes one in its constructor and the frame
// creates its controls as the dialog's children (the grids it owns, so that
// the image lists outlive them). The dialog keeps its own controller and
// wires the buttons; the frame only shows.
//
// Control ids: upload grid 1195, event grid 1194, countdown bar 1177,
// Start/Stop 1175, Pause/Resume 1176, Close 1 (each widget's objectName).
class CTransferDlgFrame
{
public:
    enum ControlId {
        IDC_UPLOAD_GRID = 1195,
        IDC_EVENT_GRID = 1194,
        IDC_COUNTDOWN = 1177,
        IDC_START_STOP = 1175,
        IDC_PAUSE = 1176,
        IDC_CLOSE = 1,
    };
    // Event colours, 0x00BBGGRR.
    static constexpr COLORREF ErrorColour = 0xA5A5FF;
    static constexpr COLORREF DoneColour = 0x87AF87;
    static constexpr COLORREF AccountFullColour = 0xAADCFF;
    // The status bar's icons.
    static constexpr int BusyIcon = 502;
    static constexpr int IdleIcon = 415;

    // Makes the controls; `uploadHeaders` names the upload grid's columns,
    // `numberHeader` the event grid's number column (empty: no heading).
    CTransferDlgFrame(CFlexDialog& dialog, const QStringList& uploadHeaders,
                      const QString& numberHeader = QString());
    ~CTransferDlgFrame();
    CTransferDlgFrame(const CTransferDlgFrame&) = delete;
    CTransferDlgFrame& operator=(const CTransferDlgFrame&) = delete;

    // Registers the resizing: the upload grid takes the growth in width and
    // 65% of it in height, the event grid moves down by 65% and grows by the
    // rest, the countdown bar sits at the bottom, the buttons stay at the
    // bottom right. Call from the dialog's OnInitDialog.
    void SetupResizing();
    // Moves the status bar to the bottom and widens the event grid's last
    // column: call from the dialog's resizeEvent.
    void OnResize();
    // Widens the dialog for the upload grid's columns (a long gallery name),
    // as far as the screen allows.
    void FitUploadGrid();

    // Column widths under "WorkingSettings", values `format` % column index
    // (e.g. "FUEx_UG_column_%d"). When column 0's value is missing or below
    // 1 the defaults are applied; otherwise a stored width below 1 is not.
    // Columns of `fitColumns` (bit 1 << column) without a stored width fit
    // their content.
    static void LoadColumnWidths(CTableCtrl& grid, const char* format, const std::vector<int>& defaults,
                                 std::uint32_t fitColumns = 0);
    static void SaveColumnWidths(const CTableCtrl& grid, const char* format);
    // Both grids' widths under their value names (upload grid defaults 140,
    // 140, 32, 140; event grid 20, 100, 180). Without a stored width an
    // upload column is content-sized: the rows widen it to show a long
    // gallery or file name whole, and it is stored as 0, so that it takes
    // the default and fits again next time.
    void LoadGridWidths(const char* uploadFormat, const char* eventFormat);
    void SaveGridWidths(const char* uploadFormat, const char* eventFormat) const;

    // Pane 1 shows the text; a non-empty text shows the busy icon, an empty
    // one the idle icon.
    void SetStatusText(const QString& text);
    QString StatusText() const;
    int StatusIcon() const { return m_statusIcon; }

    // Appends an event row: heading "%2d", the local time "HH:mm:ss", the
    // text. A colour other than CLR_DEFAULT paints the whole row; with a
    // colour and a record index other than -1 the index is kept in column 1
    // so that ClearEventColour can take the colour away again.
    void AddEvent(const QString& text, COLORREF colour = CLR_DEFAULT, int recordIndex = -1);
    // Gives the rows kept for the record the window colour again.
    void ClearEventColour(int recordIndex);
    void ClearEvents();

    // The retry countdown bar, shown with 0..range at `position`, or hidden.
    void ShowCountdown(int range, int position, const QString& text);
    void HideCountdown();

    // Applies a state's button changes.
    void SetButtons(const zel::transfer::UploadButtons& buttons);

    CTableCtrl* uploadGrid() const { return m_upload.get(); }
    CTableCtrl* eventGrid() const { return m_events.get(); }
    CLabelProgressCtrl* countdownBar() const { return m_countdown; }
    QPushButton* startStopButton() const { return m_startStop; }
    QPushButton* pauseButton() const { return m_pause; }
    QPushButton* closeButton() const { return m_close; }
    // The upload grid's 16x16 state icons: 0 to send, 1 uploaded, 2 failed or
    // pending, 4 queued, 7 no room in the account.
    zel::draw::ImageList& stateIcons() { return m_stateIcons; }

    // A 16x16 picture for a status-bar icon id or a state icon index.
    static QPixmap StatusPixmap(int id);
    static QPixmap StatePixmap(int index);

private:
    CFlexDialog& m_dialog;
    // Declared before the grids: their cells draw from it.
    zel::draw::ImageList m_stateIcons;
    std::unique_ptr<CTableCtrl> m_upload;
    std::unique_ptr<CTableCtrl> m_events;
    CLabelProgressCtrl* m_countdown = nullptr;
    QPushButton* m_startStop = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_close = nullptr;
    QLabel* m_busyIcon = nullptr;
    QLabel* m_idleIcon = nullptr;
    QLabel* m_statusText = nullptr;
    int m_statusIcon = IdleIcon;
};
