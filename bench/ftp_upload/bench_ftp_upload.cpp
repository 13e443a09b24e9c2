// About 200 MB of full-size uploads through CFTPUploader (connected, then
// queued to their ended messages) to the FTP test server on loopback,
// against `curl -T` of the same files to the same server in the same run.
// The uploads are a real camera photo (the largest of Debian's
// mate-backgrounds), tagged as synchronisation leaves it, sent as often as
// makes about 200 MB: the uploader sends nothing that is no whole image.
// Both are timed alike, as whole processes from start to exit, each making
// every upload over its one connection: ours is this program started again
// with "upload". Goal: at least 0.8 of curl's rate; beside it the share of
// ours that the wholeness checks would take if none ran beside a transfer
// (the check of the photo timed once here, times the uploads).
//
// A second row at a paced link: the test server reads at about 12.5 MB/s
// (a 100 Mbit/s line) for both. Each file's check runs while the file before
// it goes, so only the first one's is waited for. Goal: at least 0.9.

#include "bench/BenchResult.h"
#include "core/settings/Settings.h"
#include "service/upload/FTPUploader.h"
#include "tests/platform/ftp/FtpServer.h"

// Qt
#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

// System
#include <cstdio>
#include <cstdlib>

namespace {

class EndWatcher : public QObject
{
public:
    int ended = 0;
    int failed = 0;
    bool event(QEvent* e) override
    {
        if (e->type() != zel::ui::WindowMessageEvent::eventType())
            return QObject::event(e);
        auto* m = static_cast<zel::ui::WindowMessageEvent*>(e);
        if (m->message() == WM_FTP_UPLOAD_ENDED) {
            ++ended;
            auto job = m->takeRecord<FTPUploadJob>();
            if (!job || job->ErrorCode != 0)
                ++failed;
        }
        return true;
    }
};

// The largest photo of the package; empty when it is not installed.
QString largestPhoto()
{
    QString best;
    qint64 size = 0;
    QDirIterator it(QStringLiteral("/usr/share/backgrounds/mate"), {QStringLiteral("*.jpg")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        if (f.size() > size) {
            size = f.size();
            best = f.filePath();
        }
    }
    return best;
}

double seconds(const QElapsedTimer& t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

constexpr qint64 kMiB = 200;
// The paced link's rate: 100 Mbit/s.
constexpr int kPaceBytes = 12500000;

// The tag of upload `i` of a round: each upload has a remote name of its own.
int tagOf(int round, int i)
{
    return round * 1000 + i + 1;
}

// The "upload" process: `count` uploads through the thread, connected first
// as the dialog connects before it queues; exit status 0 when all succeed.
int uploadProcess(int port, const QString& path, int round, int count)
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
    for (int i = 0; i < count; ++i) {
        FTPUploadJob job;
        job.LocalPath = path;
        job.Tag = tagOf(round, i);
        job.Row = i + 1;
        uploader.AppendJob(job);
    }
    while (dialog.ended < count)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::uint32_t exitCode = 0;
    uploader.Stop(exitCode, CThread::INFINITE);
    return dialog.failed == 0 ? 0 : 1;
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

double upload(zel::test::FtpServer& server, const QString& path, int round, int count)
{
    return timed(QCoreApplication::applicationFilePath(), {QStringLiteral("upload"), QString::number(server.port()),
                                                           path, QString::number(round), QString::number(count)});
}

double curl(zel::test::FtpServer& server, const QString& path, int round, int count)
{
    QStringList arguments = {QStringLiteral("-s"), QStringLiteral("-u"), QStringLiteral("zel:secret")};
    for (int i = 0; i < count; ++i)
        arguments << QStringLiteral("-T") << path
                  << QStringLiteral("ftp://127.0.0.1:%1/zoziroz/curl_ZELTAG_%2.jpg").arg(server.port()).arg(tagOf(round, i));
    return timed(QStringLiteral("curl"), arguments);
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
    if (argc == 6 && QByteArray(argv[1]) == "upload")
        return uploadProcess(std::atoi(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]),
                             std::atoi(argv[5]));
    const std::string measure = "FTP upload " + std::to_string(kMiB) + " MB / curl -T (processes)";
    zel::test::FtpServer server;
    if (!server.isRunning()) {
        std::printf("the FTP test server did not start\n");
        zel::bench::printFailed(measure, "the FTP test server did not start");
        return 1;
    }
    const QString photo = largestPhoto();
    if (photo.isEmpty()) {
        std::printf("no photograph in /usr/share/backgrounds/mate (mate-backgrounds)\n");
        zel::bench::printFailed(measure, "no photograph (mate-backgrounds)");
        return 1;
    }
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("IMG_FTP.jpg"));
    QFile::copy(photo, file);
    const qint64 size = QFileInfo(file).size();
    QElapsedTimer checkClock;
    checkClock.start();
    const bool whole = size > 0 && CFTPUploader::IsWholeImage(file);
    const double checkS = seconds(checkClock);
    if (!whole) {
        std::printf("%s is no whole photo\n", qPrintable(photo));
        zel::bench::printFailed(measure, "the photo is no whole image");
        return 1;
    }
    const int count = int(((kMiB << 20) + size - 1) / size);

    // Best of four each, taken in turn and each side first in every other
    // round, so that neither a busy moment of the machine nor the page cache
    // and server warmed by the one before favours one side.
    double curlS = 1e9, oursS = 1e9;
    for (int round = 1; round <= 4; ++round) {
        if (round % 2) {
            curlS = best(curlS, curl(server, file, round, count));
            oursS = best(oursS, upload(server, file, round, count));
        } else {
            oursS = best(oursS, upload(server, file, round, count));
            curlS = best(curlS, curl(server, file, round, count));
        }
    }
    if (curlS < 0 || oursS < 0) {
        std::printf("an upload failed (curl %.3f, ours %.3f)\n", curlS, oursS);
        zel::bench::printFailed(measure, "an upload failed");
        return 1;
    }
    const double ratio = curlS / oursS;
    const double mib = double(size) * count / (1 << 20);
    const double share = checkS * count / oursS;
    std::printf("%d uploads of %s (%.1f MiB) over FTP: curl -T %.3f s (%.0f MiB/s); CFTPUploader %.3f s (%.0f MiB/s), "
                "ratio %.2f; one check %.3f s, %d of them %.0f %% of ours\n",
                count, qPrintable(QFileInfo(photo).fileName()), mib, curlS, mib / curlS, oursS, mib / oursS, ratio,
                checkS, count, 100 * share);
    zel::bench::printResult(measure,
                            QString::asprintf("%.3f s (checks %.0f %% of it: %d x %.3f s)", oursS, 100 * share,
                                              count, checkS)
                                .toStdString(),
                            zel::bench::format("curl -T %.3f s", curlS), ratio, ">= 0.8", ratio >= 0.8);

    // ---- at a paced link ----
    const std::string paced = "FTP upload " + std::to_string(kMiB) + " MB at 12.5 MB/s / curl -T at 12.5 MB/s";
    server.setFault(QStringLiteral("slow"), kPaceBytes);
    double curlP = 1e9, oursP = 1e9;
    for (int round = 5; round <= 6; ++round) {
        if (round % 2) {
            curlP = best(curlP, curl(server, file, round, count));
            oursP = best(oursP, upload(server, file, round, count));
        } else {
            oursP = best(oursP, upload(server, file, round, count));
            curlP = best(curlP, curl(server, file, round, count));
        }
    }
    server.setFault(QStringLiteral("none"));
    if (curlP < 0 || oursP < 0) {
        std::printf("a paced upload failed (curl %.3f, ours %.3f)\n", curlP, oursP);
        zel::bench::printFailed(paced, "an upload failed");
        return 1;
    }
    const double pacedRatio = curlP / oursP;
    std::printf("%d uploads at 12.5 MB/s: curl -T %.3f s (%.1f MiB/s); CFTPUploader %.3f s (%.1f MiB/s), ratio %.2f\n",
                count, curlP, mib / curlP, oursP, mib / oursP, pacedRatio);
    zel::bench::printResult(paced, zel::bench::format("%.3f s", oursP), zel::bench::format("curl -T %.3f s", curlP),
                            pacedRatio, ">= 0.9", pacedRatio >= 0.9);
    return 0;
}
