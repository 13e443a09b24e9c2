/*
 * Creates the catalogue database and supplies the text rules its columns rely on: a
 * case-insensitive collation and a width measured in code points. CreateCatalogueFile registers
 * the collation, builds the database under a temporary name through CreateCatalogueSchema, closes
 * it, and then links it to its final name, so a half-built catalogue does not appear there. The
 * collation has to be registered before the schema runs, since the schema's columns and indexes
 * name it.
 */
#include "store/db/schema/CatalogueSchema.h"

#include "platform/db/Database.h"

// Qt
#include <QDir>
#include <QFile>
#include <QFileInfo>

// System
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace zel::store {

// Orders two names without regard to case, returning a negative number, zero or a positive number.
// Indexes on the collated columns are stored in this order, so changing the result for any pair of
// names would leave existing catalogue files with indexes that no longer match.
int compareNoCase(const QString& a, const QString& b)
{
    // Most names are ASCII, where folding is A-Z to a-z: compared here up to
    // the first difference. Any other character there (some fold to ASCII)
    // goes to Qt's case-insensitive compare, which folds every code point
    // (surrogate pairs included) with Unicode's simple case folding.
    const QChar* p = a.constData();
    const QChar* q = b.constData();
    const qsizetype n = std::min(a.size(), b.size());
    // Folds to lower case, not upper, which decides where the characters between Z and a sort: '_'
    // (95) comes before 'Z', folded to 122.
    const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = p[i].unicode();
        const char16_t y = q[i].unicode();
        // The OR reaches 0x80 as soon as either character does, so one test covers both.
        if ((x | y) >= 0x80)
            return QString::compare(a, b, Qt::CaseInsensitive);
        if (x != y) {
            const int d = int(fold(x)) - int(fold(y));
            if (d != 0)
                return d;
        }
    }
    // The common part is equal, so the shorter name comes first: "abc" against "ABCD" gives -1.
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

void registerCatalogueCollation()
{
    static std::once_flag once;
    // Later calls do nothing, so each caller that needs the collation can simply call this, from
    // any thread.
    std::call_once(once, [] {
        zel::db::Connection::addCollation(
            QString::fromLatin1(CatalogueCollation),
            [](const QString& a, const QString& b) { return compareNoCase(a, b); }, true);
    });
}

namespace {

// Yes/No columns are NOT NULL DEFAULT 0 because rows are inserted without
// them; the program writes true as -1 and reads any non-zero as true.
const char* const kSchema = R"SQL(
CREATE TABLE Version (
    Version INTEGER
);
CREATE TABLE GalleryRoots (
    RootID INTEGER NOT NULL PRIMARY KEY,
    RootPath TEXT COLLATE ZELNOCASE
);
CREATE TABLE Galleries (
    GalleryID INTEGER NOT NULL PRIMARY KEY,
    ServerGalleryID INTEGER,
    RootID INTEGER,
    SeqNumber INTEGER,
    Name TEXT COLLATE ZELNOCASE,
    CreationType INTEGER,
    CreationTime INTEGER,
    Published INTEGER NOT NULL DEFAULT 0,
    GalleryType TEXT,
    EventDate REAL,
    Category TEXT,
    Description TEXT,
    Security INTEGER NOT NULL DEFAULT 0,
    Pwd TEXT,
    Searchable INTEGER NOT NULL DEFAULT 0,
    ShowCaption INTEGER NOT NULL DEFAULT 0,
    Background INTEGER,
    ImagesPage INTEGER,
    Proof INTEGER,
    Deleted INTEGER NOT NULL DEFAULT 0,
    UpdateOperation INTEGER,
    UpdateTime INTEGER,
    SyncTime INTEGER
);
CREATE INDEX Galleries_SeqNumber ON Galleries (SeqNumber);
CREATE INDEX Galleries_Name ON Galleries (Name);
CREATE TABLE GalleryImages (
    GalleryID INTEGER NOT NULL,
    ImageID INTEGER NOT NULL,
    ServerImageID INTEGER,
    SeqNumber INTEGER,
    FileName TEXT COLLATE ZELNOCASE,
    FileOldName TEXT,
    FileTime INTEGER,
    FileSize INTEGER,
    Description TEXT,
    Proof INTEGER,
    Deleted INTEGER NOT NULL DEFAULT 0,
    OrderState INTEGER,
    UpdateDate INTEGER,
    UpdateTime INTEGER,
    UpdateOperation INTEGER,
    SyncTime INTEGER,
    UploadTime INTEGER,
    PRIMARY KEY (GalleryID, ImageID)
);
CREATE INDEX GalleryImages_Live ON GalleryImages (GalleryID, Deleted, SeqNumber);
CREATE INDEX GalleryImages_SeqNumber ON GalleryImages (GalleryID, SeqNumber);
CREATE INDEX GalleryImages_FileName ON GalleryImages (GalleryID, FileName);
CREATE INDEX GalleryImages_ServerImageID ON GalleryImages (ServerImageID);
CREATE TABLE GalleryDefaultSettings (
    Published INTEGER NOT NULL DEFAULT 0,
    GalType TEXT,
    Category TEXT,
    Security INTEGER NOT NULL DEFAULT 0,
    Pwd TEXT,
    Searchable INTEGER NOT NULL DEFAULT 0,
    ShowCaption INTEGER NOT NULL DEFAULT 0,
    Background INTEGER,
    ImagesPage INTEGER,
    Proof INTEGER,
    UpdateOperation INTEGER,
    UpdateTime INTEGER
);
INSERT INTO Version (Version) VALUES (5);
INSERT INTO GalleryDefaultSettings
    (Published, GalType, Category, Security, Pwd, Searchable, ShowCaption, Background, ImagesPage, Proof,
     UpdateOperation, UpdateTime)
    VALUES (-1, '', '', 0, '', 0, 0, 0, 1, -1, 0, 0);
)SQL";

} // namespace

// Gives an empty database its tables, indexes, version row and default gallery profile. On failure
// it returns false and, when error is not null, stores the connection's last error there.
bool CreateCatalogueSchema(zel::db::Connection& conn, QString* error)
{
    // WAL lets a reader (the legacy import, a second tool) look while zunt
    // writes; the mode is stored in the file.
    if (!conn.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
        if (error)
            *error = conn.lastError();
        return false;
    }
    // Begun after the journal mode is set, because SQLite cannot switch to WAL inside a
    // transaction. Tables and first rows are committed together, so the version row does not exist
    // without its tables.
    zel::db::Transaction tx(conn);
    if (!tx.isActive() || !conn.exec(QString::fromUtf8(kSchema)) || !tx.commit()) {
        if (error)
            *error = conn.lastError();
        return false;
    }
    return true;
}

bool CreateCatalogueFile(const QString& path, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (QFileInfo::exists(path))
        return fail(QStringLiteral("%1 exists already.").arg(path));
    const QFileInfo target(path);
    if (!QDir().mkpath(target.absolutePath()))
        return fail(QStringLiteral("Cannot create the folder %1.").arg(target.absolutePath()));

    // Built in the target's own folder because a hard link cannot cross file systems. The process
    // id keeps two programs apart: for cat.db and process 42 the name is .cat.db.new-42.
    const QString building =
        target.absolutePath() + QStringLiteral("/.%1.new-%2").arg(target.fileName()).arg(::getpid());
    // A file left by an earlier run with the same process id would already hold tables, and CREATE
    // TABLE would fail on it.
    QFile::remove(building);
    registerCatalogueCollation();
    {
        QString why;
        auto conn = zel::db::Connection::open(building, &why, zel::db::Connection::Mode::Create);
        if (!conn)
            return fail(why);
        if (!CreateCatalogueSchema(*conn, &why)) {
            // Closed before the file is removed; otherwise the connection would still hold it
            // open.
            conn.reset();
            QFile::remove(building);
            return fail(why);
        }
        // Closing the last connection checkpoints the WAL into the file.
    }
    QFile::remove(building + QStringLiteral("-wal"));
    QFile::remove(building + QStringLiteral("-shm"));
    // link() refuses an existing name, so a catalogue made meanwhile by
    // someone else is never replaced.
    const QByteArray from = QFile::encodeName(building);
    // Until the link below succeeds, nothing exists under the final name. Afterwards both names
    // refer to the same file, and unlinking the temporary one leaves the catalogue in place.
    const QByteArray to = QFile::encodeName(path);
    const int rc = ::link(from.constData(), to.constData());
    // Saved at once, since the unlink that follows may overwrite errno.
    const int err = errno;
    ::unlink(from.constData());
    if (rc != 0)
        return fail(QString::fromLocal8Bit(std::strerror(err)));
    return true;
}

// Counts code points, not UTF-16 units: a surrogate pair counts as one, and so does a lone
// surrogate.
int textWidth(const QString& text)
{
    int width = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++width;
    }
    return width;
}

QString fitText(const QString& text, int width)
{
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Tested before the next character is counted, so a text of exactly the given width comes
        // back whole. The cut falls between code points: with width 2, 'a', a surrogate pair and
        // 'b' become 'a' and the full pair, three units.
        if (count == width)
            return text.left(i);
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return text;
}

} // namespace zel::store
