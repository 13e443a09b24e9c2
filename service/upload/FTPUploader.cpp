#include "service/upload/FTPUploader.h"

// Local
#include "core/settings/Settings.h"
#include "core/thread/Thread.h"
#include "core/trace/Trace.h"
#include "platform/imaging/Imaging.h"

// Qt
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

// System
#include <system_error>

namespace {

constexpr const char* Group = "FTP_Uploader";
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// How often a wait for a verdict looks whether the thread is asked to end.
constexpr auto kVerdictPoll = std::chrono::milliseconds(50);

QByteArray u8(const QString& s)
{
    return s.toUtf8();
}

// "<title>_<marker>_<tag>.<extension>": the title is the file name before
// its last '.', the extension what follows it (empty without a '.').
QString taggedName(const QString& path, const char* marker, int tag)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf('.');
    const QString title = dot < 0 ? name : name.left(dot);
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1);
    return QStringLiteral("%1_%2_%3.%4").arg(title, QLatin1String(marker)).arg(tag).arg(ext);
}

QString remoteName(const QString& path, int tag)
{
    return taggedName(path, "ZELTAG", tag);
}

// Where the bytes go until the server confirmed them all. It carries no
// ZELTAG and no image extension, so nothing that reads the folder for
// photos takes a file cut short for one.
QString partName(const QString& path, int tag)
{
    return taggedName(path, "ZELPART", tag) + QStringLiteral(".part");
}

// A name partName gives, and no other: "<title>_ZELPART_<tag>.<ext>.part".
bool isPartName(const std::string& name)
{
    static const QRegularExpression naming(QStringLiteral("^.*_ZELPART_[1-9][0-9]*\\.[^.]*\\.part$"));
    return naming.match(QString::fromStdString(name)).hasMatch();
}

} // namespace

CFTPUploader::CFTPUploader(QObject* owner, int port) : CThread(owner, 0), m_connection(port)
{
    m_queueEnabled = true;
    // What a killed put left in the folder goes with the run's first put.
    m_connection.setPartNaming(isPartName);
}

CFTPUploader::~CFTPUploader()
{
    // The body uses the connection and the queue: no thread may be left in it.
    EndThread();
    EndCheckAhead();
}

void CFTPUploader::EndCheckAhead()
{
    {
        std::lock_guard guard(m_lock);
        m_checkAheadEnd = true;
    }
    m_checkWake.notify_all();
    // A check under way ends first: a decode cannot be cut short.
    if (m_checkAhead.joinable())
        m_checkAhead.join();
}

CFTPUploader::FileStamp CFTPUploader::stampOf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

void CFTPUploader::CheckAhead()
{
    std::unique_lock guard(m_lock);
    for (;;) {
        std::uint64_t number = 0;
        QString path;
        m_checkWake.wait(guard, [&] {
            if (m_checkAheadEnd)
                return true;
            const auto judged = [&](std::uint64_t n) { return m_verdict && m_verdict->number == n; };
            // The job the uploader waits for comes first, and its verdict
            // stays until taken; else the one that goes next, so that its
            // check runs while the current one is sent.
            if (m_checkWanted != 0) {
                if (!judged(m_checkWanted)) {
                    number = m_checkWanted;
                    path = m_checkWantedPath;
                }
            } else if (!m_jobs.empty() && !judged(m_jobs.front().number)) {
                number = m_jobs.front().number;
                path = m_jobs.front().job.LocalPath;
            }
            return number != 0;
        });
        if (m_checkAheadEnd)
            return;
        const ImageCheck check = m_imageCheck;
        guard.unlock();
        Verdict verdict;
        verdict.number = number;
        verdict.stamp = stampOf(path);
        verdict.whole = !check || check(path);
        guard.lock();
        m_verdict = verdict;
        m_checkWake.notify_all();
    }
}

std::optional<bool> CFTPUploader::TakeVerdict(std::uint64_t number, const QString& path, const ImageCheck& check)
{
    std::unique_lock guard(m_lock);
    if (!m_checkAhead.joinable() && !m_checkAheadEnd) {
        try {
            m_checkAhead = zel::thread::makeThread([this] { CheckAhead(); });
        } catch (const std::system_error&) {
            // No thread to spare: the file is checked here, as it goes.
            WriteTraceText('E', zel::trace::level(), Group, QStringLiteral("No look-ahead thread"));
        }
    }
    std::optional<Verdict> verdict;
    if (m_checkAhead.joinable()) {
        m_checkWanted = number;
        m_checkWantedPath = path;
        m_checkWake.notify_all();
        // A stop asked meanwhile is honoured once the verdict is in, as
        // after a check made here: a file it refuses is still named. Only
        // the thread's end does not wait for it.
        while (!(m_verdict && m_verdict->number == number)) {
            if (isStopRequested()) {
                m_checkWanted = 0;
                return std::nullopt;
            }
            m_checkWake.wait_for(guard, kVerdictPoll);
        }
        m_checkWanted = 0;
        verdict = m_verdict;
        // The look-ahead goes on to the file after this one.
        m_checkWake.notify_all();
    }
    guard.unlock();
    // Changed since its check (or never checked): judged again now.
    if (verdict && verdict->stamp == stampOf(path))
        return verdict->whole;
    return !check || check(path);
}

std::uint64_t CFTPUploader::PostConnect()
{
    const AppSettings& s = zel::appSettings();
    std::uint64_t sequence = 0;
    {
        std::lock_guard guard(m_lock);
        m_values.host = s.Inet.Inet_FTP_host;
        m_values.user = s.Inet.Inet_FTP_user;
        m_values.password = s.Inet.Inet_FTP_pwd;
        m_values.folder = s.Inet.Inet_FTP_dir;
        m_values.timeout = s.Inet.Inet_FTP_timeout;
        m_values.passive = s.Inet.Inet_FTP_passive_mode;
        m_values.accountUser = s.VelmoraUSER;
        m_values.accountPassword = s.VelmoraPassword;
        sequence = ++m_connectPosted;
    }
    PostCommand(CMD_FTP_CONNECT);
    return sequence;
}

bool CFTPUploader::WaitForConnect(std::uint64_t sequence, int ms)
{
    std::unique_lock guard(m_lock);
    return m_connectDone.wait_for(guard, std::chrono::milliseconds(ms),
                                  [&] { return m_connectPerformed >= sequence; });
}

bool CFTPUploader::IsWholeImage(const QString& path)
{
    return zel::imaging::checkWhole(path) == zel::imaging::Success;
}

void CFTPUploader::SetImageCheck(ImageCheck check)
{
    std::lock_guard guard(m_lock);
    m_imageCheck = std::move(check);
    // A verdict of the check before is no verdict of this one.
    m_verdict.reset();
}

void CFTPUploader::AppendJob(const FTPUploadJob& job)
{
    {
        std::lock_guard guard(m_lock);
        m_jobs.push_back({job, ++m_appended});
    }
    m_checkWake.notify_all();
    PostCommand(CMD_FTP_UPLOAD);
}

void CFTPUploader::RequestStop()
{
    std::lock_guard guard(m_lock);
    m_stopWanted = true;
}

void CFTPUploader::ClearStopWanted()
{
    std::lock_guard guard(m_lock);
    m_stopWanted = false;
}

bool CFTPUploader::IsStopWanted() const
{
    std::lock_guard guard(m_lock);
    return m_stopWanted;
}

void CFTPUploader::ClearJobs()
{
    std::lock_guard guard(m_lock);
    m_jobs.clear();
}

int CFTPUploader::QueuedJobs() const
{
    std::lock_guard guard(m_lock);
    return static_cast<int>(m_jobs.size());
}

int CFTPUploader::GetLastFtpError(QString& text) const
{
    std::lock_guard guard(m_lock);
    if (m_lastError == 0) {
        text.clear();
        return 0;
    }
    text = m_lastErrorText;
    return m_lastError;
}

void CFTPUploader::setError(int code, const QString& text)
{
    std::lock_guard guard(m_lock);
    m_lastError = code;
    m_lastErrorText = text;
}

std::uint32_t CFTPUploader::ThreadBody()
{
    for (;;) {
        std::uint32_t command = 0;
        WaitForNotification(command, INFINITE);
        if (HandleRunCommand(command))
            continue;
        switch (command) {
        case CMD_STOP:
            return 0;
        case CMD_FTP_INIT:
            FTPInit();
            break;
        case CMD_FTP_CONNECT:
            FTPConnect();
            break;
        case CMD_FTP_DISCONNECT:
            FTPDisconnect(true);
            break;
        case CMD_FTP_UPLOAD:
            UploadFile();
            break;
        case 0:
            return 0; // no queue: nothing can ever arrive
        default:
            break;
        }
    }
}

void CFTPUploader::FTPInit()
{
    ZELTrace trace("FTPInit", Group);
    m_instance = 1;
    trace.m_returnText = QString::number(m_instance);
}

void CFTPUploader::FTPConnect()
{
    ZELTrace trace("FTPConnect", Group);
    std::uint64_t sequence = 0;
    Values v;
    {
        std::lock_guard guard(m_lock);
        sequence = m_connectPosted;
        v = m_values;
    }
    // Whatever the outcome, the waiting dialog learns that this CONNECT (and
    // every one posted before it) was performed.
    const auto performed = [&](bool ok) {
        trace.m_returnText = ok ? QStringLiteral("true") : QStringLiteral("false");
        {
            std::lock_guard guard(m_lock);
            m_connectPerformed = sequence;
        }
        m_connectDone.notify_all();
        SetActivityStatus(kConnectPerformed);
    };
    setError(0, {});
    if (m_instance == 0) {
        setError(-1, QStringLiteral("FTP not inintialized"));
        WriteTraceText('E', zel::trace::level(), Group, QStringLiteral("FTP not inintialized"));
        return performed(false);
    }
    if (m_connection.isConnected()) {
        WriteTraceText('I', zel::trace::level(), Group, QStringLiteral("Already connected"));
        return performed(true);
    }
    QString user = v.user.trimmed();
    QString password = v.password.trimmed();
    if (user.isEmpty())
        user = v.accountUser;
    if (password.isEmpty())
        password = v.accountPassword;
    WriteTrace('I', zel::trace::level(), Group,
               "FTP parameters: host:[%s], user/pwd=[%s/%s], remotedir=[%s], timeout=%d",
               u8(v.host).constData(), u8(user).constData(), u8(password).constData(),
               u8(v.folder).constData(), static_cast<int>(v.timeout));
    const int timeout = v.timeout > 0x7FFFFFFF ? 0 : static_cast<int>(v.timeout);
    if (!m_connection.connect(v.host.toStdString(), user.toStdString(), password.toStdString(),
                              v.folder.toStdString(), timeout, v.passive)) {
        const QString text = QString::fromStdString(m_connection.lastErrorText());
        setError(m_connection.lastError(), text);
        if (m_connection.failedStep() == zel::ftp::Step::Connect) {
            WriteTrace('E', zel::trace::level(), Group, "FtpConnect[%s] failed: %s", u8(v.host).constData(),
                       u8(text).constData());
        } else {
            WriteTrace('E', zel::trace::level(), Group, "FtpLogin(%s/%s) failed. rc=%d:%s",
                       u8(user).constData(), u8(password).constData(), m_connection.lastError(),
                       u8(text).constData());
            FTPDisconnect(false); // the step's failure stays the last error
        }
        return performed(false);
    }
    setError(0, {});
    performed(true);
}

bool CFTPUploader::FTPDisconnect(bool clearError)
{
    ZELTrace trace("FTPDisconnect", Group);
    if (clearError)
        setError(0, {});
    if (m_instance == 0) {
        setError(-1, QStringLiteral("FTP not inintialized"));
        WriteTraceText('E', zel::trace::level(), Group, QStringLiteral("FTP not inintialized"));
        trace.m_returnText = QStringLiteral("false");
        return false;
    }
    if (!m_connection.isConnected()) {
        WriteTraceText('I', zel::trace::level(), Group, QStringLiteral("Already disconnected"));
        trace.m_returnText = QStringLiteral("true");
        return true;
    }
    m_connection.disconnect();
    trace.m_returnText = QStringLiteral("true");
    return true;
}

void CFTPUploader::UploadFile()
{
    ZELTrace trace("UploadFile", Group);
    setError(0, {});
    if (m_instance == 0) {
        setError(-1, QStringLiteral("FTP not inintialized"));
        return;
    }
    if (!m_connection.isConnected()) {
        setError(-1, QStringLiteral("No Connect"));
        WriteTraceText('E', zel::trace::level(), Group, QStringLiteral("No Connect"));
        return;
    }
    bool stop = false;
    ImageCheck isWholeImage;
    std::uint64_t number = 0;
    {
        std::lock_guard guard(m_lock);
        if (m_jobs.empty()) {
            WriteTraceText('E', zel::trace::level(), Group, QStringLiteral("No Images in Queue."));
            return;
        }
        m_current = m_jobs.front().job;
        number = m_jobs.front().number;
        m_jobs.pop_front();
        stop = m_stopWanted;
        isWholeImage = m_imageCheck;
    }
    if (stop) {
        WriteTraceText('E', zel::trace::level(), Group, QStringLiteral("Stop wanted."));
        StopAndClear(true);
        return;
    }
    // A file that is no readable whole image would be stored as a photo.
    // Its check has mostly run while the file before it was sent.
    const std::optional<bool> whole = TakeVerdict(number, m_current.LocalPath, isWholeImage);
    if (!whole)
        return; // the thread ends: its next wait gives CMD_STOP
    if (!*whole) {
        trace.m_returnText = QStringLiteral("false");
        return Refuse(kFtpNotWholeImage);
    }
    if (m_current.Tag <= 0) {
        trace.m_returnText = QStringLiteral("false");
        return Refuse(kFtpNotSynchronised);
    }
    // The check may take seconds: a stop asked meanwhile sends nothing.
    {
        std::lock_guard guard(m_lock);
        stop = m_stopWanted;
    }
    if (stop) {
        WriteTraceText('E', zel::trace::level(), Group, QStringLiteral("Stop wanted."));
        StopAndClear(true);
        return;
    }
    const QString remote = remoteName(m_current.LocalPath, m_current.Tag);
    m_current.Size = QFileInfo(m_current.LocalPath).size();
    m_current.BytesSent = 0;
    m_current.StartTime = std::time(nullptr);
    m_current.Stats = {};
    m_current.ErrorCode = 0;
    m_current.ErrorText.clear();
    m_lastReported = -1;
    m_lastProgress = std::chrono::steady_clock::now() - kProgressInterval;
    postToOwner(WM_FTP_NOW_UPLOADING, 0, 0, std::make_unique<FTPUploadJob>(m_current));
    WriteTrace('I', zel::trace::level(), Group, "Now FTP-uploading %s to %s",
               u8(m_current.LocalPath).constData(), u8(remote).constData());

    const bool ok =
        m_connection.put(QFile::encodeName(m_current.LocalPath).toStdString(), remote.toStdString(),
                         [this](const zel::ftp::TransferStats& sofar) { return OnFtpProgress(sofar); },
                         partName(m_current.LocalPath, m_current.Tag).toStdString());
    auto ended = std::make_unique<FTPUploadJob>(m_current);
    ended->BytesSent = m_connection.bytesTransferred();
    if (!ok) {
        const QString text = QString::fromStdString(m_connection.lastErrorText());
        setError(m_connection.lastError(), text);
        WriteTrace('E', zel::trace::level(), Group, "FtpPutFile failed. rc=%d:%s", m_connection.lastError(),
                   u8(text).constData());
        ended->ErrorCode = m_connection.lastError();
        ended->ErrorText = text;
        StopAndClear(false);
    } else {
        zel::ftp::TransferStats stats;
        if (m_connection.stats(stats))
            ended->Stats = {stats.bytes, stats.seconds};
    }
    trace.m_returnText = ok ? QStringLiteral("true") : QStringLiteral("false");
    postToOwner(WM_FTP_UPLOAD_ENDED, 0, 0, std::move(ended));
}

void CFTPUploader::Refuse(int code)
{
    WriteTrace('I', zel::trace::level(), Group, "%s is not sent: %s", u8(m_current.LocalPath).constData(),
               code == kFtpNotWholeImage ? "no whole image" : "no tag");
    auto ended = std::make_unique<FTPUploadJob>(m_current);
    ended->ErrorCode = code;
    ended->ErrorText.clear();
    postToOwner(WM_FTP_UPLOAD_ENDED, 0, 0, std::move(ended));
}

bool CFTPUploader::OnFtpProgress(const zel::ftp::TransferStats& sofar)
{
    {
        std::lock_guard guard(m_lock);
        if (m_stopWanted)
            return false; // aborts the put with kFtpAborted
    }
    if (isStopRequested())
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (sofar.bytes == m_lastReported || now - m_lastProgress < kProgressInterval)
        return true;
    m_lastReported = sofar.bytes;
    m_lastProgress = now;
    m_current.BytesSent = sofar.bytes;
    // The figures so far, so that the rate is known from the first post on.
    m_current.Stats = {sofar.bytes, sofar.seconds};
    postToOwner(WM_FTP_PROGRESS, 0, 0, std::make_unique<FTPUploadJob>(m_current));
    return true;
}

void CFTPUploader::StopAndClear(bool post)
{
    {
        std::lock_guard guard(m_lock);
        m_stopWanted = false;
        m_jobs.clear();
    }
    ResetCommands();
    FTPDisconnect(false);
    if (post)
        postToOwner(WM_FTP_UPLOAD_STOPPED);
}
