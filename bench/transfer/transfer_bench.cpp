// Copies every file of a folder into another with the program's verified
// copy, in one batch as a gallery copy does, and prints the seconds.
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
    zel::shell::CopyBatch batch;
    for (const QString& name : names)
        batch.add(from + '/' + name, to + '/' + name, false);
    batch.commit();
    for (int i = 0; i < names.size(); ++i) {
        QString error;
        if (batch.result(i, &error) != zel::shell::TransferResult::Done) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(names[i]), qPrintable(error));
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("files %lld\nseconds %.3f\n", static_cast<long long>(names.size()), seconds);
    return 0;
}
