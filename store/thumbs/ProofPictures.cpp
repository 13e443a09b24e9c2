// Local
#include "store/thumbs/ProofPictures.h"
#include "core/trace/Trace.h"

// Qt
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

// System
#include <mutex>

namespace {

// A lock the thread sanitizer sees (a QMutex waits on a futex it cannot).
std::mutex g_mutex;
// Guarded by g_mutex. Empty means that no folder was named, so setting an empty one brings back
// the program's folder.
QString g_sourceFolder;

} // namespace

namespace zel::thumbs {

const QStringList& shippedProofPictures()
{
    static const QStringList names = {
        QStringLiteral("zel_proof1.jpg"),     QStringLiteral("zel_proof2.jpg"),
        QStringLiteral("zel_proof3.jpg"),     QStringLiteral("zel_proof1-ico.jpg"),
        QStringLiteral("zel_proof2-ico.jpg"), QStringLiteral("zel_proof3-ico.jpg"),
        QStringLiteral("zel_noproof.jpg"),    QStringLiteral("zel_proof_sample.jpg"),
    };
    return names;
}

void setProofSourceFolder(const QString& folder)
{
    std::lock_guard lock(g_mutex);
    g_sourceFolder = folder;
}

QString proofSourceFolder()
{
    {
        // The inner block drops the lock before Qt is asked for the program's folder, which needs
        // a live QCoreApplication.
        std::lock_guard lock(g_mutex);
        if (!g_sourceFolder.isEmpty())
            return g_sourceFolder;
    }
    return QCoreApplication::applicationDirPath();
}

int installProofPictures(const QString& sourceFolder, const QString& catalogueFolder)
{
    // An empty folder would turn the joined paths into names in the root directory, such as
    // "/zel_proof1.jpg".
    if (sourceFolder.isEmpty() || catalogueFolder.isEmpty())
        return 0;
    int copied = 0;
    for (const QString& name : shippedProofPictures()) {
        // exists() follows links and is false for a dangling one, so isSymLink() is tested as
        // well.
        const QString target = catalogueFolder + QLatin1Char('/') + name;
        // A link or anything else standing there is the user's: leave it.
        if (QFileInfo(target).exists() || QFileInfo(target).isSymLink())
            continue;
        const QString source = sourceFolder + QLatin1Char('/') + name;
        // A folder of that name fails this test too; the loop goes on with the next picture.
        if (!QFileInfo(source).isFile()) {
            WriteTrace('E', 0, "MiscUtility", "proof picture %s is not installed", qPrintable(source));
            continue;
        }
        // QFile::copy never replaces an existing file, so a file that appears
        // meanwhile is kept too.
        QFile file(source);
        if (!file.copy(target)) {
            WriteTrace('E', 0, "MiscUtility", "can't copy proof picture to %s: %s", qPrintable(target),
                       qPrintable(file.errorString()));
            continue;
        }
        WriteTrace('I', 0, "MiscUtility", "proof picture %s copied to %s", qPrintable(name),
                   qPrintable(catalogueFolder));
        ++copied;
    }
    // 0 can mean that every picture was already there or that none could be copied; only the trace
    // tells them apart.
    return copied;
}

int installProofPicturesFor(const QString& databasePath)
{
    // "/data/zel.db" has its last slash at 5, giving "/data". A bare "zel.db" (-1) and a file
    // directly in the root (0) name no usable folder, so nothing is copied.
    const qsizetype slash = databasePath.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return 0;
    return installProofPictures(proofSourceFolder(), databasePath.left(slash));
}

} // namespace zel::thumbs
