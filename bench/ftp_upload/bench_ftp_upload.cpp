// One 50 MB full-size upload through CFTPUploader (queued to its ended
// message) to the FTP test server on loopback, against `curl -T` of the same
// file to the same server in the same run. Goal: at least 0.8 of curl's rate.

#include "bench/BenchResult.h"
#include "core/settings/Settings.h"
#include "service/upload/FTPUploader.h"
#include "tests/platform/ftp/FtpServer.h"

// Qt
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

// System
#include <cstdio>

namespace {

class EndWatcher : public QObject
{
public:
    bool ended = false;
    int code = -1;
    bool event(QEvent* e) override
    {
        if (e->type() != zel::ui::WindowMessageEvent::eventType())
            return QObject::event(e);
        auto* m = static_cast<zel::ui::WindowMessageEvent*>(e);
        if (m->message() == WM_FTP_UPLOAD_ENDED) {
            ended = true;
            if (auto job = m->takeRecord<FTPUploadJob>())
                code = job->ErrorCode;
        }
        return true;
    }
};

void writeFile(const QString& path, qint64 size)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 131 + (i >> 9));
    for (qint64 left = size; left > 0; left -= block.size())
        f.write(block.constData(), std::min<qint64>(left, block.size()));
}

double seconds(const QElapsedTimer& t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

// Seconds for one upload through the thread, connected beforehand as the
// dialog connects before it queues; negative on failure.
double upload(zel::test::FtpServer& server, const QString& path, int round)
{
    EndWatcher dialog;
    CFTPUploader uploader(&dialog, server.port());
    uploader.Start();
    uploader.PostCommand(CFTPUploader::CMD_FTP_INIT);
    if (!uploader.WaitForConnect(uploader.PostConnect(), 30000))
        return -1;
    QString error;
    if (uploader.GetLastFtpError(error) != 0)
        return -1;
    FTPUploadJob job;
    job.LocalPath = path;
    job.Tag = round;
    QElapsedTimer t;
    t.start();
    uploader.AppendJob(job);
    while (!dialog.ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double s = seconds(t);
    std::uint32_t exitCode = 0;
    uploader.Stop(exitCode, CThread::INFINITE);
    return dialog.code == 0 ? s : -1;
}

double curl(zel::test::FtpServer& server, const QString& path, int round)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("curl"),
            {QStringLiteral("-s"), QStringLiteral("-u"), QStringLiteral("zel:secret"), QStringLiteral("-T"),
             path, QStringLiteral("ftp://127.0.0.1:%1/zoziroz/curl_%2.jpg").arg(server.port()).arg(round)});
    p.waitForFinished(-1);
    const double s = seconds(t);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? s : -1;
}

double best(double a, double b)
{
    return a < 0 || b < 0 ? -1 : std::min(a, b);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("ZEL_SOURCE_DIR", ZEL_SOURCE_DIR);
    qputenv("ZEL_TEST_PYTHON", ZEL_PYTHON);
    QCoreApplication app(argc, argv);
    zel::test::FtpServer server;
    if (!server.isRunning()) {
        std::printf("the FTP test server did not start\n");
        return 1;
    }
    AppSettings& s = zel::appSettings();
    s.Inet.Inet_FTP_host = QStringLiteral("127.0.0.1");
    s.Inet.Inet_FTP_user = QStringLiteral("zel");
    s.Inet.Inet_FTP_pwd = QStringLiteral("secret");
    s.Inet.Inet_FTP_dir = QStringLiteral("zoziroz");
    s.Inet.Inet_FTP_passive_mode = true;
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("IMG_50MB.jpg"));
    writeFile(file, 50LL << 20);

    // Best of three each, taken in turn, so that a busy moment of the machine
    // falls on neither side alone.
    double curlS = 1e9, oursS = 1e9;
    for (int round = 1; round <= 3; ++round) {
        curlS = best(curlS, curl(server, file, round));
        oursS = best(oursS, upload(server, file, round));
    }
    if (curlS < 0 || oursS < 0) {
        std::printf("an upload failed (curl %.3f, ours %.3f)\n", curlS, oursS);
        return 1;
    }
    const double ratio = curlS / oursS;
    std::printf("50 MB over FTP: curl -T %.3f s (%.0f MiB/s); CFTPUploader %.3f s (%.0f MiB/s), ratio %.2f\n",
                curlS, 50.0 / curlS, oursS, 50.0 / oursS, ratio);
    zel::bench::printResult("FTP upload 50 MB", zel::bench::format("%.3f s", oursS),
                            zel::bench::format("curl -T %.3f s", curlS), ratio, ">= 0.8x", ratio >= 0.8);
    return ratio >= 0.8 ? 0 : 1;
}
