// One transfer in a process of its own, so a test can kill it at a fault
// point (ZEL_FAULT_POINT) and look at what is left on the disk.
//   transfer_child copy|move <from> <to> <replace 0|1>
//   transfer_child copy-all <from folder> <to folder> <replace 0|1>
//   transfer_child rotate <path>
//   transfer_child rotate-all <folder>
// copy-all copies every file of the folder in one batch; rotate-all turns
// every file of the folder in one batch.
// Exit status: 0 done, 1 the target exists, 2 failed, 3 bad arguments.

#include "platform/shell/ShellOps.h"
#include "store/thumbs/Thumbnails.h"

// Qt
#include <QCoreApplication>
#include <QDir>

// System
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    using zel::shell::TransferResult;
    if (args.size() == 3 && args[1] == QLatin1String("rotate"))
        return RotatePicture(args[2], false) ? 0 : 2;
    if (args.size() == 3 && args[1] == QLatin1String("rotate-all")) {
        bool all = true;
        RotationBatch batch;
        for (const QString& name : QDir(args[2]).entryList(QDir::Files, QDir::Name))
            batch.add(args[2] + '/' + name, false, [&](bool turned) { all = all && turned; });
        batch.commit();
        return all ? 0 : 2;
    }
    if (args.size() != 5)
        return 3;
    const bool replace = args[4] == QLatin1String("1");
    QString error;
    TransferResult result = TransferResult::Failed;
    if (args[1] == QLatin1String("copy-all")) {
        const QStringList names = QDir(args[2]).entryList(QDir::Files, QDir::Name);
        zel::shell::CopyBatch batch;
        for (const QString& name : names)
            batch.add(args[2] + '/' + name, args[3] + '/' + name, replace);
        batch.commit();
        for (int i = 0; i < names.size(); ++i) {
            if (batch.result(i, &error) != TransferResult::Done) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(names[i]), qPrintable(error));
                return 2;
            }
        }
        return 0;
    }
    if (args[1] == QLatin1String("copy"))
        result = zel::shell::copyPath(args[2], args[3], replace, &error);
    else if (args[1] == QLatin1String("move"))
        result = zel::shell::movePath(args[2], args[3], replace, &error);
    else
        return 3;
    if (result == TransferResult::Failed)
        std::fprintf(stderr, "%s\n", qPrintable(error));
    return result == TransferResult::Done ? 0 : result == TransferResult::Exists ? 1 : 2;
}
