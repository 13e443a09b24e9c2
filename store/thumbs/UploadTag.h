#pragma once

// Qt
#include <QByteArray>
#include <QFile>
#include <QString>

// System
#include <cstdint>
#include <optional>
#include <vector>

// The upload tag record at the end of an image file: the service's image ids
// (tags) the file was uploaded under, found from the file's last 8 bytes.
//
//   0   16  magic "VL THUMB UPLOAD "  (these 64 bytes XOR 0x3F)
//   16  16  version "V1.0.0" padded with blanks
//   32  32  reserved zeros
//   64  4   N, tags, u32 little-endian
//   68  4N  the tags
//   ..  4   O, file offset of the block
//   ..  4   FF AB FF AB
struct UploadTagBlock
{
    static constexpr int HeaderSize = 68;
    static constexpr int TrailerSize = 8;

    QByteArray header; // 68 bytes as stored (64 transformed bytes and the count)
    std::vector<uint32_t> tags;
    uint32_t offset = 0; // where the block starts in its file

    // A fresh block with one tag at this offset.
    static UploadTagBlock create(uint32_t offset, uint32_t tag);
    // The block at the end of these file bytes, by the trailer and the size
    // arithmetic (magic and version are not compared).
    static std::optional<UploadTagBlock> find(const QByteArray& file);
    // The block as stored, with the count of `tags`.
    QByteArray bytes() const;
};

// Adds one tag: extends the block the file carries, or appends a new one.
// `errorText` receives "Error: %s" when the file can't be opened or written;
// a failed write puts the file back as it was.
bool AddTagToFile(const QString& path, uint32_t tag, QString& errorText);
