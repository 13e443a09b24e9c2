// Copies every file of a folder into another with the program's verified
// copy, one file at a time as a gallery copy does, and prints the seconds.
//   transfer_bench <from folder> <to folder>

#include "platform/shell/ShellOps.h"

// Qt
#include <QDir>

// System
#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <from folder> <to folder>\n", argv[0]);
        return 2;
    }
    const QString from = QString::fromLocal8Bit(argv[1]);
    const QString to = QString::fromLocal8Bit(argv[2]);
    const QStringList names = QDir(from).entryList(QDir::Files, QDir::Name);
    QDir().mkpath(to);
    const auto start = std::chrono::steady_clock::now();
    for (const QString& name : names) {
        QString error;
        if (zel::shell::copyPath(from + '/' + name, to + '/' + name, false, &error) !=
            zel::shell::TransferResult::Done) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(error));
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("files %lld\nseconds %.3f\n", static_cast<long long>(names.size()), seconds);
    return 0;
}
