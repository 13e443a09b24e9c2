// quillet's two loads, in one run:
// (a) a generated log of 1,000,000 lines: OpenLogFile to the first paint,
//     against `grep -c` with the line format's regular expression on the
//     same file. Goals: at most 10x grep, memory under twice the file.
// (b) a sender process pushes records through zunt's live sender at 20,000
//     a second and flat out, 5 s each: records a second stored, grid
//     updates, sender drops and the longest event-loop stall, against a
//     reader that only decodes. Goals: no drop at 20,000 a second, no stall
//     over 100 ms, at least a quarter of the decode-only rate.

#include "controls/grid/TableCtrl.h"
#include "platform/ipc/LiveServer.h"
#include "viewer/LogViewerDlg.h"

// Qt
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

// System
#include <cstdio>

namespace {

const char* kLineRegex = "^. [0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} [0-9]+ \\[[^]]*\\] ";

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

void generateLog(const QString& path, int lines)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    static const char* groups[] = {"DB", "Inet", "FTP_Uploader", "UI", "Thumbs", "Settings"};
    static const char kinds[] = {'>', '<', 'I', 'I', 'W', 'E'};
    QByteArray block;
    for (int i = 0; i < lines; ++i) {
        const int ms = i % 86400000;
        block += QString::asprintf("%c %02d/%02d/%d %02d:%02d:%02d.%03d %d [%s] ", kinds[i % 6], 3, 19, 2004,
                                   ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000, i % 12, groups[i % 6])
                     .toLatin1();
        block += "Enter CZELDB::LoadGallery (gallery " + QByteArray::number(i) + ", " +
                 QByteArray(i % 40, 'x') + ")\r\n";
        if (block.size() > (1 << 20)) {
            file.write(block);
            block.clear();
        }
    }
    file.write(block);
}

double seconds(const QElapsedTimer& t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

bool benchFile(const QString& folder)
{
    const QString path = folder + QStringLiteral("/ZELLOG.03192004.log");
    generateLog(path, 1000000);
    const double fileMiB = static_cast<double>(QFileInfo(path).size()) / (1 << 20);

    QElapsedTimer timer;
    timer.start();
    QProcess grep;
    grep.start(QStringLiteral("grep"), {QStringLiteral("-c"), QStringLiteral("-E"), QString::fromLatin1(kLineRegex), path});
    grep.waitForFinished(-1);
    const double grepSeconds = seconds(timer);
    const QByteArray grepCount = grep.readAllStandardOutput().trimmed();

    CLogViewerDlg dlg;
    dlg.resize(1000, 700);
    dlg.show();
    QCoreApplication::processEvents();
    const long before = residentKiB();
    timer.restart();
    dlg.OpenLogFile(path);
    dlg.grid()->viewport()->repaint();
    const double openSeconds = seconds(timer);
    const double memoryMiB = static_cast<double>(residentKiB() - before) / 1024;

    const double ratio = openSeconds / grepSeconds;
    const double memoryRatio = memoryMiB / fileMiB;
    std::printf("file: %zu records (grep -c %s), %.1f MiB\n", dlg.records().size(), grepCount.constData(), fileMiB);
    std::printf("file: open to first paint %.3f s, grep -c %.3f s, ratio %.2f (goal <= 10)\n", openSeconds,
                grepSeconds, ratio);
    std::printf("file: memory +%.1f MiB, %.2f x the file (goal < 2)\n", memoryMiB, memoryRatio);
    dlg.hide();
    return ratio <= 10 && memoryRatio < 2 && QByteArray::number(static_cast<qulonglong>(dlg.records().size())) == grepCount;
}

struct LiveResult
{
    long long received = 0;
    long long sent = 0;
    long long dropped = 0;
    long long updates = 0;
    qint64 stallMs = 0;
};

LiveResult runSender(const QString& socket, int rate, const std::function<long long()>& received,
                     const std::function<long long()>& updates)
{
    LiveResult result;
    QElapsedTimer gap;
    gap.start();
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        result.stallMs = std::max(result.stallMs, gap.elapsed());
        gap.restart();
    });
    tick.start();
    QProcess sender;
    sender.start(QStringLiteral(QUILLET_SENDER), {socket, QString::number(rate), QStringLiteral("5")});
    while (sender.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QElapsedTimer drain;
    drain.start();
    while (drain.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    tick.stop();
    const QList<QByteArray> words = sender.readAllStandardOutput().trimmed().split(' ');
    if (words.size() == 4) {
        result.sent = words[1].toLongLong();
        result.dropped = words[3].toLongLong();
    }
    result.received = received();
    result.updates = updates();
    return result;
}

bool benchLive(const QString& folder)
{
    bool ok = true;
    for (const int rate : {20000, 0}) {
        const QString name = rate ? QString::number(rate) + QStringLiteral("/s") : QStringLiteral("flat out");
        long long plainCount = 0;
        zel::ipc::LiveServer plain([&](const zel::ipc::LiveRecord&) { ++plainCount; });
        const QString plainPath = folder + QStringLiteral("/plain-%1").arg(rate);
        plain.listen(plainPath);
        const LiveResult p = runSender(plainPath, rate, [&] { return plainCount; }, [] { return 0LL; });
        plain.close();

        CLogViewerDlg dlg;
        dlg.resize(1000, 700);
        dlg.show();
        const QString viewerPath = folder + QStringLiteral("/viewer-%1").arg(rate);
        dlg.StartListening(viewerPath);
        const LiveResult v = runSender(viewerPath, rate, [&] { return dlg.receivedCount(); },
                                       [&] { return static_cast<long long>(dlg.gridUpdateCount()); });
        const double share = p.received ? static_cast<double>(v.received) / static_cast<double>(p.received) : 0;
        std::printf("live %s: viewer %lld stored/s, %lld grid updates/s, %lld dropped of %lld, longest stall %lld ms; "
                    "decode-only %lld/s (%lld dropped); share %.2f\n",
                    qPrintable(name), v.received / 5, v.updates / 5, v.dropped, v.sent + v.dropped,
                    static_cast<long long>(v.stallMs), p.received / 5, p.dropped, share);
        if (rate && v.dropped > 0)
            ok = false;
        if (v.stallMs > 100 || share < 0.25)
            ok = false;
    }
    std::printf("live goals: no drop at 20,000/s, no stall over 100 ms, at least 0.25 of decode-only\n");
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // Never the user's own settings or sockets.
    QTemporaryDir temp;
    qputenv("ZEL_REGISTRY_DIR", (temp.path() + QStringLiteral("/registry")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", temp.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool file = benchFile(temp.path());
    const bool live = benchLive(temp.path());
    std::printf("quillet: %s\n", file && live ? "goals met" : "GOALS MISSED");
    return file && live ? 0 : 1;
}
