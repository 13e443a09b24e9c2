// zunt's side of live logging: writes records through the trace writer at
// Logging 2 (the day's log file and the live viewer) at a set rate (0: flat
// out) for a set time, then prints what it wrote and what the viewer missed.
//   trace_sender <log folder> <records per second> <seconds>
// The viewer's socket is found as zunt finds it (XDG_RUNTIME_DIR).

#include "core/trace/Trace.h"

// Qt
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

// System
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: trace_sender <log folder> <records per second, 0 flat out> <seconds>\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    const long long rate = std::atoll(argv[2]);
    const double seconds = std::atof(argv[3]);
    zel::trace::setLoggingMode(2);
    WriteTraceText('0', 0, "start log", folder);
    static const char* groups[] = {"DB", "Inet", "FTP_Uploader", "UI", "Thumbs"};
    QElapsedTimer timer;
    timer.start();
    const auto limit = static_cast<qint64>(seconds * 1e9);
    long long n = 0;
    while (timer.nsecsElapsed() < limit) {
        if (rate > 0 && n >= rate * timer.nsecsElapsed() / 1000000000) {
            QThread::usleep(50);
            continue;
        }
        WriteTrace(n % 97 == 0 ? 'E' : 'I', static_cast<int>(n % 9), groups[n % 5],
                   "Enter CZELDB::Function number %lld (some argument text)", n);
        ++n;
    }
    const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    zel::trace::flushLiveRecords(3000);
    std::printf("written %lld dropped %llu seconds %.4f\n", n,
                static_cast<unsigned long long>(zel::trace::droppedLiveRecords()), elapsed);
    return 0;
}
