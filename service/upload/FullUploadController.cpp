/*
 * Takes a list of image records through the upload of their full-size files. Start checks the
 * connection, the account, the clocks and the room, then makes a pass over the list that decides
 * image by image and hands those to send to jobs with threads of their own. The jobs report by
 * posted messages; the end of one settles its image and catalogue row, deletes the job and makes
 * the next pass. With work left and no job running, a countdown leads to another pass. Images,
 * skip flags and view rows share one index, and the image's job pointer ties a message to its row.
 */
#include "service/upload/FullUploadController.h"

#include "core/settings/Settings.h"
#include "core/trace/Trace.h"
#include "core/util/Files.h"
#include "core/util/Paths.h"
#include "core/util/Texts.h"
#include "platform/http/HttpSession.h"
#include "platform/registry/Profile.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PostMessage.h"
#include "service/client/OrderedImages.h"
#include "service/client/VelmoraServer.h"
#include "service/transfer/TransferOwner.h"
#include "service/upload/UploadEvents.h"
#include "service/upload/VelmoraUploader.h"
#include "store/db/CZELDB.h"

// System
#include <algorithm>
#include <climits>

using namespace zel::transfer;
using namespace zel::ui;

namespace {

constexpr const char* Group = "VlServer";

const char* const S318 = "HALDORIN can not connect to VelmoraNet.\nPlease check your Internet connection.";
const char* const S330 =
    "There is no Velmora member with specified user ID and/or password. Please check Velmora User Settings.";
const char* const S337 = "Gallery %1 created on server.";
const char* const S338 = "ZEL can not get Velmora current time. Contact Velmora support.";
const char* const S339 = "Communication error. ZEL can not check pending images.";

// The bytes live in a temporary, so constData() of the result may be used within the same full
// expression but must not be stored.
QByteArray u8(const QString& s) { return s.toUtf8(); }

void logLine(char severity, const QString& line) { WriteTraceText(severity, zel::trace::level(), Group, line); }

QString stateText(const ImageStatusRecord& image)
{
    QString t;
    GetImageStateText(t, image, 0);
    return t;
}

// The masked bits hold one value rather than separate flags, so callers compare the result with ==
// and do not test single bits of it.
std::uint32_t op(const ImageStatusRecord& image) { return image.ImageState & ImageState_OperationMask; }

QString fileName(const ImageStatusRecord& image) { return ExtractFileName(image.FullPath); }

void errorBox(const QString& text) { messageBox(text, QStringLiteral("Error"), MB_OK | MB_ICONERROR); }

} // namespace

FullUploadSettings FullUploadSettings::fromAppSettings()
{
    const AppSettings& a = zel::appSettings();
    FullUploadSettings s;
    s.velmoraUrl = a.VelmoraURL;
    s.timerPeriod = static_cast<int>(a.Inet.Inet_TimerPeriod);
    // In milliseconds: the decisions divide it by 1000 before they compare it with times in
    // seconds.
    s.fsiUploadDelay = static_cast<int>(a.Inet.Inet_FSI_UploadDelay);
    s.chunkSize = a.Inet.Inet_ChunkValue;
    s.ftpUpload = a.Inet.Inet_FTP_upload;
    s.connectTimeout = static_cast<int>(a.Inet.ShortConnect);
    s.longSessions = zel::profile::GetProfileInt(QStringLiteral("PrivateSettings"),
                                                 QStringLiteral("N_Long_WWW_Sessions"), 1);
    return s;
}

FullUploadController::FullUploadController(CZELDB& db, CVelmoraServer& server, ITransferOwner& owner,
                                           IFullUploadView& view, FullUploadSettingsSource source)
    : FullUploadController(db, server, owner, view, source())
{
    // The delegation has already called source() for the first settings, so the source can be
    // moved away here. Having it set is what makes ReadSettings read again.
    m_source = std::move(source);
}

FullUploadController::FullUploadController(CZELDB& db, CVelmoraServer& server, ITransferOwner& owner,
                                           IFullUploadView& view, const FullUploadSettings& settings)
    : m_db(db), m_server(server), m_owner(owner), m_view(view), m_settings(settings),
      m_now([] { return QDateTime::currentSecsSinceEpoch(); }), m_state(std::make_shared<UploadStateHolder>())
{
    m_state->resumeEvent().reset();
    // Qt's default timer type may be off by about 5 percent of the interval, and the countdown
    // moves on by these ticks.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FullUploadController::OnRetryTick);
}

FullUploadController::~FullUploadController()
{
    // Stopped before the jobs are ended, so that no tick can begin another pass while they are
    // wound up.
    m_timer.stop();
    StopUploadJobs();
    // Each job's destructor joins its thread.
    m_jobs.clear();
}

void FullUploadController::ReadSettings()
{
    // A controller built from fixed settings has no source and keeps the values it was given.
    if (m_source)
        m_settings = m_source();
}

// -- the image list ------------------------------------------------------------------

void FullUploadController::AddImage(const ImageStatusRecord& record)
{
    // The pair of gallery and image id is the key of the list. A second record with the same pair
    // is dropped, even when its state differs from the one already there.
    for (const auto& r : m_images)
        if (r.GalleryID == record.GalleryID && r.ImageID == record.ImageID)
            return;
    m_images.push_back(record);
    ImageStatusRecord& r = m_images.back();
    // A copied record might bring along another owner's job pointer, and IndexOf would then match
    // messages to the wrong row.
    r.UploadJob = nullptr;
    // Must grow together with m_images and the view's rows, as one index serves the three of them.
    m_skipped.push_back(0);
    m_view.AddRow(GetParentFolderName(r.FullPath), fileName(r), GetStatusIcon(r), stateText(r));
}

bool FullUploadController::SetCloseWhenDone(bool close)
{
    // Switching off works in either case. Switching on is taken only while the window is hidden;
    // with a visible window nothing is set, and the returned true tells the caller so.
    if (!close) {
        m_closeWhenDone = false;
        return m_view.IsWindowVisible();
    }
    const bool visible = m_view.IsWindowVisible();
    if (!visible)
        m_closeWhenDone = true;
    return visible;
}

void FullUploadController::StopUploadJobs()
{
    // The program is ending (a close, a logout): a killed job posts nothing,
    // so what its end would have written is written here. A body that went
    // out whole, or a reply that came but was never handled, may have left
    // the image on the service: the next run asks before it sends again.
    for (const auto& job : m_jobs)
        job->KillSender();
    // The senders were told to end in a loop of their own before the first Join, so the waits
    // overlap instead of adding up job by job.
    for (const auto& job : m_jobs) {
        job->Join();
        // Looked up while the record still holds the job pointer, which is cleared a few lines
        // down.
        const int index = IndexOf(job.get());
        if (index < 0)
            continue;
        ImageStatusRecord& r = m_images[index];
        // Cleared before MarkPending, which writes a copy of this state to the catalogue: a queued
        // bit stored there would make GetUploadDecision answer Nothing for the image.
        r.ImageState &= ~std::uint32_t(ImageState_Queued);
        r.UploadJob = nullptr;
        if (job->Result() == NOERR || job->BodyHandedOver())
            MarkPending(r, job->StartTime());
        else
            SettleUnsent(job.get());
        m_server.ReleaseLongSession(job->Session(), true);
    }
    m_jobs.clear();
    m_rowsBefore.clear();
}

// -- decisions and icons ---------------------------------------------------------------

int FullUploadController::GetUploadDecision(const ImageStatusRecord& r) const
{
    // The order of the tests is the rule. A queued image, one marked for lack of room and one
    // whose sync is unsettled are left alone whatever their other bits say.
    if ((r.ImageState & ImageState_Queued) || r.Mark || r.syncState() == ImageState_SyncFailed)
        return Nothing;
    // An ordered image gets its full size under its tag; its rename waits.
    if (op(r) == ImageState_Renamed && !r.keepsItsTagForItsOrder())
        return DeleteRenamed;
    if (r.fullSizeState() == 0)
        return Upload;
    // Stands before the test for a failed full size, so a file changed since its upload goes again
    // at once, without the wait and without asking the service about the old content.
    if (FileChangedSinceUpload(r, m_timeOffset))
        return Upload;
    // Upload time is on the service's clock and the offset brings it to the local one. With an
    // upload time of 1000, an offset of 20 and a delay of 600000 ms, local time 1619 gives 599 <
    // 600 and TooEarly, while 1620 gives AskService.
    if (r.fullSizeState() == ImageState_FullSizeFailed)
        return Now() - (qint64(r.UploadTime) + m_timeOffset) < m_settings.fsiUploadDelay / 1000 ? TooEarly
                                                                                              : AskService;
    if (op(r) != 0)
        return Nothing;
    // Reached with a full-size state that is neither empty nor failed and with no operation open.
    // An upload time of 0 says no upload was recorded, so the file goes.
    return r.UploadTime == 0 ? Upload : Nothing;
}

// The first match wins: a running upload shows 4 even if an older failure bit is still set, and an
// unsettled state shows 2 before the 0 of something still to send. A locally deleted image gets
// -1.
int FullUploadController::GetStatusIcon(const ImageStatusRecord& r)
{
    if (op(r) == ImageState_DeletedLocally)
        return -1;
    if (r.ImageState & ImageState_Queued)
        return 4;
    if (r.syncState() == ImageState_SyncFailed || r.fullSizeState() == ImageState_FullSizeFailed)
        return 2;
    if (r.fullSizeState() == 0 || op(r) == ImageState_Updated || op(r) == ImageState_Renamed)
        return 0;
    return 1;
}

int FullUploadController::Decision(int index) const
{
    // The skip flag belongs to the run and not to the record, which is why GetUploadDecision,
    // working from the record alone, can't see it.
    if (m_skipped[index])
        return Nothing;
    return GetUploadDecision(m_images[index]);
}

bool FullUploadController::WorkWaiting() const
{
    // While a job runs the answer is false even if images are left, because the end of that job
    // makes the next pass. The countdown is for the case where nothing else would.
    if (!m_jobs.empty() || State() == WaitingToStop)
        return false;
    for (int i = 0; i < static_cast<int>(m_images.size()); ++i) {
        const int d = Decision(i);
        // Upload can still be the decision after a pass, for example when no long session was free
        // or the gallery could not be checked. Such an image waits for the countdown just as one
        // that is too early does.
        if (d == TooEarly || d == Upload)
            return true;
    }
    return false;
}

bool FullUploadController::AnyNoRoom() const
{
    return std::any_of(m_images.begin(), m_images.end(), [](const auto& r) { return r.Mark != 0; });
}

// -- state, events, status -----------------------------------------------------------------

void FullUploadController::SetState(UploadState state)
{
    m_state->SetState(state);
    ApplyButtons();
}

void FullUploadController::ApplyButtons()
{
    // Some states may have no button set of their own; the buttons then stay as they were.
    auto buttons = UploadButtonsFor(State());
    if (!buttons)
        return;
    // Pause/Resume is how the user forces a retry in the countdown: open
    // while an image waits for its check on the service.
    if (State() == WaitingTimer)
        buttons->pauseResume.enabled = FirstPendingCheck().has_value();
    m_view.SetButtons(*buttons);
}

bool FullUploadController::WaitsForCheck(const ImageStatusRecord& r)
{
    return !(r.ImageState & ImageState_Queued) && r.fullSizeState() == ImageState_FullSizeFailed;
}

// Seconds until the service may be asked, zero or less when it is due. Upload time 1000, offset
// 20, delay 600000 ms and local time 1500 give 1000 + 20 + 600 - 1500 = 120.
qint64 FullUploadController::CheckDueIn(const ImageStatusRecord& r) const
{
    // The decision's own time: the upload time brought to the local clock.
    // It is known for images of earlier runs too, which have no check time.
    return qint64(r.UploadTime) + m_timeOffset + m_settings.fsiUploadDelay / 1000 - Now();
}

std::optional<std::pair<int, qint64>> FullUploadController::FirstPendingCheck() const
{
    // Scanning in list order, a due check ends the scan; otherwise the
    // earliest one.
    std::optional<std::pair<int, qint64>> first;
    for (int i = 0; i < static_cast<int>(m_images.size()); ++i) {
        if (!WaitsForCheck(m_images[i]))
            continue;
        const qint64 d = CheckDueIn(m_images[i]);
        // Waits of 90, 40, -5 and -60 seconds give the third image, not the most overdue one;
        // without the two negative ones the answer would be the 40.
        if (d <= 0)
            return std::pair{i, d};
        if (!first || d < first->second)
            first = std::pair{i, d};
    }
    return first;
}

void FullUploadController::Event(const QString& text, std::uint32_t colour, int record)
{
    m_view.AddEvent(text, colour, record);
}

void FullUploadController::Status(const QString& text) { m_view.SetStatusText(text); }

void FullUploadController::RenewRow(int index)
{
    m_view.SetRowText(index, stateText(m_images[index]));
    m_view.SetRowIcon(index, GetStatusIcon(m_images[index]));
}

QString FullUploadController::NotUploadedText(const QStringList& names)
{
    return "Not uploaded in this run (tried again by the next one): " + names.join(", ");
}

// The flag chooses the wording of the closing line and nothing else; that line is written when no
// image was left out.
void FullUploadController::EndOfRunEvent(bool uploaded)
{
    // Every image the run left out is named, whatever the reason, and the
    // account-full line says why for those without room; a run that left
    // one out never ends green.
    const QStringList leftOut =
        LeftOutNames(m_images, [this](int i) { return m_skipped[i] || m_images[i].Mark; });
    if (!leftOut.isEmpty()) {
        const QString t = NotUploadedText(leftOut);
        Event(t, ErrorColour);
        logLine('E', t);
    }
    if (AnyNoRoom()) {
        // Both figures are in bytes and are shown in units of 1048576, so 52428800 allocated reads
        // as 50Mb.
        const QString t = QString::asprintf(
            "Not enough disc space in your account. Out of %.0fMb allocated for your account %.1fMb is already used",
            m_allocated / 1048576, m_used / 1048576);
        Event(t, AccountFullColour);
        logLine('I', t);
    }
    if (!leftOut.isEmpty())
        return;
    const QString t = uploaded ? QStringLiteral("All images has been uploaded.")
                               : QStringLiteral("All images are already on the server, nothing to upload.");
    Event(t, DoneColour);
    logLine('I', t);
}

// -- Start -------------------------------------------------------------------------------------

int FullUploadController::Start(bool forced)
{
    // The result tells the caller which state to set. After UploadsRun the caller sets Running;
    // after TimerArmed StartRetryTimer has already set WaitingTimer; after NothingStarted the
    // state stays as it was.
    ZELTrace trace("Start", Group);
    ReadSettings();
    // No job runs at a Start: the service's address and the number of long
    // sessions follow the settings as they are now.
    if (!m_serverSetUp || m_source) {
        m_server.SetBaseUrl(m_settings.velmoraUrl);
        // Setting the count closes the long sessions: only when it changed.
        if (!m_serverSetUp || m_settings.longSessions != m_longSessionsSet) {
            m_longSessionsSet = m_settings.longSessions;
            m_server.SetLongSessionCount(m_settings.longSessions);
            trace.Log('I', "NumberOfLongSessions=%d", m_server.LongSessionCount());
        }
        m_serverSetUp = true;
    }
    // Gives the images skipped in the last run another try. It has to come before the pass below,
    // which sets these flags anew.
    std::fill(m_skipped.begin(), m_skipped.end(), 0);
    m_accountFull = false;
    m_view.SetBusy(true);
    // The busy sign is taken back by a destructor, so the many early returns below can't leave it
    // on.
    struct Cursor
    {
        IFullUploadView& view;
        ~Cursor() { view.SetBusy(false); }
    } cursor{m_view};

    Status(QStringLiteral("Verifying internet connection"));
    if (!zel::http::checkConnection(m_server.BaseUrl().toStdString(), m_settings.connectTimeout)) {
        const QString t = QString(S318).remove('\n');
        errorBox(t);
        Status(QString());
        logLine('E', t);
        return NothingStarted;
    }
    const QString connected = QString("Connection with %1 established").arg(m_settings.velmoraUrl);
    Event(connected);
    logLine('I', connected);

    // Asked once and remembered until RequestClose resets it, so later Starts of the same dialog
    // go without this check.
    if (!m_accountVerified) {
        Status(QStringLiteral("Verifying User Id and a Password"));
        CVelmoraSession* session = m_server.GetShortSession();
        if (!m_server.CheckUser(session)) {
            // The flag of a release tells how the session fared: true after a failed call, false
            // when it can be used again. Both paths have to release what was taken.
            m_server.ReleaseShortSession(session, true);
            errorBox(S330);
            Event(S330, ErrorColour);
            logLine('E', S330);
            Status(QString());
            return NothingStarted;
        }
        m_server.ReleaseShortSession(session, false);
        m_accountVerified = true;
    }
    Status(QString());

    QDateTime service;
    CVelmoraSession* session = m_server.GetShortSession();
    // Sets m_timeOffset, which is added to a service time to get a local one. It must be known
    // before the changed-file test and the pending checks below, as both compare times of the two
    // clocks.
    if (!m_server.GetServerClockOffset(session, m_now, m_timeOffset, service)) {
        m_server.ReleaseShortSession(session, true);
        errorBox(S338);
        Event(S338, ErrorColour);
        logLine('E', S338);
        return NothingStarted;
    }
    m_server.ReleaseShortSession(session, false);
    // A photo another program saved over since its upload goes again, and
    // its row says why.
    for (int i = 0; i < static_cast<int>(m_images.size()); ++i)
        if (!(m_images[i].ImageState & ImageState_Queued) && NoteFileChangedSinceUpload(m_images[i], m_timeOffset))
            RenewRow(i);

    // Settles uploads whose outcome is unknown before the pass decides. If the service can't be
    // reached for that, the run ends here rather than sending such images a second time.
    if (!VerifyPendingImages(forced)) {
        errorBox(S339);
        Event(S339, ErrorColour);
        logLine('E', S339);
        return NothingStarted;
    }

    m_allocated = m_used = 0;
    session = m_server.GetShortSession();
    if (!m_server.GetServerStorage(session, m_allocated, m_used)) {
        m_server.ReleaseShortSession(session, true);
        logLine('E', QStringLiteral("GetServerStorage failed"));
        return NothingStarted;
    }
    // The marks go only after the storage was read again: a marked image is passed over by
    // GetUploadDecision, and the pass below judges its room by the new figures.
    for (int i = 0; i < static_cast<int>(m_images.size()); ++i) {
        if (!m_images[i].Mark)
            continue;
        m_images[i].Mark = 0;
        RenewRow(i);
    }
    m_server.ReleaseShortSession(session, false);

    HTTP_ProcessLoop();
    // Asked before m_jobs is looked at, which works because WorkWaiting answers false as soon as
    // one job runs. With no jobs and no work left the run is over.
    if (WorkWaiting()) {
        StartRetryTimer();
        trace.m_returnText = QStringLiteral("3");
        return TimerArmed;
    }
    if (!m_jobs.empty()) {
        trace.m_returnText = QStringLiteral("1");
        return UploadsRun;
    }
    EndOfRunEvent(false);
    trace.m_returnText = QStringLiteral("2");
    return NothingStarted;
}

bool FullUploadController::VerifyPendingImages(bool forced)
{
    // With FTP upload chosen no image is checked here, and the result counts as success so that
    // Start goes on.
    if (m_settings.ftpUpload)
        return true;
    m_view.SetBusy(true);
    Status(QStringLiteral("Verifying pending images"));
    CVelmoraSession* session = m_server.GetShortSession();
    bool ok = true;
    for (int i = 0; i < static_cast<int>(m_images.size()); ++i) {
        if (m_images[i].ImageState & ImageState_Queued)
            continue;
        // One failed check ends the loop, and the session is then released as failed. Images
        // checked before it keep their new state.
        if (!CheckPendingImage(session, i, forced)) {
            ok = false;
            break;
        }
    }
    m_server.ReleaseShortSession(session, !ok);
    Status(QString());
    m_view.SetBusy(false);
    return ok;
}

bool FullUploadController::CheckPendingImage(CVelmoraSession* session, int index, bool forced)
{
    // False means that the service gave no usable answer. An image that is still too early returns
    // true with its state unchanged, so callers must ask for the decision again instead of reading
    // true as settled.
    ImageStatusRecord& r = m_images[index];
    const QString name = fileName(r);
    // An unsettled sync is asked about without any wait; the delay further down applies to the
    // full size alone.
    if (r.syncState() == ImageState_SyncFailed) {
        ZELTrace trace("CheckPendingImage", Group, "Image %s is in [$]", u8(name).constData());
        if (m_server.CheckPendingState(session, r) == ABORT)
            return false;
        m_db.UpdateImageState(r, 5);
        RenewRow(index);
        Event(QString("Status of pending image %1 was changed to [%2]").arg(name, stateText(r)));
        return true;
    }
    if (r.fullSizeState() != ImageState_FullSizeFailed)
        return true;
    ZELTrace trace("CheckPendingImage", Group, "Image %s is in [E]", u8(name).constData());
    // The upload time is on the service's clock: brought to the local one
    // before it is compared with the local now.
    if (!forced && Now() - (qint64(r.UploadTime) + m_timeOffset) < m_settings.fsiUploadDelay / 1000) {
        m_view.SetRowText(index, QStringLiteral("Too early check server"));
        trace.Log('I', "Too early check server");
        return true;
    }
    m_view.SetRowText(index, QStringLiteral("Checking Image Status on server"));
    const int found = m_server.CheckPendingState(session, r);
    if (found == ABORT) {
        m_view.SetRowText(index, m_server.GetErrorText(session));
        return false;
    }
    // Whatever the answer, apart from ABORT, it is recorded and shown. What it means for the image
    // comes out of the next decision.
    m_db.RecordFullSizeCheck(r);
    RenewRow(index);
    m_view.ClearEventColour(index);
    Event(QString("Status of pending image %1 was changed to [%2]").arg(name, stateText(r)));
    return true;
}

// -- the process loop ----------------------------------------------------------------------------

void FullUploadController::HTTP_ProcessLoop()
{
    // One pass over the whole list, made by Start, by the end of a job and by the end of the
    // countdown. An image it passes over without skipping or marking it stays in the list as it is
    // and is decided afresh by the next pass.
    ZELTrace trace("HTTP_ProcessLoop", Group);
    if (State() == WaitingToStop)
        return;
    ReadSettings();
    // Two flags, because a failed reading counts too: after one failure in this pass the orders
    // are not asked for again, and the other renamed images are skipped for the same reason.
    bool ordersKnown = false;
    bool ordersRead = false;
    std::vector<int> ordered;
    for (int i = 0; i < static_cast<int>(m_images.size()); ++i) {
        int decision = Decision(i);
        if (decision == Nothing || decision == TooEarly)
            continue;
        if (decision == AskService) {
            CVelmoraSession* session = m_server.GetShortSession();
            const bool ok = CheckPendingImage(session, i, false);
            m_server.ReleaseShortSession(session, !ok);
            if (!ok)
                continue;
            // The check may have changed the record, so the decision is taken again: an image the
            // service does not hold can go up in this same pass.
            decision = Decision(i);
        } else if (decision == DeleteRenamed) {
            // An order may wait on the old image though the program has not
            // fetched it yet: asked once a pass, before the first delete.
            if (!ordersKnown) {
                ordersKnown = true;
                QString why;
                ordersRead = ReadOrderedImages(m_server, m_db, ordered, why);
                if (!ordersRead)
                    logLine('E', QString("The orders could not be read from server: %1").arg(why));
            }
            if (!ordersRead) {
                // Without the orders nobody can tell whether one waits on the old image, and a
                // delete can't be taken back. The image is left out of this run instead.
                SkipForRun(i, QString("the orders could not be read from server, so its old image %1 is not "
                                      "deleted from it")
                                  .arg(m_images[i].OldFileName));
                continue;
            }
            // The search needs the ids in ascending order; in an unsorted list it could miss an
            // ordered image, which would then be deleted below.
            if (std::binary_search(ordered.begin(), ordered.end(), m_images[i].ServerImageID)) {
                // The catalogue took the order: the image keeps its tag for it.
                m_images[i].ImageState |= ImageState_Ordered;
                RenewRow(i);
                // The new flag can change the answer. Upload goes on past the delete, which tests
                // the decision once more; anything else leaves the image for now.
                decision = Decision(i);
                if (decision != Upload)
                    continue;
            }
        }
        if (decision == DeleteRenamed) {
            CVelmoraSession* session = m_server.GetShortSession();
            const bool ok = DeleteRenamedImage(session, i);
            m_server.ReleaseShortSession(session, !ok);
            if (!ok)
                continue;
            // The delete reset the record to that of an image without an id on the service, so
            // what to do with it is asked anew.
            decision = Decision(i);
        }
        if (decision != Upload)
            continue;

        ImageStatusRecord& r = m_images[i];
        // An image that already has its id on the service replaces its copy;
        // once the service refused a body for room, none goes in this run.
        if (m_accountFull || (r.ServerImageID == 0 && double(r.FileSize) + m_used >= m_allocated)) {
            // Equality counts as no room: with 1000 bytes allocated and 900 used, a new file of
            // 100 bytes is left out and one of 99 goes.
            LeaveOutForRoom(i);
            continue;
        }
        // The number of long sessions limits how many jobs run side by side. With none free the
        // image keeps its decision, and the pass made when a job ends finds it again.
        CVelmoraSession* session = m_server.GetLongSession(false);
        if (!session)
            continue;
        if (!CheckServer_For_Gallery(i)) {
            // No job will take this session over, so it is given back here. Once StartUpload has
            // started a job, the session stays with it until the job has ended.
            m_server.ReleaseLongSession(session, true);
            continue;
        }
        StartUpload(i, session);
    }
}

void FullUploadController::MarkNoRoom(int index)
{
    // The mark makes GetUploadDecision answer Nothing, so later passes of this run go by the image
    // until a Start has read the storage again.
    m_images[index].Mark = 1;
    m_view.SetRowIcon(index, NoRoomIcon);
    m_view.SetRowText(index,
                      QString::asprintf("Not enough disc space in your account (%.0fMb)", m_allocated / 1048576));
}

void FullUploadController::LeaveOutForRoom(int index)
{
    // A file that could not go with room either says so: the room is not
    // why it stays behind. The check is the job's own, asked only of the
    // images a full account leaves out.
    if (!m_server.CanMakeThumbnail(m_images[index].FullPath)) {
        SkipForRun(index, CVelmoraServer::NoThumbnailText());
        return;
    }
    MarkNoRoom(index);
}

void FullUploadController::SkipForRun(int index, const QString& why)
{
    // Nothing was sent; the image is tried again by the next Start.
    const QString t = QString("%1: %2").arg(fileName(m_images[index]), why);
    // From here on Decision answers Nothing for the image, which keeps the next pass from trying
    // it again, and EndOfRunEvent names it among those left out.
    m_skipped[index] = 1;
    m_view.SetRowText(index, why);
    Event(t, ErrorColour, index);
    logLine('E', t);
}

void FullUploadController::StartUpload(int index, CVelmoraSession* session)
{
    // Row, catalogue mark, job pointer and list entry are in place before the thread starts:
    // event() finds the image by its job pointer, and FS_UploadEnded expects the job in m_jobs.
    ImageStatusRecord& r = m_images[index];
    auto job = std::make_unique<CVelmoraUploader>(this, session, &r, m_state);
    // Nothing has gone over the wire when this fails, so the session is released as usable and the
    // job is dropped with its error text shown.
    if (!job->PrepareRequest(m_server, r.ServerGalleryID)) {
        m_server.ReleaseLongSession(session, false);
        SkipForRun(index, job->ErrorText());
        return;
    }
    job->SetChunkSize(m_settings.chunkSize);
    // Decoding a large picture takes seconds: the job does it on its thread.
    job->SetImageCheck([server = &m_server](const QString& path) { return server->CanMakeThumbnail(path); });
    m_view.ShowRow(index);
    // Counted in UTF-8 bytes as sent, header included. OnUploadProgress builds the same sum, so
    // bar and text end at the full length.
    const std::int64_t total = job->BodyLength() + job->HeaderText().toUtf8().size();
    m_view.CreateProgress(index, static_cast<int>(total / ProgressUnit(total)));
    m_view.SetRowIcon(index, 4);
    // The row as it stands, for an upload that ends having sent nothing.
    ImageStatusRow before;
    if (m_db.GetImageStatusRow(r.GalleryID, r.ImageID, before))
        m_rowsBefore[job.get()] = before;
    // Written before a byte leaves: whatever ends the program from here on
    // (a crash, a power loss) leaves the row pending, and the next run asks
    // the service before it sends the photo again. The job's end settles it.
    MarkPending(r, std::time(nullptr), true);
    // Set after the pending mark was written, so the state in the catalogue carries no queued bit;
    // a program that ended meanwhile would otherwise find the image queued with no job.
    r.ImageState |= ImageState_Queued;
    r.UploadJob = job.get();
    const QString folder = GetParentFolderName(r.FullPath);
    if (r.ServerImageID)
        logLine('I', QString("Uploading image %1 with TAG %2 from gallery %3").arg(fileName(r), QString::number(r.ServerImageID), folder));
    else
        logLine('I', QString("Uploading image %1 without TAG from gallery %2").arg(fileName(r), folder));
    Status(QString("Now uploading image %1").arg(fileName(r)));
    m_owner.AddFileInTransfer(r.FullPath);
    // Taken before the move into the list, which leaves the local pointer empty.
    CVelmoraUploader* started = job.get();
    m_jobs.push_back(std::move(job));
    started->Start();
}

bool FullUploadController::CheckServer_For_Gallery(int index)
{
    ZELTrace trace("CheckServer_For_Gallery", Group);
    trace.m_returnText = QStringLiteral("false");
    ImageStatusRecord& r = m_images[index];
    GalleryRecord* gallery = m_db.GetGallery(r.GalleryID);
    if (!gallery) {
        // Removed meanwhile: nothing to send it into.
        SkipForRun(index, QStringLiteral("the gallery of this image is no longer in the catalogue"));
        return false;
    }
    // The image's own gallery number is set from the catalogue's gallery on the successful paths
    // below, as StartUpload builds the request with it.
    const int s = gallery->ServerGalleryID;
    // Galleries found on the service are remembered, so a list of many images from one gallery
    // asks about it once and not for each image.
    if (s > 0 && std::find(m_knownGalleries.begin(), m_knownGalleries.end(), s) != m_knownGalleries.end()) {
        r.ServerGalleryID = s;
        trace.m_returnText = QStringLiteral("true");
        return true;
    }
    CVelmoraSession* session = m_server.GetShortSession();
    if (s > 0) {
        // Three answers matter here: FAIL is no answer, and the image waits for a later pass;
        // SUCCESS takes the gallery; anything else means it is gone from the service, and a new
        // one is made below.
        const int exists = m_server.IsGalleryExist(session, s);
        if (exists == FAIL) {
            m_server.ReleaseShortSession(session, true);
            return false;
        }
        if (exists == SUCCESS) {
            r.ServerGalleryID = s;
            m_knownGalleries.push_back(s);
            m_server.ReleaseShortSession(session, false);
            trace.m_returnText = QStringLiteral("true");
            return true;
        }
    }
    const QString name = gallery->Name;
    const int created = m_server.CreateGallery(session, name);
    if (created < 1) {
        m_server.ReleaseShortSession(session, true);
        logLine('E', QString("Velmora::CreateGallery(%1) failed").arg(name));
        return false;
    }
    logLine('I', QString("Velmora::CreateGallery(%1): server gallery ID=%2").arg(name, QString::number(created)));
    Event(QString(S337).arg(name));
    // The record must carry the new number before SetGalleryProfile gets it, since the record is
    // what that call is given to name the gallery.
    gallery->ServerGalleryID = created;
    if (!m_server.SetGalleryProfile(session, *gallery)) {
        logLine('E', QString("Velmora::SetGalleryProfile(%1,%2) failed").arg(created).arg(name));
        m_server.ReleaseShortSession(session, true);
        return false;
    }
    logLine('I', QString("Velmora::SetGalleryProfile(%1,%2) succeed").arg(created).arg(name));
    if (!m_db.SetServerGalleryID(r.GalleryID, created)) {
        logLine('E', QString("DB::SyncGalleryFSU(%1,%2) failed").arg(name, QString::number(created)));
        m_server.ReleaseShortSession(session, true);
        return false;
    }
    logLine('I', QString("DB::SyncGalleryFSU(%1,%2) succeed").arg(name, QString::number(created)));
    // Set as the last step, when the profile and the catalogue have both taken the new gallery.
    // The number is not added to the known ones here, so the next image of this gallery asks the
    // service about it once.
    r.ServerGalleryID = created;
    m_server.ReleaseShortSession(session, false);
    trace.m_returnText = QStringLiteral("true");
    return true;
}

bool FullUploadController::DeleteRenamedImage(CVelmoraSession* session, int index)
{
    ImageStatusRecord& r = m_images[index];
    ZELTrace trace("DeleteRenamedImage", Group, "Image %s was renamed.", u8(fileName(r)).constData());
    // Kept as a copy, because the field is cleared below while the closing event still needs the
    // name.
    const QString oldName = r.OldFileName;
    // A failed delete leaves the record untouched, still renamed and still with its id, so a later
    // pass can try again.
    if (!m_server.DeleteGalleryImage(session, r.ServerGalleryID, r.ServerImageID)) {
        m_view.SetRowText(index, QString("Old image %1 was not deleted from server.").arg(oldName));
        return false;
    }
    // Clears the nine low bits and keeps those above: 0x1234 becomes 0x1200.
    r.ImageState &= ~std::uint32_t(0x1FF);
    r.Mark = 0;
    r.SyncTime = r.UploadTime = r.StatusTime = r.CheckTime = 0;
    r.OldFileName.clear();
    // With id 0 the image counts as new: it has to pass the room check, and after its upload its
    // id is looked up by name.
    r.ServerImageID = 0;
    m_db.UpdateImageState(r, 7);
    RenewRow(index);
    const QString t = QString("Old image %1 was deleted from server.").arg(oldName);
    Event(t);
    logLine('I', t);
    return true;
}

// -- the jobs' messages -----------------------------------------------------------------------------

bool FullUploadController::event(QEvent* e)
{
    const zel::transfer::TransferPhase phase;
    if (e->type() != WindowMessageEvent::eventType())
        return QObject::event(e);
    auto* message = static_cast<WindowMessageEvent*>(e);
    // Only an address until IndexOf has found it in the list. A message may arrive after its job
    // was deleted, so the job must not be touched before that test.
    auto* job = reinterpret_cast<CVelmoraUploader*>(message->lParam());
    // A job is deleted only by its end message: any other job is unknown.
    if (IndexOf(job) < 0)
        return true;
    if (message->message() == WM_FSU_PROGRESS)
        OnUploadProgress(message->wParam(), job);
    else if (message->message() == WM_FSU_UPLOAD_ENDED)
        FS_UploadEnded(static_cast<int>(message->wParam()), job);
    return true;
}

int FullUploadController::IndexOf(const CVelmoraUploader* job) const
{
    // Idle images hold a null job pointer, so without this test a null argument would match the
    // first of them.
    if (!job)
        return -1;
    for (int i = 0; i < static_cast<int>(m_images.size()); ++i)
        if (m_images[i].UploadJob == job)
            return i;
    return -1;
}

void FullUploadController::OnUploadProgress(quintptr bytes, CVelmoraUploader* job)
{
    const int index = IndexOf(job);
    const std::int64_t total = job->BodyLength() + job->HeaderText().toUtf8().size();
    // A progress cell that is out of view gets its bar hidden and no new text; a later message
    // shows it again once the cell is back.
    if (!m_view.IsProgressCellVisible(index)) {
        m_view.ShowProgress(index, false);
        return;
    }
    m_view.ShowProgress(index, true);
    // The bytes reported are the body's; the header went out before them.
    const std::int64_t sent = static_cast<std::int64_t>(bytes) + job->HeaderText().toUtf8().size();
    // The same unit as in CreateProgress, which got its range from it; another divisor would make
    // the bar run short or past its end.
    m_view.SetProgress(index, static_cast<int>(sent / ProgressUnit(total)),
                       ProgressText(sent, total, job->ActiveMilliseconds()));
}

void FullUploadController::FS_UploadEnded(int result, CVelmoraUploader* job)
{
    // Valid without a test, since event() lets through only jobs that IndexOf finds.
    const int index = IndexOf(job);
    ImageStatusRecord& r = m_images[index];
    const char* resultName = result == NOERR         ? "NOERR"
                             : result == INET_ERR     ? "INET_ERR"
                             : result == NOT_AN_IMAGE ? "NOT_AN_IMAGE"
                                                      : "WANTED_STOP";
    ZELTrace trace("FS_UploadEnded", Group, "Image %s, %s", u8(fileName(r)).constData(), resultName);

    // A file the job refused sent nothing: its session is as good as before.
    m_server.ReleaseLongSession(job->Session(), result != NOERR && result != NOT_AN_IMAGE);
    m_owner.RemoveFileInTransfer(r.FullPath);
    Status(QString());
    const qint64 now = Now();

    // Outcomes: 0 uploaded, 1 failed, 2 stopped, 3 refused for lack of room,
    // 4 not sent (no image).
    QString error;
    int outcome = 0;
    if (result == NOERR) {
        const unsigned code = job->StatusCode();
        // A 302 does not yet say whether the image was taken: the service is asked for its error
        // text, and an empty one means success. A failed question counts as an error, so the image
        // becomes pending.
        if (code == 302) {
            CVelmoraSession* session = m_server.GetShortSession();
            const bool ok = m_server.GetErrorsAfter302(session, error);
            if (!ok)
                error = QStringLiteral("Internet error when queried transmition status.");
            m_server.ReleaseShortSession(session, !ok);
        } else if (code != 200) {
            error = QString::asprintf("Status code = %d", code);
        }
        // Lack of room is told apart from other errors because it is a definite refusal, while
        // after any other error the service may hold the image.
        outcome = error.isEmpty() ? 0 : IsNoRoomRefusal(error) ? 3 : 1;
    } else if (result == INET_ERR) {
        error = job->ErrorText();
        // Line ends go first, then full stops, as the text goes on in an event line: "timed
        // out.\r\n" becomes "timed out".
        while (error.endsWith('\r') || error.endsWith('\n'))
            error.chop(1);
        while (error.endsWith('.'))
            error.chop(1);
        outcome = 1;
    } else if (result == NOT_AN_IMAGE) {
        error = job->ErrorText();
        outcome = 4;
    } else {
        error = QStringLiteral("Stopped by user.");
        outcome = 2;
    }
    if (!error.isEmpty())
        logLine('I', error);
    // Every byte left before the stop: the service may have stored it.
    const bool sentUnconfirmed = outcome == 2 && job->BodyHandedOver();

    // Cleared before any of the catalogue writes below, which take the state from this record.
    r.ImageState &= ~std::uint32_t(ImageState_Queued);
    r.StatusTime = static_cast<std::int32_t>(now);
    r.CheckTime = static_cast<std::int32_t>(now);
    const std::uint32_t keep = ~std::uint32_t(ImageState_FullSizeMask);
    if (outcome == 0) {
        // A new image has no id yet, so it is looked up by its name. If that fails the image
        // becomes pending, not failed for good, and the service is asked after the delay. Only new
        // images add to the used room; a replaced copy is not counted again.
        if (r.ServerImageID == 0) {
            m_used += double(r.FileSize);
            r.UploadTime = static_cast<std::int32_t>(now - m_timeOffset);
            CVelmoraSession* session = m_server.GetShortSession();
            const bool found = m_server.FindUploadedImageByName(session, r) == SUCCESS;
            r.ImageState = (r.ImageState & keep) | (found ? ImageState_FullSize : ImageState_FullSizeFailed);
            m_server.ReleaseShortSession(session, !found);
        } else {
            r.ImageState = (r.ImageState & keep) | ImageState_FullSize;
            r.UploadTime = static_cast<std::int32_t>(now - m_timeOffset);
        }
        // Written while the record still shows the image as updated; that operation is cleared in
        // memory afterwards.
        m_db.UpdateImageState(r, 8);
        if (op(r) == ImageState_Updated)
            r.ImageState &= ~std::uint32_t(ImageState_OperationMask);
        m_owner.RedrawOrderImage(r);
    } else if (outcome == 1 || sentUnconfirmed) {
        // A stop that came after the whole body went out (the reply wait)
        // leaves the image as any interrupted upload: the service may hold
        // it, and the next run asks before it sends it again.
        MarkPending(r, job->StartTime());
    } else {
        // Stopped before the body was whole, refused for room or never
        // sent: the service stored nothing, and the row is as before.
        SettleUnsent(job);
    }
    // Must follow SettleUnsent, which reads the entry, and come before the job is deleted: the key
    // is the job's address, and a later job could be given the same one.
    m_rowsBefore.erase(job);

    m_view.DestroyProgress(index);
    QString eventText;
    if (outcome == 0) {
        const QString done = UploadedText(r.FileSize, job->ActiveMilliseconds(), QDateTime::fromSecsSinceEpoch(now));
        m_view.SetRowText(index, done);
        eventText = QString("%1: %2").arg(fileName(r), done);
    } else if (sentUnconfirmed) {
        m_view.SetRowText(index, NotConfirmedText());
        eventText = QString("%1: %2 %3").arg(fileName(r), error, NotConfirmedText());
    } else {
        m_view.SetRowText(index, stateText(r));
        eventText = QString("%1: %2").arg(fileName(r), error);
    }
    // Comes before MarkNoRoom and SkipForRun, which put their own icon or text over what is set
    // here.
    m_view.SetRowIcon(index, GetStatusIcon(r));
    if (outcome == 1) {
        Event(eventText, ErrorColour, index);
    } else if (outcome == 3) {
        // The service stored nothing: the image waits for room as one the
        // room check left out, not for a check on the service.
        Event(eventText, ErrorColour, index);
        m_accountFull = true;
        MarkNoRoom(index);
    } else if (outcome == 4) {
        SkipForRun(index, error);
    } else {
        Event(eventText);
    }

    r.UploadJob = nullptr;
    auto it = std::find_if(m_jobs.begin(), m_jobs.end(), [job](const auto& j) { return j.get() == job; });
    // Taken out of the list before it is destroyed, so the tests of m_jobs below count only the
    // jobs that remain. After the reset the job argument must not be used any more.
    std::unique_ptr<CVelmoraUploader> ended = std::move(*it);
    m_jobs.erase(it);
    ended.reset();

    // A stop waits for the last running job: until then no new upload may
    // start and the dialog does not count as stopped.
    if (State() == WaitingToStop || (outcome == 2 && m_jobs.empty())) {
        if (m_jobs.empty())
            SetState(Stopped);
        trace.m_returnText = m_jobs.empty() ? QStringLiteral("Status=Stopped") : UploadStateName(State());
        return;
    }
    // The ended job gave its session back above, so this pass can start the next image on it.
    HTTP_ProcessLoop();
    if (WorkWaiting()) {
        StartRetryTimer();
    } else if (m_jobs.empty()) {
        EndOfRunEvent(true);
        SetState(Stopped);
        // RequestClose empties the image list, so the record and the index of this method are dead
        // after it; nothing below may use them.
        if (m_closeWhenDone && RequestClose())
            m_view.CloseWindow();
    }
    trace.m_returnText = UploadStateName(State());
}

// The start time is stored on the service's clock, and the delay before the service is asked
// counts from it: a start at local time 1620 with an offset of 20 is stored as 1600. With
// catalogueOnly the record in memory stays as it was, which lets a job that sent nothing end
// without undoing anything there.
void FullUploadController::MarkPending(ImageStatusRecord& r, time_t started, bool catalogueOnly)
{
    ImageStatusRecord pending = r;
    pending.UploadTime = static_cast<std::int32_t>(started - m_timeOffset);
    pending.ImageState = (r.ImageState & ~std::uint32_t(ImageState_FullSizeMask)) | ImageState_FullSizeFailed;
    m_db.UpdateImageState(pending, 8);
    if (!catalogueOnly)
        r = pending;
}

void FullUploadController::SettleUnsent(const CVelmoraUploader* job)
{
    // Every column as it was read before the mark: a state write would take
    // the row for an outcome (a stored full size clears "changed" and
    // delivers an order), and nothing came out of this one. Without that
    // reading the mark stands, and the next run asks the service first.
    const auto it = m_rowsBefore.find(job);
    // Only the catalogue has to be put back, because StartUpload left the full-size state and
    // upload time in memory unmarked.
    if (it != m_rowsBefore.end())
        m_db.RestoreImageStatusRow(it->second);
}

QString FullUploadController::NotConfirmedText()
{
    return QStringLiteral(
        "Sent, not confirmed by the server: ZEL asks the server about it before it is sent again.");
}

bool FullUploadController::IsNoRoomRefusal(const QString& error)
{
    // Goes by the service's own words, in any case of letters. A refusal worded differently counts
    // as a plain error, and the image is then checked on the service later.
    return error.contains(QLatin1String("Not enough disc space in your account"), Qt::CaseInsensitive);
}

// -- buttons ------------------------------------------------------------------------------------------

void FullUploadController::OnStartStop()
{
    const zel::transfer::TransferPhase phase;
    const QString name = UploadStateName(State());
    ZELTrace trace("OnStartStop", Group, "UploadState=%s", u8(name).constData());
    switch (State()) {
    case Stopped:
        // Running is set for started jobs alone: after an armed timer the state is already
        // WaitingTimer and must not be overwritten.
        if (Start(false) == UploadsRun)
            SetState(Running);
        break;
    case Running:
        // The jobs share the state holder, so the request goes there and not through SetState;
        // that is why the buttons are renewed by hand. Stopped follows when the last job's end
        // message has been handled.
        m_state->RequestStop();
        ApplyButtons();
        break;
    case Paused:
        m_state->RequestStop();
        ApplyButtons();
        break;
    case WaitingTimer:
        StopRetryTimer();
        SetState(Stopped);
        break;
    default: break;
    }
    trace.m_returnText = UploadStateName(State());
}

void FullUploadController::OnPauseResume()
{
    const zel::transfer::TransferPhase phase;
    const QString name = UploadStateName(State());
    ZELTrace trace("OnPauseResume", Group, "UploadState=%s", u8(name).constData());
    switch (State()) {
    case Stopped:
    case Running:
        // The holder is told whether jobs run and may decline; buttons and status change only when
        // it accepted.
        if (m_state->Pause(!m_jobs.empty())) {
            ApplyButtons();
            Status(PausedText());
        }
        break;
    case Paused:
        if (m_state->Resume()) {
            ApplyButtons();
            if (!m_jobs.empty() && m_jobs.front()->Record())
                Status(QString("Now uploading image %1").arg(fileName(*m_jobs.front()->Record())));
        }
        break;
    case WaitingTimer: ForceRetry(); break;
    default: break;
    }
}

void FullUploadController::ForceRetry()
{
    const zel::transfer::TransferPhase phase;
    const auto pending = FirstPendingCheck();
    // No image waits for a check, so there is nothing whose wait could be cut short, and the
    // countdown goes on.
    if (!pending)
        return;
    const qint64 now = Now();
    // An overdue check has a negative wait, which is raised to 0: -30 seconds is shown as now and
    // not as a time gone by.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(now + std::max<qint64>(0, pending->second));
    const QString first = QString("First will be %1 at %2.")
                              .arg(fileName(m_images[pending->first]),
                                   ClockText(when, QDateTime::fromSecsSinceEpoch(now)));
    // Ticks can arrive while the question is open. This flag makes OnRetryTick ignore them, so the
    // countdown stands still and no pass starts behind the question.
    m_forceRetryOpen = true;
    const bool forced = m_view.AskForceRetry(first);
    m_forceRetryOpen = false;
    if (!forced)
        return;
    StopRetryTimer();
    // Left at Stopped when the forced Start starts nothing; if Start arms the timer again, it sets
    // WaitingTimer itself.
    SetState(Stopped);
    if (Start(true) == UploadsRun)
        SetState(Running);
}

// -- the retry timer ------------------------------------------------------------------------------------

void FullUploadController::StartRetryTimer()
{
    ReadSettings();
    // Arming comes first, since the timer's period and the figures shown below are read from the
    // countdown.
    m_countdown.Arm(m_settings.timerPeriod, m_settings.fsiUploadDelay, 15000);
    m_timer.start(m_countdown.Period());
    m_view.ShowCountdown(m_countdown.Length(), m_countdown.Remaining(), m_countdown.Text());
    ShowNextCheckTexts();
    // Done last, because it renews the buttons, and in this state Pause/Resume depends on an image
    // waiting for its check.
    SetState(WaitingTimer);
}

void FullUploadController::StopRetryTimer()
{
    m_timer.stop();
    m_countdown.Disarm();
    m_view.HideCountdown();
}

void FullUploadController::ShowNextCheckTexts()
{
    // The service is asked when the countdown ends, not at its next tick.
    const qint64 now = Now();
    // The remaining time is in milliseconds, the clock in seconds: 90000 left gives now + 90.
    // Images whose check is already due keep their text.
    const QString t = NextCheckText(now + m_countdown.Remaining() / 1000, now);
    for (int i = 0; i < static_cast<int>(m_images.size()); ++i)
        if (WaitsForCheck(m_images[i]) && CheckDueIn(m_images[i]) > 0)
            m_view.SetRowText(i, t);
}

void FullUploadController::OnRetryTick()
{
    const zel::transfer::TransferPhase phase;
    if (!m_countdown.IsArmed() || m_forceRetryOpen)
        return;
    const bool done = m_countdown.Tick();
    m_view.ShowCountdown(m_countdown.Length(), m_countdown.Remaining(), m_countdown.Text());
    if (!done)
        return;
    // Ended before the pass, which takes over from here: StartRetryTimer below arms a fresh
    // countdown if work is still left.
    StopRetryTimer();
    SetState(Stopped);
    ZELTrace trace("TimerEnded", Group);
    HTTP_ProcessLoop();
    if (WorkWaiting())
        StartRetryTimer();
    else if (!m_jobs.empty())
        SetState(Running);
    trace.m_returnText = UploadStateName(State());
}

// -- closing ------------------------------------------------------------------------------------------------

bool FullUploadController::RequestClose()
{
    // The question depends on whether jobs run or the countdown is on; when it is declined nothing
    // has been changed yet.
    if (!ConfirmTransferDialogClose(!m_jobs.empty(), m_timer.isActive()))
        return false;
    // Images, skip flags and rows are emptied together, since they share their index. The account
    // is verified again by the next Start, as another user may have been set by then.
    m_images.clear();
    m_skipped.clear();
    m_knownGalleries.clear();
    m_view.ClearRows();
    m_view.ClearEvents();
    m_accountVerified = false;
    m_owner.ClearFilesInTransfer();
    return true;
}

// -- texts ------------------------------------------------------------------------------------------------------

double FullUploadController::Rate(std::int64_t bytes, std::int64_t elapsedMs)
{
    // In kB per second: 204800 bytes in 4000 ms are 200 kB in 4 seconds, so 50.0. Without elapsed
    // time the rate is 0 instead of a division by zero.
    return elapsedMs > 0 ? double(bytes) / 1024.0 * 1000.0 / double(elapsedMs) : 0.0;
}

QString FullUploadController::PausedText() { return QStringLiteral("Upload paused"); }

QString FullUploadController::ProgressText(std::int64_t bytes, std::int64_t total, std::int64_t elapsedMs)
{
    return ProgressTextAtRate(bytes, total, Rate(bytes, elapsedMs));
}

QString FullUploadController::ProgressTextAtRate(std::int64_t bytes, std::int64_t total, double rate)
{
    const QString totalKb = FormatThousands(quint64(total / 1024));
    // The total has to be above 0, otherwise an empty transfer would read as sent and waiting for
    // the server.
    if (bytes >= total && total > 0)
        return QString::asprintf("%skB/%skB at %.1fkB/sec sent, waiting for the server to confirm",
                                 u8(FormatThousands(quint64(bytes / 1024))).constData(), u8(totalKb).constData(),
                                 rate);
    if (bytes < 1024)
        return QString::asprintf("%d bytes of %skB at %.1fkB/sec has been uploaded", int(bytes), u8(totalKb).constData(),
                                 rate);
    // Below the total while any byte is left.
    const std::int64_t sentKb = std::min(bytes / 1024, std::max<std::int64_t>(0, total / 1024 - 1));
    // With a total of 10300 bytes and 10299 sent, both come to 10 kB; the cap of one below the
    // total makes it read 9kB/10kB.
    return QString::asprintf("%skB/%skB at %.1fkB/sec has been uploaded", u8(FormatThousands(quint64(sentKb))).constData(),
                             u8(totalKb).constData(), rate);
}

QString FullUploadController::NextCheckText(qint64 when, qint64 now)
{
    return QString("ZEL will check server at %1. Please wait.")
        .arg(ClockText(QDateTime::fromSecsSinceEpoch(when), QDateTime::fromSecsSinceEpoch(now)));
}

QString FullUploadController::UploadedText(std::int64_t size, std::int64_t elapsedMs, const QDateTime& when)
{
    const double rate = Rate(size, elapsedMs);
    QString t = size < 1024 ? QString::asprintf("%d bytes at %.1fkB/sec uploaded", int(size), rate)
                            : QString::asprintf("%skB at %.1fkB/sec uploaded",
                                                u8(FormatThousands(quint64(size / 1024))).constData(), rate);
    // The time is shown in local time, month first.
    const QDateTime l = when.toLocalTime();
    return t + QString::asprintf(" on %02d/%02d/%d at %02d:%02d:%02d", l.date().month(), l.date().day(),
                                 l.date().year(), l.time().hour(), l.time().minute(), l.time().second());
}

std::int64_t FullUploadController::ProgressUnit(std::int64_t total)
{
    std::int64_t unit = 1;
    // A view takes int values, so larger totals are scaled by a power of two. For 5000000000 bytes
    // the unit goes 1, 2, 4, where 1250000000 fits.
    while (total / unit > INT_MAX)
        unit *= 2;
    return unit;
}

QString FullUploadController::ClockText(const QDateTime& when, const QDateTime& now)
{
    const QDateTime l = when.toLocalTime();
    QString t = QString::asprintf("%02d:%02d:%02d", l.time().hour(), l.time().minute(), l.time().second());
    // The days are compared in local time, so a check that falls after midnight shows its date and
    // one later today shows the time alone.
    if (l.date() != now.toLocalTime().date())
        t += QString::asprintf(" (%02d/%02d/%d)", l.date().month(), l.date().day(), l.date().year());
    return t;
}
