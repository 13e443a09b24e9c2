// Fuzz target: the upload tag record found at the end of an image file's
// bytes. A block that is found must be exactly the file's tail, and the
// image data the imaging layer sees ends where it begins, or before (a
// record that went stale stands in front of it).

#include "store/thumbs/UploadTag.h"
#include "platform/imaging/Imaging.h"

// System
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QByteArray file(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto block = UploadTagBlock::find(file);
    // The wholeness check leaves aside the same record, and any before it.
    const qsizetype image = zel::imaging::imageDataLength(file);
    if (image < 0 || image > (block ? qsizetype(block->offset) : file.size()))
        std::abort();
    // What it keeps ends in no record of either kind.
    if (zel::imaging::imageDataLength(file.left(image)) != image)
        std::abort();
    if (!block)
        return 0;
    const QByteArray stored = block->bytes();
    if (qint64(block->offset) + stored.size() != file.size() || file.mid(block->offset) != stored)
        std::abort();
    // Adding a tag gives a block that is found again with one tag more.
    UploadTagBlock grown = *block;
    grown.tags.push_back(7);
    const QByteArray longer = file.left(block->offset) + grown.bytes();
    const auto again = UploadTagBlock::find(longer);
    if (!again || again->tags != grown.tags)
        std::abort();
    return 0;
}
