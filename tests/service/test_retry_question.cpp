// The client's retry question is a callback: without one (a program without
// a user interface) the POST gives up and says so in the log; an installed
// one is asked with the error text and the countdown, on the posting thread.

#include "core/trace/Trace.h"
#include "service/client/VelmoraServer.h"
#include "tests/service/ServiceEmulator.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

// Test
#include <gtest/gtest.h>

// System
#include <thread>

using zel::test::ServiceEmulator;

namespace {

QJsonObject status(int code)
{
    return QJsonObject{{"status", code}};
}

class RetryQuestion : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(emu.isRunning());
        VelmoraSettings s;
        s.user = "studio";
        s.password = "secret";
        s.silentDelay = 1;
        s.shortConnect = s.shortSend = s.shortRecv = 5000;
        // This delay and the period below are unlike the other values here, so the test can
        // recognise them when the question receives them.
        s.shortUserDelay = 45000;
        s.timerPeriod = 500;
        server.SetSettings(s);
        server.ChangeSettings([&](VelmoraSettings& settings) { settings.shopperId = "C7001"; });
        server.SetBaseUrl(emu.host());
        // Taken after the settings are in place, because a session gets its time-outs when it is
        // created. The server hands it out and the fixture doesn't delete it.
        session = server.GetShortSession();
        ASSERT_NE(session, nullptr);
    }
    // The question is static and shared by all servers. A test installs a lambda that refers to
    // its own locals, so it has to be removed before the next test runs.
    void TearDown() override { CVelmoraServer::setRetryQuestion({}); }

    int posts() { return emu.requestsTo("/c_CreateGallery.asp").size(); }

    ServiceEmulator emu;
    CVelmoraServer server;
    CVelmoraSession* session = nullptr;
};

} // namespace

TEST_F(RetryQuestion, WithoutOneThePostGivesUpAndLogsWhy)
{
    zel::test::TempFolder logs;
    zel::trace::setLoggingMode(1);
    WriteTraceText('0', 0, "start log", logs.path() + '/');
    // Three failures use up one cycle of attempts. With no question to ask, no second cycle
    // starts, hence exactly three POSTs.
    emu.script("/c_CreateGallery.asp", QJsonArray{status(500), status(500), status(500)});
    EXPECT_EQ(server.CreateGallery(session, "Summer"), -1);
    EXPECT_EQ(posts(), 3);
    // Logging is a global state, so the log is read while still open and then switched off for the
    // tests that follow.
    QFile file(zel::trace::logFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    WriteTraceText('0', 0, "stop log", QString());
    zel::trace::setLoggingMode(0);
    EXPECT_TRUE(log.contains("Post_Request: no retry dialog without a user interface")) << log.toStdString();
}

TEST_F(RetryQuestion, TheInstalledQuestionDecidesOnThePostingThread)
{
    struct Asked
    {
        QString error;
        int delay, period;
        std::thread::id thread;
    };
    std::vector<Asked> asked;
    // One answer for each question expected. The handler takes them from the front, so a test that
    // expects more questions needs more answers here.
    std::vector<bool> answers{true, false};
    // Runs on the worker and writes to the vectors without a lock. That works because the test's
    // thread reads them after join().
    CVelmoraServer::setRetryQuestion([&](const QString& error, int delay, int period) {
        asked.push_back({error, delay, period, std::this_thread::get_id()});
        const bool retry = answers.front();
        answers.erase(answers.begin());
        return retry;
    });

    // Retry once, then give up: two full cycles of three attempts.
    QJsonArray failures;
    // Six failures cover both cycles. With fewer, the second cycle would reach the emulator's
    // ordinary answer and the gallery would be created.
    for (int i = 0; i < 6; ++i)
        failures.append(status(500));
    emu.script("/c_CreateGallery.asp", failures);
    int result = 0;
    std::thread worker([&] { result = server.CreateGallery(session, "Summer"); });
    worker.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(posts(), 6);
    ASSERT_EQ(asked.size(), 2u);
    for (const Asked& a : asked) {
        EXPECT_FALSE(a.error.isEmpty());
        EXPECT_EQ(a.delay, 45000);
        EXPECT_EQ(a.period, 500);
        // The handler ran on the worker and was not passed over to this thread.
        EXPECT_NE(a.thread, std::this_thread::get_id());
    }
}
