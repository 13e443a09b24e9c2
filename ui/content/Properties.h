#pragma once

// Qt
#include <QString>

// System
#include <cstdint>
#include <ctime>

class CThumbItem;
class CZELDB;

// The texts of the image properties sheet, without widgets.
namespace zel::content {

struct PropertiesTexts
{
    QString path;             // the picture button's file
    QString name;             // 1046
    QString placeLabel;       // 1221: "Folder:" or "Gallery:"
    QString place;            // 1047: the folder with its trailing '/', or the gallery's folder name
    QString dimensions;       // 1206
    QString fileSize;         // 1207
    QString uncompressedSize; // 1208
    QString ratio;            // 1209, empty when the uncompressed size is 0
    QString created;          // 1210
    QString status;           // 1211, a gallery's image only
};

// Width x height x bits / 8, in 64 bits: a large image does not wrap.
std::uint64_t UncompressedSize(std::uint32_t width, std::uint32_t height, std::uint32_t bits);

// "%B %d %Y %H:%M:%S" in local time with English month names.
QString FormatPropertiesTime(std::time_t time);

// The sheet of an item; `db` (a gallery's image) gives the status text.
PropertiesTexts MakePropertiesTexts(const CThumbItem& item, CZELDB* db);

} // namespace zel::content
