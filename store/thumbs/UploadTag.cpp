// Local
#include "store/thumbs/UploadTag.h"
#include "core/trace/Trace.h"
#include "core/util/Files.h"
#include "core/util/Monitoring.h"
#include "core/util/Texts.h"
#include "platform/imaging/Imaging.h"

// Qt
#include <QFile>
#include <QtEndian>

// System
#include <sys/file.h>

#include <cerrno>
#include <functional>

namespace {

constexpr uint8_t Marker[4] = {0xFF, 0xAB, 0xFF, 0xAB};
constexpr char Transform = 0x3F;

uint32_t u32At(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<uint32_t>(bytes.constData() + at);
}

void putU32(QByteArray& bytes, uint32_t value)
{
    char le[4];
    qToLittleEndian(value, le);
    bytes.append(le, 4);
}

QByteArray trailer(uint32_t offset)
{
    QByteArray t;
    putU32(t, offset);
    t.append(reinterpret_cast<const char*>(Marker), 4);
    return t;
}

using ReadAt = zel::imaging::ReadAt;

std::optional<UploadTagBlock> recognise(qint64 length, const ReadAt& readAt)
{
    // The trailer and the size arithmetic are the imaging layer's too: its
    // check of an image leaves the record aside.
    const qint64 offset = zel::imaging::tagRecordOffset(length, readAt);
    if (offset < 0)
        return std::nullopt;
    const qint64 tagBytes = length - offset - UploadTagBlock::HeaderSize - UploadTagBlock::TrailerSize;
    const QByteArray header = readAt(offset, UploadTagBlock::HeaderSize);
    if (header.size() != UploadTagBlock::HeaderSize)
        return std::nullopt;
    const QByteArray tagData = readAt(offset + UploadTagBlock::HeaderSize, tagBytes);
    if (tagData.size() != tagBytes)
        return std::nullopt;
    UploadTagBlock block;
    block.header = header;
    block.offset = uint32_t(offset);
    for (qsizetype i = 0; i < tagData.size(); i += 4)
        block.tags.push_back(u32At(tagData, i));
    return block;
}

} // namespace

UploadTagBlock UploadTagBlock::create(uint32_t offset, uint32_t tag)
{
    UploadTagBlock block;
    QByteArray plain = QByteArray("VL THUMB UPLOAD ") + QByteArray("V1.0.0").leftJustified(16, ' ') + QByteArray(32, '\0');
    for (char& c : plain)
        c = char(c ^ Transform);
    block.header = plain;
    putU32(block.header, 1);
    block.tags = {tag};
    block.offset = offset;
    return block;
}

std::optional<UploadTagBlock> UploadTagBlock::find(const QByteArray& file)
{
    return recognise(file.size(), [&](qint64 offset, qint64 count) {
        return offset >= 0 && offset + count <= file.size() ? file.mid(offset, count) : QByteArray();
    });
}

QByteArray UploadTagBlock::bytes() const
{
    QByteArray out = header.left(64);
    putU32(out, uint32_t(tags.size()));
    for (uint32_t tag : tags)
        putU32(out, tag);
    out.append(trailer(offset));
    return out;
}

bool AddTagToFile(const QString& path, uint32_t tag, QString& errorText)
{
    ZELTrace trace("AddTagToFile", "MiscUtility", "file=%s, tag=%d", qPrintable(path), int(tag));
    trace.m_returnText = "false";
    errorText.clear();
    SuspendMonitoring suspend;
    ClearFileAttributes(path);

    const auto fail = [&](const QString& reason) {
        errorText = QStringLiteral("Error: %1").arg(reason.left(255));
        trace.Log('E', "%s", qPrintable(errorText));
        return false;
    };

    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    // Denied while another writer holds the file, as a shared open was.
    if (flock(file.handle(), LOCK_EX | LOCK_NB) != 0)
        return fail(GetErrorText(errno));

    const qint64 length = file.size();
    const auto readAt = [&](qint64 offset, qint64 count) {
        return file.seek(offset) ? file.read(count) : QByteArray();
    };
    std::optional<UploadTagBlock> block = recognise(length, readAt);
    QByteArray write;
    qint64 writeAt = 0;
    QByteArray before; // what the write covers, to put it back on failure
    if (block) {
        block->tags.push_back(tag);
        // From the count onwards: the header's first 64 bytes stay as read.
        writeAt = qint64(block->offset) + 64;
        write = block->bytes().mid(64);
        before = readAt(writeAt, length - writeAt);
    } else {
        block = UploadTagBlock::create(uint32_t(length), tag);
        writeAt = length;
        write = block->bytes();
    }

    // Unbuffered: a failed write is known at once, and nothing left in a
    // buffer is written again over the repair below.
    const bool written = file.seek(writeAt) && file.write(write) == write.size();
    if (!written) {
        const QString reason = file.errorString();
        // Put the file back to what it was: the old count and trailer, the
        // old length.
        if (!before.isEmpty() && file.seek(writeAt))
            file.write(before);
        file.resize(length);
        return fail(reason);
    }
    file.close();
    trace.m_returnText = "true";
    return true;
}
