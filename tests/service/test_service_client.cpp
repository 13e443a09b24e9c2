// The service client against the service emulator: sessions, the GET and
// POST engines with their retries and consults, every endpoint's reading of
// its reply, and the image searches.

#include "service/dialogs/InetRetryDlg.h"
#include "service/client/Reply.h"
#include "core/settings/Settings.h"
#include "core/trace/Trace.h"
#include "core/util/Texts.h"
#include "service/client/ServiceText.h"
#include "service/client/VelmoraServer.h"
#include "tests/service/ServiceEmulator.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QPushButton>
#include <QThread>

// Test
#include <gtest/gtest.h>

// System
#include <tuple>

// System
#include <atomic>
#include <thread>

using zel::test::DialogAnswerer;
using zel::test::ServiceEmulator;

namespace {

// A time the way the service writes it.
QString serviceTime(qint64 t)
{
    // The C locale keeps the AM and PM marks in English on any machine. The time is written in
    // local time, so the reading side has to take it as local time too.
    return QLocale::c().toString(QDateTime::fromSecsSinceEpoch(t), "M/d/yyyy h:mm:ss AP");
}

QJsonArray lines(std::initializer_list<const char*> texts)
{
    QJsonArray a;
    for (const char* t : texts)
        a.append(QString::fromUtf8(t));
    return a;
}

// Stands for a reply with readable lines, while a plain "body" is sent as it is. Tests use the
// second form for replies that lack the body tags.
QJsonObject answer(const QJsonArray& bodyLines) { return QJsonObject{{"lines", bodyLines}}; }
QJsonObject status(int code) { return QJsonObject{{"status", code}}; }

// The number of attempts is not set here, so the tests that count three of them rest on the
// default of the settings.
VelmoraSettings testSettings()
{
    VelmoraSettings s;
    s.user = "studio";
    s.password = "secret";
    s.silentDelay = 1;
    s.shortConnect = s.shortSend = s.shortRecv = 5000;
    s.longConnect = s.longSend = s.longRecv = 5000;
    s.shortUserDelay = 60000;
    return s;
}

} // namespace

// -- sessions -----------------------------------------------------------------------

TEST(ServiceSessions, LongSessionPoolKeepsToItsUsableCount)
{
    CVelmoraServer server;
    // A count outside the accepted range falls back to 1. 6 is not cut to the nearest limit, and
    // negative numbers and zero end the same way.
    for (int count : {0, 6, -3})
    {
        server.SetLongSessionCount(count);
        EXPECT_EQ(server.LongSessionCount(), 1) << count;
    }
    server.SetLongSessionCount(2);
    CVelmoraSession* a = server.GetLongSession(false);
    CVelmoraSession* b = server.GetLongSession(false);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    // Eight more slots exist, but only two may be used.
    EXPECT_EQ(server.GetLongSession(false), nullptr);

    // Released without close: the same session comes back.
    server.ReleaseLongSession(a, false);
    // The other session is still out at this point, so the pool had just this slot to give.
    EXPECT_EQ(server.GetLongSession(false), a);

    // Released with close: a new session with the long time-outs of now.
    server.ChangeSettings([&](VelmoraSettings& settings) { settings.longConnect = 1111; });
    server.ChangeSettings([&](VelmoraSettings& settings) { settings.longSend = 2222; });
    server.ChangeSettings([&](VelmoraSettings& settings) { settings.longRecv = 3333; });
    server.ReleaseLongSession(b, true);
    CVelmoraSession* c = server.GetLongSession(false);
    ASSERT_NE(c, nullptr);
    int connect = 0, send = 0, recv = 0;
    c->GetTimeouts(connect, send, recv);
    EXPECT_EQ(connect, 1111);
    EXPECT_EQ(send, 2222);
    EXPECT_EQ(recv, 3333);

    // A session no slot holds is ignored; a new count empties every slot.
    CVelmoraSession stranger;
    server.ReleaseLongSession(&stranger, true);
    server.ReleaseLongSession(nullptr, true);
    // Both slots are still taken, which shows that the two releases above freed nothing.
    EXPECT_EQ(server.GetLongSession(false), nullptr);
    // Setting a count drops the sessions held so far, even when the number stays the same. The
    // pointers handed out before are not used again after this.
    server.SetLongSessionCount(2);
    EXPECT_NE(server.GetLongSession(false), nullptr);
}

TEST(ServiceSessions, ShortSessionIsHandedOutOnceAndKeepsItsTimeouts)
{
    CVelmoraServer server;
    VelmoraSettings s;
    s.shortConnect = 100;
    s.shortSend = 200;
    s.shortRecv = 300;
    server.SetSettings(s);
    CVelmoraSession* first = server.GetShortSession();
    ASSERT_NE(first, nullptr);
    // There is one short session, and while it is out a second caller gets null and has to cope
    // with that.
    EXPECT_EQ(server.GetShortSession(), nullptr);

    server.ReleaseShortSession(first, false);
    // Changed while the session is back but not closed. The next caller gets the same object with
    // its old 300 ms; the new value shows after a release with close.
    server.ChangeSettings([&](VelmoraSettings& settings) { settings.shortRecv = 999; });
    CVelmoraSession* again = server.GetShortSession();
    EXPECT_EQ(again, first);
    int connect = 0, send = 0, recv = 0;
    again->GetTimeouts(connect, send, recv);
    EXPECT_EQ(recv, 300);

    CVelmoraSession stranger;
    server.ReleaseShortSession(&stranger, true); // ignored
    EXPECT_EQ(server.GetShortSession(), nullptr);
    server.ReleaseShortSession(again, true);
    CVelmoraSession* fresh = server.GetShortSession();
    ASSERT_NE(fresh, nullptr);
    fresh->GetTimeouts(connect, send, recv);
    EXPECT_EQ(recv, 999);
}

TEST(ServiceSessions, ErrorTextJoinsTheSessionsAndTheClientsError)
{
    CVelmoraServer server;
    CVelmoraSession* session = server.GetShortSession();
    EXPECT_EQ(server.GetErrorText(session), "No errors.");
    EXPECT_EQ(session->GetLastErrorText(), "No errors.");

    // A request to a port nobody listens on fails in the session.
    server.ChangeSettings([&](VelmoraSettings& settings) { settings.silentDelay = 1; });
    // Port 1 on this machine, where no listener is expected, so the connection is refused at once
    // and each attempt fails without waiting for a time-out.
    server.SetBaseUrl("127.0.0.1:1");
    EXPECT_EQ(server.Get_Request(session, server.BaseUrl() + "/c_getcid.asp"), ABORT);
    const QString sessionText = session->GetLastErrorText();
    EXPECT_TRUE(sessionText.startsWith("Last HTTP function: WinHttpSendRequest. Errno: ")) << sessionText.toStdString();
    EXPECT_EQ(server.GetErrorText(session), sessionText);

    // RequestCID fails in the same way as the GET before it. The joined text must equal the
    // session's text alone, without a second part from the client.
    server.ChangeSettings([&](VelmoraSettings& settings) { settings.shopperId.clear(); });
    EXPECT_FALSE(server.RequestCID(session));
    EXPECT_EQ(server.GetErrorText(session), sessionText);
}

TEST(ServiceSettingsLink, ClientTakesTheApplicationsSettings)
{
    // The test stores a customer id through the settings, so it works on a fresh registry and
    // can't disturb or depend on values kept there.
    zel::test::TestEnvironment::freshRegistry();
    AppSettings& app = zel::appSettings();
    // appSettings() gives a reference to the one shared object. The copy puts it back at the end,
    // or later tests would see these odd values.
    const AppSettings saved = app;
    // A different number in each field, so that a mix-up of two fields in LoadSettings() shows in
    // the checks below.
    app.Inet.InetTM_LConnect = 11;
    app.Inet.ShortRecv = 22;
    app.Inet.Inet_SilentDelay = 33;
    app.Inet.Inet_ShortUserDelay = 44;
    app.Inet.Inet_TimerPeriod = 55;
    app.Inet.Inet_Image_Indent = 66000;
    app.Inet.TestUpload = true;
    app.VelmoraUSER = "studio";
    app.VelmoraPassword = "pw";
    app.LargeTN_cx = app.LargeTN_cy = 640;
    zel::settings::SetShopperID("C42");

    CVelmoraServer server;
    server.LoadSettings();
    const VelmoraSettings s = server.Settings();
    EXPECT_EQ(s.longConnect, 11);
    EXPECT_EQ(s.shortRecv, 22);
    EXPECT_EQ(s.silentDelay, 33);
    EXPECT_EQ(s.shortUserDelay, 44);
    EXPECT_EQ(s.timerPeriod, 55);
    EXPECT_EQ(s.imageIndent, 66000);
    EXPECT_TRUE(s.testUpload);
    // Not taken from the values set above: the test expects the client's own number here, and the
    // same goes for the boundary.
    EXPECT_EQ(s.retryCount, 3);
    EXPECT_EQ(s.user, "studio");
    EXPECT_EQ(s.password, "pw");
    EXPECT_EQ(s.shopperId, "C42");
    EXPECT_EQ(s.boundary, "----1o7o4357030g2");
    EXPECT_EQ(s.largeTNSize, QSize(640, 640));
    EXPECT_EQ(server.GetUploadDllPath(), "/_vti_bin/upload2b_test.dll");

    // A customer id handed out by the service is stored.
    ServiceEmulator emu;
    ASSERT_TRUE(emu.isRunning());
    // With the id emptied, the one read back at the end can't be the "C42" stored earlier. It must
    // have come from the service and been saved.
    server.ChangeSettings([&](VelmoraSettings& settings) { settings.shopperId.clear(); });
    // The loaded receive time-out is just 22 ms, too short to rely on. The change has to come
    // before GetShortSession(), as the session takes its time-outs when created.
    server.ChangeSettings([](VelmoraSettings& settings) { settings.shortConnect = settings.shortSend = settings.shortRecv = 5000; });
    server.SetBaseUrl(emu.host());
    EXPECT_TRUE(server.RequestCID(server.GetShortSession()));
    EXPECT_EQ(zel::settings::GetShopperID(), "C7001");
    app = saved;
}

// -- the reply format ---------------------------------------------------------------

TEST(ServiceReply, LinesAreCutAtLineBreakTagsInAnyCase)
{
    // A break ends a line, so a trailing one adds nothing and an empty body gives no lines at all,
    // while two breaks in a row give an empty line between them. Line ends of the source text
    // around a line are dropped, but its blanks are kept.
    struct Case
    {
        const char* reply;
        bool ok;
        QStringList lines;
    } cases[] = {
        {"<html><BODY>First<BR>Second<br></body></html>", true, {"First", "Second"}},
        {"<body>one</body>", true, {"one"}},
        {"<body></body>", true, {}},
        {"<body>a<br><br>b</body>", true, {"a", "", "b"}},
        {"<body>\r\nx\r\n<br>\ny</body>", true, {"x", "y"}},
        {"<body> keep  <br> case </body>", true, {" keep  ", " case "}},
        {"no markers at all", false, {"untouched"}},
        {"<body>opened only", false, {"untouched"}},
    };
    for (const auto& c : cases) {
        // Starts with a marker to check both outcomes: a reply without both body tags must leave
        // the list as it was, and a readable one must replace it instead of adding to it.
        QStringList got{"untouched"};
        EXPECT_EQ(ParseReplyLines(c.reply, got), c.ok) << c.reply;
        EXPECT_EQ(got, c.lines) << c.reply;
    }
    // Without the tags the whole text is returned, so that an error page in plain text can still
    // be shown to the user.
    EXPECT_EQ(ReplyBodyText("<body>a<br>b</body>"), "a\nb");
    EXPECT_EQ(ReplyBodyText("Server Error"), "Server Error");
}

TEST(ServiceReply, PairsAndImageLines)
{
    // Both start with a value, since a line without a separator must leave them alone. The blanks
    // around name and value are removed.
    QString name = "n", value = "v";
    EXPECT_FALSE(SplitNameValue("no separator", name, value));
    EXPECT_EQ(name, "n");
    EXPECT_TRUE(SplitNameValue("  user_exist =  true ", name, value));
    EXPECT_EQ(name, "user_exist");
    EXPECT_EQ(value, "true");
    // Only the first "=" separates, so a value may contain more of them.
    EXPECT_TRUE(SplitNameValue("a=b=c", name, value));
    EXPECT_EQ(value, "b=c");

    ServerImageInfo info;
    // An empty field before the flag is accepted, the flag is read in any case, and blanks around
    // the file name are removed. 12:30 AM is half past midnight, so the hour must become 0.
    ASSERT_TRUE(ParseImageInfoLine("5001,3/4/2026 12:30:00 AM,,TRUE, img 1.jpg ", info));
    EXPECT_EQ(info.id, 5001);
    EXPECT_TRUE(info.flag);
    EXPECT_EQ(info.name, "img 1.jpg");
    EXPECT_EQ(info.time, QDateTime(QDate(2026, 3, 4), QTime(0, 30)));
    // In turn: a field is missing, the id is no number, the date doesn't exist, the id is above
    // 2147483647, and the id is negative. One bad field rejects the whole line.
    for (const char* bad : {"5001,3/4/2026 1:00:00 PM,true", "x,3/4/2026 1:00:00 PM,true,a.jpg",
                            "5001,13/40/2026 1:00:00 PM,true,a.jpg", "99999999999,3/4/2026 1:00:00 PM,true,a.jpg",
                            "-5,3/4/2026 1:00:00 PM,true,a.jpg"})
        EXPECT_FALSE(ParseImageInfoLine(bad, info)) << bad;
}

TEST(ServiceText, PasswordsAreMaskedForTheLog)
{
    using zel::service::MaskPassword;
    // The value is replaced up to the next "&", so the other fields stay readable in the log. The
    // mask has a fixed length and doesn't tell how long the password was.
    EXPECT_EQ(MaskPassword("http://h/c.asp?userid=u&password=p%2bq&gallery_id=3"),
              "http://h/c.asp?userid=u&password=*****&gallery_id=3");
    EXPECT_EQ(MaskPassword("userid=u&password=x&gallery_password=y"), "userid=u&password=*****&gallery_password=*****");
}

// -- against the emulator -------------------------------------------------------------

class ServiceClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(emu.isRunning());
        // The settings come before GetShortSession(), because the session takes its time-outs from
        // them. Tests that change a time-out later have to release the session with close and
        // fetch it again.
        server.SetSettings(testSettings());
        server.ChangeSettings([&](VelmoraSettings& settings) { settings.shopperId = "C7001"; });
        server.SetBaseUrl(emu.host());
        session = server.GetShortSession();
        ASSERT_NE(session, nullptr);
    }

    // Counts the requests since the start of the test or the last emu.clear(). Tests with several
    // parts clear in between to start again at zero.
    int requestCount(const char* path) { return emu.requestsTo(path).size(); }

    ServiceEmulator emu;
    CVelmoraServer server;
    CVelmoraSession* session = nullptr;
};

TEST_F(ServiceClientTest, GetRetriesThreeTimesThenAborts)
{
    // Fail, fail, succeed: success on the third attempt.
    server.ChangeSettings([&](VelmoraSettings& settings) { settings.shopperId.clear(); });
    // Two answers are queued for three attempts. Once the queue is empty the emulator answers in
    // its ordinary way, and that gives the success.
    emu.script("/c_getcid.asp", QJsonArray{status(500), QJsonObject{{"drop", true}}});
    EXPECT_TRUE(server.RequestCID(session));
    EXPECT_EQ(server.Settings().shopperId, "C7001");
    EXPECT_EQ(requestCount("/c_getcid.asp"), 3);

    // Three failures: ABORT, and no fourth attempt.
    emu.clear();
    // All three kinds of failure count alike. The 302 is among them because its text doesn't name
    // done.asp.
    emu.script("/c_GetUserInfo.asp", QJsonArray{status(500), status(404), status(302)});
    EXPECT_EQ(server.Get_Request(session, server.BaseUrl() + "/c_GetUserInfo.asp"), ABORT);
    EXPECT_EQ(requestCount("/c_GetUserInfo.asp"), 3);

    // A 302 that names done.asp is an answer.
    emu.clear();
    // The name is found in the reply's text whatever its case and whatever stands before it.
    emu.script("/c_GetUserInfo.asp", QJsonArray{QJsonObject{{"status", 302}, {"body", "moved to ../DONE.ASP"}}});
    EXPECT_EQ(server.Get_Request(session, server.BaseUrl() + "/c_GetUserInfo.asp"), SUCCESS);
    EXPECT_EQ(requestCount("/c_GetUserInfo.asp"), 1);
}

TEST_F(ServiceClientTest, ReceiveTimeoutFailsTheAttempt)
{
    // Released with close, because a session that is kept would go on with its old receive
    // time-out. The order is close, change, fetch.
    server.ReleaseShortSession(session, true);
    server.ChangeSettings([&](VelmoraSettings& settings) { settings.shortRecv = 200; });
    session = server.GetShortSession();
    emu.script("/c_GetUserInfo.asp", QJsonArray{QJsonObject{{"delay", 1}, {"normal", true}},
                                                QJsonObject{{"delay", 1}, {"normal", true}}});
    // Two slow answers, then a quick one.
    EXPECT_TRUE(server.CheckUser(session));
    EXPECT_EQ(requestCount("/c_GetUserInfo.asp"), 3);
}

TEST_F(ServiceClientTest, OversizedReplyIsRefused)
{
    // The tags add 13 characters to the 1048576 in between, so the reply is just over 1 MiB. It is
    // queued three times because a refused reply counts as a failed attempt and is asked for
    // again.
    const QJsonObject huge{{"body", "<body>" + QString(1024 * 1024, 'x') + "</body>"}};
    emu.script("/c_GetStorageInfo.asp", QJsonArray{huge, huge, huge});
    // The starting values must survive, which shows that a refused reply isn't read in part.
    double space = -1, used = -1;
    EXPECT_FALSE(server.GetServerStorage(session, space, used));
    EXPECT_EQ(space, -1);
    EXPECT_EQ(requestCount("/c_GetStorageInfo.asp"), 3);
}

TEST_F(ServiceClientTest, AccountTextsReachTheServiceUnchanged)
{
    // '+', '&', '=', '/', '?' and a blank in the password must survive the
    // query and every form: encoded, '+' is "%2b" and '=' "%3d".
    const QString password = QString::fromUtf8("a+b c&d=é/f?");
    // The emulator compares the decoded password with this one, so a single wrongly encoded
    // character makes the requests below fail.
    emu.set({{"password", password}});
    server.ChangeSettings([&](VelmoraSettings& settings) { settings.password = password; });
    EXPECT_TRUE(server.CheckUser(session));
    const int id = server.CreateGallery(session, "G");
    ASSERT_GT(id, 0);
    GalleryRecord gallery;
    gallery.ServerGalleryID = id;
    gallery.Name = "G";
    EXPECT_TRUE(server.SetGalleryProfile(session, gallery));
    // No image 5 was ever stored. Deleting it still succeeds, and the test is about the form that
    // is sent.
    EXPECT_TRUE(server.DeleteGalleryImage(session, id, 5));
    EXPECT_TRUE(server.DeleteGallery(session, id));
    for (const char* path : {"/c_SetGalleryProfile.asp", "/c_DeleteGalleryImage.asp", "/c_DeleteGallery.asp"}) {
        // The record holds the form as the emulator decoded it, so equality here covers the
        // encoding as a whole.
        const QJsonObject form = emu.requestsTo(path)[0].toObject()["form"].toObject();
        EXPECT_EQ(form["password"].toString(), password) << path;
        EXPECT_EQ(form["gallery_id"].toString(), QString::number(id)) << path;
    }
    EXPECT_FALSE(emu.state()["galleries"].toObject().contains(QString::number(id)));
    // Close to the right password, with the "+" turned into a blank and the end cut off. It has to
    // be refused, or the successes above would prove nothing.
    server.ChangeSettings([&](VelmoraSettings& settings) { settings.password = "a b c&d=é"; });
    EXPECT_FALSE(server.CheckUser(session));
}

TEST_F(ServiceClientTest, PasswordsNeverReachTheLog)
{
    // The log sees the URLs and the replies; the account password travels in
    // both query and form, URL-encoded, where the log's own list of secrets
    // (the plain password) would not recognise it.
    zel::test::TempFolder logs;
    // Emptied so that the log's own masking can't help. What is hidden below must have been masked
    // before it reached the log.
    zel::trace::setSecrets({});
    zel::trace::setLoggingMode(1);
    WriteTraceText('0', 0, "start log", logs.path() + '/');
    const QString password = "pa+ss word";
    emu.set({{"password", password}});
    server.ChangeSettings([&](VelmoraSettings& settings) { settings.password = password; });
    EXPECT_TRUE(server.CheckUser(session));
    // Three failures end the GET, and a GET that has failed for good writes its URL to the log,
    // password field included.
    emu.script("/c_GetOrderMissingImages.asp", QJsonArray{status(500), status(500), status(500)});
    std::vector<int> ids;
    EXPECT_FALSE(server.CheckOrder(session, ids)); // logs the failed URL
    EXPECT_GT(server.CreateGallery(session, "G"), 0);
    QFile file(zel::trace::logFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << zel::trace::logFileName().toStdString();
    const QString log = QString::fromUtf8(file.readAll());
    // The file is read before this call, while its name is still the current one. Logging is then
    // switched off because its mode is global.
    WriteTraceText('0', 0, "stop log", QString());
    zel::trace::setLoggingMode(0);

    EXPECT_TRUE(log.contains("c_GetOrderMissingImages.asp?userid=studio&password=*****")) << log.toStdString();
    EXPECT_TRUE(log.contains("Reply from ")) << log.toStdString();
    // Both spellings are looked for: the start of the plain password, and the encoded form in
    // which it travels.
    EXPECT_FALSE(log.contains("pa+ss"));
    EXPECT_FALSE(log.contains(UrlEncode(password)));
}

TEST_F(ServiceClientTest, PostConsultsAndAsksTheUser)
{
    int shown = 0;
    QString shownError;
    int answerWith = CInetRetryDlg::Abort;
    // Answers the dialog in place of a user. It refers to the locals above, so a later part
    // changes its behaviour through answerWith alone.
    DialogAnswerer answerer([&](QDialog& dialog) {
        ++shown;
        // The cast is to a reference and throws for any other kind of dialog, so an unexpected one
        // can't pass for the retry question.
        auto& retry = dynamic_cast<CInetRetryDlg&>(dialog);
        shownError = retry.m_errorText;
        // The countdown comes from shortUserDelay in testSettings(), and it is still untouched
        // when the dialog appears.
        EXPECT_EQ(retry.m_total, 60000);
        EXPECT_EQ(retry.m_remaining, 60000);
        const char* button = answerWith == CInetRetryDlg::Retry ? "1189" : "1263";
        dialog.findChild<QPushButton*>(button)->click();
        return zel::ui::IDOK;
    });

    // Three failed attempts, no consult for a gallery creation: the user aborts.
    // The dialog names what the service answered last.
    QJsonObject serverError = status(500);
    // Just the last of the three answers carries text. The dialog must quote that one, with its
    // lines joined by a blank.
    serverError["lines"] = QJsonArray{"Server Error in '/' Application.", "Timeout expired."};
    emu.script("/c_CreateGallery.asp", QJsonArray{status(500), status(500), serverError});
    EXPECT_EQ(server.CreateGallery(session, "Summer"), -1);
    EXPECT_EQ(requestCount("/c_CreateGallery.asp"), 3);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(shownError, "The service answered with HTTP status 500. Reply: Server Error in '/' "
                          "Application. Timeout expired.");
    emu.clear();
    shown = 0;
    emu.script("/c_CreateGallery.asp", QJsonArray{status(500), status(500), status(500)});
    EXPECT_EQ(server.CreateGallery(session, "Summer"), -1);
    EXPECT_EQ(shownError, "The service answered with HTTP status 500.");

    // The user retries: a fresh cycle that succeeds on its first attempt.
    emu.clear();
    shown = 0;
    answerWith = CInetRetryDlg::Retry;
    emu.script("/c_CreateGallery.asp", QJsonArray{status(500), status(500), status(500)});
    // The three queued failures use up the first cycle. After Retry the fourth POST gets the
    // ordinary answer, which is the emulator's first gallery number, 100.
    EXPECT_EQ(server.CreateGallery(session, "Summer"), 100);
    EXPECT_EQ(requestCount("/c_CreateGallery.asp"), 4);
    EXPECT_EQ(shown, 1);

    // A deletion that failed but took effect: the consult says so, no dialog.
    emu.clear();
    shown = 0;
    emu.script("/c_DeleteGallery.asp", QJsonArray{status(500)});
    // Gallery 555 doesn't exist, so the question after the failed POST finds no gallery, and that
    // is what a deletion wants. It counts as done after a single POST, without a repeat.
    EXPECT_TRUE(server.DeleteGallery(session, 555));
    EXPECT_EQ(requestCount("/c_DeleteGallery.asp"), 1);
    EXPECT_EQ(requestCount("/c_GetGalleryProfile.asp"), 1);
    EXPECT_EQ(shown, 0);

    // An image deletion whose consult cannot reach the service keeps counting.
    emu.clear();
    answerWith = CInetRetryDlg::Abort;
    // The image really exists, so its deletion can't be taken as done by an honest answer to the
    // consult.
    emu.set({{"images", QJsonObject{{"777", QJsonObject{{"gallery_id", 100}, {"name", "a.jpg"}, {"time", 1}}}}}});
    emu.script("/c_DeleteGalleryImage.asp", QJsonArray{status(500), status(500), status(500)});
    QJsonArray unreachable;
    // Each of the three failed POSTs is followed by a consult, and each consult is a GET with
    // three attempts of its own: 3 times 3 makes 9. An unanswered consult proves nothing, so the
    // POST is tried again.
    for (int i = 0; i < 9; ++i)
        unreachable.append(status(503));
    emu.script("/c_GetImageInfo.asp", unreachable);
    EXPECT_FALSE(server.DeleteGalleryImage(session, 100, 777));
    EXPECT_EQ(requestCount("/c_DeleteGalleryImage.asp"), 3);
    EXPECT_EQ(requestCount("/c_GetImageInfo.asp"), 9);
    EXPECT_EQ(shown, 1);

    // Esc leaves no result: the POST gives up.
    emu.clear();
    shown = 0;
    // Takes over from the first answerer while it exists. It counts into the same variable, so
    // exactly one dialog in all is expected here.
    DialogAnswerer escape([&](QDialog& dialog) {
        ++shown;
        dialog.reject();
        return zel::ui::IDCANCEL;
    });
    emu.script("/c_SetGalleryProfile.asp", QJsonArray{status(500), status(500), status(500)});
    GalleryRecord gallery;
    gallery.ServerGalleryID = 100;
    EXPECT_FALSE(server.SetGalleryProfile(session, gallery));
    EXPECT_EQ(shown, 1);
}

TEST_F(ServiceClientTest, WorkerThreadAsksThroughTheUserInterfaceThread)
{
    // A request on a worker that fails three times: the retry dialog is shown
    // on the user-interface thread while the worker waits for the answer.
    Qt::HANDLE dialogThread = nullptr;
    // Records the thread on which the dialog runs; the comparison at the end is with the test's
    // own thread.
    DialogAnswerer answerer([&](QDialog& dialog) {
        dialogThread = QThread::currentThreadId();
        dialog.findChild<QPushButton*>("1189")->click(); // Retry
        return zel::ui::IDOK;
    });
    emu.script("/c_CreateGallery.asp", QJsonArray{status(500), status(500), status(500)});
    // Both are written by the worker. The flag is set after the result, so once the loop below
    // sees it the result is there.
    std::atomic<int> created{0};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        created = server.CreateGallery(session, "Autumn");
        finished = true;
    });
    // This thread has to keep handling events, because the worker's dialog is shown here. Joining
    // right away would leave both threads waiting for each other.
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(created, 100);
    EXPECT_EQ(dialogThread, QThread::currentThreadId());
    // Three failures, then Retry, then the one that succeeds.
    EXPECT_EQ(requestCount("/c_CreateGallery.asp"), 4);
}

TEST_F(ServiceClientTest, FormsCarryTheirFields)
{
    // The name holds characters that have a meaning in a form. They must arrive as part of the
    // name and not split the field.
    const int id = server.CreateGallery(session, "Smith & Jones + Co");
    ASSERT_GT(id, 0);
    // Several fields are kept as numbers but travel as words. The 1 in Security becomes
    // "Protected", the 0 in ShowCaption "Don't display caption", and the 0 in Published "no". The
    // date goes without its time, as month, day and year with two digits for the first two.
    GalleryRecord g;
    g.ServerGalleryID = id;
    g.Name = "Smith & Jones + Co";
    g.EventDate = QDateTime(QDate(2026, 7, 4), QTime(10, 0));
    g.Security = 1;
    g.Pwd = "p=w&d";
    g.ShowCaption = 0;
    g.Searchable = 1;
    g.Description = "Line one";
    g.Background = 3;
    g.Published = 0;
    ASSERT_TRUE(server.SetGalleryProfile(session, g));
    const auto profile = emu.state()["galleries"].toObject()[QString::number(id)].toObject()["profile"].toObject();
    EXPECT_EQ(profile["gallery_name"].toString(), "Smith & Jones + Co");
    EXPECT_EQ(profile["event_date"].toString(), "07/04/2026");
    EXPECT_EQ(profile["gallery_type"].toString(), "Protected");
    EXPECT_EQ(profile["gallery_password"].toString(), "p=w&d");
    EXPECT_EQ(profile["caption"].toString(), "Don't display caption");
    EXPECT_EQ(profile["searchable"].toString(), "yes");
    EXPECT_EQ(profile["description"].toString(), "Line one");
    EXPECT_EQ(profile["background"].toString(), "3");
    EXPECT_EQ(profile["published"].toString(), "no");
    // Reads the request itself, while the checks above read what the emulator stored from it.
    const QString raw = emu.requestsTo("/c_SetGalleryProfile.asp")[0].toObject()["form"].toObject()["gallery_name"].toString();
    EXPECT_EQ(raw, "Smith & Jones + Co");

    EXPECT_TRUE(server.DeleteGallery(session, id));
    // 0 is a clear "no such gallery", which differs from the 2 given when the question could not
    // be answered.
    EXPECT_EQ(server.IsGalleryExist(session, id), 0);
}

TEST_F(ServiceClientTest, EndpointsReadTheirRepliesStrictly)
{
    // CheckUser
    struct UserCase
    {
        QJsonObject reply;
        bool exists;
    } users[] = {
        {answer(lines({"user_name=x", "USER_EXIST=TRUE"})), true},
        {answer(lines({" user_exist = true "})), true},
        {answer(lines({"user_exist=false", "user_exist=true"})), false},
        {answer(lines({"user_name=x"})), false},
        {QJsonObject{{"body", "Server Error"}}, false},
    };
    for (const auto& c : users) {
        emu.script("/c_GetUserInfo.asp", QJsonArray{c.reply});
        EXPECT_EQ(server.CheckUser(session), c.exists);
    }
    // Belongs to the last case of the loop. A reply without body tags is quoted after the name of
    // the call.
    EXPECT_EQ(server.LastErrorText(), "CheckUser: Server Error");

    // CheckOrder: a count and exactly that many ids.
    struct OrderCase
    {
        QJsonArray body;
        bool ok;
        std::vector<int> ids;
    } orders[] = {
        {lines({"2", "101", "102"}), true, {101, 102}},
        {lines({"0"}), true, {}},
        {lines({"2", "101"}), false, {}},
        {lines({"1", "101", "102"}), false, {}},
        {lines({"1", "abc"}), false, {}},
        {lines({"1", "-5"}), false, {}},
        {lines({"-1"}), false, {}},
        {lines({"many"}), false, {}},
        {lines({}), false, {}},
    };
    for (const auto& c : orders) {
        emu.script("/c_GetOrderMissingImages.asp", QJsonArray{answer(c.body)});
        // The old entry must be gone in either outcome, so a caller never works on ids left from
        // an earlier order.
        std::vector<int> ids{42};
        EXPECT_EQ(server.CheckOrder(session, ids), c.ok) << QJsonDocument(c.body).toJson().constData();
        EXPECT_EQ(ids, c.ids);
    }
    EXPECT_TRUE(server.LastErrorText().startsWith("CheckOrder: "));

    // GetServerStorage: megabytes to bytes.
    struct StorageCase
    {
        const char* line;
        bool ok;
    } storage[] = {{"500,12.5", true}, {"0,1", false}, {",5", false},  {"500", false},
                   {"500,-1", false},  {"500,x", false}, {"1e999,1", false}};
    for (const auto& c : storage) {
        emu.script("/c_GetStorageInfo.asp", QJsonArray{answer(lines({c.line}))});
        double space = 0, used = 0;
        EXPECT_EQ(server.GetServerStorage(session, space, used), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(space, 524288000.0);
            EXPECT_EQ(used, 13107200.0);
        }
    }
    // A good first line is not enough: a second line makes the reply unreadable.
    emu.script("/c_GetStorageInfo.asp", QJsonArray{answer(lines({"500,1", "extra"}))});
    double space = 0, used = 0;
    EXPECT_FALSE(server.GetServerStorage(session, space, used));

    // IsGalleryExist
    struct GalleryCase
    {
        QJsonObject reply;
        int result;
    } galleries[] = {
        {answer(lines({"NO GALLERY FOUND."})), 0},
        {answer(lines({"gallery_name=x"})), 1},
        {answer(lines({})), 2},
        {QJsonObject{{"body", "oops"}}, 2},
    };
    for (const auto& c : galleries) {
        emu.script("/c_GetGalleryProfile.asp", QJsonArray{c.reply});
        EXPECT_EQ(server.IsGalleryExist(session, 7), c.result);
    }
    emu.script("/c_GetGalleryProfile.asp", QJsonArray{status(500), status(500), status(500)});
    EXPECT_EQ(server.IsGalleryExist(session, 7), 2);

    // GetImageInfoByTag
    const QString when = serviceTime(1770000000);
    // FAIL says that the image isn't there, ABORT that nothing was learned. An empty first line is
    // a FAIL even with text after it, while a reply without lines is an ABORT.
    struct TagCase
    {
        QJsonObject reply;
        int result;
    } tags[] = {
        {answer(QJsonArray{"5001," + when + ",true,a.jpg"}), SUCCESS},
        {answer(lines({"no image found."})), FAIL},
        {answer(lines({"", "5002"})), FAIL},
        {answer(lines({"No Member Found."})), ABORT},
        {answer(lines({"5001,yesterday,true,a.jpg"})), ABORT},
        {answer(lines({})), ABORT},
        {QJsonObject{{"body", "no body"}}, ABORT},
    };
    for (const auto& c : tags) {
        emu.script("/c_GetImageInfo.asp", QJsonArray{c.reply});
        // The fields are looked at after a success alone; the test fixes nothing about them in the
        // other cases.
        ServerImageInfo info;
        EXPECT_EQ(server.GetImageInfoByTag(session, 5001, info), c.result);
        if (c.result == SUCCESS) {
            EXPECT_EQ(info.id, 5001);
            EXPECT_EQ(info.time.toSecsSinceEpoch(), 1770000000);
        }
    }

    // GetImageInfoByName stops at the first empty line.
    struct NameCase
    {
        QJsonArray body;
        int result;
        std::size_t count;
    } names[] = {
        {QJsonArray{"5001," + when + ",true,a.jpg", "", "5002," + when + ",true,a.jpg"}, SUCCESS, 1},
        {QJsonArray{"5001," + when + ",true,a.jpg", "5002," + when + ",false,a.jpg"}, SUCCESS, 2},
        {lines({"No image found."}), FAIL, 0},
        {lines({}), FAIL, 0},
        {QJsonArray{"5001," + when + ",true,a.jpg", "broken"}, ABORT, 0},
    };
    for (const auto& c : names) {
        emu.script("/c_GetGalleryImages.asp", QJsonArray{answer(c.body)});
        // Filled beforehand, so the counts show that old entries are dropped, also when the call
        // fails.
        std::vector<ServerImageInfo> infos(3);
        EXPECT_EQ(server.GetImageInfoByName(session, 100, "a.jpg", infos), c.result);
        EXPECT_EQ(infos.size(), c.count);
    }

    // GetImageModTime: the latest of three.
    emu.script("/c_GetModificationTime.asp",
               QJsonArray{answer(QJsonArray{serviceTime(1770000000) + "," + serviceTime(1770000500) + "," +
                                            serviceTime(1770000100)}),
                          answer(QJsonArray{serviceTime(1770000000) + "," + serviceTime(1770000500)})});
    // The latest time stands in the middle of the first reply, so taking the first or the last
    // field would fail. The second reply has two times instead of three and is refused.
    QDateTime modified;
    EXPECT_TRUE(server.GetImageModTime(session, 5001, modified));
    EXPECT_EQ(modified.toSecsSinceEpoch(), 1770000500);
    EXPECT_FALSE(server.GetImageModTime(session, 5001, modified));
    EXPECT_TRUE(server.LastErrorText().startsWith("GetImageModTime: "));

    // GetErrorsAfter302: trimmed, non-empty lines.
    emu.script("/c_GetErrors.asp", QJsonArray{answer(lines({"  first  ", "", "second "})),
                                              QJsonObject{{"body", "  plain text  "}}, answer(lines({}))});
    // Holds an old text to show that it is replaced, even by nothing: an empty body is a valid
    // answer that means no errors.
    QString errors = "old";
    EXPECT_TRUE(server.GetErrorsAfter302(session, errors));
    EXPECT_EQ(errors, "first\nsecond");
    EXPECT_TRUE(server.GetErrorsAfter302(session, errors));
    EXPECT_EQ(errors, "plain text");
    EXPECT_TRUE(server.GetErrorsAfter302(session, errors));
    EXPECT_EQ(errors, "");
    EXPECT_EQ(emu.requestsTo("/c_GetErrors.asp")[0].toObject()["query"].toObject()["shopperid"].toString(), "C7001");

    // CreateGallery: exactly one positive number.
    for (const auto& body : {lines({"abc"}), lines({"1", "2"}), lines({"0"}), lines({"99999999999"})}) {
        emu.script("/c_CreateGallery.asp", QJsonArray{answer(body)});
        EXPECT_EQ(server.CreateGallery(session, "G"), -1);
    }
    EXPECT_TRUE(server.LastErrorText().startsWith("CreateGallery: "));

    // RequestCID without a body line.
    server.ChangeSettings([&](VelmoraSettings& settings) { settings.shopperId.clear(); });
    emu.script("/c_getcid.asp", QJsonArray{answer(lines({}))});
    EXPECT_FALSE(server.RequestCID(session));
    EXPECT_TRUE(server.Settings().shopperId.isEmpty());
}

TEST_F(ServiceClientTest, ServerTimeReadsAmAndPm)
{
    // Half past midnight is written as 12:30:15 AM. A reader that ignored the mark would be twelve
    // hours off.
    const qint64 afterMidnight = QDateTime(QDate(2026, 3, 4), QTime(0, 30, 15)).toSecsSinceEpoch();
    emu.set({{"now", afterMidnight}});
    QDateTime t;
    ASSERT_TRUE(server.GetServerCurrentTime(session, t));
    EXPECT_EQ(t.toSecsSinceEpoch(), afterMidnight);

    // In turn: the time is missing, the two lines are in the wrong order, and the time can't be
    // read.
    for (const auto& body : {lines({"Date:3/4/2026"}), lines({"Time:1:00:00 PM", "Date:3/4/2026"}),
                             lines({"Date:3/4/2026", "Time:noon"})}) {
        emu.script("/c_GetGWDTime.asp", QJsonArray{answer(body)});
        EXPECT_FALSE(server.GetServerCurrentTime(session, t));
    }
    EXPECT_TRUE(server.LastErrorText().startsWith("GetServerCurrentTime: "));
}

TEST_F(ServiceClientTest, NoSessionIsAFailedConnection)
{
    // A null session is what the server gives when none is free, so the calls below must accept it
    // and report their own kind of failure without crashing.
    CVelmoraSession* none = nullptr;
    ServerImageInfo info;
    std::vector<ServerImageInfo> infos;
    std::vector<int> ids;
    QDateTime t;
    QString text;
    double a = 0, b = 0;
    ImageStatusRecord record;
    // With an id in the record, the search has an image to look up by tag.
    record.ServerImageID = 5;
    int found = 0, tag = 0;
    // Emptied so that RequestCID has no id to fall back on and really needs the session.
    server.ChangeSettings([&](VelmoraSettings& settings) { settings.shopperId.clear(); });
    EXPECT_FALSE(server.RequestCID(none));
    EXPECT_FALSE(server.CheckUser(none));
    EXPECT_FALSE(server.GetServerCurrentTime(none, t));
    EXPECT_FALSE(server.CheckOrder(none, ids));
    EXPECT_FALSE(server.GetServerStorage(none, a, b));
    EXPECT_EQ(server.IsGalleryExist(none, 1), 2);
    EXPECT_EQ(server.GetImageInfoByTag(none, 1, info), ABORT);
    EXPECT_EQ(server.GetImageInfoByName(none, 1, "a.jpg", infos), ABORT);
    EXPECT_FALSE(server.GetImageModTime(none, 1, t));
    EXPECT_FALSE(server.GetErrorsAfter302(none, text));
    EXPECT_EQ(server.CreateGallery(none, "x"), -1);
    EXPECT_FALSE(server.SetGalleryProfile(none, GalleryRecord{}));
    EXPECT_FALSE(server.DeleteGallery(none, 1));
    EXPECT_FALSE(server.DeleteGalleryImage(none, 1, 2));
    EXPECT_EQ(server.SearchServerImage(none, record, found), ABORT);
    EXPECT_EQ(server.CheckPendingState(none, record), ABORT);
    EXPECT_EQ(server.FindUploadedImageByName(none, record), ABORT);
    EXPECT_EQ(server.Upload_TN_ToGallery(none, 1, 0, "/tmp/a.jpg", tag), FAIL);
    // None of the calls may reach the service, not even through a session of their own making.
    EXPECT_TRUE(emu.requests().isEmpty());
}

// -- finding images whose upload ended without a clear answer ---------------------------

class ImageSearchTest : public ServiceClientTest
{
protected:
    // A fixed moment, in seconds, from which the tests measure their times. No test here depends
    // on the clock.
    static constexpr qint64 Upload = 1770000000;

    void SetUp() override
    {
        // The base part replaces the settings as a whole, so it has to run before the window is
        // changed.
        ServiceClientTest::SetUp();
        server.ChangeSettings([](VelmoraSettings& settings) { settings.imageIndent = 600000; }); // 600 s
    }

    // Stores or overwrites one image and sends the full set to the emulator again. Emptying the
    // member alone changes nothing there: the old images go with the next call of this method, or
    // with an explicit emu.set().
    void image(int id, qint64 time, QJsonArray modTimes = {}, bool flag = true, const char* name = "a.jpg")
    {
        images[QString::number(id)] = QJsonObject{{"gallery_id", 100}, {"name", name},  {"time", time},
                                                  {"flag", flag},      {"mod_times", modTimes}};
        emu.set({{"images", images}});
    }

    // The file name and the gallery match the defaults of image(), so a search by name finds those
    // images. The record keeps its times in 32 bits, and the values used here stay below
    // 2147483647.
    static ImageStatusRecord record(int tag, std::uint32_t state, qint64 syncTime, qint64 uploadTime)
    {
        ImageStatusRecord r;
        r.FullPath = "/photos/Summer/a.jpg";
        r.ServerGalleryID = 100;
        r.ServerImageID = tag;
        r.ImageState = state;
        r.SyncTime = static_cast<std::int32_t>(syncTime);
        r.UploadTime = static_cast<std::int32_t>(uploadTime);
        return r;
    }

    QJsonObject images;
};

TEST_F(ImageSearchTest, ByTagWithinTheWindow)
{
    struct Case
    {
        qint64 serviceTime;
        bool flag;
        int result;
    } cases[] = {
        {Upload + 600, true, SUCCESS}, // exactly the window
        {Upload + 601, true, FAIL},
        {Upload + 1, true, SUCCESS},
        // Stored in the second the upload began, or "before" it by the
        // clocks' fractions; two seconds before is an older copy.
        {Upload, true, SUCCESS},
        {Upload - 1, true, SUCCESS},
        {Upload - 2, true, FAIL},
        {Upload + 10, false, FAIL},
    };
    for (const auto& c : cases) {
        // The image's own time stands between two older ones in the list of modification times.
        // For the later cases it is thus also the latest of them.
        image(5001, c.serviceTime, QJsonArray{Upload - 50, c.serviceTime, Upload - 20}, c.flag);
        int found = -1;
        EXPECT_EQ(server.SearchServerImage(session, record(5001, ImageState_FullSizeFailed, 0, Upload), found),
                  c.result)
            << c.serviceTime - Upload;
        // found starts at -1 and must be 0 after a failure, so an old id can't be mistaken for a
        // result.
        EXPECT_EQ(found, c.result == SUCCESS ? 5001 : 0);
    }
    int found = -1;
    // No image has this id, which is a plain FAIL because the service did answer.
    EXPECT_EQ(server.SearchServerImage(session, record(4242, 0, 0, Upload), found), FAIL);

    // A record touched in the window for another reason (a caption, another
    // workstation, the service itself): its image's own time is still the
    // sync's, and no full size arrived.
    for (const qint64 touched : {Upload, Upload + 1, Upload + 300, Upload + 600}) {
        image(5001, Upload - 1000, QJsonArray{Upload - 1000, touched, Upload - 1000});
        EXPECT_EQ(server.SearchServerImage(session, record(5001, ImageState_FullSizeFailed, 0, Upload), found), FAIL)
            << touched - Upload;
        EXPECT_EQ(found, 0);
    }
}

TEST_F(ImageSearchTest, ByNameTakesTheNearestLaterImage)
{
    const qint64 sync = Upload;
    // Three copies: one before the sync, two after; the nearer later one wins.
    image(6001, sync - 100, QJsonArray{sync - 100, sync - 100, sync - 100});
    image(6002, sync + 300, QJsonArray{sync + 300, sync + 300, sync + 300});
    image(6003, sync + 200, QJsonArray{sync + 200, sync + 200, sync + 599});
    image(6004, sync + 5, QJsonArray{sync + 5, sync + 5, sync + 5}, false);
    int found = 0;
    EXPECT_EQ(server.SearchServerImage(session, record(0, 0, sync, 0), found), SUCCESS);
    EXPECT_EQ(found, 6002);

    // A winner at the window itself is too late.
    images = {};
    // By name the window itself is outside, while by tag 600 s still counts. 6102, one second
    // inside, is added beside 6101 and is taken.
    image(6101, sync + 600, QJsonArray{sync + 600, sync + 600, sync + 600});
    EXPECT_EQ(server.SearchServerImage(session, record(0, 0, sync, 0), found), FAIL);
    image(6102, sync + 599, QJsonArray{sync + 599, sync + 599, sync + 599});
    EXPECT_EQ(server.SearchServerImage(session, record(0, 0, sync, 0), found), SUCCESS);
    EXPECT_EQ(found, 6102);

    // After a failed sync the listed times count, flags do not.
    images = {};
    // The listed time is 30 s after the sync, while the modification times lie 9000 s after it,
    // far outside the window. The image can be found only if those and the flag are left out.
    image(6201, sync + 30, QJsonArray{sync + 9000, sync + 9000, sync + 9000}, false);
    EXPECT_EQ(server.SearchServerImage(session, record(0, ImageState_SyncFailed, sync, 0), found), SUCCESS);
    EXPECT_EQ(found, 6201);

    // A failed thumbnail stored in the second it was queued, or one second
    // "before" it by the clocks' fractions, is found; two seconds is not it.
    // Without a failed sync the copy must be a second later.
    for (const auto& [d, state, result] : {std::tuple{0, ImageState_SyncFailed, SUCCESS},
                                           std::tuple{-1, ImageState_SyncFailed, SUCCESS},
                                           std::tuple{-2, ImageState_SyncFailed, FAIL},
                                           std::tuple{0, ImageStateBits(0), FAIL}}) {
        // Emptied so that the copy of the round before can't be found in place of this one.
        images = {};
        image(6301, sync + d, QJsonArray{sync + d, sync + d, sync + d});
        EXPECT_EQ(server.SearchServerImage(session, record(0, state, sync, 0), found), result) << d << " " << state;
    }

    // A pending full size is measured from its upload's start, not from the
    // sync: an image never synchronised has no sync time at all. The same
    // second, or one "before", is its copy; an older copy is not.
    const qint64 upload = sync + 5000;
    // The first number is the distance from the upload's start. In the last entry the copy lies
    // 4000 s before the upload but 1000 s after the sync, so measuring from the sync would wrongly
    // accept it.
    for (const auto& [d, syncTime, result] :
         {std::tuple{0, qint64(0), SUCCESS}, std::tuple{-1, qint64(0), SUCCESS}, std::tuple{-2, qint64(0), FAIL},
          std::tuple{599, qint64(0), SUCCESS}, std::tuple{600, qint64(0), FAIL}, std::tuple{0, sync, SUCCESS},
          std::tuple{-4000, sync, FAIL}}) {
        images = {};
        image(6401, upload + d, QJsonArray{upload + d, upload + d, upload + d});
        // A record with a sync time is marked as synchronised, and one without a time is not, so
        // the two always agree.
        const std::uint32_t state = ImageState_FullSizeFailed | (syncTime ? std::uint32_t(ImageState_Synced) : 0u);
        EXPECT_EQ(server.SearchServerImage(session, record(0, state, syncTime, upload), found), result)
            << d << " " << syncTime;
    }

    // The same by name: an entry whose record was touched in the window but
    // whose own time is older is not the upload's copy.
    images = {};
    image(6501, upload - 4000, QJsonArray{upload - 4000, upload + 5, upload - 4000});
    EXPECT_EQ(server.SearchServerImage(session, record(0, ImageState_FullSizeFailed, 0, upload), found), FAIL);

    // Nothing with that name.
    images = {};
    // image() isn't called in this part, so the emulator has to be emptied directly.
    emu.set({{"images", QJsonObject{}}});
    EXPECT_EQ(server.SearchServerImage(session, record(0, 0, sync, 0), found), FAIL);
}

TEST_F(ImageSearchTest, PendingStateFollowsTheSearch)
{
    const qint64 sync = Upload;
    image(6301, sync + 10, QJsonArray{sync + 10, sync + 10, sync + 10});

    // The search starts from the sync time, and the image lies 10 s after it. The sync then counts
    // as done, and the record takes over the id that was found.
    ImageStatusRecord synced = record(0, ImageState_SyncFailed | ImageState_FullSizeFailed, sync, 0);
    EXPECT_EQ(server.CheckPendingState(session, synced), SUCCESS);
    EXPECT_EQ(synced.syncState(), ImageState_Synced);
    EXPECT_EQ(synced.ServerImageID, 6301);

    // A tag it already has stays.
    ImageStatusRecord tagged = record(6301, ImageState_FullSizeFailed, 0, sync);
    EXPECT_EQ(server.CheckPendingState(session, tagged), SUCCESS);
    EXPECT_EQ(tagged.fullSizeState(), ImageState_FullSize);
    EXPECT_EQ(tagged.ServerImageID, 6301);

    // The copy is older than the upload: not this upload's.
    ImageStatusRecord lost = record(0, ImageState_FullSizeFailed | ImageState_Synced, sync, sync + 1000);
    EXPECT_EQ(server.CheckPendingState(session, lost), FAIL);
    EXPECT_EQ(lost.fullSizeState(), 0);
    EXPECT_EQ(lost.UploadTime, 0);
    EXPECT_EQ(lost.syncState(), ImageState_Synced);

    // The same for a sync: the image is 990 s too old, so the failed state and its time are both
    // cleared.
    ImageStatusRecord failedSync = record(0, ImageState_SyncFailed, sync + 1000, 0);
    EXPECT_EQ(server.CheckPendingState(session, failedSync), FAIL);
    EXPECT_EQ(failedSync.syncState(), 0);
    EXPECT_EQ(failedSync.SyncTime, 0);

    // Three failures end the GET without an answer. The record must then stay as it was, because
    // neither outcome is known and a later check has to find it still pending.
    emu.script("/c_GetGalleryImages.asp", QJsonArray{status(500), status(500), status(500)});
    ImageStatusRecord unreachable = record(0, ImageState_SyncFailed, sync, 0);
    EXPECT_EQ(server.CheckPendingState(session, unreachable), ABORT);
    EXPECT_EQ(unreachable.ImageState, ImageState_SyncFailed);
}

TEST_F(ImageSearchTest, UploadedImageIsFoundByNearestTime)
{
    // No modification times are given, so the listed times decide. The distance counts in both
    // directions: 400 s before, 250 s after and 250 s before, and of two equal distances the first
    // one listed stays.
    image(7001, Upload - 400);
    image(7002, Upload + 250);
    image(7003, Upload - 250); // as near as 7002, listed later
    ImageStatusRecord r = record(0, 0, 0, Upload);
    EXPECT_EQ(server.FindUploadedImageByName(session, r), SUCCESS);
    EXPECT_EQ(r.ServerImageID, 7002);
    // The record takes over the service's time for the image in place of its own.
    EXPECT_EQ(r.UploadTime, Upload + 250);

    images = {};
    // Exactly the width of the window away, which is already too far, so the record keeps its
    // empty id.
    image(7101, Upload + 600);
    r = record(0, 0, 0, Upload);
    EXPECT_EQ(server.FindUploadedImageByName(session, r), FAIL);
    EXPECT_EQ(r.ServerImageID, 0);
}
