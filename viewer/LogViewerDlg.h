#pragma once

#include "controls/layout/FlexDialog.h"
#include "viewer/LogStore.h"

// Qt
#include <QHash>
#include <QTimer>

// System
#include <cstdint>
#include <functional>
#include <memory>

class CTableCtrl;
class QFileDialog;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;
struct GridDispInfo;
namespace zel::ipc {
struct LiveRecord;
class LiveServer;
} // namespace zel::ipc

// Control ids, kept as the controls' object names.
enum LogViewerControl : int {
    IDC_LOG_GRID = 1194,
    IDC_ALWAYS_ON_TOP = 1006,
    IDC_OPEN_LAST_LOG = 32773,
    IDC_OPEN_ANY_LOG = 1015,
    IDC_SETTINGS = 1013,
    IDC_GROUPS = 1007,
    IDC_SEL_ALL = 1009,
    IDC_REVERT = 1010,
    IDC_REFRESH = 1008,
    IDC_LEVEL = 1011,
};

// quillet's main window: the records of zunt's log, live or from a file.
class CLogViewerDlg : public CFlexDialog
{
    Q_OBJECT

public:
    static constexpr int kTemplateId = 102;
    // Records arriving together share one grid update at most this often.
    static constexpr int kUpdateIntervalMs = 40;
    // Above this many records a grid update sizes the columns by the new
    // records only.
    static constexpr size_t kFullSizingLimit = 5000;
    // Columns are sized to their headings and records together (grid
    // auto-size style 1 | 2), so a heading wider than every value, as
    // "Severity" over 'I', stays whole.
    static constexpr int kSizeHeadingsAndRows = 3;
    // A large file is shown after its first bytes, the columns fitted to its
    // first rows; the rest is read in slices of about this long between the
    // window's events.
    static constexpr qint64 kFirstReadBytes = 64 * 1024;
    static constexpr size_t kFirstSizingRows = 100;
    static constexpr int kReadSliceMs = 20;

    explicit CLogViewerDlg(QWidget* parent = nullptr);
    ~CLogViewerDlg() override;

    bool OnInitDialog() override;
    // Listens for live records; false when another viewer has the socket.
    bool StartListening(const QString& path);

    // One received live record (control or log record).
    void OnCopyData(const zel::ipc::LiveRecord& record);
    // The severity shown on the row that stands where zunt dropped live
    // records this viewer was too slow for.
    static constexpr std::int32_t kMissedKind = '!';

    void OnAlwaysOnTop();
    void OnOpenLastLog();
    void OnOpenAnyLog();
    // The dialog "Open any log..." shows, before it runs.
    std::unique_ptr<QFileDialog> MakeOpenDialog();
    bool OpenLogFile(const QString& path);
    void OnSelAll();
    void OnRevert();
    void OnRefresh();
    void UpdateOpenButtons();
    void ShowAbout();

    // What "exit log" does; the program quits unless a test replaces it.
    void SetQuitHandler(std::function<void()> quit) { m_quit = std::move(quit); }

    const LogRecordStore& records() const { return m_records; }
    bool isLogging() const { return m_bLogging; }
    const QString& fileName() const { return m_strFileName; }
    CTableCtrl* grid() const { return m_grid; }
    int gridUpdateCount() const { return m_gridUpdates; }
    long long receivedCount() const { return m_received; }
    // Live records zunt dropped because this viewer fell behind, as it said.
    std::uint64_t missedCount() const { return m_missed; }
    bool gridUpdatePending() const { return m_updateTimer.isActive(); }
    // Runs a pending grid update now.
    void flushGridUpdate();
    // True while the rest of an opened file is still being read.
    bool isReadingFile() const { return m_records.reading(); }
    // Reads the rest of an opened file now.
    void finishReadingFile();
    zel::ipc::LiveServer* liveServer() const { return m_server.get(); }

    void reject() override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void GetDispInfo(GridDispInfo* info);
    void UpdateGrid();
    // Sizes the shown columns: every row of a small store, a sample of a
    // large one.
    void AutoSizeColumns();
    void ApplyRowHeights();
    // Lists the groups of the records that have none listed yet.
    void AddGroupsOfRecords();
    // One slice of reading the opened file, then its records shown.
    void ReadFileSlice();
    void ShowFileRecords(bool first = false);
    // Stores a live record; the grid follows within the update interval.
    void AppendLiveRecord(LogViewRecord record);
    // The row that says how many records are missing at this place.
    void AppendMissedMark(const zel::ipc::LiveTime& time, std::uint64_t count);
    // The entry of a group in the groups list, or null.
    QListWidgetItem* groupItem(const QString& group);

    LogRecordStore m_records;
    bool m_bLogging = false;
    bool m_bAlwaysOnTop = false;
    QString m_strFileName;
    bool m_bRowsShifted = false;
    int m_gridUpdates = 0;
    size_t m_newRecords = 0; // since the last grid update
    long long m_received = 0;
    std::uint64_t m_missed = 0;
    QTimer m_updateTimer;
    QTimer m_readTimer;
    std::uint32_t m_groupsListed = 0; // the store's groups looked at for the list
    std::function<void()> m_quit;
    std::unique_ptr<zel::ipc::LiveServer> m_server;

    CTableCtrl* m_grid;
    QPushButton* m_alwaysOnTop;
    QPushButton* m_openLast;
    QPushButton* m_openAny;
    QPushButton* m_settings;
    QListWidget* m_groups;
    QHash<QString, QListWidgetItem*> m_groupItems; // the entries of m_groups by text
    QPushButton* m_selAll;
    QPushButton* m_revert;
    QPushButton* m_refresh;
    QSpinBox* m_level;
};
