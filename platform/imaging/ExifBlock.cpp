// Local
#include "platform/imaging/ExifBlock.h"

// System
#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zel::imaging::detail {

namespace {

// A segment payload holds at most 65533 bytes.
constexpr size_t MaxBlock = 65533;

struct ExifDataDeleter
{
    void operator()(ExifData* d) const { exif_data_unref(d); }
};
using ExifPtr = std::unique_ptr<ExifData, ExifDataDeleter>;

// Null comes back for a missing payload, a size outside 6 to 65533 or a failed allocation. Parsing
// itself reports nothing here, so a block with unreadable content can still give a non-null
// object; callers check each entry and the stamp before use.
ExifPtr load(const uint8_t* payload, size_t size)
{
    if (!payload || size < 6 || size > MaxBlock)
        return {};
    ExifPtr data(exif_data_new());
    if (!data)
        return {};
    // Keep the block as the camera wrote it: no tags added or "corrected".
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data.get(), payload, unsigned(size));
    return data;
}

// Gives whole dots per inch, or 0 when the tag is absent, malformed or out of range. Without a
// usable unit entry the value is taken as per inch. For example, 118/1 with unit 3 becomes 118 *
// 2.54 = 299.72, returned as 300.
int resolution(ExifData* data, ExifTag tag)
{
    ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], tag);
    if (!entry || entry->format != EXIF_FORMAT_RATIONAL || entry->components < 1 || entry->size < 8)
        return 0;
    const ExifRational r = exif_get_rational(entry->data, exif_data_get_byte_order(data));
    if (r.denominator == 0)
        return 0;
    double value = double(r.numerator) / r.denominator;
    ExifEntry* unit = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_RESOLUTION_UNIT);
    if (unit && unit->format == EXIF_FORMAT_SHORT && unit->size >= 2 &&
        exif_get_short(unit->data, exif_data_get_byte_order(data)) == 3)
        value *= 2.54; // per centimetre
    // The upper bound also keeps the rounded value within int.
    return value > 0 && value < 1e6 ? int(std::lround(value)) : 0;
}

void swapEntries(ExifData* data, ExifTag a, ExifTag b)
{
    ExifContent* ifd = data->ifd[EXIF_IFD_EXIF];
    ExifEntry* ea = exif_content_get_entry(ifd, a);
    ExifEntry* eb = exif_content_get_entry(ifd, b);
    // Raw bytes are exchanged without decoding, which holds only while both entries share format
    // and size; a SHORT paired with a LONG stays as it was. The limit of 8 is the size of tmp.
    if (!ea || !eb || ea->format != eb->format || ea->size != eb->size || ea->size > 8)
        return;
    unsigned char tmp[8];
    std::memcpy(tmp, ea->data, ea->size);
    std::memcpy(ea->data, eb->data, ea->size);
    std::memcpy(eb->data, tmp, ea->size);
}

bool save(ExifData* data, QByteArray& block)
{
    unsigned char* bytes = nullptr;
    unsigned int size = 0;
    exif_data_save_data(data, &bytes, &size);
    if (!bytes)
        return false;
    // The output starts with the six-byte Exif header, so a result no longer than that carries
    // nothing. On failure the caller's block is left untouched.
    const bool fits = size > 6 && size <= MaxBlock;
    if (fits)
        block = QByteArray(reinterpret_cast<const char*>(bytes), int(size));
    std::free(bytes); // the default allocator of libexif is malloc
    return fits;
}

bool setStamp(ExifData* data, const QByteArray& stamp)
{
    // The ExifData owns this memory and frees it with its own allocator, hence malloc and free
    // here. Pointer and size are cleared first, so an empty stamp or a failed allocation leaves a
    // consistent object without a stamp.
    std::free(data->data);
    data->data = nullptr;
    data->size = 0;
    if (stamp.isEmpty())
        return true;
    data->data = static_cast<unsigned char*>(std::malloc(size_t(stamp.size())));
    if (!data->data)
        return false;
    std::memcpy(data->data, stamp.constData(), size_t(stamp.size()));
    data->size = unsigned(stamp.size());
    return true;
}

} // namespace

bool readExifFacts(const uint8_t* payload, size_t size, ExifFacts& facts)
{
    ExifPtr data = load(payload, size);
    if (!data)
        return false;
    facts.hasStamp = data->data && data->size > 0;
    facts.xResolution = resolution(data.get(), EXIF_TAG_X_RESOLUTION);
    facts.yResolution = resolution(data.get(), EXIF_TAG_Y_RESOLUTION);
    return true;
}

bool readExifStamp(const uint8_t* payload, size_t size, QByteArray& stamp)
{
    ExifPtr data = load(payload, size);
    if (!data || !data->data || data->size == 0)
        return false;
    // A deep copy, because the library's buffer goes when data leaves scope.
    stamp = QByteArray(reinterpret_cast<const char*>(data->data), int(data->size));
    return true;
}

bool rebuildExif(const uint8_t* payload, size_t size, bool swapDimensions,
                 const std::function<bool(QByteArray&)>& turnStamp, QByteArray& rebuilt)
{
    ExifPtr data = load(payload, size);
    if (!data)
        return false;
    if (data->data && data->size > 0) {
        QByteArray stamp(reinterpret_cast<const char*>(data->data), int(data->size));
        // The callback edits the stamp in place. If it is missing or refuses, the stamp is
        // dropped, so none is kept that no longer matches the turned image.
        if (!turnStamp || !turnStamp(stamp))
            stamp.clear();
        if (!setStamp(data.get(), stamp))
            return false;
    }
    if (swapDimensions)
        swapEntries(data.get(), EXIF_TAG_PIXEL_X_DIMENSION, EXIF_TAG_PIXEL_Y_DIMENSION);
    if (save(data.get(), rebuilt))
        return true;
    // Too big for one segment with the new stamp: keep the facts, drop it.
    setStamp(data.get(), {});
    return save(data.get(), rebuilt);
}

// Unlike rebuildExif, there is no second try without the stamp: one too big for a segment makes
// this fail.
bool makeExifWithStamp(const QByteArray& stamp, QByteArray& block)
{
    ExifPtr data(exif_data_new());
    if (!data)
        return false;
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_byte_order(data.get(), EXIF_BYTE_ORDER_INTEL);
    return setStamp(data.get(), stamp) && save(data.get(), block);
}

} // namespace zel::imaging::detail
