/*
 * Hands out the sessions to the service and runs GET and POST requests on them. A caller takes a
 * session from GetShortSession or GetLongSession, passes it to Get_Request or Post_Request, reads
 * the reply or GetErrorText, and gives it back with the matching release call. Settings, address,
 * sessions and error texts have a lock each, and settings and address are handed out as copies.
 * Error texts are kept per thread, so a text must be read on the thread that made the request.
 */
#include "service/client/VelmoraServer.h"

#include "core/settings/Settings.h"
#include "core/trace/Trace.h"
#include "platform/http/HttpSession.h"
#include "platform/ui/MessageBox.h"
#include "service/client/Reply.h"
#include "core/util/Paths.h"
#include "core/util/Texts.h"
#include "service/client/ServiceText.h"
#include "store/thumbs/Thumbnails.h"
#include "core/util/WaitCursor.h"

// Qt
#include <QRegularExpression>
#include <QDir>
#include <QStandardPaths>

// System
#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

namespace {

constexpr const char* Group = "VlServer";

QByteArray u8(const QString& s) { return s.toUtf8(); }

// Guards the retry question, which is one for the whole program and not one per server.
std::mutex g_retryMutex;

// Function-local, so a program may install its question before main runs.
CVelmoraServer::RetryQuestion& retryQuestionSlot()
{
    static CVelmoraServer::RetryQuestion question;
    return question;
}

// Returns a copy, so the question runs without the mutex held: a dialog may stay open for long,
// and the question can be replaced meanwhile.
CVelmoraServer::RetryQuestion currentRetryQuestion()
{
    std::lock_guard guard(g_retryMutex);
    return retryQuestionSlot();
}

} // namespace

void CVelmoraServer::setRetryQuestion(RetryQuestion question)
{
    std::lock_guard guard(g_retryMutex);
    retryQuestionSlot() = std::move(question);
}

// Closes the requests still open; the session objects themselves are freed with the members
// afterwards. A session pointer handed out earlier is invalid from then on, so the threads using
// one must have ended.
CVelmoraServer::~CVelmoraServer()
{
    std::lock_guard guard(m_sessionLock);
    if (m_short)
        m_short->CloseRequest();
    for (auto& slot : m_long)
        if (slot.session)
            slot.session->CloseRequest();
    for (auto& session : m_retired)
        session->CloseRequest();
}

CVelmoraServer::CVelmoraServer()
{
    m_thumbnailMaker = [](const QString& path, QSize size, int proofKind) {
        return Create_TN_Memory(path, size, proofKind);
    };
}

void CVelmoraServer::SetSettings(const VelmoraSettings& settings)
{
    std::lock_guard guard(m_settingsLock);
    m_settings = settings;
}

VelmoraSettings CVelmoraServer::Settings() const
{
    std::lock_guard guard(m_settingsLock);
    return m_settings;
}

// Runs `change` under the settings lock, so other threads see its edits as one step. It should be
// short, as each Settings() call elsewhere waits for it.
void CVelmoraServer::ChangeSettings(const std::function<void(VelmoraSettings&)>& change)
{
    std::lock_guard guard(m_settingsLock);
    change(m_settings);
}

namespace {
// Limits an unsigned setting to what an int can hold: 4294967295 becomes 2147483647 and not a
// negative time-out.
int ms(std::uint32_t value) { return static_cast<int>(std::min<std::uint32_t>(value, INT_MAX)); }
} // namespace

// Fills a local copy and stores it in one step at the end, so a reader gets either the old set or
// the new one, not a mixture.
void CVelmoraServer::LoadSettings()
{
    const AppSettings& app = zel::appSettings();
    const InetSettings& inet = app.Inet;
    VelmoraSettings s;
    s.longConnect = ms(inet.InetTM_LConnect);
    s.longSend = ms(inet.InetTM_LSend);
    s.longRecv = ms(inet.InetTM_LRecv);
    s.shortConnect = ms(inet.ShortConnect);
    s.shortSend = ms(inet.ShortSend);
    s.shortRecv = ms(inet.ShortRecv);
    // Zero would leave a request with a single try, so it falls back to 3.
    s.retryCount = inet.RetryCount > 0 ? ms(inet.RetryCount) : 3;
    s.silentDelay = ms(inet.Inet_SilentDelay);
    s.shortUserDelay = ms(inet.Inet_ShortUserDelay);
    s.timerPeriod = ms(inet.Inet_TimerPeriod);
    s.imageIndent = ms(inet.Inet_Image_Indent);
    s.testUpload = inet.TestUpload;
    s.user = app.VelmoraUSER;
    s.password = app.VelmoraPassword;
    s.shopperId = zel::settings::GetShopperID();
    s.boundary = zel::settings::GetHttpBoundary();
    s.sourceName = zel::settings::GetSourceName();
    s.largeTNSize = QSize(app.LargeTN_cx, app.LargeTN_cy);
    s.velmoraDump = app.VelmoraDump;
    // The upload bodies carry the account: the dump stays in the user's own
    // cache folder.
    s.dumpPath = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                 QStringLiteral("/VelmoraNet/velmoradump.dmp");
    // Writes to the application's settings; it does not touch the copy that SetSettings stores
    // below.
    s.storeShopperId = [](const QString& id) { zel::settings::SetShopperID(id); };
    SetSettings(s);
}

// Takes a bare host name: the scheme is put in front here, and a value that already has one would
// get it twice.
void CVelmoraServer::SetBaseUrl(const QString& host)
{
    const QString url = "http://" + host;
    std::lock_guard guard(m_urlLock);
    m_baseUrl = url;
}

QString CVelmoraServer::BaseUrl() const
{
    std::lock_guard guard(m_urlLock);
    return m_baseUrl;
}

// -- sessions -----------------------------------------------------------------

namespace {
QString timeoutText(int c, int s, int r)
{
    return QString("connect_tm=%1,send_tm=%2,recieve_tm=%3")
        .arg(FormatSignedThousands(c), FormatSignedThousands(s), FormatSignedThousands(r));
}
} // namespace

// There is one short session, in state 0 (none), 1 (idle) or 2 (in use). A caller that comes while
// it is in use gets null and does not wait, so each session taken must be given back, on failure
// too.
CVelmoraSession* CVelmoraServer::GetShortSession()
{
    ZELTrace trace("GetShortSession", Group);
    const VelmoraSettings s = Settings();
    std::lock_guard guard(m_sessionLock);
    if (m_shortState == 2) {
        trace.Log('E', "Attempt to get short session when it is running");
        return nullptr;
    }
    // An idle session is reused as it stands; time-outs are set when a session is created.
    if (m_shortState == 1 && m_short) {
        m_shortState = 2;
        trace.m_returnText = "existent session with " + timeoutText(s.shortConnect, s.shortSend, s.shortRecv);
        return m_short.get();
    }
    m_short = std::make_unique<CVelmoraSession>();
    m_short->Open(Agent, false);
    m_shortState = 2;
    m_short->SetTimeouts(s.shortConnect, s.shortSend, s.shortRecv);
    trace.m_returnText = "new session with " + timeoutText(s.shortConnect, s.shortSend, s.shortRecv);
    return m_short.get();
}

// Null or a pointer that is not the current short session is ignored. With `close` the object is
// destroyed, so its reply and error text have to be read before this call; without it the session
// stays ready for the next caller.
void CVelmoraServer::ReleaseShortSession(CVelmoraSession* session, bool close)
{
    std::lock_guard guard(m_sessionLock);
    if (!session || session != m_short.get())
        return;
    if (close) {
        m_short->CloseRequest();
        m_short.reset();
        m_shortState = 0;
    } else {
        m_shortState = 1;
    }
}

// Takes the first slot not in use among the first m_longCount, or returns null when all are busy.
CVelmoraSession* CVelmoraServer::GetLongSession(bool asynchronous)
{
    std::lock_guard guard(m_sessionLock);
    Slot* slot = nullptr;
    for (int i = 0; i < m_longCount; ++i) {
        if (m_long[i].state == 0 || m_long[i].state == 1) {
            slot = &m_long[i];
            break;
        }
    }
    if (!slot)
        return nullptr;
    ZELTrace trace("GetLongSession", Group);
    // Takes the settings lock while the session lock is held. Code that holds the settings lock,
    // such as a function given to ChangeSettings, must therefore not ask for a session, or two
    // threads could block each other.
    const VelmoraSettings s = Settings();
    // `asynchronous` matters just for a new session; a reused one keeps the mode it was opened
    // with.
    if (slot->state == 1 && slot->session) {
        slot->state = 2;
        trace.m_returnText = "existent session with " + timeoutText(s.longConnect, s.longSend, s.longRecv);
        return slot->session.get();
    }
    slot->session = std::make_unique<CVelmoraSession>();
    slot->session->Open(Agent, asynchronous);
    slot->state = 2;
    slot->session->SetTimeouts(s.longConnect, s.longSend, s.longRecv);
    trace.m_returnText = "new session with " + timeoutText(s.longConnect, s.longSend, s.longRecv);
    return slot->session.get();
}

// Finds the slot by the session's address. A session kept open goes back to state 1 for reuse; a
// closed one is destroyed and its slot starts afresh.
void CVelmoraServer::ReleaseLongSession(CVelmoraSession* session, bool close)
{
    std::lock_guard guard(m_sessionLock);
    if (!session)
        return;
    for (int i = 0; i < m_longCount; ++i) {
        Slot& slot = m_long[i];
        if (slot.session.get() != session)
            continue;
        if (close) {
            slot.session->CloseRequest();
            slot.session.reset();
            slot.state = 0;
        } else {
            slot.state = 1;
        }
        return;
    }
    // Out of the pool since it was handed out: its slot is gone.
    const auto retired = std::find_if(m_retired.begin(), m_retired.end(),
                                      [session](const auto& held) { return held.get() == session; });
    if (retired != m_retired.end()) {
        (*retired)->CloseRequest();
        m_retired.erase(retired);
    }
}

// Sets the pool size and empties the pool. Sessions in use move to m_retired, so the pointers
// their threads hold stay valid until ReleaseLongSession frees them.
void CVelmoraServer::SetLongSessionCount(int count)
{
    std::lock_guard guard(m_sessionLock);
    // A count outside 1 to 5 becomes 1 and is not cut to the nearest limit: 6 gives 1, not 5.
    m_longCount = (count < 1 || count > 5) ? 1 : count;
    // Goes over the whole array and not just the new count, so that a smaller pool leaves no open
    // session in the slots beyond it.
    for (auto& slot : m_long) {
        if (slot.state == 2 && slot.session) {
            // Its thread is still at work with it: freed when given back.
            m_retired.push_back(std::move(slot.session));
        } else if (slot.session) {
            slot.session->CloseRequest();
            slot.session.reset();
        }
        slot.state = 0;
    }
}

int CVelmoraServer::LongSessionCount() const
{
    std::lock_guard guard(m_sessionLock);
    return m_longCount;
}

QString CVelmoraServer::LastErrorText() const
{
    std::lock_guard guard(m_errorLock);
    const auto it = m_lastErrors.find(std::this_thread::get_id());
    return it == m_lastErrors.end() ? QString() : it->second;
}

void CVelmoraServer::setLastError(const QString& text)
{
    std::lock_guard guard(m_errorLock);
    // An empty text drops the thread's entry, so ended threads leave none.
    if (text.isEmpty())
        m_lastErrors.erase(std::this_thread::get_id());
    else
        m_lastErrors[std::this_thread::get_id()] = text;
}

void CVelmoraServer::clearLastError() { setLastError(QString()); }

// Puts the session's own error first and the calling thread's last text after it. To be called
// before the session is released, since a closed one is gone.
QString CVelmoraServer::GetErrorText(CVelmoraSession* session) const
{
    const QString last = LastErrorText();
    if (session && session->LastError() != 0) {
        QString text = session->GetLastErrorText();
        if (!last.isEmpty())
            text += "\n" + last;
        return text;
    }
    return last.isEmpty() ? QString("No errors.") : last;
}

// -- requests -------------------------------------------------------------------

void CVelmoraServer::sleepSilent() const
{
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, Settings().silentDelay)));
}

// What a failed reply said, for the retry dialog, the caller's texts and the
// log: its status and the visible text of its page.
QString CVelmoraServer::replyErrorText(const CVelmoraSession* session)
{
    QString reply = session->GetResponseText();
    // Drops these blocks with their content, which the tag removal below would leave as text. The
    // inverted greediness ends each match at the nearest closing tag of the same name, so words
    // between two scripts survive.
    reply.remove(QRegularExpression(QStringLiteral("<(head|script|style)\\b.*</\\1\\s*>"),
                                    QRegularExpression::CaseInsensitiveOption |
                                        QRegularExpression::DotMatchesEverythingOption |
                                        QRegularExpression::InvertedGreedinessOption));
    // A space and not nothing, so that "Error<br>Busy" reads "Error Busy".
    reply.replace(QRegularExpression(QStringLiteral("<[^>]*>")), QStringLiteral(" "));
    reply = reply.simplified();
    constexpr qsizetype kShown = 300;
    if (reply.size() > kShown)
        reply = reply.left(kShown) + QStringLiteral("...");
    QString text = QStringLiteral("The service answered with HTTP status %1.").arg(session->StatusCode());
    if (!reply.isEmpty())
        text += QStringLiteral(" Reply: ") + reply;
    return text;
}

// A 302 passes when its text names done.asp, the page the upload forms give for both the normal
// and the error outcome. True therefore does not prove that an upload was accepted;
// Upload_TN_ToGallery still looks for the id.
bool CVelmoraServer::CheckReplyStatus(const CVelmoraSession* session)
{
    const unsigned status = session->StatusCode();
    if (status == 200)
        return true;
    return status == 302 && session->GetResponseText().toLower().contains("done.asp");
}

// One attempt. The first step that fails skips the rest. A bad status leaves its text in the
// thread's last error, while a transfer failure is left in the session, where GetErrorText looks
// first.
int CVelmoraServer::Get_Request_level_1(CVelmoraSession* session, const QString& url)
{
    if (!session)
        return FAIL;
    zel::http::Url cracked;
    if (!zel::http::crackUrl(url.toStdString(), cracked))
        return FAIL;
    int rc = FAIL;
    if (session->Connect(cracked) && session->OpenRequest("GET", cracked) && session->SendRequest(nullptr) &&
        session->ReceiveResponse()) {
        rc = CheckReplyStatus(session) ? SUCCESS : FAIL;
        if (rc != SUCCESS)
            setLastError(replyErrorText(session));
    }
    session->CloseRequest();
    return rc;
}

// Repeats the request until it succeeds or has failed retryCount times, and returns SUCCESS or
// ABORT, not FAIL. With a count of 3 there are three tries and three waits, since the pause also
// follows the last failure.
int CVelmoraServer::Get_Request(CVelmoraSession* session, const QString& url)
{
    ZELTrace trace("Get_Request", Group, "%s", u8(zel::service::MaskPassword(url)).constData());
    clearLastError();
    if (!session) {
        trace.m_returnText = "ABORT";
        return ABORT;
    }
    for (int failures = 0;;) {
        if (Get_Request_level_1(session, url) == SUCCESS) {
            trace.m_returnText = "SUCCESS";
            return SUCCESS;
        }
        sleepSilent();
        if (++failures >= Settings().retryCount) {
            trace.m_returnText = "ABORT";
            return ABORT;
        }
    }
}

// One POST attempt, with the same rules as the GET. The address is masked before it is logged; the
// form is not logged, but the reply is logged in full.
int CVelmoraServer::PostRequest_level_1(CVelmoraSession* session, const QString& url, const QString& form)
{
    ZELTrace trace("PostRequest_level_1", Group);
    zel::util::WaitCursor wait;
    int rc = FAIL;
    zel::http::Url cracked;
    if (session && zel::http::crackUrl(url.toStdString(), cracked)) {
        if (session->Connect(cracked) && session->OpenRequest("POST", cracked) &&
            session->SendRequest("Content-Type: application/x-www-form-urlencoded", form.toUtf8(), nullptr) &&
            session->ReceiveResponse()) {
            WriteTraceText('I', zel::trace::level(), Group,
                           QString("Reply from %1:\n%2").arg(zel::service::MaskPassword(url), session->GetResponseText()));
            rc = CheckReplyStatus(session) ? SUCCESS : FAIL;
            if (rc != SUCCESS)
                setLastError(replyErrorText(session));
        }
        session->CloseRequest();
    }
    trace.m_returnText = QString::number(rc);
    return rc;
}

bool CVelmoraServer::AskRetry(const QString& errorText)
{
    const RetryQuestion question = currentRetryQuestion();
    // A program without a user interface installs no question, so Post_Request gives up there
    // after its first round of tries.
    if (!question) {
        WriteTrace('E', zel::trace::level(), Group, "Post_Request: no retry dialog without a user interface");
        return false;
    }
    const VelmoraSettings s = Settings();
    return question(errorText, s.shortUserDelay, s.timerPeriod);
}

// Tries in rounds of retryCount attempts and asks the user after each failed round; a yes starts a
// new round with the count at zero. True means that a try succeeded or that a check found the
// deletion done although its reply failed.
bool CVelmoraServer::Post_Request(CVelmoraSession* session, const QString& url, const QString& form,
                                  const PostOperation& op)
{
    ZELTrace trace("Post_Request", Group, "%s", u8(zel::service::MaskPassword(url)).constData());
    clearLastError();
    if (!session) {
        trace.m_returnText = "false";
        return false;
    }
    for (;;) {
        for (int attempts = 0;;) {
            if (PostRequest_level_1(session, url, form) == SUCCESS) {
                trace.m_returnText = "true";
                return true;
            }
            sleepSilent();
            // The service may have carried out a request whose reply was lost, so a deletion is
            // checked before it is sent again. Creating a gallery and updating a profile have no
            // check here and are just repeated.
            switch (op.kind) {
            case PostOperation::CreateGallery:
            case PostOperation::UpdateProfile: break;
            case PostOperation::DeleteGallery:
                // A result of 0 counts as deleted; any other leads to another try.
                if (IsGalleryExist(session, op.galleryId) == 0) {
                    trace.m_returnText = "true";
                    return true;
                }
                break;
            case PostOperation::DeleteImage: {
                ServerImageInfo info;
                // FAIL is taken to mean that the image is gone. Other results, ABORT among them,
                // lead to another try.
                if (GetImageInfoByTag(session, op.imageId, info) == FAIL) {
                    trace.m_returnText = "true";
                    return true;
                }
                break;
            }
            // An operation without a known kind, such as the default 0, gets a single try and no
            // question to the user.
            default: trace.m_returnText = "false"; return false;
            }
            // Leaves the inner loop, not the method: with a count of 3 the user is asked after the
            // third failure.
            if (++attempts >= Settings().retryCount)
                break;
        }
        // The session's own error when the transfer failed, else what the
        // service answered.
        if (!AskRetry(GetErrorText(session))) {
            trace.m_returnText = "false";
            return false;
        }
    }
}
