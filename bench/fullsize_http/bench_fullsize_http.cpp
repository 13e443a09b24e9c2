// One full-size upload through CVelmoraUploader to the service emulator on
// loopback, against curl posting the same body with the same headers to the
// same endpoint, in the same run. Both are timed alike, as whole processes
// from start to exit: ours is this program started again with "upload"
// (it opens its session, then sends), curl is curl. Goals: at least 0.8 of
// curl's rate at the default chunk size (10,000 bytes; 1 MiB reported
// beside), and the peak resident size of the process uploading 500 MB at
// most 1.1 x that of the one uploading 50 MB (the file is never held whole).

#include "bench/BenchResult.h"
#include "platform/ui/PostMessage.h"
#include "service/client/VelmoraServer.h"
#include "service/transfer/UploadState.h"
#include "service/upload/VelmoraUploader.h"
#include "store/db/ImageStatus.h"
#include "tests/service/ServiceEmulator.h"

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

constexpr const char* UploadPath = "/_vti_bin/upload2basket.dll";

class EndWatcher : public QObject
{
public:
    bool ended = false;
    int result = -1;
    bool event(QEvent* e) override
    {
        if (e->type() != zel::ui::WindowMessageEvent::eventType())
            return QObject::event(e);
        auto* m = static_cast<zel::ui::WindowMessageEvent*>(e);
        if (m->message() == WM_FSU_UPLOAD_ENDED) {
            ended = true;
            result = static_cast<int>(m->wParam());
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

double seconds(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e9; }

// The client side, in the parent for the body and in each "upload" process.
struct Client
{
    CVelmoraServer server;

    explicit Client(const QString& host)
    {
        VelmoraSettings s;
        s.user = "studio";
        s.password = "pw";
        s.shopperId = "C7001";
        server.SetSettings(s);
        server.SetBaseUrl(host);
    }

    // One upload through the job, from opening the session to the end
    // message; false on failure.
    bool upload(const QString& path, std::uint32_t chunk)
    {
        CVelmoraSession* session = server.GetLongSession(false);
        if (!session)
            return false;
        auto state = std::make_shared<zel::transfer::UploadStateHolder>();
        state->SetState(zel::transfer::Running);
        ImageStatusRecord record;
        record.FullPath = path;
        EndWatcher dialog;
        CVelmoraUploader job(&dialog, session, &record, state);
        if (!job.PrepareRequest(server, 42))
            return false;
        job.SetChunkSize(chunk);
        job.Start();
        // As a dialog's event loop does: sleep until the job posts.
        while (!dialog.ended)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        job.Join();
        return dialog.result == NOERR && job.StatusCode() == 302;
    }
};

// The "upload" process: prints its peak resident size in KiB on success.
int uploadProcess(const QString& host, const QString& path, std::uint32_t chunk)
{
    Client client(host);
    if (!client.upload(path, chunk))
        return 1;
    std::printf("peak %ld\n", zel::bench::statusKiB("VmHWM:"));
    return 0;
}

struct Bench
{
    zel::test::ServiceEmulator emu;
    Client client{QString()};
    QString self = QCoreApplication::applicationFilePath();

    Bench()
    {
        emu.set({{"password", "pw"}, {"storage", "1000000,0"},
                 {"galleries", QJsonObject{{"42", QJsonObject{{"name", "Bench"}}}}}});
        client.server.SetBaseUrl(emu.host());
    }

    // Seconds of one upload process, start to exit; negative on failure.
    // `peakKiB` takes its peak resident size.
    double upload(const QString& path, std::uint32_t chunk, long* peakKiB = nullptr)
    {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start(self, {QStringLiteral("upload"), emu.host(), path, QString::number(chunk)});
        if (!p.waitForFinished(600000))
            p.kill();
        const double s = seconds(t);
        const QList<QByteArray> words = p.readAllStandardOutput().trimmed().split(' ');
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || words.size() != 2)
            return -1;
        if (peakKiB)
            *peakKiB = words[1].toLong();
        return s;
    }

    // Seconds for curl posting the same body with the same headers.
    double curl(const QString& path)
    {
        // The body exactly as the job sends it, written once through the dump.
        const QString bodyPath = path + ".body";
        if (!QFile::exists(bodyPath)) {
            CVelmoraServer& server = client.server;
            server.Settings().velmoraDump = true;
            server.Settings().dumpPath = bodyPath;
            CFullSizeBody body;
            server.BuildFullSizeUploadForm(42, path, 0, body);
            server.Settings().velmoraDump = false;
        }
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start(QStringLiteral("curl"),
                {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                 QStringLiteral("%{http_code}"), QStringLiteral("-A"), QString(CVelmoraServer::Agent),
                 QStringLiteral("-H"), QStringLiteral("Content-Type: multipart/form-data; boundary=\"%1\"")
                                           .arg(DefaultHttpBoundary),
                 // -T streams the file as it sends (--data-binary @ would read
                 // it whole first and be the slower one by far).
                 QStringLiteral("-H"), QStringLiteral("Expect:"), QStringLiteral("-X"), QStringLiteral("POST"),
                 QStringLiteral("-T"), bodyPath,
                 QStringLiteral("http://%1%2").arg(emu.host(), UploadPath)});
        if (!p.waitForFinished(600000))
            p.kill();
        const double s = seconds(t);
        return p.readAllStandardOutput().trimmed() == "302" ? s : -1;
    }
};

double best(double a, double b) { return a < 0 || b < 0 ? -1 : std::min(a, b); }

} // namespace

int main(int argc, char** argv)
{
    namespace result = zel::bench;
    qputenv("ZEL_SOURCE_DIR", ZEL_SOURCE_DIR);
    qputenv("ZEL_TEST_PYTHON", ZEL_PYTHON);
    QCoreApplication app(argc, argv);
    if (argc == 5 && QByteArray(argv[1]) == "upload")
        return uploadProcess(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                             static_cast<std::uint32_t>(std::atoi(argv[4])));
    const char* measure = "full-size HTTP upload 50 MB, 10,000-byte chunks / curl (processes)";
    const char* memoryMeasure = "full-size HTTP: peak RSS uploading 500 MB / 50 MB";
    QTemporaryDir folder;
    Bench bench;
    if (!bench.emu.isRunning()) {
        std::printf("the service emulator did not start\n");
        result::printFailed(measure, "the service emulator did not start");
        return 1;
    }
    const QString small = folder.filePath(QStringLiteral("IMG_50MB.jpg"));
    const QString large = folder.filePath(QStringLiteral("IMG_500MB.jpg"));
    writeFile(small, 50LL << 20);
    writeFile(large, 500LL << 20);
    const double mib = 50.0;

    // Best of three each, taken in turn, so that a busy moment of the machine
    // falls on neither side alone.
    double curlS = 1e9, jobS = 1e9, jobMiB = 1e9;
    long peakSmall = 0;
    for (int round = 0; round < 3; ++round) {
        curlS = best(curlS, bench.curl(small));
        jobS = best(jobS, bench.upload(small, 10000, &peakSmall));
        jobMiB = best(jobMiB, bench.upload(small, 1 << 20));
    }
    if (curlS < 0 || jobS < 0 || jobMiB < 0) {
        std::printf("an upload failed (curl %.3f, job %.3f, job 1 MiB %.3f)\n", curlS, jobS, jobMiB);
        result::printFailed(measure, "an upload failed");
        return 1;
    }
    const double ratio = curlS / jobS;
    std::printf("50 MB: curl %.3f s (%.0f MiB/s); job, 10,000-byte chunks %.3f s (%.0f MiB/s), ratio %.2f (goal >= 0.8)\n",
                curlS, mib / curlS, jobS, mib / jobS, ratio);
    std::printf("50 MB: job, 1 MiB chunks %.3f s (%.0f MiB/s), ratio %.2f\n", jobMiB, mib / jobMiB, curlS / jobMiB);
    result::printResult(measure, result::format("%.3f s", jobS), result::format("curl %.3f s", curlS), ratio, ">= 0.8",
                       ratio >= 0.8);
    result::printAside("full-size HTTP upload 50 MB, 1 MiB chunks / curl (processes)", result::format("%.3f s", jobMiB),
                      result::format("curl %.3f s", curlS), curlS / jobMiB);

    long peakLarge = 0;
    const double largeS = bench.upload(large, 10000, &peakLarge);
    if (largeS < 0 || peakSmall <= 0) {
        result::printFailed(memoryMeasure, "the 500 MB upload failed");
        return 1;
    }
    const double memoryRatio = static_cast<double>(peakLarge) / static_cast<double>(peakSmall);
    std::printf("peak resident: 50 MB upload %ld KiB, 500 MB upload %ld KiB (%.3f s), ratio %.3f (goal <= 1.1)\n",
                peakSmall, peakLarge, largeS, memoryRatio);
    result::printResult(memoryMeasure, result::format("%.0f KiB", static_cast<double>(peakLarge)),
                       result::format("%.0f KiB", static_cast<double>(peakSmall)), memoryRatio, "<= 1.1",
                       memoryRatio <= 1.1);
    return 0;
}
