#pragma once

#include "app/MainFrame.h"
#include "core/ui/SkinHost.h"
#include "service/autofulfil/AFTimer.h"
#include "ui/frame/CommandRules.h"
#include "ui/view/MainViewHost.h"

// Qt
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QTimer>

// System
#include <array>
#include <ctime>
#include <functional>
#include <map>

class CMainFrame;
class CPreviewForm;
class CZELApp;
class CSizeDockBarG;
class QLabel;
class QMenu;
class QToolBar;
class QUrl;

namespace zel::frame {

// The clock timer 1 and the frame's start-up read (seconds since 1970).
// Tests inject one; an empty function gives the system's.
using Clock = std::function<std::time_t()>;
void setClock(Clock clock);
std::time_t now();

// Where the Quick Start Guide is looked for: the program's folder unless a
// test names another.
void setProgramFolder(const QString& folder);
QString programFolder();

// The stored window placement: "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d" with flags,
// show command, minimised and maximised positions and the normal rectangle
// (left, top, right, bottom).
struct FramePlacement
{
    unsigned flags = 0;
    unsigned showCmd = 1;
    QPoint minPosition{-1, -1};
    QPoint maxPosition{-1, -1};
    QRect normal;
};
constexpr unsigned WPF_RESTORETOMAXIMIZED = 2;
// False unless the text yields all ten numbers.
bool parsePlacement(const QString& text, FramePlacement& placement);
QString formatPlacement(const FramePlacement& placement);

// The profile names of the frame's own state.
inline const QString kPlacementSection = QStringLiteral("FramePosition");
inline const QString kPlacementEntry = QStringLiteral("MainFramePos");
inline const QString kBarStateSection = QStringLiteral("BarState\\Barstate");

constexpr int WM_COMMAND = 0x0111;
constexpr int WM_USER_AF = 0x0400 + 109;

} // namespace zel::frame

// zunt's main window: the tool bar, the order status bar, the left bar and
// the preview bar, the menu and keys of the application's commands with their
// one dispatcher, timer 1 of auto-fulfilment, the skin's status texts and
// progress display, and the window's placement and bar layout kept in the
// profile. Refuses to close while a full-size upload over HTTP runs.
//
// Every command (menu, key, tool bar, order bar, a posted WM_COMMAND) goes
// through OnCommand, which drops it when its rule says disabled. Rules read
// state only; they run when a menu opens and at idle.
class CMainFrame : public QMainWindow, public IMainFrame, public ISkinConsumer, public IMainViewHost
{
    Q_OBJECT
public:
    enum : int {
        IDW_TOOLBAR = 59392,
        IDW_ORDER_BAR = 59403,
        IDW_LEFT_BAR = 59425,
        IDW_PREVIEW_BAR = 59426,
        IDC_CHECK_ORDER = 1,
    };
    static constexpr int kTimerId = 1;
    static constexpr int kTimerMs = 1000;

    // Creates the window, its bars and its timer (the old OnCreate), takes
    // the stored bar layout and prepares the stored placement, maximised when
    // there is none; the caller shows it.
    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    // IMainFrame
    QWidget* window() override { return this; }
    void UpdateTitle() override;
    void ScheduleDelayedAF() override;
    void SaveWindowState() override;
    void ShowOrderStatusBar(bool show) override;
    void RefreshContent() override;
    IMainView* MainView() const override { return m_view; }
    ILeftPanel* LeftPanel() const override { return m_panel; }

    // The main view becomes the central widget (null widget: the empty
    // background); the left panel and the preview fill their bars.
    void setMainView(IMainView* view, QWidget* widget = nullptr);
    void setLeftPanel(ILeftPanel* panel, QWidget* widget = nullptr);
    void setPreviewWidget(QWidget* widget);
    // Creates the desktop's main view for the application as the central
    // widget and gives it its first content.
    void createMainView(CZELApp& app);
    // The preview bar's form, null when the bar holds none.
    CPreviewForm* previewForm() const;

    // IMainViewHost: what the view shows through the frame.
    void SetSizeSummary(const QString& total, const QString& selected) override;
    void PostCommand(int id) override;
    // Create New Gallery from the copy dialog: the new gallery does not
    // become current.
    bool CreateNewGallery() override;
    QString PreviewFile() const override;
    void ShowPreview(const QString& path, int proofKind) override;
    void HidePreview() override;
    void ClearPreview() override;

    // Commands.
    bool OnCommand(int id);
    zel::frame::CommandStatus commandStatus(int id) const;
    zel::frame::CommandState commandState() const;
    // Runs every rule and sets the actions (the idle and menu update).
    void updateCommandUI();
    QAction* commandAction(int id) const;

    // Status texts and progress (shown through the skin only).
    void SetSizeTexts(int totalCount, double totalKB, int selectedCount, double selectedKB);
    void SetStatusText(int pane, const QString& text) override;
    QString GetStatusText(int pane) const;
    void BeginProgress(int kind, const QString& caption, int total) override;
    void StepProgress() override;
    void EndProgress() override;
    int ProcessingKind() const { return m_processingKind; }
    int ProgressPosition() const { return m_progressPosition; }
    int ProgressTotal() const { return m_progressTotal; }
    void OnStopTNProcessing();
    void OnCancel() override;

    // Auto-fulfilment's schedule, ticked by timer 1.
    const zel::af::AFTimerRule& afRule() const { return m_afRule; }
    std::time_t DelayedAFStart() const { return m_afRule.DelayedAFStart(); }
    std::time_t LastAFStart() const { return m_afRule.LastAFStart(); }
    bool IsAFTimerRunning() const { return m_afTimer.isActive(); }
    // One tick of timer 1 with the frame's clock.
    void OnTimer();

    // Shows the window with the stored placement (nCmdShow -1: as it is).
    void ActivateFrame(int nCmdShow);
    // The stored bar layout, used only when every bar it lists exists here.
    bool LoadBarState();
    void SaveBarState();

    QToolBar* toolBar() const { return m_toolBar; }
    QToolBar* orderStatusBar() const { return m_orderBar; }
    CSizeDockBarG* leftBar() const { return m_leftBar; }
    CSizeDockBarG* previewBar() const { return m_previewBar; }
    QMenu* sortMenu() const { return m_sortMenu; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void fitTextsToBackground(const QColor& background);
    void closeEvent(QCloseEvent* event) override;

private:
    void createBars();
    void createToolBar();
    void createOrderStatusBar();
    void createCommands();
    void createMenu();
    void createSkinElements();
    void attachSkin();
    void preparePlacement();
    void applyShowCommand(unsigned showCmd);
    bool savePlacement();
    bool skinInForce() const;

    // Handlers of the commands built here.
    void onSetup();
    void onUserSettings();
    void openWithDesktop(const QUrl& url);
    void onVisitSite();
    void onHelpTopics();
    void onImageViewer();
    void onQuickStart();
    void onDeleteGallery();
    void onGridCommand(int id);
    void onSort(int id);
    void onRefresh();
    void toggleBar(QWidget* bar);

    std::array<QString, 2> m_paneTexts;
    QToolBar* m_toolBar = nullptr;
    QToolBar* m_orderBar = nullptr;
    QLabel* m_checkOrder = nullptr;
    int m_progressPosition = 0;
    int m_progressTotal = 0;
    QString m_savedPane0;
    int m_processingKind = 0;
    CSizeDockBarG* m_leftBar = nullptr;
    CSizeDockBarG* m_previewBar = nullptr;
    QTimer m_afTimer;
    // What the schedule asks of the application and the view.
    class AFNeighbours : public zel::af::IAFNeighbours
    {
    public:
        explicit AFNeighbours(CMainFrame& frame) : m_frame(frame) {}
        bool IsTransferActive() const override;
        int ContentKind() const override;
        int OpenDialogCount() const override;
        void SetAFPending(bool pending) override;
        void PerformAF() override;

    private:
        CMainFrame& m_frame;
    };
    AFNeighbours m_afNeighbours{*this};
    zel::af::AFTimerRule m_afRule{m_afNeighbours, zel::appSettings().AF};

    IMainView* m_view = nullptr;
    ILeftPanel* m_panel = nullptr;
    bool m_barLayoutLoaded = false; // a stored layout sizes the bars
    QMenu* m_sortMenu = nullptr;
    std::map<int, QAction*> m_actions;
    std::map<int, std::function<void()>> m_handlers;
    class IdleDriver;
    std::unique_ptr<IdleDriver> m_idle;
};

namespace zel::frame {
// Has start-up create CMainFrame as the main window (zunt's main calls it
// before InitInstance).
void installMainFrame();
} // namespace zel::frame
