#pragma once

// Qt
#include <QString>

// System
#include <array>
#include <cstdint>
#include <ctime>

class CThumbItem;
struct GalleryRecord;

namespace zel::content {

// The five texts of a details row: name, size with thousands separators,
// "%dx%dx%d" of width, height and bits once they are known (else empty),
// the server image id when above 0,
// and the file time as "%b %d %Y %H:%M:%S".
std::array<QString, 5> detailsRowTexts(const CThumbItem& item);

// The six texts of a galleries row: name, creation time as
// "%B %d %Y %H:%M:%S", status, image count, uploaded images and the
// folder's size in KB with thousands separators.
std::array<QString, 6> galleryRowTexts(const GalleryRecord& gallery, int uploaded, std::uint64_t folderBytes);

// Local time with English month names whatever the locale: `longMonth`
// gives "%B" (January), else "%b" (Jan).
QString formatLocalTime(std::time_t time, bool longMonth);

// The back colour (0x00BBGGRR) of a details row by the item's order state.
std::uint32_t detailsRowColour(int orderState, std::uint32_t waiting, std::uint32_t done, std::uint32_t background);

} // namespace zel::content
