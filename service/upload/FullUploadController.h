#pragma once

#include "service/transfer/UploadState.h"
#include "store/db/ImageStatus.h"

// Qt
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

// System
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class CVelmoraServer;
class CVelmoraSession;
class CVelmoraUploader;
class CZELDB;

namespace zel::transfer {
class ITransferOwner;
}

// What the full-size upload controller shows. The dialog implements it over
// its grids, status bar and countdown bar; tests record it. A row is the
// record's index in the image list (the upload grid's row without its
// header); the status text is column 3, the icon column 2.
class IFullUploadView
{
public:
    virtual ~IFullUploadView() = default;
    virtual void AddRow(const QString& folder, const QString& file, int icon, const QString& status) = 0;
    virtual void ClearRows() = 0;
    virtual void SetRowText(int row, const QString& text) = 0;
    // icon -1: none.
    virtual void SetRowIcon(int row, int icon) = 0;
    // Scrolls the row into view.
    virtual void ShowRow(int row) = 0;

    // Column 3's progress bar: made with 0..range and shown; true while the
    // cell can be seen; hidden; given a position and a text (bar and cell);
    // destroyed.
    virtual void CreateProgress(int row, int range) = 0;
    virtual bool IsProgressCellVisible(int row) = 0;
    virtual void ShowProgress(int row, bool show) = 0;
    virtual void SetProgress(int row, int position, const QString& text) = 0;
    virtual void DestroyProgress(int row) = 0;

    // colour 0x00BBGGRR, 0: none; record -1: none.
    virtual void AddEvent(const QString& text, std::uint32_t colour, int record) = 0;
    virtual void ClearEventColour(int record) = 0;
    virtual void ClearEvents() = 0;
    virtual void SetStatusText(const QString& text) = 0;
    virtual void ShowCountdown(int range, int position, const QString& text) = 0;
    virtual void HideCountdown() = 0;
    virtual void SetButtons(const zel::transfer::UploadButtons& buttons) = 0;
    virtual void SetBusy(bool /*busy*/) {}
    // The force-retry question: true when the user chose "Force Retry".
    virtual bool AskForceRetry(const QString& firstText) = 0;
    virtual bool IsWindowVisible() const = 0;
    // Closes the window (the close-when-done end of a run).
    virtual void CloseWindow() = 0;
};

// The values the controller works with, read on the UI thread.
struct FullUploadSettings
{
    QString velmoraUrl;          // the service's host
    int timerPeriod = 1000;      // Inet_TimerPeriod (ms)
    int fsiUploadDelay = 15000;  // Inet_FSI_UploadDelay (ms)
    std::uint32_t chunkSize = 10000; // Inet_ChunkValue (bytes)
    bool ftpUpload = false;      // Inet_FTP_upload: the pending checks are the FTP dialog's
    int connectTimeout = 60000;  // the connection check's time-out
    int longSessions = 1;        // N_Long_WWW_Sessions

    // From zel::appSettings() and "PrivateSettings".
    static FullUploadSettings fromAppSettings();
};

// Where the controller takes its settings from at each Start, each pass of
// the process loop and each countdown: the program reads its settings then,
// so that a change made in the settings dialogs meanwhile is used.
using FullUploadSettingsSource = std::function<FullUploadSettings()>;

// The full-size upload over HTTP without its widgets. It keeps the image
// list the main view fills, checks the account and the service's clock on
// Start, re-checks pending images, ensures each image's gallery on the
// service, deletes renamed images' old copies and runs one upload job per
// image on each long session the client lends; the jobs' posted progress
// and ends come back here. All on the UI thread.
//
// Records live in a deque: a running job holds a pointer to its record, and
// images may be added while jobs run.
class FullUploadController : public QObject
{
public:
    // Results of Start.
    enum StartResult { UploadsRun = 1, NothingStarted = 2, TimerArmed = 3 };
    // Decisions of GetUploadDecision.
    enum Decision { Nothing = 0, TooEarly = 1, AskService = 2, Upload = 3, DeleteRenamed = 4 };
    // Event colours, 0x00BBGGRR.
    static constexpr std::uint32_t ErrorColour = 0xA5A5FF;
    static constexpr std::uint32_t DoneColour = 0x87AF87;
    static constexpr std::uint32_t AccountFullColour = 0xAADCFF;
    static constexpr int NoRoomIcon = 7;

    // Fixed settings (tests), or a source read as the run goes.
    FullUploadController(CZELDB& db, CVelmoraServer& server, zel::transfer::ITransferOwner& owner,
                         IFullUploadView& view, const FullUploadSettings& settings);
    FullUploadController(CZELDB& db, CVelmoraServer& server, zel::transfer::ITransferOwner& owner,
                         IFullUploadView& view, FullUploadSettingsSource source);
    ~FullUploadController() override;

    // Fixes the settings from now on.
    void SetSettings(const FullUploadSettings& settings)
    {
        m_settings = settings;
        m_source = nullptr;
    }
    const FullUploadSettings& Settings() const { return m_settings; }
    // The clock, seconds since 1970 (tests move it).
    void SetClock(std::function<qint64()> now) { m_now = std::move(now); }

    void AddImage(const ImageStatusRecord& record);
    // True: sets the flag only while the window is hidden, and returns the
    // window's visibility. False: clears it.
    bool SetCloseWhenDone(bool close);
    bool CloseWhenDone() const { return m_closeWhenDone; }
    // Ends every active job quickly and waits for it (the owner's
    // destruction, the program's end). An image whose body went out whole,
    // or whose reply came but was not handled yet, is left pending: the
    // service may hold it, and the next run asks first.
    void StopUploadJobs();

    int Start(bool forced);
    void OnStartStop();
    void OnPauseResume();
    // One tick of the retry timer (its QTimer calls it; tests too).
    void OnRetryTick();
    // The close rule; true after everything was emptied and the window may close.
    bool RequestClose();

    int GetUploadDecision(const ImageStatusRecord& record) const;
    static int GetStatusIcon(const ImageStatusRecord& record);

    zel::transfer::UploadState State() const { return m_state->State(); }
    bool IsStopped() const { return m_state->IsStopped(); }
    bool IsWaitingToStop() const { return m_state->IsWaitingToStop(); }
    const std::deque<ImageStatusRecord>& Images() const { return m_images; }
    int ActiveJobs() const { return static_cast<int>(m_jobs.size()); }
    int TimeOffset() const { return m_timeOffset; }
    bool IsTimerActive() const { return m_timer.isActive(); }
    const zel::transfer::RetryCountdown& Countdown() const { return m_countdown; }
    double AllocatedBytes() const { return m_allocated; }
    double UsedBytes() const { return m_used; }

    // -- texts; elapsed times in milliseconds, pauses left out
    // Kilobytes per second; 0 when no time has passed.
    static double Rate(std::int64_t bytes, std::int64_t elapsedMs);
    static QString ProgressText(std::int64_t bytes, std::int64_t total, std::int64_t elapsedMs);
    // The same at a given rate (FTP too). Once every byte is sent the row
    // waits for the server's word: a body sent is not yet a file stored.
    static QString ProgressTextAtRate(std::int64_t bytes, std::int64_t total, double rate);
    // "ZEL will check server at ... Please wait." for the moment `when` (FTP
    // too).
    static QString NextCheckText(qint64 when, qint64 now);
    static QString UploadedText(std::int64_t size, std::int64_t elapsedMs, const QDateTime& when);
    // The status line while the uploads are paused.
    static QString PausedText();
    // A row whose every byte went out before a stop: the service may hold
    // it, so it is neither failed nor uploaded.
    static QString NotConfirmedText();
    // The closing line of a run that left these images out (FTP too).
    static QString NotUploadedText(const QStringList& names);
    // The bar's range is an int: bodies above INT_MAX bytes are shown in
    // units of this many bytes (a power of two).
    static std::int64_t ProgressUnit(std::int64_t total);
    // "%02d:%02d:%02d", with " (%02d/%02d/%d)" when not today.
    static QString ClockText(const QDateTime& when, const QDateTime& now);

protected:
    bool event(QEvent* e) override;

private:
    void ReadSettings();
    void SetState(zel::transfer::UploadState state);
    void ApplyButtons();
    void Event(const QString& text, std::uint32_t colour = 0, int record = -1);
    void Status(const QString& text);
    void RenewRow(int index);
    int Decision(int index) const;
    bool WorkWaiting() const;
    bool AnyNoRoom() const;
    void EndOfRunEvent(bool uploaded);

    bool VerifyPendingImages(bool forced);
    bool CheckPendingImage(CVelmoraSession* session, int index, bool forced);
    void HTTP_ProcessLoop();
    bool CheckServer_For_Gallery(int index);
    bool DeleteRenamedImage(CVelmoraSession* session, int index);
    // Leaves a record out for the rest of the run: its row and an event say why.
    void SkipForRun(int index, const QString& why);
    // The no-room mark, its icon and text: the image waits for room in the
    // account for the rest of the run.
    void MarkNoRoom(int index);
    // Full size pending since the upload that began at `started` (local
    // clock): the next check asks the service about it. `catalogueOnly`:
    // the catalogue's row alone, while the upload runs (the record keeps
    // its state for this run's decisions).
    void MarkPending(ImageStatusRecord& r, time_t started, bool catalogueOnly = false);
    // The catalogue's row as it was read before the job's pending mark: the
    // service stored nothing of it.
    void SettleUnsent(const CVelmoraUploader* job);
    // The room check's mark, or the reason the file could not go anyway.
    void LeaveOutForRoom(int index);
    static bool IsNoRoomRefusal(const QString& error);
    void StartUpload(int index, CVelmoraSession* session);
    void OnUploadProgress(quintptr bytes, CVelmoraUploader* job);
    void FS_UploadEnded(int result, CVelmoraUploader* job);
    int IndexOf(const CVelmoraUploader* job) const;

    // A failed upload waiting for its check on the service.
    static bool WaitsForCheck(const ImageStatusRecord& r);
    // Seconds until that check is due (0 or less: due).
    qint64 CheckDueIn(const ImageStatusRecord& r) const;
    // The record whose check comes first, with its CheckDueIn; none when no
    // image waits for a check.
    std::optional<std::pair<int, qint64>> FirstPendingCheck() const;
    void StartRetryTimer();
    void StopRetryTimer();
    void ShowNextCheckTexts();
    void ForceRetry();
    qint64 Now() const { return m_now(); }

    CZELDB& m_db;
    CVelmoraServer& m_server;
    zel::transfer::ITransferOwner& m_owner;
    IFullUploadView& m_view;
    FullUploadSettings m_settings;
    FullUploadSettingsSource m_source; // none: m_settings is fixed
    std::function<qint64()> m_now;

    std::deque<ImageStatusRecord> m_images;
    // Records skipped for this run: their gallery is gone or their file
    // cannot be sent. Cleared by Start.
    std::vector<char> m_skipped;
    std::vector<int> m_knownGalleries;
    std::shared_ptr<zel::transfer::UploadStateHolder> m_state;
    bool m_closeWhenDone = false;
    bool m_serverSetUp = false;
    int m_longSessionsSet = 0; // the long-session count last given to the client
    int m_timeOffset = 0; // local time minus service time, whole seconds
    bool m_accountVerified = false;
    // The service refused a body for room: no more bodies go in this run.
    bool m_accountFull = false;
    bool m_forceRetryOpen = false;
    zel::transfer::RetryCountdown m_countdown;
    QTimer m_timer;
    double m_allocated = 0;
    double m_used = 0;
    std::vector<std::unique_ptr<CVelmoraUploader>> m_jobs;
    // Each running job's row as read before its pending mark.
    std::map<const CVelmoraUploader*, ImageStatusRow> m_rowsBefore;
};
