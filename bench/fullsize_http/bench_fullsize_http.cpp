// One full-size upload through CVelmoraUploader to the service emulator on
// loopback, against curl posting the same body with the same headers to the
// same endpoint, in the same run. Goals: at least 0.8 of curl's rate at the
// default chunk size (10,000 bytes; 1 MiB reported beside), and a peak
// resident size for a 500 MB upload at most 1.1 x that of a 50 MB upload
// (the file is never held whole).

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

long statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(std::strlen(field))).trimmed().split(' ').first().toLong();
    return 0;
}

// Starts the peak resident size over from the current size.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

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

struct Bench
{
    zel::test::ServiceEmulator emu;
    CVelmoraServer server;
    CVelmoraSession* session = nullptr;
    std::shared_ptr<zel::transfer::UploadStateHolder> state = std::make_shared<zel::transfer::UploadStateHolder>();

    Bench()
    {
        emu.set({{"password", "pw"}, {"storage", "1000000,0"},
                 {"galleries", QJsonObject{{"42", QJsonObject{{"name", "Bench"}}}}}});
        VelmoraSettings s;
        s.user = "studio";
        s.password = "pw";
        s.shopperId = "C7001";
        server.SetSettings(s);
        server.SetBaseUrl(emu.host());
        session = server.GetLongSession(false);
        state->SetState(zel::transfer::Running);
    }

    // Seconds for one upload through the job; negative on failure.
    double upload(const QString& path, std::uint32_t chunk)
    {
        ImageStatusRecord record;
        record.FullPath = path;
        EndWatcher dialog;
        CVelmoraUploader job(&dialog, session, &record, state);
        if (!job.PrepareRequest(server, 42))
            return -1;
        job.SetChunkSize(chunk);
        QElapsedTimer t;
        t.start();
        job.Start();
        // As a dialog's event loop does: sleep until the job posts.
        while (!dialog.ended)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double s = seconds(t);
        job.Join();
        return dialog.result == NOERR && job.StatusCode() == 302 ? s : -1;
    }

    // Seconds for curl posting the same body with the same headers.
    double curl(const QString& path)
    {
        // The body exactly as the job sends it, written once through the dump.
        const QString bodyPath = path + ".body";
        if (!QFile::exists(bodyPath)) {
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
        p.waitForFinished(-1);
        const double s = seconds(t);
        return p.readAllStandardOutput().trimmed() == "302" ? s : -1;
    }
};

double best(double a, double b) { return a < 0 || b < 0 ? -1 : std::min(a, b); }

} // namespace

int main(int argc, char** argv)
{
    qputenv("ZEL_SOURCE_DIR", ZEL_SOURCE_DIR);
    qputenv("ZEL_TEST_PYTHON", ZEL_PYTHON);
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    Bench bench;
    if (!bench.emu.isRunning()) {
        std::printf("the service emulator did not start\n");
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
    for (int round = 0; round < 3; ++round) {
        curlS = best(curlS, bench.curl(small));
        jobS = best(jobS, bench.upload(small, 10000));
        jobMiB = best(jobMiB, bench.upload(small, 1 << 20));
    }
    if (curlS < 0 || jobS < 0 || jobMiB < 0) {
        std::printf("an upload failed (curl %.3f, job %.3f, job 1 MiB %.3f)\n", curlS, jobS, jobMiB);
        return 1;
    }
    const double ratio = curlS / jobS;
    std::printf("50 MB: curl %.3f s (%.0f MiB/s); job, 10,000-byte chunks %.3f s (%.0f MiB/s), ratio %.2f (goal >= 0.8)\n",
                curlS, mib / curlS, jobS, mib / jobS, ratio);
    std::printf("50 MB: job, 1 MiB chunks %.3f s (%.0f MiB/s), ratio %.2f\n", jobMiB, mib / jobMiB, curlS / jobMiB);

    resetPeak();
    bench.upload(small, 10000);
    const long peakSmall = statusKiB("VmHWM:");
    resetPeak();
    const double largeS = bench.upload(large, 10000);
    const long peakLarge = statusKiB("VmHWM:");
    const double memoryRatio = static_cast<double>(peakLarge) / static_cast<double>(peakSmall);
    std::printf("peak resident: 50 MB upload %ld KiB, 500 MB upload %ld KiB (%.3f s), ratio %.3f (goal <= 1.1)\n",
                peakSmall, peakLarge, largeS, memoryRatio);
    return ratio >= 0.8 && memoryRatio <= 1.1 && largeS > 0 ? 0 : 1;
}
