/*
 * Splits and checks paths purely as text, without asking the file system. The validity and JPEG
 * checks strip the folder first, so a dot in a folder's name is not taken for the start of an
 * extension.
 */
#include "core/util/Paths.h"

// Qt
#include <QStringList>

namespace {
const QChar kSeparator = QLatin1Char('/');

// The text after the last '.' of the file name; empty when there is none.
QString extensionOf(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot + 1);
}
} // namespace

QString ExtractFileName(const QString& path)
{
    // Without a '/' lastIndexOf gives -1, so the cut starts at 0 and keeps the whole text.
    return path.mid(path.lastIndexOf(kSeparator) + 1);
}

QString GetFileNameFromPath(const QString& path)
{
    return ExtractFileName(path);
}

QString GetParentFolderName(const QString& path)
{
    const qsizetype last = path.lastIndexOf(kSeparator);
    if (last < 0)
        return QString();
    // In "a/b/c.jpg" last is 3 and before is 1, so one character from index 2 is taken: "b". A
    // path whose only '/' comes first needs the test, because lastIndexOf reads a start of -1 as
    // the end of the text.
    const qsizetype before = last > 0 ? path.lastIndexOf(kSeparator, last - 1) : -1;
    return path.mid(before + 1, last - before - 1);
}

QString ExtractFolder(const QString& path)
{
    const qsizetype last = path.lastIndexOf(kSeparator);
    return last < 0 ? path : path.left(last + 1);
}

QString AddTrailingBackslash(const QString& path)
{
    if (path.isEmpty() || path.endsWith(kSeparator))
        return path;
    return path + kSeparator;
}

QString RemoveTrailingBackslash(const QString& path)
{
    return path.endsWith(kSeparator) ? path.chopped(1) : path;
}

bool IsValidFileName(const QString& fileName)
{
    static const QStringList reserved = {".",    "..",   "com1", "com2", "com3", "com4", "lpt1",
                                         "lpt2", "lpt3", "lpt4", "aux",  "con",  "prn"};
    static const QString forbidden = QStringLiteral("\\/:*?<>|\"");

    const QString name = ExtractFileName(fileName);
    // "." and ".." are names of their own, not a title with an extension.
    QString title = name;
    if (name != QLatin1String(".") && name != QLatin1String("..")) {
        // Only the last dot separates the extension: "photo.old.jpg" has the title "photo.old",
        // while ".jpg" leaves an empty title and is refused below.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0)
            title = name.left(dot);
    }
    if (title.isEmpty())
        return false;
    for (QChar c : title) {
        if (forbidden.contains(c))
            return false;
    }
    return !reserved.contains(title, Qt::CaseInsensitive);
}

bool IsJpegFile(const QString& path)
{
    const QString ext = extensionOf(ExtractFileName(path));
    return ext.compare(QLatin1String("jpg"), Qt::CaseInsensitive) == 0 ||
           ext.compare(QLatin1String("jpeg"), Qt::CaseInsensitive) == 0 ||
           ext.compare(QLatin1String("jpe"), Qt::CaseInsensitive) == 0;
}
