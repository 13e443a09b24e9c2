// Local
#include "store/thumbs/TNStorage.h"
#include "store/thumbs/ImageSettings.h"
#include "store/thumbs/Thumbnails.h"
#include "core/trace/Trace.h"
#include "core/util/Files.h"
#include "core/util/Texts.h"
#include "platform/imaging/Imaging.h"

// Qt
#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>
#include <QtEndian>

// System
#include <algorithm>
#include <cerrno>

namespace {

constexpr const char* Group = "TN_Storage";
// Quality of the thumbnails in the store file: they are small and read often.
constexpr int StoreJpegQuality = 90;
// Longest file name the file systems here take, in bytes.
constexpr int MaxFileName = 255;
// The smallest record: length, a name of 0 bytes with its NUL padded to 4,
// 32 bytes of facts and the image count.
constexpr qint64 MinRecordSize = 4 + 4 + 36;
// Thumbnail creation fits a picture into the thumbnail size, never beyond
// it; a stored picture more than this many times its larger side is no
// thumbnail made here.
constexpr int kStoredSideMargin = 2;
// Room for the header of an encoded picture beyond its pixels.
constexpr qint64 kStoredHeaderRoom = 64 << 10;

int largestStoredSide(QSize thumbnailSize)
{
    if (thumbnailSize.isEmpty())
        thumbnailSize = zel::thumbs::DefaultThumbnailSize;
    return kStoredSideMargin * std::max(thumbnailSize.width(), thumbnailSize.height());
}

std::mutex g_fixedDriveMutex;
std::function<bool(const QString&)> g_fixedDriveTest;

bool isFixed(const QString& folder)
{
    std::lock_guard lock(g_fixedDriveMutex);
    return g_fixedDriveTest ? g_fixedDriveTest(folder) : IsFixedDrive(folder);
}

bool nameLess(const TN_Record& record, const QString& name)
{
    return QString::compare(record.name, name, Qt::CaseSensitive) < 0;
}

uint32_t u32At(const char* p)
{
    return qFromLittleEndian<uint32_t>(p);
}

void putU32(QByteArray& out, uint32_t value)
{
    char le[4];
    qToLittleEndian(value, le);
    out.append(le, 4);
}

void putU16(QByteArray& out, uint16_t value)
{
    char le[2];
    qToLittleEndian(value, le);
    out.append(le, 2);
}

// False for a record read from the store file whose image is still only
// its encoded bytes.
bool isDecoded(const TN_Record& r)
{
    return !r.thumbnail.isNull() || r.encoded.isEmpty();
}

qsizetype roundUp4(qsizetype n)
{
    return (n + 3) & ~qsizetype(3);
}

TNInfoWords headerWords(const TN_Record& r)
{
    // List order: info 1, 2, 3, 4, 7, 5, 6.
    return {r.info[0], r.info[1], r.info[2], r.info[3], r.info[6], r.info[4], r.info[5]};
}

void setFromHeaderWords(TN_Record& r, const TNInfoWords& w)
{
    r.info = {w[0], w[1], w[2], w[3], w[5], w[6], w[4]};
}

} // namespace

int zel::thumbs::checkStoredPicture(const QByteArray& encoded, QSize thumbnailSize, zel::imaging::FileInfo& info)
{
    info = zel::imaging::FileInfo();
    const qint64 side = largestStoredSide(thumbnailSize);
    // Even uncompressed the pixels of the largest picture allowed take no
    // more than this; more bytes are no thumbnail either, and every record
    // read keeps its bytes.
    if (encoded.size() > side * side * 4 + kStoredHeaderRoom)
        return zel::imaging::ErrorTooLarge;
    const int rc = zel::imaging::readFileInfo(encoded, info);
    if (rc != zel::imaging::Success)
        return rc;
    if (info.width > side || info.height > side)
        return zel::imaging::ErrorTooLarge;
    return zel::imaging::Success;
}

int zel::thumbs::decodeStoredPicture(const QByteArray& encoded, QSize thumbnailSize, QImage& picture)
{
    zel::imaging::FileInfo info;
    if (const int rc = checkStoredPicture(encoded, thumbnailSize, info); rc != zel::imaging::Success)
        return rc;
    return zel::imaging::decodeImage(encoded, picture);
}

TNInfoWords infoWords(const zel::imaging::FileInfo& info)
{
    return {uint32_t(info.format), info.flags,          uint32_t(info.width), uint32_t(info.height),
            uint32_t(info.bitsPerPixel), uint32_t(info.xResolution), uint32_t(info.yResolution)};
}

CZEL_TN_Storage::CZEL_TN_Storage(int userId) : m_userId(userId), m_thumbnailSize(zel::thumbs::DefaultThumbnailSize) {}

CZEL_TN_Storage::~CZEL_TN_Storage()
{
    std::lock_guard lock(m_mutex);
    if (m_dirty && !m_memoryOnly)
        DoSave();
    Clear();
}

void CZEL_TN_Storage::Lock()
{
    m_mutex.lock();
    if (m_depth++ == 0)
        m_owner.store(std::this_thread::get_id());
    m_locked.store(true);
}

void CZEL_TN_Storage::Unlock()
{
    if (m_owner.load() != std::this_thread::get_id() || m_depth == 0)
        return;
    if (--m_depth == 0) {
        m_owner.store(std::thread::id());
        m_locked.store(false);
    }
    m_mutex.unlock();
}

void CZEL_TN_Storage::EnterFolder(const QString& folder)
{
    ZELTrace trace("EnterFolder", Group, "folder=%s", qPrintable(folder));
    std::lock_guard lock(m_mutex);
    if (folder == m_folder)
        return;
    if (m_dirty) {
        DoSave();
        m_dirty = false;
    }
    Clear();
    m_folder = folder;
    if (!m_folder.isEmpty())
        DoRead();
}

void CZEL_TN_Storage::Close()
{
    std::lock_guard lock(m_mutex);
    if (m_dirty && !m_memoryOnly)
        DoSave();
    Clear();
    m_dirty = false;
}

void CZEL_TN_Storage::Flush()
{
    std::lock_guard lock(m_mutex);
    if (m_dirty && !m_memoryOnly)
        DoSave();
}

void CZEL_TN_Storage::Clear()
{
    std::lock_guard lock(m_mutex);
    m_records.clear();
    m_folder.clear();
    m_dirty = false;
}

CZEL_TN_Storage::Records::iterator CZEL_TN_Storage::lowerBound(const QString& name)
{
    return std::lower_bound(m_records.begin(), m_records.end(), name, nameLess);
}

CZEL_TN_Storage::Records::const_iterator CZEL_TN_Storage::lowerBound(const QString& name) const
{
    return std::lower_bound(m_records.begin(), m_records.end(), name, nameLess);
}

QString CZEL_TN_Storage::key(const QString& name) const
{
    return m_memoryOnly ? m_folder + '/' + name : name;
}

const TN_Record* CZEL_TN_Storage::findRecord(const QString& name) const
{
    const auto it = lowerBound(name);
    return it != m_records.end() && it->name == name ? &*it : nullptr;
}

bool CZEL_TN_Storage::GetTN(QImage& thumbnail, const QString& name)
{
    std::lock_guard lock(m_mutex);
    QByteArray encoded;
    QSize size;
    if (!GetStoredTN(name, thumbnail, encoded, size))
        return false;
    if (encoded.isEmpty() || zel::thumbs::decodeStoredPicture(encoded, m_thumbnailSize, thumbnail) == zel::imaging::Success)
        return true;
    ZELTrace trace("GetTN", Group, "id=%d, folder=%s", m_userId, qPrintable(m_folder));
    trace.Log('E', "file %s: stored TN can't be decoded, dropped", qPrintable(name));
    thumbnail = QImage();
    m_records.erase(lowerBound(name));
    m_dirty = true;
    return false;
}

bool CZEL_TN_Storage::GetStoredTN(const QString& name, QImage& thumbnail, QByteArray& encoded, QSize& size) const
{
    std::lock_guard lock(m_mutex);
    const TN_Record* r = findRecord(name);
    if (!r)
        return false;
    if (isDecoded(*r)) {
        thumbnail = r->thumbnail;
        size = thumbnail.size();
    } else {
        encoded = r->encoded;
        size = r->encodedSize;
    }
    return true;
}

void CZEL_TN_Storage::AddTN(const QString& name, const QImage& thumbnail, const TN_Header& item)
{
    std::lock_guard lock(m_mutex);
    TN_Record record;
    record.name = item.name;
    record.fileTime = item.fileTime;
    record.fileSize = item.fileSize;
    setFromHeaderWords(record, item.info);
    record.thumbnail = thumbnail;
    const QString k = key(name);
    const auto it = lowerBound(k);
    // The record's name is the key it is found by; the item's name is the
    // file's, which differs only in a memory-only store.
    record.name = k;
    if (it != m_records.end() && it->name == k)
        *it = std::move(record);
    else
        m_records.insert(it, std::move(record));
    m_dirty = true;
}

void CZEL_TN_Storage::DeleteTN(const QString& name)
{
    std::lock_guard lock(m_mutex);
    const QString k = key(name);
    const auto it = lowerBound(k);
    if (it == m_records.end() || it->name != k)
        return;
    m_records.erase(it);
    m_dirty = true;
}

void CZEL_TN_Storage::RenameTN(const QString& oldName, const QString& newName)
{
    std::lock_guard lock(m_mutex);
    const auto it = lowerBound(oldName);
    if (it == m_records.end() || it->name != oldName)
        return;
    // The new name replaces a record it would otherwise double.
    const auto existing = lowerBound(newName);
    if (existing != m_records.end() && existing->name == newName && existing != it) {
        const auto keep = it - m_records.begin() - (existing < it ? 1 : 0);
        m_records.erase(existing);
        m_records[size_t(keep)].name = newName;
    } else {
        it->name = newName;
    }
    std::stable_sort(m_records.begin(), m_records.end(),
                     [](const TN_Record& a, const TN_Record& b) { return nameLess(a, b.name); });
    m_dirty = true;
}

void CZEL_TN_Storage::mergeRecord(const TN_Record& other)
{
    // Every fact of the image comes along: its size and depth belong to the
    // file, and a copy left without them shows "0x0x0bit", a replaced one
    // the old picture's size.
    TN_Record record;
    record.name = other.name;
    record.fileTime = other.fileTime;
    record.fileSize = other.fileSize;
    record.info = other.info;
    record.thumbnail = other.thumbnail;
    record.encoded = other.encoded;
    record.encodedSize = other.encodedSize;
    const auto it = lowerBound(other.name);
    if (it != m_records.end() && it->name == other.name)
        *it = std::move(record);
    else
        m_records.insert(it, std::move(record));
}

void CZEL_TN_Storage::MergeFrom(CZEL_TN_Storage& other)
{
    if (&other == this)
        return;
    std::vector<TN_Record> theirs;
    {
        std::lock_guard theirLock(other.m_mutex);
        theirs = other.m_records;
    }
    std::lock_guard lock(m_mutex);
    for (const TN_Record& record : theirs)
        mergeRecord(record);
    m_dirty = true;
}

void CZEL_TN_Storage::CopyTNs(CZEL_TN_Storage& source, const QStringList& names)
{
    std::vector<TN_Record> found;
    {
        std::lock_guard sourceLock(source.m_mutex);
        for (const QString& name : names) {
            // A memory-only store (a folder that cannot be written) keys
            // its records by full path.
            const QString sourceKey = source.key(name);
            const auto it = source.lowerBound(sourceKey);
            if (it != source.m_records.end() && it->name == sourceKey) {
                found.push_back(*it);
                found.back().name = name;
            }
        }
    }
    std::lock_guard lock(m_mutex);
    for (TN_Record& record : found) {
        record.name = key(record.name);
        mergeRecord(record);
    }
    m_dirty = true;
}

bool CZEL_TN_Storage::Refresh_TN(const QString& name, TN_Record& record)
{
    std::lock_guard lock(m_mutex);
    ZELTrace trace("Refresh_TN", Group, "id=%d, folder=%s", m_userId, qPrintable(m_folder));
    trace.m_returnText = "false";
    const auto it = lowerBound(name);
    if (it == m_records.end() || it->name != name) {
        trace.Log('E', "file %s not found", qPrintable(name));
        return false;
    }
    const QString path = m_memoryOnly ? name : m_folder + '/' + name;
    QImage thumbnail;
    zel::imaging::FileInfo info;
    if (!CreateTNFromFile(thumbnail, path, m_thumbnailSize, info)) {
        trace.Log('E', "file %s, CreateTNFromFile failed", qPrintable(name));
        return false;
    }
    time_t time = 0;
    quint32 size = 0;
    GetFileTimeAndSize(path, time, size);
    record = TN_Record();
    record.name = name;
    record.fileTime = uint32_t(time);
    record.fileSize = size;
    setFromHeaderWords(record, infoWords(info));
    record.thumbnail = thumbnail;
    *it = record;
    m_dirty = true;
    trace.m_returnText = "true";
    return true;
}

void CZEL_TN_Storage::Get_TN_Headers(std::vector<TN_Header>& items, bool doNotAppend)
{
    std::lock_guard lock(m_mutex);
    ZELTrace trace("Get_TN_Headers", Group, "id=%d, folder=%s", m_userId, qPrintable(m_folder));
    std::vector<TN_Header> stored;
    stored.reserve(m_records.size());
    for (const TN_Record& r : m_records) {
        TN_Header h;
        h.state = 4;
        h.name = r.name;
        h.fileTime = r.fileTime;
        h.fileSize = r.fileSize;
        h.info = headerWords(r);
        const QSize size = r.thumbnail.isNull() ? r.encodedSize : r.thumbnail.size();
        h.tnWidth = size.width();
        h.tnHeight = size.height();
        stored.push_back(std::move(h));
    }
    const auto byName = [](const TN_Header& a, const TN_Header& b) {
        return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
    };
    std::stable_sort(items.begin(), items.end(), byName);
    std::stable_sort(stored.begin(), stored.end(), byName);
    for (TN_Header& item : items) {
        auto it = std::lower_bound(stored.begin(), stored.end(), item, byName);
        if (it == stored.end() || it->name != item.name) {
            item.state = 2;
            continue;
        }
        const int state = it->fileTime == item.fileTime && it->fileSize == item.fileSize ? 1 : 3;
        item.state = state;
        it->state = state;
    }
    if (doNotAppend)
        return;
    for (TN_Header& h : stored) {
        if (h.state == 4)
            items.push_back(std::move(h));
    }
}

void CZEL_TN_Storage::setMemoryOnly(bool memoryOnly)
{
    std::lock_guard lock(m_mutex);
    m_memoryOnly = memoryOnly;
}

bool CZEL_TN_Storage::isMemoryOnly() const
{
    std::lock_guard lock(m_mutex);
    return m_memoryOnly;
}

bool CZEL_TN_Storage::isDirty() const
{
    std::lock_guard lock(m_mutex);
    return m_dirty;
}

QString CZEL_TN_Storage::folder() const
{
    std::lock_guard lock(m_mutex);
    return m_folder;
}

int CZEL_TN_Storage::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_records.size());
}

std::vector<TN_Record> CZEL_TN_Storage::records() const
{
    std::lock_guard lock(m_mutex);
    std::vector<TN_Record> copies = m_records;
    for (TN_Record& r : copies) {
        if (!isDecoded(r))
            zel::thumbs::decodeStoredPicture(r.encoded, m_thumbnailSize, r.thumbnail);
    }
    return copies;
}

void CZEL_TN_Storage::setThumbnailSize(QSize size)
{
    std::lock_guard lock(m_mutex);
    m_thumbnailSize = size;
}

void CZEL_TN_Storage::setFixedDriveTest(std::function<bool(const QString&)> test)
{
    std::lock_guard lock(g_fixedDriveMutex);
    g_fixedDriveTest = std::move(test);
}

QString CZEL_TN_Storage::storeFilePath(const QString& folder)
{
    if (isFixed(folder))
        return folder + (folder.endsWith('/') ? "" : "/") + StoreFileName;
    QString flat = folder;
    flat.replace('/', QChar(0x2215)).replace('\\', QChar(0x2215)).replace(':', QChar(0x2219));
    if (flat.toUtf8().size() > MaxFileName) {
        // Too long for one name: a digest of the path names it instead.
        const QByteArray digest = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex();
        flat = QStringLiteral("$$$_ZEL_TNS_") + QString::fromLatin1(digest) + QStringLiteral(".$$$");
    }
    // Without a central folder there is no place for it (never the
    // working directory).
    QString central = zel::thumbs::centralTNFolder();
    if (central.isEmpty())
        return QString();
    if (!central.endsWith('/'))
        central += '/';
    return central + flat;
}

void CZEL_TN_Storage::DoRead()
{
    ZELTrace trace("DoRead", Group, "id=%d, folder=%s", m_userId, qPrintable(m_folder));
    const QByteArray folderText = m_folder.toUtf8();
    QFile file(storeFilePath(m_folder));
    if (!file.open(QIODevice::ReadOnly)) {
        trace.Log('I', "file in folder %s not opened, GetLastError=%s", folderText.constData(),
                  qPrintable(file.errorString()));
        return;
    }
    const qint64 size = file.size();
    if (size <= 8) {
        trace.Log('I', "file %s, filesize =%d is too small", folderText.constData(), int(size));
        return;
    }
    // Read one piece at a time, each length checked against what the file
    // still holds before anything is allocated for it: a damaged or hostile
    // count or length can't exhaust memory or read past the end.
    const QByteArray head = file.read(8);
    if (head.size() < 8) {
        trace.Log('E', "file %s, read header: %d bytes read (must be %d)=%d", folderText.constData(), int(head.size()), 8,
                  int(size));
        return;
    }
    const uint32_t count = u32At(head.constData() + 4);
    if (u32At(head.constData()) != MagicNumber || count == 0) {
        trace.Log('E', "file %s, read header: invalid MAGIC_NUMBER", folderText.constData());
        return;
    }
    m_records.reserve(size_t(std::min<qint64>(count, (size - 8) / MinRecordSize)));
    for (uint32_t i = 0; i < count; ++i) {
        const auto damaged = [&] {
            trace.Log('E', "file %s, TN number %d: invalid hdr", folderText.constData(), int(i));
        };
        const QByteArray lengthField = file.read(4);
        if (lengthField.size() < 4) {
            damaged();
            break;
        }
        const qint64 length = u32At(lengthField.constData());
        const qint64 padded = length - 36;
        if (length < 40 || padded % 4 != 0 || length > size - file.pos()) {
            damaged();
            break;
        }
        const QByteArray header = file.read(length);
        if (header.size() < length) {
            damaged();
            break;
        }
        const qsizetype nameLength = qstrnlen(header.constData(), size_t(padded));
        if (nameLength >= padded) {
            damaged();
            break;
        }
        TN_Record record;
        record.name = QString::fromUtf8(header.constData(), nameLength);
        const char* facts = header.constData() + padded;
        record.fileTime = u32At(facts);
        record.fileSize = u32At(facts + 4);
        record.info[1] = qFromLittleEndian<uint16_t>(facts + 8);
        record.info[0] = qFromLittleEndian<uint16_t>(facts + 10);
        for (int k = 0; k < 5; ++k)
            record.info[size_t(2 + k)] = u32At(facts + 12 + 4 * k);
        const qint64 imageBytes = u32At(facts + 32);
        if (imageBytes > size - file.pos()) {
            damaged();
            break;
        }
        // Exactly as large as the bytes (QIODevice::read would round its
        // buffer up): a folder's records stay about the size of the file.
        record.encoded = QByteArray(qsizetype(imageBytes), Qt::Uninitialized);
        const qint64 got = imageBytes == 0 ? 0 : file.read(record.encoded.data(), imageBytes);
        // Only the image's header is read here; its pixels are decoded when
        // the thumbnail is asked for.
        // A picture far larger than the thumbnails made here is damage like
        // any other: the records from here on are made again from their
        // files, at the views' size.
        zel::imaging::FileInfo image;
        const int rc = got < imageBytes ? int(zel::imaging::ErrorFileRead)
                                        : zel::thumbs::checkStoredPicture(record.encoded, m_thumbnailSize, image);
        record.encodedSize = QSize(image.width, image.height);
        if (rc == zel::imaging::ErrorTooLarge) {
            trace.Log('E', "file %s, TN number %d: image of %dx%d (%d bytes) is no thumbnail", folderText.constData(),
                      int(i), image.width, image.height, int(imageBytes));
            break;
        }
        if (rc != zel::imaging::Success) {
            trace.Log('E', "file %s, TN number %d: L_LoadFileOffset retcode=%d", folderText.constData(), int(i), rc);
            break;
        }
        if (m_memoryOnly)
            record.name = m_folder + '/' + record.name;
        m_records.push_back(std::move(record));
    }
    file.close();
    // Records read before damage stay, sorted like the others: every lookup
    // is a binary search, and records left in file order would not be found.
    // The dirty flag stays clear: the damaged file is rewritten only after a
    // change.
    std::stable_sort(m_records.begin(), m_records.end(),
                     [](const TN_Record& a, const TN_Record& b) { return nameLess(a, b.name); });
}

void CZEL_TN_Storage::DoSave()
{
    ZELTrace trace("DoSave", Group, "id=%d, folder=%s", m_userId, qPrintable(m_folder));
    if (m_memoryOnly)
        return;
    const QByteArray folderText = m_folder.toUtf8();
    const QString path = storeFilePath(m_folder);

    QByteArray body;
    uint32_t written = 0;
    for (TN_Record& record : m_records) {
        if (record.encoded.isEmpty()) {
            const QImage rgb = record.thumbnail.convertToFormat(QImage::Format_RGB32);
            const int rc = zel::imaging::encodeJpeg(rgb, StoreJpegQuality, record.encoded);
            if (rc != zel::imaging::Success) {
                // Skipped, not written broken: the thumbnail is made again
                // from its file next time.
                trace.Log('E', "file %s, L_SaveFileBuffer retcode=%d", folderText.constData(), rc);
                record.encoded.clear();
                continue;
            }
        }
        const QByteArray name = record.name.toUtf8();
        const qsizetype padded = (name.size() + 4) & ~qsizetype(3);
        putU32(body, uint32_t(padded + 36));
        body.append(name);
        body.append(QByteArray(padded - name.size(), '\0'));
        putU32(body, record.fileTime);
        putU32(body, record.fileSize);
        putU16(body, uint16_t(record.info[1]));
        putU16(body, uint16_t(record.info[0]));
        for (int k = 2; k < 7; ++k)
            putU32(body, record.info[size_t(k)]);
        const qsizetype imageBytes = roundUp4(record.encoded.size());
        putU32(body, uint32_t(imageBytes));
        body.append(record.encoded);
        body.append(QByteArray(imageBytes - record.encoded.size(), '\0'));
        ++written;
    }

    if (written == 0) {
        // No thumbnail left: no file, rather than one that reads as damaged.
        if (QFile::exists(path) && !QFile::remove(path)) {
            trace.Log('E', "folder %s, CreateFileW failed, GetLastError=%s", folderText.constData(),
                      qPrintable(GetErrorText(errno)));
            return;
        }
        m_dirty = false;
        return;
    }
    QByteArray head;
    putU32(head, MagicNumber);
    putU32(head, written);

    // Written beside the old file and renamed over it: a failure keeps the
    // old store file whole and the store dirty.
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        trace.Log('E', "folder %s, CreateFileW failed, GetLastError=%s", folderText.constData(),
                  qPrintable(file.errorString()));
        return;
    }
    if (file.write(head) != head.size() || file.write(body) != body.size() || !file.commit()) {
        trace.Log('E', "folder %s, CreateFileW failed, GetLastError=%s", folderText.constData(),
                  qPrintable(file.errorString()));
        file.cancelWriting();
        return;
    }
    SetHiddenAttribute(path, true);
    m_dirty = false;
}
