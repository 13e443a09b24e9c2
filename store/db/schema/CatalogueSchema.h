#pragma once

// Qt
#include <QString>

// System
#include <memory>

namespace zel::db {
class Connection;
}

namespace zel::store {

// The only catalogue version this program opens.
inline constexpr int CatalogueVersion = 5;

// The collation every name and path column of the catalogue uses. It folds
// case for all of Unicode (not only ASCII), so a name typed as "ÄRGER" finds
// the folder "ärger". The C++ sorts use compareNoCase so that they agree
// with the database's order and equality.
inline constexpr const char* CatalogueCollation = "ZELNOCASE";
int compareNoCase(const QString& a, const QString& b);
inline bool lessNoCase(const QString& a, const QString& b)
{
    return compareNoCase(a, b) < 0;
}

// Installs the collation for every connection opened afterwards. Safe to
// call more than once; call it before opening a catalogue.
void registerCatalogueCollation();

// Creates the five tables of an empty catalogue, the Version row and the one
// GalleryDefaultSettings row, in one transaction, and switches the file to
// WAL journaling. The connection must hold no catalogue tables yet.
bool CreateCatalogueSchema(zel::db::Connection& conn, QString* error);

// Creates a new catalogue file at path; never touches an existing file (the
// new file is built beside it and linked into place only when the name is
// still free). Returns false with the reason in error.
bool CreateCatalogueFile(const QString& path, QString* error);

// Column widths of the catalogue's text columns, in characters.
namespace columns {
inline constexpr int GalleryName = 100;
inline constexpr int RootPath = 255;
inline constexpr int FileName = 255;
inline constexpr int ShortText = 50; // GalleryType, GalType, Category, Pwd
inline constexpr int Description = 255;
} // namespace columns

// Width in characters (code points), as the catalogue's columns count them:
// a surrogate pair is one.
int textWidth(const QString& text);
// Cuts free text to a column's width on a character boundary (a surrogate
// pair is never split); shorter text comes back as it is.
QString fitText(const QString& text, int width);

} // namespace zel::store
