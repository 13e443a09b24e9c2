// Full-size uploads through CVelmoraUploader to the service emulator on
// loopback, against curl posting the same body with the same headers to the
// same endpoint, in the same run. Both are timed alike, as whole processes
// from start to exit: ours is this program started again with "upload"
// (it opens its session, then sends), curl is curl. Each process uploads the
// 50 MB image several times over its one connection, as a dialog uploads a
// row of images: one upload takes a fifth of a second on loopback, so that
// a single one would time mostly the two programs' start-up (ours maps the
// Qt and imaging libraries this program links, which the application has
// loaded long before its first upload). Goals: at least 0.8 of curl's rate
// at the default chunk size (10,000 bytes; 1 MiB reported beside), and the
// peak resident size of the process uploading 500 MB at most 1.1 x that of
// the one uploading 50 MB (the file is never held whole).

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
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr const char* UploadPath = "/_vti_bin/upload2basket.dll";
// Uploads of the 50 MB image per timed process, and rounds of each kind.
constexpr int UploadsPerProcess = 8;
constexpr int Rounds = 5;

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
        // Given back as the dialog does, so that the next upload reuses it.
        server.ReleaseLongSession(session, dialog.result != NOERR);
        return dialog.result == NOERR && job.StatusCode() == 302;
    }
};

// The "upload" process: `count` uploads one after the other; prints its
// peak resident size in KiB on success.
int uploadProcess(const QString& host, const QString& path, std::uint32_t chunk, int count)
{
    Client client(host);
    for (int i = 0; i < count; ++i)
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

    // Seconds of one upload process making `count` uploads, start to exit;
    // negative on failure. `peakKiB` takes its peak resident size.
    double upload(const QString& path, std::uint32_t chunk, int count, long* peakKiB = nullptr)
    {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start(self, {QStringLiteral("upload"), emu.host(), path, QString::number(chunk), QString::number(count)});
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

    // Seconds for one curl process posting the same body `count` times with
    // the same headers over one connection, as ours does.
    double curl(const QString& path, int count)
    {
        // The body exactly as the job sends it, written once through the dump.
        const QString bodyPath = path + ".body";
        if (!QFile::exists(bodyPath)) {
            CVelmoraServer& server = client.server;
            server.ChangeSettings([&](VelmoraSettings& s) {
                s.velmoraDump = true;
                s.dumpPath = bodyPath;
            });
            CFullSizeBody body;
            server.BuildFullSizeUploadForm(42, path, 0, body);
            server.ChangeSettings([](VelmoraSettings& s) { s.velmoraDump = false; });
        }
        QStringList args{QStringLiteral("-s"), QStringLiteral("-w"), QStringLiteral("%{http_code}\n"),
                         QStringLiteral("-A"), QString(CVelmoraServer::Agent), QStringLiteral("-H"),
                         QStringLiteral("Content-Type: multipart/form-data; boundary=\"%1\"").arg(DefaultHttpBoundary),
                         // -T streams the file as it sends (--data-binary @
                         // would read it whole first and be the slower one).
                         QStringLiteral("-H"), QStringLiteral("Expect:"), QStringLiteral("-X"), QStringLiteral("POST")};
        for (int i = 0; i < count; ++i)
            args << QStringLiteral("-o") << QStringLiteral("/dev/null") << QStringLiteral("-T") << bodyPath
                 << QStringLiteral("http://%1%2").arg(emu.host(), UploadPath);
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start(QStringLiteral("curl"), args);
        if (!p.waitForFinished(600000))
            p.kill();
        const double s = seconds(t);
        const QList<QByteArray> codes = p.readAllStandardOutput().trimmed().split('\n');
        const bool allStored =
            codes.size() == count && std::all_of(codes.begin(), codes.end(), [](const QByteArray& c) { return c == "302"; });
        return allStored ? s : -1;
    }
};

// The median of the rounds; negative when any failed.
double medianOf(const std::vector<double>& rounds)
{
    for (double s : rounds)
        if (s < 0)
            return -1;
    return zel::bench::median(rounds);
}

} // namespace

int main(int argc, char** argv)
{
    namespace result = zel::bench;
    qputenv("ZEL_SOURCE_DIR", ZEL_SOURCE_DIR);
    qputenv("ZEL_TEST_PYTHON", ZEL_PYTHON);
    QCoreApplication app(argc, argv);
    if (argc == 6 && QByteArray(argv[1]) == "upload")
        return uploadProcess(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                             static_cast<std::uint32_t>(std::atoi(argv[4])), std::atoi(argv[5]));
    const char* measure = "full-size HTTP upload 8 x 50 MB, 10,000-byte chunks / curl (processes)";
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
    const double mib = 50.0 * UploadsPerProcess;

    // The median of several rounds each, taken in turn and in the other
    // order every second round, so that a busy moment of the machine falls
    // on neither side alone.
    std::vector<double> curlRounds, jobRounds, jobMiBRounds;
    for (int round = 0; round < Rounds; ++round) {
        const auto ours = [&] {
            jobRounds.push_back(bench.upload(small, 10000, UploadsPerProcess));
            jobMiBRounds.push_back(bench.upload(small, 1 << 20, UploadsPerProcess));
        };
        if (round % 2)
            ours();
        curlRounds.push_back(bench.curl(small, UploadsPerProcess));
        if (round % 2 == 0)
            ours();
    }
    const double curlS = medianOf(curlRounds), jobS = medianOf(jobRounds), jobMiB = medianOf(jobMiBRounds);
    // The peak resident size of one 50 MB upload, against one of 500 MB below.
    long peakSmall = 0;
    if (bench.upload(small, 10000, 1, &peakSmall) < 0)
        peakSmall = 0;
    if (curlS < 0 || jobS < 0 || jobMiB < 0) {
        std::printf("an upload failed (curl %.3f, job %.3f, job 1 MiB %.3f)\n", curlS, jobS, jobMiB);
        result::printFailed(measure, "an upload failed");
        return 1;
    }
    const double ratio = curlS / jobS;
    std::printf("%d x 50 MB, median of %d: curl %.3f s (%.0f MiB/s); job, 10,000-byte chunks %.3f s (%.0f MiB/s), "
                "ratio %.2f (goal >= 0.8)\n",
                UploadsPerProcess, Rounds, curlS, mib / curlS, jobS, mib / jobS, ratio);
    std::printf("%d x 50 MB: job, 1 MiB chunks %.3f s (%.0f MiB/s), ratio %.2f\n", UploadsPerProcess, jobMiB,
                mib / jobMiB, curlS / jobMiB);
    result::printResult(measure, result::format("%.3f s", jobS), result::format("curl %.3f s", curlS), ratio, ">= 0.8",
                       ratio >= 0.8);
    result::printAside("full-size HTTP upload 8 x 50 MB, 1 MiB chunks / curl (processes)", result::format("%.3f s", jobMiB),
                      result::format("curl %.3f s", curlS), curlS / jobMiB);

    long peakLarge = 0;
    const double largeS = bench.upload(large, 10000, 1, &peakLarge);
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
