// The full-size upload job and its chunk sender against the service emulator:
// what reaches the service, the progress the dialog hears, failures, stop,
// pause and kill.

#include "platform/http/HttpSession.h"
#include "platform/ui/PostMessage.h"
#include "service/client/VelmoraServer.h"
#include "service/transfer/UploadState.h"
#include "service/upload/VelmoraUploader.h"
#include "store/db/ImageStatus.h"
#include "tests/service/ServiceEmulator.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QThread>

// System
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <vector>

// Test
#include <gtest/gtest.h>

using zel::test::ServiceEmulator;
using zel::test::TempFolder;
using zel::transfer::UploadStateHolder;

namespace {

constexpr const char* UploadPath = "/_vti_bin/upload2basket.dll";

// The dialog's window as far as the job is concerned: it keeps what the job
// posts, and lets a test act when a message arrives.
class Recorder : public QObject
{
public:
    struct Message
    {
        int message;
        quintptr wParam;
    };
    std::vector<Message> messages;

    bool event(QEvent* e) override
    {
        if (e->type() != zel::ui::WindowMessageEvent::eventType())
            return QObject::event(e);
        auto* m = static_cast<zel::ui::WindowMessageEvent*>(e);
        messages.push_back({m->message(), m->wParam()});
        return true;
    }
    bool ended() const { return count(WM_FSU_UPLOAD_ENDED) > 0; }
    int count(int message) const
    {
        int n = 0;
        for (const auto& m : messages)
            n += m.message == message;
        return n;
    }
    std::vector<quintptr> progress() const
    {
        std::vector<quintptr> out;
        for (const auto& m : messages)
            if (m.message == WM_FSU_PROGRESS)
                out.push_back(m.wParam);
        return out;
    }
    int result() const
    {
        for (const auto& m : messages)
            if (m.message == WM_FSU_UPLOAD_ENDED)
                return static_cast<int>(m.wParam);
        return -1;
    }
    // Runs the event loop until the job's end arrives or `ms` pass; `turn`
    // acts, as the dialog would, after each turn of the loop.
    bool waitForEnd(int ms = 120000, const std::function<void()>& turn = {})
    {
        QElapsedTimer clock;
        clock.start();
        while (!ended() && clock.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (turn)
                turn();
        }
        return ended();
    }
};

QByteArray pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131) ^ (i >> 11));
    return bytes;
}

int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

class FullSizeUploadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(emu.isRunning());
        emu.set({{"password", "pw"}, {"galleries", QJsonObject{{"42", QJsonObject{{"name", "Smith"}}}}}});
        VelmoraSettings s;
        s.user = "studio";
        s.password = "pw";
        s.shopperId = "C7001";
        s.boundary = "B0UND";
        s.longConnect = 5000;
        s.longSend = 5000;
        s.longRecv = 5000;
        server.SetSettings(s);
        server.SetBaseUrl(emu.host());
        record.FullPath = folder.file("IMG_0001.jpg");
        record.ServerImageID = 0;
    }

    void writeImage(qint64 size)
    {
        QFile f(record.FullPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray bytes = pattern(size);
        ASSERT_EQ(f.write(bytes), size);
    }

    // A session with the server's long time-outs as they stand now.
    CVelmoraSession* session()
    {
        if (!m_session)
            m_session = server.GetLongSession(false);
        return m_session;
    }

    std::unique_ptr<CVelmoraUploader> prepare(std::uint32_t chunk)
    {
        auto job = std::make_unique<CVelmoraUploader>(&dialog, session(), &record, state);
        EXPECT_TRUE(job->PrepareRequest(server, 42)) << job->ErrorText().toStdString();
        job->SetChunkSize(chunk);
        return job;
    }

    // The last upload the service has read to its end (a body abandoned by
    // the client is recorded once the service has read what came).
    QJsonObject lastUpload(int waitMs = 15000)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            const auto uploads = emu.requestsTo(UploadPath);
            if (!uploads.isEmpty() || clock.elapsed() > waitMs)
                return uploads.isEmpty() ? QJsonObject() : uploads.last().toObject();
            QThread::msleep(50);
        }
    }

    QByteArray builtBodyDigest()
    {
        QByteArray body;
        EXPECT_TRUE(server.BuildUploadForm(42, 0, record.FullPath, record.ServerImageID, body));
        return QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
    }

    ServiceEmulator emu;
    TempFolder folder;
    CVelmoraServer server;
    ImageStatusRecord record;
    std::shared_ptr<UploadStateHolder> state = std::make_shared<UploadStateHolder>();
    Recorder dialog;

private:
    CVelmoraSession* m_session = nullptr;
};

} // namespace

TEST_F(FullSizeUploadTest, BodyGoesInChunksAndArrivesWhole)
{
    // The prefix and suffix around the file, to place the body's length.
    writeImage(0);
    CFullSizeBody probe;
    ASSERT_TRUE(server.BuildFullSizeUploadForm(42, record.FullPath, 0, probe));
    const qint64 frame = probe.Length();

    struct Case
    {
        const char* what;
        std::uint32_t chunk;
        qint64 fileSize;
    } cases[] = {
        {"a multiple of the chunk", 10000, 50 * 10000 - frame},
        {"not a multiple", 10000, 123457},
        {"one chunk larger than the body", 1 << 20, 5000},
        {"an empty image", 10000, 0},
        {"several MiB in MiB chunks", 1 << 20, 5 * 1048576 + 3},
    };
    state->SetState(zel::transfer::Running);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialog.messages.clear();
        writeImage(c.fileSize);
        auto job = prepare(c.chunk);
        const qint64 length = job->BodyLength();
        ASSERT_EQ(length, frame + c.fileSize);
        job->Start();
        ASSERT_TRUE(dialog.waitForEnd());
        job->Join();

        EXPECT_EQ(dialog.result(), NOERR);
        EXPECT_EQ(job->StatusCode(), 302u);
        EXPECT_EQ(dialog.count(WM_FSU_PAUSED), 0);
        // A progress message per chunk, and more while the body drains
        // before the reply; each the running sum of the bytes the session
        // reported as having left, the last one the whole body.
        const auto progress = dialog.progress();
        EXPECT_GE(static_cast<qint64>(progress.size()), (length + c.chunk - 1) / c.chunk);
        for (std::size_t i = 0; i < progress.size(); ++i) {
            const qint64 before = i ? static_cast<qint64>(progress[i - 1]) : 0;
            EXPECT_GE(static_cast<qint64>(progress[i]), before);
            EXPECT_LE(static_cast<qint64>(progress[i]), length);
        }
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(static_cast<qint64>(progress.back()), length);
        EXPECT_EQ(job->BytesSent(), length);
        // The service read exactly the bytes the one-piece builder makes.
        const QJsonObject rec = lastUpload();
        EXPECT_TRUE(rec.value("complete").toBool());
        EXPECT_EQ(rec.value("body_length").toInteger(), length);
        EXPECT_EQ(rec.value("body_sha256").toString().toLatin1(), builtBodyDigest());
        EXPECT_EQ(rec.value("headers").toObject().value("content-type").toString(),
                  "multipart/form-data; boundary=\"B0UND\"");
    }
    // Each image is on the service with its bytes.
    const auto images = emu.state().value("images").toObject();
    EXPECT_EQ(images.size(), int(std::size(cases)));
}

TEST_F(FullSizeUploadTest, ServiceKeepsEachImagesBytesAndHoldsToTheQuota)
{
    emu.set({{"storage", "2,0.5"}});
    state->SetState(zel::transfer::Running);
    writeImage(1 << 20);
    auto job = prepare(65536);
    job->Start();
    ASSERT_TRUE(dialog.waitForEnd());
    job->Join();
    ASSERT_EQ(dialog.result(), NOERR);
    QFile file(record.FullPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray fileDigest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
    const auto images = emu.state().value("images").toObject();
    ASSERT_EQ(images.size(), 1);
    const auto image = images.begin()->toObject();
    EXPECT_EQ(image.value("fullsize_size").toInteger(), 1 << 20);
    EXPECT_EQ(image.value("fullsize_sha256").toString().toLatin1(), fileDigest);
    EXPECT_EQ(emu.state().value("storage").toString(), "2,1.5");

    // One more megabyte passes the two allocated: refused, nothing stored.
    dialog.messages.clear();
    auto second = prepare(65536);
    second->Start();
    ASSERT_TRUE(dialog.waitForEnd());
    second->Join();
    EXPECT_EQ(dialog.result(), NOERR); // judging the 302 is the dialog's work
    EXPECT_EQ(second->StatusCode(), 302u);
    EXPECT_EQ(emu.state().value("images").toObject().size(), 1);
    EXPECT_EQ(emu.state().value("errors").toArray(), QJsonArray{"Not enough disc space in your account"});
    EXPECT_EQ(emu.state().value("storage").toString(), "2,1.5");
}

TEST_F(FullSizeUploadTest, FailuresEndTheJobWithTheSessionsText)
{
    struct Case
    {
        const char* what;
        QJsonObject action; // for the upload handler; empty: none
        QString host;       // empty: the emulator
        int sendMs;
        int recvMs;
        int errorCode;
        QString errorStart;
        bool somethingArrived;
        QJsonObject serviceValues = {}; // set for this case only
        bool stored = false;            // the service read the whole body and kept it
    } cases[] = {
        {"connection refused", {}, QString("127.0.0.1:%1").arg(closedPort()), 5000, 5000, 0,
         "Last HTTP function: WinHttpSendRequest. Errno: 7.", false},
        {"dropped after some bytes", QJsonObject{{"body_drop_after", 200000}}, {}, 5000, 5000, 0,
         "Last HTTP function: WinHttpWriteData. Errno: ", true},
        {"stalled past the send time-out", QJsonObject{{"body_stall_after", 200000}, {"stall", 20}}, {}, 1000, 1000, 0,
         "Last HTTP function: WinHttpWriteData. Errno: -5.", true},
        {"no reply within the receive time-out", QJsonObject{{"delay", 3}, {"normal", true}}, {}, 5000, 800, 1000,
         "Last HTTP function: WinHttpReceiveResponse. Errno: -6.", true},
        // The service read every byte, kept the photo and closed without a
        // word; with its small buffer the close comes as the last bytes
        // leave. The body was sent: what failed is the reply.
        {"whole body read, then closed unanswered", QJsonObject{{"drop_after", true}}, {}, 5000, 5000, 1000,
         "Last HTTP function: WinHttpReceiveResponse. Errno: ", true, QJsonObject{{"rcvbuf", 65536}}, true},
        {"a host that does not crack", {}, "", 5000, 5000, 0,
         "CrackURL failed.  This is program bug. Please contact Velmora support.", false},
    };
    // Larger than what the sockets hold, so that a peer that stops reading
    // holds the writes up.
    writeImage(48 << 20);
    state->SetState(zel::transfer::Running);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        emu.clear();
        dialog.messages.clear();
        if (!c.action.isEmpty())
            emu.script(UploadPath, QJsonArray{c.action});
        emu.set(c.serviceValues);
        server.SetBaseUrl(c.host.isNull() ? emu.host() : c.host);
        CVelmoraSession s;
        ASSERT_TRUE(s.Open(CVelmoraServer::Agent, false));
        s.SetTimeouts(5000, c.sendMs, c.recvMs);
        auto job = std::make_unique<CVelmoraUploader>(&dialog, &s, &record, state);
        ASSERT_TRUE(job->PrepareRequest(server, 42));
        job->SetChunkSize(65536);
        job->Start();
        ASSERT_TRUE(dialog.waitForEnd());
        job->Join();
        EXPECT_EQ(dialog.result(), INET_ERR);
        EXPECT_EQ(job->ErrorCode(), c.errorCode);
        EXPECT_TRUE(job->ErrorText().startsWith(c.errorStart)) << job->ErrorText().toStdString();
        EXPECT_FALSE(s.HasOpenRequest());
        const QJsonObject rec = lastUpload(c.somethingArrived ? 15000 : 0);
        EXPECT_EQ(!rec.isEmpty(), c.somethingArrived);
        if (!rec.isEmpty() && c.errorCode == 0) {
            EXPECT_FALSE(rec.value("complete").toBool());
        }
        EXPECT_EQ(!emu.state().value("images").toObject().isEmpty(), c.stored);
        emu.set({{"rcvbuf", 0}, {"images", QJsonObject()}});
    }
}

TEST_F(FullSizeUploadTest, StopBetweenChunksEndsTheJobWithNoMoreBytes)
{
    // Larger than the sockets hold, read slowly: the job is still sending
    // when the dialog acts.
    writeImage(24 << 20);
    emu.script(UploadPath, QJsonArray{QJsonObject{{"read_block", 65536}, {"read_delay", 0.01}}});
    state->SetState(zel::transfer::Running);
    auto job = prepare(10000);
    job->Start();
    ASSERT_TRUE(dialog.waitForEnd(120000, [&] {
        if (dialog.count(WM_FSU_PROGRESS) > 0 && state->State() == zel::transfer::Running)
            state->RequestStop();
    }));
    job->Join();
    EXPECT_EQ(dialog.result(), WANTED_STOP);
    const QJsonObject rec = lastUpload();
    EXPECT_FALSE(rec.value("complete").toBool());
    EXPECT_LT(rec.value("body_length").toInteger(), job->BodyLength());
    // The stop ends the request at once, without waiting for the sockets
    // to drain: what they held may still reach the service uncounted, but
    // every byte counted sent did, and no image was stored.
    EXPECT_LE(job->BytesSent(), rec.value("body_length").toInteger());
    EXPECT_FALSE(job->BodyHandedOver());
    EXPECT_TRUE(emu.state().value("images").toObject().isEmpty());
}

TEST_F(FullSizeUploadTest, StopWhilePausedSendsNoFurtherChunk)
{
    writeImage(24 << 20);
    emu.script(UploadPath, QJsonArray{QJsonObject{{"read_block", 65536}, {"read_delay", 0.01}}});
    state->SetState(zel::transfer::Running);
    auto job = prepare(10000);
    qint64 sentWhenPaused = -1;
    job->Start();
    ASSERT_TRUE(dialog.waitForEnd(120000, [&] {
        if (dialog.count(WM_FSU_PROGRESS) > 0 && state->State() == zel::transfer::Running)
            state->Pause(true);
        if (dialog.count(WM_FSU_PAUSED) > 0 && state->State() == zel::transfer::Paused) {
            sentWhenPaused = job->BytesSent();
            state->RequestStop();
        }
    }));
    job->Join();
    EXPECT_EQ(dialog.result(), WANTED_STOP);
    EXPECT_EQ(dialog.count(WM_FSU_PAUSED), 1);
    ASSERT_GT(sentWhenPaused, 0);
    EXPECT_EQ(job->BytesSent(), sentWhenPaused);
    // Not one byte reached the service after the pause.
    EXPECT_EQ(lastUpload().value("body_length").toInteger(), sentWhenPaused);
}

TEST_F(FullSizeUploadTest, PauseHoldsTheJobAndResumeFinishesIt)
{
    writeImage(24 << 20);
    emu.script(UploadPath, QJsonArray{QJsonObject{{"read_block", 65536}, {"read_delay", 0.002}}});
    state->SetState(zel::transfer::Running);
    auto job = prepare(10000);
    qint64 sentWhenPaused = -1;
    job->Start();
    QElapsedTimer clock;
    clock.start();
    while (sentWhenPaused < 0 && !dialog.ended() && clock.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (dialog.count(WM_FSU_PROGRESS) > 0 && state->State() == zel::transfer::Running)
            state->Pause(true);
        if (dialog.count(WM_FSU_PAUSED) > 0)
            sentWhenPaused = job->BytesSent();
    }
    ASSERT_GT(sentWhenPaused, 0);
    EXPECT_FALSE(dialog.waitForEnd(300));
    EXPECT_EQ(job->BytesSent(), sentWhenPaused);
    state->Resume();
    ASSERT_TRUE(dialog.waitForEnd());
    job->Join();
    EXPECT_EQ(dialog.result(), NOERR);
    EXPECT_EQ(lastUpload().value("body_sha256").toString().toLatin1(), builtBodyDigest());
}

TEST_F(FullSizeUploadTest, FileCutMidUploadFailsTheJob)
{
    writeImage(24 << 20);
    emu.script(UploadPath, QJsonArray{QJsonObject{{"read_block", 65536}, {"read_delay", 0.01}}});
    state->SetState(zel::transfer::Running);
    auto job = prepare(65536);
    job->Start();
    ASSERT_TRUE(dialog.waitForEnd(120000, [&] {
        if (dialog.count(WM_FSU_PROGRESS) > 0 && QFile(record.FullPath).size() > 1000)
            QFile::resize(record.FullPath, 1000);
    }));
    job->Join();
    EXPECT_EQ(dialog.result(), INET_ERR);
    EXPECT_EQ(job->ErrorText(), "File " + record.FullPath + " changed while it was being uploaded.");
    EXPECT_FALSE(lastUpload().value("complete").toBool());
    EXPECT_TRUE(emu.state().value("images").toObject().isEmpty());
}

TEST_F(FullSizeUploadTest, UnreadableFileIsNeverSent)
{
    record.FullPath = folder.file("missing.jpg");
    auto job = std::make_unique<CVelmoraUploader>(&dialog, session(), &record, state);
    EXPECT_FALSE(job->PrepareRequest(server, 42));
    EXPECT_TRUE(job->ErrorText().startsWith("Can not open file " + record.FullPath)) << job->ErrorText().toStdString();
    EXPECT_TRUE(emu.requests().isEmpty());
}

TEST_F(FullSizeUploadTest, KillSenderEndsAStalledWriteAtOnce)
{
    writeImage(48 << 20);
    emu.script(UploadPath, QJsonArray{QJsonObject{{"body_stall_after", 100000}, {"stall", 60}}});
    CVelmoraSession s;
    ASSERT_TRUE(s.Open(CVelmoraServer::Agent, false));
    s.SetTimeouts(5000, 30000, 30000);
    state->SetState(zel::transfer::Running);
    auto job = std::make_unique<CVelmoraUploader>(&dialog, &s, &record, state);
    ASSERT_TRUE(job->PrepareRequest(server, 42));
    job->SetChunkSize(65536);
    job->Start();
    // Wait until the writes are held up by the stalled service.
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;
    while (clock.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
        const qint64 now = job->BytesSent();
        if (now > 0 && now == last)
            break;
        last = now;
    }
    ASSERT_GT(last, 0);
    ASSERT_FALSE(dialog.ended());
    clock.restart();
    job->KillSender();
    job->Join();
    // Far below the 30-second send time-out.
    EXPECT_LT(clock.elapsed(), 10000);
    // A killed job posts nothing more: its dialog is going away.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog.ended());
    EXPECT_FALSE(s.HasOpenRequest());
    job.reset();

    // The half-sent connection is not the one the next request uses.
    emu.clear();
    CVelmoraSession* next = &s;
    zel::http::Url url;
    ASSERT_TRUE(zel::http::crackUrl(("http://" + emu.host() + "/c_getcid.asp").toStdString(), url));
    ASSERT_TRUE(next->Connect(url) && next->OpenRequest("GET", url) && next->SendRequest(nullptr) &&
                next->ReceiveResponse());
    EXPECT_EQ(next->StatusCode(), 200u);
    next->CloseRequest();
}
