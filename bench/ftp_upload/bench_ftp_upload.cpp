// One 200 MB full-size upload through CFTPUploader (connected, then queued
// to its ended message) to the FTP test server on loopback, against
// `curl -T` of the same file to the same server in the same run. Both are
// timed alike, as whole processes from start to exit: ours is this program
// started again with "upload". Goal: at least 0.8 of curl's rate.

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
#include <cstdlib>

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

constexpr qint64 kMiB = 200;

// The "upload" process: one upload through the thread, connected first as
// the dialog connects before it queues; exit status 0 on success.
int uploadProcess(int port, const QString& path, int round)
{
    AppSettings& s = zel::appSettings();
    s.Inet.Inet_FTP_host = QStringLiteral("127.0.0.1");
    s.Inet.Inet_FTP_user = QStringLiteral("zel");
    s.Inet.Inet_FTP_pwd = QStringLiteral("secret");
    s.Inet.Inet_FTP_dir = QStringLiteral("zoziroz");
    s.Inet.Inet_FTP_passive_mode = true;
    EndWatcher dialog;
    CFTPUploader uploader(&dialog, port);
    uploader.Start();
    uploader.PostCommand(CFTPUploader::CMD_FTP_INIT);
    if (!uploader.WaitForConnect(uploader.PostConnect(), 30000))
        return 1;
    QString error;
    if (uploader.GetLastFtpError(error) != 0)
        return 1;
    FTPUploadJob job;
    job.LocalPath = path;
    job.Tag = round;
    uploader.AppendJob(job);
    while (!dialog.ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::uint32_t exitCode = 0;
    uploader.Stop(exitCode, CThread::INFINITE);
    return dialog.code == 0 ? 0 : 1;
}

// Seconds of one process, start to exit; negative on failure.
double timed(const QString& program, const QStringList& arguments)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(600000))
        p.kill();
    const double s = seconds(t);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? s : -1;
}

double upload(zel::test::FtpServer& server, const QString& path, int round)
{
    return timed(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("upload"), QString::number(server.port()), path, QString::number(round)});
}

double curl(zel::test::FtpServer& server, const QString& path, int round)
{
    return timed(QStringLiteral("curl"),
                 {QStringLiteral("-s"), QStringLiteral("-u"), QStringLiteral("zel:secret"), QStringLiteral("-T"), path,
                  QStringLiteral("ftp://127.0.0.1:%1/zoziroz/curl_%2.jpg").arg(server.port()).arg(round)});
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
    if (argc == 5 && QByteArray(argv[1]) == "upload")
        return uploadProcess(std::atoi(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
    const std::string measure = "FTP upload " + std::to_string(kMiB) + " MB / curl -T (processes)";
    zel::test::FtpServer server;
    if (!server.isRunning()) {
        std::printf("the FTP test server did not start\n");
        zel::bench::printFailed(measure, "the FTP test server did not start");
        return 1;
    }
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("IMG_FTP.jpg"));
    writeFile(file, kMiB << 20);

    // Best of four each, taken in turn and each side first in every other
    // round, so that neither a busy moment of the machine nor the page cache
    // and server warmed by the one before favours one side.
    double curlS = 1e9, oursS = 1e9;
    for (int round = 1; round <= 4; ++round) {
        if (round % 2) {
            curlS = best(curlS, curl(server, file, round));
            oursS = best(oursS, upload(server, file, round));
        } else {
            oursS = best(oursS, upload(server, file, round));
            curlS = best(curlS, curl(server, file, round));
        }
    }
    if (curlS < 0 || oursS < 0) {
        std::printf("an upload failed (curl %.3f, ours %.3f)\n", curlS, oursS);
        zel::bench::printFailed(measure, "an upload failed");
        return 1;
    }
    const double ratio = curlS / oursS;
    std::printf("%lld MB over FTP: curl -T %.3f s (%.0f MiB/s); CFTPUploader %.3f s (%.0f MiB/s), ratio %.2f\n",
                kMiB, curlS, kMiB / curlS, oursS, kMiB / oursS, ratio);
    zel::bench::printResult(measure, zel::bench::format("%.3f s", oursS), zel::bench::format("curl -T %.3f s", curlS),
                            ratio, ">= 0.8", ratio >= 0.8);
    return 0;
}
