// Pushes log records through zunt's live sender at a set rate (0: flat out)
// for a set time, then prints what was sent and dropped.

#include "platform/ipc/LiveRecord.h"
#include "platform/ipc/LiveSender.h"

// Qt
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

// System
#include <cstdio>

// Builds synthetic log records in a loop, frames each one and hands it to a single sender until
// the time is up. With a positive rate, elapsed time decides how many records should have gone out
// by now, and the loop sleeps while it is ahead.
int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: quillet_sender <socket> <records per second, 0 flat out> <seconds>\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const long long rate = std::atoll(argv[2]);
    const long long seconds = std::atoll(argv[3]);
    zel::ipc::LiveSender sender(path);
    const QDateTime now = QDateTime::currentDateTime();
    // Qt numbers Sunday 7; the remainder makes it 0 and leaves Monday to Saturday at 1 to 6.
    zel::ipc::LiveTime t = {static_cast<std::uint16_t>(now.date().year()), static_cast<std::uint16_t>(now.date().month()),
                            static_cast<std::uint16_t>(now.date().dayOfWeek() % 7), static_cast<std::uint16_t>(now.date().day()),
                            10, 11, 12, 13};
    static const char* groups[] = {"DB", "Inet", "FTP_Uploader", "UI", "Thumbs"};
    QElapsedTimer timer;
    timer.start();
    long long n = 0;
    const long long total = rate * seconds;
    while (timer.elapsed() < seconds * 1000) {
        if (rate > 0) {
            // At rate 1000, 0.25 s in, 250 records are due; after a stall the loop catches up
            // without sleeping, never beyond the total.
            const long long due = std::min(total, rate * timer.nsecsElapsed() / 1000000000);
            if (n >= due) {
                QThread::usleep(200);
                continue;
            }
        }
        const QByteArray text = "Enter CZELDB::Function number " + QByteArray::number(n) + " (some argument text)";
        t.milliseconds = static_cast<std::uint16_t>(n % 1000);
        // Record 97, for example, is an 'E' with number 7 in group "FTP_Uploader".
        sender.send(zel::ipc::frameLiveRecord(zel::ipc::encodeLiveRecord(
            t, n % 97 == 0 ? 'E' : 'I', static_cast<std::uint32_t>(n % 9), groups[n % 5], text,
            static_cast<int>(text.size()))));
        ++n;
    }
    sender.flush(2000);
    std::printf("sent %llu dropped %llu\n", static_cast<unsigned long long>(sender.sent()),
                static_cast<unsigned long long>(sender.dropped()));
    return 0;
}
