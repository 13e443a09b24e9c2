// quillet's loads, in one run:
// (a) a generated log of 1,000,000 lines, opened in a fresh viewer process
//     per round, median of several rounds. In that process: OpenLogFile to
//     the first painted page against counting the file's newlines in the
//     same process (the floor of reading it; it also warms the file cache
//     for the open); the rest of the file is read behind the first page,
//     and the records are checked against `wc -l` once it is. Beside it,
//     the whole process (start, open, the whole file read, exit) against
//     `wc -l` as a process. Goals: first page at most 3x the newline count;
//     the peak resident size the open adds (the process's peak over the
//     open and the whole read, less its size before) at most half the
//     file's size.
// (b) live logging end to end: zunt's trace writer at Logging 2 (the day's
//     file and the live channel) in another process, into this running
//     viewer, paced at 100,000 records a second and flat out. Goal: at least
//     100,000 records a second, none lost.
// (c) the live channel alone: a sender pushes records at 20,000 a second and
//     flat out: records stored, grid updates, drops and the longest
//     event-loop stall, against a reader that only decodes. Goals: no drop
//     at 20,000 a second, no stall of 100 ms or more, at least a quarter of
//     the decode-only rate.

#include "bench/BenchResult.h"
#include "controls/grid/TableCtrl.h"
#include "platform/ipc/SocketPaths.h"
#include "platform/ipc/LiveServer.h"
#include "viewer/LogViewerDlg.h"

// Qt
#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

// System
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

namespace bench = zel::bench;

const int kRounds = qEnvironmentVariableIntValue("QUILLET_ROUNDS") > 0 ? qEnvironmentVariableIntValue("QUILLET_ROUNDS") : 5;
constexpr int kLiveSeconds = 3;

// Counts the newlines of the file in 1 MiB reads: the floor of reading it.
long long countNewlines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return -1;
    std::vector<char> block(1 << 20);
    long long lines = 0;
    for (qint64 got; (got = file.read(block.data(), static_cast<qint64>(block.size()))) > 0;)
        for (const char* p = block.data(), *end = p + got; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))); ++p)
            ++lines;
    return lines;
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

// In a fresh process (`bench_quillet open <file>`), so that every round
// pays for its memory as the first open of a started viewer does: counts the
// file's newlines, then opens it in a shown viewer and prints "opened", the
// seconds of the count, to the first painted page and to the whole file
// read, the peak resident KiB the open added and the records read.
int openOnce(const QString& path)
{
    CLogViewerDlg dlg;
    dlg.resize(1000, 700);
    dlg.show();
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    if (countNewlines(path) < 0)
        return 1;
    const double countSeconds = seconds(timer);
    const long before = bench::statusKiB("VmRSS:");
    bench::resetPeakResident();
    timer.restart();
    if (!dlg.OpenLogFile(path))
        return 1;
    dlg.grid()->viewport()->repaint();
    const double firstPage = seconds(timer);
    while (dlg.isReadingFile() && timer.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    const double whole = seconds(timer);
    dlg.grid()->viewport()->repaint();
    std::printf("opened %.4f %.4f %.4f %ld %zu\n", countSeconds, firstPage, whole,
                bench::statusKiB("VmHWM:") - before, dlg.records().size());
    return 0;
}

bool benchFile(const QString& folder, const QString& self)
{
    const QString path = folder + QStringLiteral("/ZELLOG.03192004.log");
    generateLog(path, 1000000);
    const double fileMiB = static_cast<double>(QFileInfo(path).size()) / (1 << 20);

    std::vector<double> wc, count, first, whole, process, memory;
    QByteArray lineCount, records;
    QElapsedTimer timer;
    for (int round = 0; round < kRounds; ++round) {
        timer.start();
        QProcess counter;
        counter.start(QStringLiteral("wc"), {QStringLiteral("-l"), path});
        counter.waitForFinished(60000);
        wc.push_back(seconds(timer));
        lineCount = counter.readAllStandardOutput().trimmed().split(' ').first();

        timer.restart();
        QProcess viewer;
        viewer.start(self, {QStringLiteral("open"), path});
        if (!viewer.waitForFinished(600000))
            viewer.kill();
        process.push_back(seconds(timer));
        const QList<QByteArray> words = viewer.readAllStandardOutput().trimmed().split(' ');
        if (words.size() != 6 || words[0] != "opened") {
            std::printf("file: the viewer process failed\n");
            bench::printFailed("quillet: open 10^6-line log to first paint", "the viewer process failed");
            return false;
        }
        count.push_back(words[1].toDouble());
        first.push_back(words[2].toDouble());
        whole.push_back(words[3].toDouble());
        memory.push_back(words[4].toDouble() / 1024);
        records = words[5];
        std::printf("file: round %d: first page %.3f s, whole file %.3f s, newline count %.3f s; "
                    "process %.3f s, wc -l %.3f s; peak +%.1f MiB\n",
                    round + 1, first.back(), whole.back(), count.back(), process.back(), wc.back(), memory.back());
    }
    const double firstSeconds = bench::median(first), countSeconds = bench::median(count);
    const double wholeSeconds = bench::median(whole), processSeconds = bench::median(process);
    const double wcSeconds = bench::median(wc), memoryMiB = bench::median(memory);
    const double ratio = firstSeconds / countSeconds;
    const double memoryRatio = memoryMiB / fileMiB;
    const bool allRead = records == lineCount;
    std::printf("file: %s records of %s lines, %.1f MiB, median of %d\n", records.constData(), lineCount.constData(),
                fileMiB, kRounds);
    if (!allRead) {
        bench::printFailed("quillet: open 10^6-line log to first paint",
                           "read " + records.toStdString() + " records of " + lineCount.toStdString() + " lines");
        return false;
    }
    bench::printResult("quillet: open 10^6-line log to first paint / in-process newline count",
                       bench::format("%.3f s", firstSeconds), bench::format("count %.3f s", countSeconds), ratio,
                       "<= 3", ratio <= 3);
    bench::printAside("quillet: open 10^6-line log, whole file read / in-process newline count",
                      bench::format("%.3f s", wholeSeconds), bench::format("count %.3f s", countSeconds),
                      wholeSeconds / countSeconds);
    bench::printAside("quillet: whole process (start, open, whole file, exit) / wc -l process",
                      bench::format("%.3f s", processSeconds), bench::format("wc -l %.3f s", wcSeconds),
                      processSeconds / wcSeconds);
    bench::printResult("quillet: peak RSS added by the open / file size", bench::format("%.1f MiB", memoryMiB),
                       bench::format("file %.1f MiB", fileMiB), memoryRatio, "<= 0.5", memoryRatio <= 0.5);
    return true;
}

// zunt's trace writer at Logging 2 into this viewer; `rate` 0 is flat out.
bool benchTraceLive(const QString& folder, int rate)
{
    CLogViewerDlg dlg;
    dlg.resize(1000, 700);
    dlg.show();
    if (!dlg.StartListening(zel::ipc::logViewerSocketPath())) {
        std::printf("live trace: cannot listen\n");
        return false;
    }
    const QString logs = folder + QStringLiteral("/trace-%1").arg(rate);
    QDir().mkpath(logs);
    QProcess sender;
    sender.start(QStringLiteral(TRACE_SENDER), {logs, QString::number(rate), QString::number(kLiveSeconds)});
    while (sender.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const QList<QByteArray> words = sender.readAllStandardOutput().trimmed().split(' ');
    const QString name = rate ? QStringLiteral("paced at %1/s").arg(rate) : QStringLiteral("flat out");
    const std::string measure = "live: trace writer at Logging 2 into quillet, " + name.toStdString() + " (records/s)";
    if (words.size() != 6) {
        bench::printFailed(measure, "the trace writer process failed");
        return false;
    }
    const long long written = words.size() == 6 ? words[1].toLongLong() : 0;
    const long long dropped = words.size() == 6 ? words[3].toLongLong() : -1;
    const double elapsed = words.size() == 6 ? words[5].toDouble() : 1;
    QElapsedTimer drain;
    drain.start();
    while (dlg.receivedCount() < written - std::max(0LL, dropped) && drain.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const long long received = dlg.receivedCount();
    const long long lost = written - received;
    const double perSecond = static_cast<double>(received) / elapsed;
    std::printf("live trace %s: written %lld, received %lld (%.0f/s), lost %lld\n", qPrintable(name), written,
                received, perSecond, lost);
    const bool met = perSecond >= 0.98e5 && lost == 0;
    bench::printResult(measure,
                       bench::format("%.0f", perSecond) + (lost ? " lost " + std::to_string(lost) : std::string()),
                       "100000", perSecond / 1e5, ">= 1, none lost", met);
    return true;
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
    sender.start(QStringLiteral(QUILLET_SENDER), {socket, QString::number(rate), QString::number(kLiveSeconds)});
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
                    qPrintable(name), v.received / kLiveSeconds, v.updates / kLiveSeconds, v.dropped, v.sent + v.dropped,
                    static_cast<long long>(v.stallMs), p.received / kLiveSeconds, p.dropped, share);
        if (v.sent + v.dropped == 0 || p.sent + p.dropped == 0) {
            bench::printFailed("live channel " + name.toStdString(), "the sender process failed");
            ok = false;
            continue;
        }
        const std::string measure = "live channel " + name.toStdString() + ": ";
        if (rate)
            bench::printResult(measure + "records dropped", bench::format("%.0f", static_cast<double>(v.dropped)),
                               bench::format("of %.0f", static_cast<double>(v.sent + v.dropped)),
                               static_cast<double>(v.dropped), "0", v.dropped == 0);
        bench::printResult(measure + "longest event-loop stall (ms)",
                           bench::format("%.0f ms", static_cast<double>(v.stallMs)), "-",
                           static_cast<double>(v.stallMs) / 100, "< 100 ms", v.stallMs < 100);
        bench::printResult(measure + "stored / decode-only (records/s)",
                           bench::format("%.0f/s", static_cast<double>(v.received / kLiveSeconds)),
                           bench::format("%.0f/s", static_cast<double>(p.received / kLiveSeconds)), share, ">= 0.25",
                           share >= 0.25);
    }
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
    if (argc > 2 && QByteArray(argv[1]) == "open")
        return openOnce(QString::fromLocal8Bit(argv[2]));
    // "file" or "live" runs one part only.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const bool file = only == QStringLiteral("live") || benchFile(temp.path(), QCoreApplication::applicationFilePath());
    const bool paced = only == QStringLiteral("file") || benchTraceLive(temp.path(), 100000);
    const bool flat = only == QStringLiteral("file") || benchTraceLive(temp.path(), 0);
    const bool live = only == QStringLiteral("file") || benchLive(temp.path());
    // The goals are in the rows; the status says whether all could be measured.
    return file && paced && flat && live ? 0 : 1;
}
