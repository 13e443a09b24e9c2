// Local
#include "store/thumbs/Thumbnails.h"
#include "store/thumbs/ImageSettings.h"
#include "store/thumbs/TNStorage.h"
#include "store/thumbs/UploadTag.h"
#include "core/trace/Trace.h"
#include "core/util/Files.h"
#include "core/util/Monitoring.h"
#include "platform/shell/ShellOps.h"

// Qt
#include <QFile>
#include <QFileInfo>

// System
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace imaging = zel::imaging;

namespace {

bool isExifCode(int format)
{
    // The EXIF variants of the format codes; ours reports one of them.
    return format == 96 || format == 97 || format == 98 || format == 101;
}

// Whether the file's EXIF stamp may stand for its image in the view: the
// image data runs, scan after scan, to its end-of-image marker and its scans
// cover the picture (a tag record behind it left aside), which a camera file
// cut short never does. Told without decoding, or the stamp would cost what
// it saves: a file of one scan reads its header and two bytes at the end.
// A file cut in its coded data with an end marker put behind still shows its
// stamp here; the uploads decode every file whole and refuse it
// (Create_TN_Memory, the FTP upload's check).
bool stampStandsForTheImage(const QString& path)
{
    return imaging::checkLaidOut(path) == imaging::Success;
}

} // namespace

void zel::thumbs::installImageInfoReader()
{
    zel::util::setImageInfoReader([](const QString& path, ImageFileInfo& words) {
        imaging::FileInfo info;
        if (imaging::readFileInfo(path, info) != imaging::Success)
            return false;
        words = infoWords(info);
        return true;
    });
}

bool ReadImageFileInfo(const QString& path, imaging::FileInfo& info)
{
    imaging::readFileInfo(path, info);
    return info.format != imaging::FormatNone;
}

bool CreateTNFromExifStamp(QImage& thumbnail, const QString& path, QSize size, imaging::FileInfo& info)
{
    if (info.format == imaging::FormatNone && imaging::readFileInfo(path, info) != imaging::Success)
        return false;
    if (!(info.flags & imaging::InfoHasStamp))
        return false;
    QImage stamp;
    if (imaging::readStamp(path, stamp) != imaging::Success)
        return false;
    const double rx = double(size.width()) / stamp.width();
    const double ry = double(size.height()) / stamp.height();
    const double r = std::min(rx, ry);
    const QSize target(int(stamp.width() * r), int(stamp.height() * r));
    if (imaging::resize(stamp, target, imaging::ResizeMethod::Bicubic) != imaging::Success)
        return false;
    thumbnail = stamp;
    return true;
}

bool CreateTNFromFile(QImage& thumbnail, const QString& path, QSize size, imaging::FileInfo& info)
{
    ZELTrace trace("CreateTNFromFile", "MiscUtility", "file=%s", qPrintable(path));
    trace.m_returnText = "false";
    info = imaging::FileInfo();
    imaging::readFileInfo(path, info); // a failure leaves the format 0: no stamp tried

    if (zel::thumbs::imageSettings().exifStampProcessing == 2 && isExifCode(info.format)) {
        // The stamp of a file cut short shows the whole picture: such a file
        // is drawn from what it holds, grey where its data ends.
        if (!stampStandsForTheImage(path))
            trace.Log('W', "%s is cut short or damaged: its exif stamp is not used", qPrintable(path));
        else if (CreateTNFromExifStamp(thumbnail, path, size, info)) {
            trace.Log('I', "%s TN was created from exif stamp", qPrintable(path));
            trace.m_returnText = "true";
            return true;
        }
    }
    QImage image;
    imaging::FileInfo loaded;
    const int rc = imaging::loadImageScaled(path, size, image, &loaded);
    if (rc != imaging::Success) {
        trace.Log('E', "%s TN creation failed. rc=%d.", qPrintable(path), rc);
        return false;
    }
    if (info.format == imaging::FormatNone)
        info = loaded;
    thumbnail = image;
    trace.Log('I', "%s TN was created from file", qPrintable(path));
    trace.m_returnText = "true";
    return true;
}

void GetProofFileName(QString& path, int proofKind, bool mustExist, bool iconSize)
{
    path.clear();
    QString name;
    switch (proofKind) {
    case 1:
    case 2:
    case 3:
        name = iconSize ? QStringLiteral("zel_proof%1-ico.jpg").arg(proofKind) : QStringLiteral("zel_proof%1.jpg").arg(proofKind);
        break;
    case 4:
        name = QStringLiteral("custom_proof.jpg");
        break;
    case 8:
        name = QStringLiteral("zel_noproof.jpg");
        break;
    case 9:
        name = QStringLiteral("zel_proof_sample.jpg");
        break;
    default:
        return;
    }
    const QString database = zel::thumbs::databasePath();
    const qsizetype slash = database.lastIndexOf('/');
    path = (slash > 0 ? database.left(slash + 1) : QString()) + name;
    if (mustExist && !IsExistingFile(path))
        path.clear();
}

namespace {

// The size a thumbnail no larger than `size` takes of a picture this large:
// the box turned the way the picture is, never enlarged (invalid: as it is).
QSize thumbnailTarget(const imaging::FileInfo& info, QSize size)
{
    const int longSide = std::max(size.width(), size.height());
    const int shortSide = std::min(size.width(), size.height());
    const QSize box = info.width >= info.height ? QSize(longSide, shortSide) : QSize(shortSide, longSide);
    const double r = std::min(double(box.width()) / info.width, double(box.height()) / info.height);
    return r < 1 ? QSize(std::max(1, int(info.width * r)), std::max(1, int(info.height * r))) : QSize();
}

// A decode makes a picture of a file cut short too, grey where its data
// ends; sent, the thumbnail would stand for a photo the service can't show.
// The check decodes the file once, a JPEG at the smallest DCT scale not
// below `minimum` (the same result far faster), and its own account of the
// coded data says whether all was there: that picture is the one used.
bool decodeWhole(const QString& path, QSize minimum, QImage& image, ZELTrace& trace)
{
    if (const int rc = imaging::checkWhole(path, image, minimum); rc != imaging::Success) {
        trace.Log('E', "%s: the image is cut short or damaged, rc=%d", qPrintable(path), rc);
        return false;
    }
    return true;
}

// The JPEG of a decoded picture resized to `target` (when valid), the proof
// watermark laid under it (kind -1: none); empty, logged, on a failure.
QByteArray encodeThumbnail(QImage image, QSize target, int proofKind, int leadQuality,
                           const zel::thumbs::ImageSettings& settings, const QString& path, ZELTrace& trace,
                           QSize* made = nullptr)
{
    if (target.isValid() && image.size() != target) {
        if (const int rc = imaging::resize(image, target, imaging::resizeMethodFromSetting(settings.resizeParam));
            rc != imaging::Success) {
            trace.Log('E', "%s: load failed, rc=%d", qPrintable(path), rc);
            return {};
        }
    }
    if (proofKind >= 0) {
        QString watermarkPath;
        GetProofFileName(watermarkPath, proofKind, true, false);
        if (watermarkPath.isEmpty()) {
            trace.Log('I', "Can't find water mark %s", qPrintable(watermarkPath));
        } else {
            QImage watermark;
            int rc = imaging::loadImage(watermarkPath, watermark);
            if (rc == imaging::Success)
                rc = imaging::underlay(image, watermark);
            if (rc != imaging::Success) {
                // A proof without its mark must not leave the program.
                trace.Log('E', "water mark %s, rc=%d", qPrintable(watermarkPath), rc);
                return {};
            }
        }
    }
    if (made)
        *made = image.size();
    // The upload form declares a JPEG, whatever the file's own format.
    QByteArray encoded;
    if (const int rc = imaging::encodeImage(image, imaging::FormatJfif, leadQuality, encoded); rc != imaging::Success) {
        trace.Log('E', "%s: save failed, rc=%d", qPrintable(path), rc);
        return {};
    }
    return encoded;
}

} // namespace

QByteArray Create_TN_Memory(const QString& path, QSize& size, int proofKind, int leadQuality)
{
    const zel::thumbs::ImageSettings settings = zel::thumbs::imageSettings();
    if (leadQuality < 0)
        leadQuality = settings.leadQuality;
    ZELTrace trace("Create_TN_Memory", "MiscUtility", "file=%s, size=(%d,%d), proof=%d, quality=%d", qPrintable(path),
                   size.width(), size.height(), proofKind, leadQuality);
    imaging::FileInfo info;
    if (imaging::readFileInfo(path, info) != imaging::Success || info.format == imaging::FormatNone)
        return {};
    const QSize target = thumbnailTarget(info, size);
    QImage image;
    if (!decodeWhole(path, target, image, trace))
        return {};
    return encodeThumbnail(image, target, proofKind, leadQuality, settings, path, trace, &size);
}

std::pair<QByteArray, QByteArray> zel::thumbs::makeRenditions(const QString& path, QSize large, int proofKind,
                                                              QSize small)
{
    const ImageSettings settings = imageSettings();
    ZELTrace trace("Create_TN_Memory", "MiscUtility", "file=%s, size=(%d,%d), proof=%d, quality=%d", qPrintable(path),
                   large.width(), large.height(), proofKind, settings.leadQuality);
    imaging::FileInfo info;
    if (imaging::readFileInfo(path, info) != imaging::Success || info.format == imaging::FormatNone)
        return {};
    const QSize largeTarget = thumbnailTarget(info, large);
    const QSize smallTarget = thumbnailTarget(info, small);
    // One decode serves both: at the scale the larger one needs.
    QSize minimum;
    if (largeTarget.isValid() && smallTarget.isValid())
        minimum = largeTarget.width() * qint64(largeTarget.height()) >= smallTarget.width() * qint64(smallTarget.height())
                      ? largeTarget
                      : smallTarget;
    QImage image;
    if (!decodeWhole(path, minimum, image, trace))
        return {};
    std::pair<QByteArray, QByteArray> made;
    made.first = encodeThumbnail(image, largeTarget, proofKind, settings.leadQuality, settings, path, trace);
    if (!made.first.isEmpty())
        made.second = encodeThumbnail(image, smallTarget, -1, settings.leadQuality, settings, path, trace);
    return made;
}

bool zel::thumbs::isWholeImage(const QString& path)
{
    imaging::FileInfo info;
    return imaging::readFileInfo(path, info) == imaging::Success && info.format != imaging::FormatNone &&
           imaging::checkWhole(path) == imaging::Success;
}

namespace {

// The turned contents of an image file (see RotatePicture); false, logged,
// when the file can't be read or turned.
bool turnPicture(const QString& path, bool clockwise, ZELTrace& trace, QByteArray& turned)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        trace.Log('E', "Can't load bitmap %s. Retcode from L_LoadBitmap=%d", qPrintable(path), int(imaging::ErrorFileRead));
        return false;
    }
    const QByteArray original = file.readAll();
    file.close();
    // The tag record rides behind the image; it is set aside and put back
    // behind the turned image with its new offset.
    std::optional<UploadTagBlock> tags = UploadTagBlock::find(original);
    const QByteArray image = tags ? original.left(tags->offset) : original;

    int rc = imaging::rotateJpegLossless(image, clockwise, turned);
    if (rc != imaging::Success) {
        trace.Log('I', "Lossless rotation failed for file %s", qPrintable(path));
        imaging::FileInfo info;
        imaging::readFileInfo(image, info);
        QImage bitmap;
        rc = imaging::decodeImage(image, bitmap);
        if (rc != imaging::Success) {
            trace.Log('E', "Can't load bitmap %s. Retcode from L_LoadBitmap=%d", qPrintable(path), rc);
            return false;
        }
        rc = imaging::rotate90(bitmap, clockwise);
        if (rc != imaging::Success) {
            trace.Log('E', "Can't rotate bitmap %s. Retcode from L_RotateBitmap=%d", qPrintable(path), rc);
            return false;
        }
        // JPEG stays JPEG at the best quality; another format keeps its own.
        const int format = imaging::isJpegFormat(info.format) ? int(imaging::FormatJfif) : info.format;
        rc = imaging::encodeImage(bitmap, format, 2, turned);
        // The camera's facts and the turned stamp go along; an EXIF block
        // that can't be carried costs the facts, not the rotation.
        if (rc == imaging::Success && imaging::isJpegFormat(info.format) &&
            imaging::carryExif(image, turned, clockwise ? 1 : -1) != imaging::Success)
            trace.Log('W', "EXIF block of %s not carried over", qPrintable(path));
        if (rc != imaging::Success) {
            trace.Log('E', "Can't save bitmap %s. Retcode from L_SaveBitmap=%d", qPrintable(path), rc);
            return false;
        }
    }
    if (tags) {
        tags->offset = uint32_t(turned.size());
        turned.append(tags->bytes());
    }
    return true;
}

constexpr const char* RotateScope = "RotatePicture";
constexpr const char* RotateGroup = "MiscUtility";

} // namespace

struct RotationBatch::Impl
{
    struct Turn
    {
        QString path;
        QString file;   // the path with links resolved
        int index = -1; // in the copy batch; -1 when not turned
        int level = 0;  // of its trace scope
        Done done;
    };
    SuspendMonitoring suspend;
    imaging::CoefficientReuse reuse;
    // Each turned file is synced by itself: a turn costs a decode and a
    // coding, so a sync a file is a small share, and one sync of the file
    // system would also write out what every other program left unwritten.
    zel::shell::CopyBatch files{true};
    std::vector<Turn> turns; // not yet settled, in the order added

    // Closes each settled turn's trace scope and tells its caller, in order.
    void settle()
    {
        std::vector<Turn> settled;
        settled.swap(turns);
        for (Turn& t : settled) {
            QString why;
            const bool ok = t.index >= 0 && files.result(t.index, &why) == zel::shell::TransferResult::Done;
            if (t.index >= 0 && !ok)
                WriteTrace('E', t.level, RotateGroup, "%s: Can't save bitmap %s. Retcode from L_SaveBitmap=%d (%s)",
                           RotateScope, qPrintable(t.path), int(imaging::ErrorFileWrite), qPrintable(why));
            if (zel::trace::loggingMode() != 0)
                WriteTraceText('<', t.level, RotateGroup,
                               QStringLiteral("Exit from %1, returns %2")
                                   .arg(QLatin1String(RotateScope), ok ? QLatin1String("true") : QLatin1String("false")));
            if (t.done)
                t.done(ok);
        }
    }
};

RotationBatch::RotationBatch() : m(std::make_unique<Impl>()) {}

RotationBatch::~RotationBatch() = default;

void RotationBatch::add(const QString& path, bool counterClockwise, Done done)
{
    Impl::Turn t;
    t.path = path;
    t.file = QFileInfo(path).canonicalFilePath();
    t.done = std::move(done);
    // A file turned again turns what the last turn left: that goes in first.
    if (std::any_of(m->turns.begin(), m->turns.end(),
                    [&](const Impl::Turn& waiting) { return !t.file.isEmpty() && waiting.file == t.file; }))
        commit();
    {
        ZELTrace trace(RotateScope, RotateGroup, "file=%s, %s", qPrintable(path),
                       counterClockwise ? "counter-clockwise" : "clockwise");
        // Closed once the file is in place, with its outcome.
        trace.m_suppressExit = true;
        t.level = zel::trace::level();
        ClearFileAttributes(path);
        QByteArray turned;
        if (turnPicture(path, !counterClockwise, trace, turned))
            t.index = m->files.replaceContents(path, turned, "rotate");
    }
    m->turns.push_back(std::move(t));
    if (m->files.waiting() == 0)
        m->settle();
}

void RotationBatch::commit()
{
    m->files.commit();
    m->settle();
}

bool RotatePicture(const QString& path, bool counterClockwise)
{
    bool turned = false;
    RotationBatch batch;
    batch.add(path, counterClockwise, [&](bool ok) { turned = ok; });
    batch.commit();
    return turned;
}

bool ShellRenameFile(const QString& oldPath, const QString& newPath)
{
    SuspendMonitoring suspend;
    ClearFileAttributes(oldPath);
    const QByteArray from = QFile::encodeName(oldPath);
    const QByteArray to = QFile::encodeName(newPath);
    struct stat source{}, target{};
    if (::stat(from.constData(), &source) != 0)
        return false;
    if (::stat(to.constData(), &target) == 0) {
        // Only the same file under another letter case (a file system that
        // ignores case) may be "replaced".
        const bool sameFile = source.st_dev == target.st_dev && source.st_ino == target.st_ino;
        if (!sameFile || oldPath.compare(newPath, Qt::CaseInsensitive) != 0)
            return false;
        return ::rename(from.constData(), to.constData()) == 0;
    }
    // The target may appear between the check and the rename: never replace.
    return zel::shell::renameNoReplace(oldPath, newPath) == zel::shell::TransferResult::Done;
}

void KeepFileExtension(QString& newName, const QString& oldName)
{
    QString oldExtension;
    GetFileExtension(oldExtension, oldName);
    const qsizetype oldDot = oldName.lastIndexOf('.');
    if (oldDot < 0 || oldDot < oldName.lastIndexOf('/'))
        return;
    QString newExtension;
    GetFileExtension(newExtension, newName);
    const qsizetype newDot = newName.lastIndexOf('.');
    const bool newHasDot = newDot >= 0 && newDot > newName.lastIndexOf('/');
    if (newHasDot && newExtension.compare(oldExtension, Qt::CaseInsensitive) == 0)
        return;
    newName += '.' + oldExtension;
}

void GetFileExtension(QString& extension, const QString& path)
{
    const qsizetype dot = path.lastIndexOf('.');
    extension = dot >= 0 && dot > path.lastIndexOf('/') ? path.mid(dot + 1) : QString();
}

void GetFileTitleFromPath(QString& title, const QString& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const qsizetype dot = path.lastIndexOf('.');
    const qsizetype start = slash + 1;
    title = dot > slash ? path.mid(start, dot - start) : path.mid(start);
}

void PrependFolderOfPath(QString& fileName, const QString& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash >= 0)
        fileName.prepend(path.left(slash + 1));
}
