// About 200 MB of full-size uploads through CFTPUploader (connected, then
// queued to their ended messages) to the FTP test server on loopback,
// against `curl -T` of the same files to the same server in the same run.
// The uploads are 13 distinct camera-size photos: windows of the largest
// photo of Debian's mate-backgrounds, each cut out of it by `jpegtran -crop`
// (lossless, its metadata kept) at another place, so that each is a whole
// JPEG of its own that the uploader checks before it goes (it sends nothing
// that is no whole image, and a verdict is kept only for the same file).
// Both are timed alike, as whole processes from start to exit, each making
// every upload over its one connection: ours is this program started again
// with "upload". After every round each file the server stored is compared
// with the photo it was sent from; a round that stored anything else fails
// the row. Goal: at least 0.8 of curl's rate; beside it the share of ours
// that the wholeness checks would take if none ran beside a transfer (each
// photo's check timed once here).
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
#include <QCryptographicHash>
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

constexpr qint64 kMiB = 200;  // about: kPhotos of some 15 MB
constexpr int kPhotos = 13;
// The paced link's rate: 100 Mbit/s.
constexpr int kPaceBytes = 12500000;

// The tag of upload `i` of a round: each upload has a remote name of its own.
int tagOf(int round, int i)
{
    return round * 1000 + i + 1;
}

// The "upload" process: an upload of each file through the thread,
// connected first as the dialog connects before it queues; exit status 0
// when all succeed.
int uploadProcess(int port, int round, const QStringList& paths)
{
    const int count = int(paths.size());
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
        job.LocalPath = paths[i];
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

// Where the server stores upload `i` of a round: ours under the photo's
// name with its tag, curl's under a name of its own.
QString oursStored(const zel::test::FtpServer& server, const QStringList& photos, int round, int i)
{
    return server.folder() + QStringLiteral("/%1_ZELTAG_%2.jpg").arg(QFileInfo(photos[i]).completeBaseName()).arg(tagOf(round, i));
}

QString curlStored(const zel::test::FtpServer& server, int round, int i)
{
    return server.folder() + QStringLiteral("/curl_%1_ZELTAG_%2.jpg").arg(i).arg(tagOf(round, i));
}

QByteArray digestOf(const QString& path)
{
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return f.open(QIODevice::ReadOnly) && hash.addData(&f) ? hash.result() : QByteArray();
}

// Whether every upload of the round stands on the server as the photo it
// was sent from; the stored files are removed (they are this run's own),
// so that the rounds do not fill the disk.
bool storedAsSent(const QStringList& stored, const std::vector<QByteArray>& digests)
{
    bool same = true;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QByteArray digest = digestOf(stored[i]);
        if (digest.isEmpty() || digest != digests[size_t(i)]) {
            std::printf("%s: not the photo sent\n", qPrintable(stored[i]));
            same = false;
        }
        QFile::remove(stored[i]);
    }
    return same;
}

double upload(zel::test::FtpServer& server, const QStringList& photos, const std::vector<QByteArray>& digests,
              int round)
{
    const double s = timed(QCoreApplication::applicationFilePath(),
                           QStringList{QStringLiteral("upload"), QString::number(server.port()), QString::number(round)} +
                               photos);
    QStringList stored;
    for (int i = 0; i < photos.size(); ++i)
        stored << oursStored(server, photos, round, i);
    return storedAsSent(stored, digests) ? s : -1;
}

double curl(zel::test::FtpServer& server, const QStringList& photos, const std::vector<QByteArray>& digests,
            int round)
{
    QStringList arguments = {QStringLiteral("-s"), QStringLiteral("-u"), QStringLiteral("zel:secret")};
    QStringList stored;
    for (int i = 0; i < photos.size(); ++i) {
        arguments << QStringLiteral("-T") << photos[i]
                  << QStringLiteral("ftp://127.0.0.1:%1/zoziroz/%2")
                         .arg(server.port())
                         .arg(QFileInfo(curlStored(server, round, i)).fileName());
        stored << curlStored(server, round, i);
    }
    const double s = timed(QStringLiteral("curl"), arguments);
    return storedAsSent(stored, digests) ? s : -1;
}

// The photos of a round: `count` windows of the source, each cut at another
// place; empty when jpegtran failed.
QStringList makePhotos(const QString& source, const QString& folder, int count)
{
    QStringList photos;
    for (int i = 0; i < count; ++i) {
        const QString out = folder + QStringLiteral("/IMG_FTP_%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        QProcess p;
        p.start(QStringLiteral("jpegtran"),
                {QStringLiteral("-copy"), QStringLiteral("all"), QStringLiteral("-crop"),
                 QStringLiteral("5440x3072+%1+%2").arg(16 * i).arg(8 * i), QStringLiteral("-outfile"), out, source});
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 ||
            !CFTPUploader::IsWholeImage(out))
            return {};
        photos << out;
    }
    return photos;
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
    if (argc > 4 && QByteArray(argv[1]) == "upload") {
        QStringList paths;
        for (int i = 4; i < argc; ++i)
            paths << QString::fromLocal8Bit(argv[i]);
        return uploadProcess(std::atoi(argv[2]), std::atoi(argv[3]), paths);
    }
    const std::string measure = "FTP upload " + std::to_string(kMiB) + " MB, " + std::to_string(kPhotos) +
                                " distinct photos / curl -T (processes)";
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
    const QStringList photos = makePhotos(photo, folder.path(), kPhotos);
    if (photos.isEmpty()) {
        std::printf("jpegtran could not cut whole photos out of %s\n", qPrintable(photo));
        zel::bench::printFailed(measure, "no photos (jpegtran of libjpeg-turbo-progs)");
        return 1;
    }
    // Each photo's check timed once, on its first reading from the disk.
    double checkS = 0;
    qint64 bytes = 0;
    std::vector<QByteArray> digests;
    for (const QString& p : photos) {
        QElapsedTimer checkClock;
        checkClock.start();
        CFTPUploader::IsWholeImage(p);
        checkS += seconds(checkClock);
        bytes += QFileInfo(p).size();
        digests.push_back(digestOf(p));
    }
    const int count = kPhotos;

    // Best of four each, taken in turn and each side first in every other
    // round, so that neither a busy moment of the machine nor the page cache
    // and server warmed by the one before favours one side.
    double curlS = 1e9, oursS = 1e9;
    for (int round = 1; round <= 4; ++round) {
        if (round % 2) {
            curlS = best(curlS, curl(server, photos, digests, round));
            oursS = best(oursS, upload(server, photos, digests, round));
        } else {
            oursS = best(oursS, upload(server, photos, digests, round));
            curlS = best(curlS, curl(server, photos, digests, round));
        }
    }
    if (curlS < 0 || oursS < 0) {
        std::printf("an upload failed or stored another file (curl %.3f, ours %.3f)\n", curlS, oursS);
        zel::bench::printFailed(measure, "an upload failed or stored another file");
        return 1;
    }
    const double ratio = curlS / oursS;
    const double mib = double(bytes) / (1 << 20);
    const double share = checkS / oursS;
    std::printf("%d uploads of photos cut from %s (%.1f MiB) over FTP: curl -T %.3f s (%.0f MiB/s); CFTPUploader "
                "%.3f s (%.0f MiB/s), ratio %.2f; their checks %.3f s, %.0f %% of ours\n",
                count, qPrintable(QFileInfo(photo).fileName()), mib, curlS, mib / curlS, oursS, mib / oursS, ratio,
                checkS, 100 * share);
    zel::bench::printResult(measure,
                            QString::asprintf("%.3f s (checks %.0f %% of it: %d in %.3f s)", oursS, 100 * share,
                                              count, checkS)
                                .toStdString(),
                            zel::bench::format("curl -T %.3f s", curlS), ratio, ">= 0.8", ratio >= 0.8);

    // ---- at a paced link ----
    const std::string paced = "FTP upload " + std::to_string(kMiB) + " MB, " + std::to_string(kPhotos) +
                              " distinct photos, at 12.5 MB/s / curl -T at 12.5 MB/s";
    server.setFault(QStringLiteral("slow"), kPaceBytes);
    double curlP = 1e9, oursP = 1e9;
    for (int round = 5; round <= 6; ++round) {
        if (round % 2) {
            curlP = best(curlP, curl(server, photos, digests, round));
            oursP = best(oursP, upload(server, photos, digests, round));
        } else {
            oursP = best(oursP, upload(server, photos, digests, round));
            curlP = best(curlP, curl(server, photos, digests, round));
        }
    }
    server.setFault(QStringLiteral("none"));
    if (curlP < 0 || oursP < 0) {
        std::printf("a paced upload failed or stored another file (curl %.3f, ours %.3f)\n", curlP, oursP);
        zel::bench::printFailed(paced, "an upload failed or stored another file");
        return 1;
    }
    const double pacedRatio = curlP / oursP;
    std::printf("%d uploads at 12.5 MB/s: curl -T %.3f s (%.1f MiB/s); CFTPUploader %.3f s (%.1f MiB/s), ratio %.2f\n",
                count, curlP, mib / curlP, oursP, mib / oursP, pacedRatio);
    zel::bench::printResult(paced, zel::bench::format("%.3f s", oursP), zel::bench::format("curl -T %.3f s", curlP),
                            pacedRatio, ">= 0.9", pacedRatio >= 0.9);
    return 0;
}
