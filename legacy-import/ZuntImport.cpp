/*
 * Finds the old database through the user's registry settings and copies its live galleries and
 * images into an existing new catalogue. TestZUNTExistence sets the path that CopyZUNTData then
 * opens. CopyZUNTData checks the tables on both sides before a Copier does the work inside one
 * transaction. Problems are gathered as text lines in m_errors, which decides the result: an empty
 * list returns 1, anything else is shown and returns 0.
 */
#include "legacy-import/ZuntImport.h"

#include "legacy-import/LegacyReader.h"
#include "platform/db/Database.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBox.h"
#include "store/db/schema/CatalogueSchema.h"

// Qt
#include <QApplication>
#include <QFileInfo>
#include <QThread>

// System
#include <cstdio>
#include <ctime>
#include <set>

namespace zel::legacy {

namespace {

using zel::reg::Registry;
using zel::reg::Root;
namespace columns = zel::store::columns;

const QString kSQLite = QStringLiteral("SQLite");

using zel::store::fitText;
using zel::store::textWidth;

// Numbers and NULL have no width and count as fitting. A text of exactly the given width also
// fits.
bool overLong(const Value& value, int width)
{
    const auto* text = std::get_if<QString>(&value);
    return text && textWidth(*text) > width;
}

// Free text is cut to its column on a character boundary, never inside a
// surrogate pair.
Value fitted(const Value& value, int width)
{
    const auto* text = std::get_if<QString>(&value);
    return text ? Value(fitText(*text, width)) : value;
}

// Reads the connection's last error, so it has to be called before another statement runs on it.
QString sqliteLine(const zel::db::Connection& conn)
{
    return errorLine(static_cast<quint32>(conn.lastErrorCode()), conn.lastError(), kSQLite);
}

bool hasTable(const QStringList& tables, const char* name)
{
    return tables.contains(QLatin1String(name), Qt::CaseInsensitive);
}

// Old GalleryProfile columns read; FolderID has no place in the new
// catalogue and is not read.
enum G { gId, gServerId, gSeq, gName, gPublished, gType, gEventDate, gCategory, gDescription, gSecurity,
         gPwd, gSearchable, gShowCaption, gBackground, gImagesPage, gProof, gUpdateTime, gUpdateOperation,
         gSyncTime, gDeleted };
// The position in this list must equal the enum value above, since rows come back in this order
// and are indexed by the enum: gSeq is 2 and SeqNumber is entry 2. Adding or moving a column means
// changing both.
const QStringList kGalleryColumns = {
    "GalleryID",   "ServerGalleryID", "SeqNumber",  "Name",           "Published", "GalleryType", "EventDate",
    "Category",    "Description",     "Security",   "Pwd",            "Searchable", "ShowCaption", "Background",
    "ImagesPage",  "Proof",           "UpdateTime", "UpdateOperation", "SyncTime",  "Deleted"};

// Old GalleryImages columns read. The old FileDate and SyncDate have no
// column in the new catalogue.
enum I { iGalleryId, iImageId, iServerId, iSeq, iFileName, iFileOldName, iFileTime, iFileSize, iDescription,
         iProof, iUpdateDate, iUpdateTime, iUpdateOperation, iSyncTime, iDeleted };
// Besides matching the enum, this order is also that of the INSERT in copyGalleryImages, which
// binds the cells in a loop. Deleted has to stay last because that loop stops in front of it.
const QStringList kImageColumns = {
    "GalleryID",   "ImageID", "ServerImageID", "SeqNumber",  "FileName",        "FileOldName", "FileTime", "FileSize",
    "Description", "Proof",   "UpdateDate",    "UpdateTime", "UpdateOperation", "SyncTime",    "Deleted"};

// Moves the rows from the old reader to the new connection. It keeps references, so the reader,
// the connection and the error list must outlive it. It is meant for one run, as m_copied is not
// cleared between runs.
class Copier
{
public:
    Copier(LegacyReader& old, zel::db::Connection& conn, QStringList& errors)
        : m_old(old), m_conn(conn), m_errors(errors)
    {
    }

    // Galleries, images and the root go in together or not at all.
    void copyAll(const QString& folder)
    {
        zel::db::Transaction tx(m_conn);
        if (!tx.isActive()) {
            m_errors << sqliteLine(m_conn);
            return;
        }
        // The order matters: copyGalleries fills m_copied, which copyGalleryImages uses to pick
        // its rows. A step that returns false has already added its error line, and leaving here
        // skips the commit.
        if (!copyGalleries() || !copyGalleryImages() || !insertGalleryRoot(folder))
            return;
        if (!tx.commit())
            m_errors << sqliteLine(m_conn);
    }

private:
    // Reads a whole table into memory, then drops deleted rows and sorts the rest. deleted and seq
    // are positions within columns, not within the table.
    bool readLive(const QString& table, const QStringList& columns, int deleted, int seq, std::vector<Row>* rows)
    {
        ReaderError error;
        if (!m_old.rows(table, columns, rows, &error)) {
            m_errors << errorLine(error.code, error.text, error.source);
            return false;
        }
        *rows = liveRowsInOrder(std::move(*rows), deleted, seq);
        return true;
    }

    // Records the reason and returns false, so that a step can stop in a single return statement.
    bool refuse(const QString& line)
    {
        m_errors << line;
        return false;
    }

    bool copyGalleries()
    {
        std::vector<Row> rows;
        if (!readLive(QStringLiteral("GalleryProfile"), kGalleryColumns, gDeleted, gSeq, &rows))
            return false;
        // Taken once, so all galleries of one import carry the same creation time, in seconds
        // since 1970.
        const qint64 creationTime = static_cast<qint64>(std::time(nullptr));
        auto insert = m_conn.prepare(QStringLiteral(
            "INSERT INTO Galleries (GalleryID, RootID, ServerGalleryID, SeqNumber, Name, CreationType, CreationTime, "
            "EventDate, Description, Proof, Published, GalleryType, Category, Security, Pwd, Searchable, ShowCaption, "
            "Background, ImagesPage, UpdateTime, UpdateOperation, SyncTime) "
            "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
        if (!insert.isValid())
            return refuse(sqliteLine(m_conn));
        for (const Row& r : rows) {
            const auto* id = std::get_if<qint64>(&r[gId]);
            // GalleryID must be an integer. A NULL or a value of another type refuses the whole
            // import, not just this row.
            if (!id)
                return refuse(QStringLiteral("GalleryProfile: a row without GalleryID"));
            const QString which = QStringLiteral("Gallery %1").arg(*id);
            // Name and Pwd are refused when too long, while the description, type and category
            // below are cut to fit. A shortened password would no longer match the one it stands
            // for.
            if (overLong(r[gName], columns::GalleryName))
                return refuse(QStringLiteral("%1: Name is longer than %2 characters").arg(which).arg(columns::GalleryName));
            if (overLong(r[gPwd], columns::ShortText))
                return refuse(QStringLiteral("%1: Pwd is longer than %2 characters").arg(which).arg(columns::ShortText));
            insert.bind(1, *id);
            // RootID 0 is the row that insertGalleryRoot adds for the folder of the new database,
            // so the two numbers have to stay the same.
            insert.bind(2, 0);
            insert.bind(3, r[gServerId]);
            insert.bind(4, r[gSeq]);
            insert.bind(5, r[gName]);
            insert.bind(6, 0);
            insert.bind(7, creationTime);
            insert.bind(8, r[gEventDate]);
            insert.bind(9, fitted(r[gDescription], columns::Description));
            insert.bind(10, r[gProof]);
            insert.bind(11, r[gPublished]);
            insert.bind(12, fitted(r[gType], columns::ShortText));
            insert.bind(13, fitted(r[gCategory], columns::ShortText));
            insert.bind(14, r[gSecurity]);
            insert.bind(15, r[gPwd]);
            insert.bind(16, r[gSearchable]);
            insert.bind(17, r[gShowCaption]);
            insert.bind(18, r[gBackground]);
            insert.bind(19, r[gImagesPage]);
            insert.bind(20, r[gUpdateTime]);
            insert.bind(21, r[gUpdateOperation]);
            insert.bind(22, r[gSyncTime]);
            if (!insert.execute())
                return refuse(sqliteLine(m_conn));
            // Recorded after the insert has succeeded, so the set holds just those galleries whose
            // images may follow.
            m_copied.insert(*id);
        }
        return true;
    }

    bool copyGalleryImages()
    {
        std::vector<Row> rows;
        if (!readLive(QStringLiteral("GalleryImages"), kImageColumns, iDeleted, iSeq, &rows))
            return false;
        auto insert = m_conn.prepare(QStringLiteral(
            "INSERT INTO GalleryImages (GalleryID, ImageID, ServerImageID, SeqNumber, FileName, FileOldName, "
            "FileTime, FileSize, Description, Proof, UpdateDate, UpdateTime, UpdateOperation, SyncTime) "
            "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
        if (!insert.isValid())
            return refuse(sqliteLine(m_conn));
        for (const Row& r : rows) {
            // A NULL GalleryID leads to the same skip as one that was not copied, for instance
            // because its gallery was marked deleted. Neither is an error.
            const auto* gallery = std::get_if<qint64>(&r[iGalleryId]);
            const auto* image = std::get_if<qint64>(&r[iImageId]);
            // An image of a gallery that was not copied would be an orphan.
            if (!gallery || !m_copied.contains(*gallery))
                continue;
            // Tested after the skip, so a missing ImageID matters only for a gallery that was
            // copied.
            if (!image)
                return refuse(QStringLiteral("GalleryImages: a row of gallery %1 without ImageID").arg(*gallery));
            const QString which = QStringLiteral("Image %1 of gallery %2").arg(*image).arg(*gallery);
            // File names are refused rather than cut, since a shortened name would point to a
            // different file.
            for (int col : {int(iFileName), int(iFileOldName)}) {
                if (overLong(r[col], columns::FileName))
                    return refuse(QStringLiteral("%1: %2 is longer than %3 characters")
                                      .arg(which, kImageColumns[col])
                                      .arg(columns::FileName));
            }
            // Cells 0 to 13 go to parameters 1 to 14, and Deleted, cell 14, is left out.
            // Description is the one cell cut to its column width: it is cell 8 and becomes
            // parameter 9.
            for (int col = iGalleryId; col < iDeleted; ++col)
                insert.bind(col + 1, col == iDescription ? fitted(r[col], columns::Description) : r[col]);
            if (!insert.execute())
                return refuse(sqliteLine(m_conn));
        }
        return true;
    }

    bool insertGalleryRoot(const QString& folder)
    {
        // A cut path would name another folder, so one that is too long refuses the import. This
        // runs last, and returning false here also prevents the commit of the galleries and
        // images.
        if (textWidth(folder) > columns::RootPath)
            return refuse(QStringLiteral("RootPath is longer than %1 characters: %2").arg(columns::RootPath).arg(folder));
        auto insert = m_conn.prepare(QStringLiteral("INSERT INTO GalleryRoots (RootID, RootPath)VALUES(?,?) "));
        insert.bind(1, 0);
        insert.bind(2, folder);
        if (!insert.isValid() || !insert.execute())
            return refuse(sqliteLine(m_conn));
        return true;
    }

    LegacyReader& m_old;
    zel::db::Connection& m_conn;
    QStringList& m_errors;
    // GalleryIDs inserted in this run, written by copyGalleries and read by copyGalleryImages.
    std::set<qint64> m_copied;
};

} // namespace

// Code 2 is printed as 0x00000002. Description and source are filled in by one call, so a percent
// sign and digit inside the description is not taken for the place of the source.
QString errorLine(quint32 code, const QString& description, const QString& source)
{
    return QStringLiteral("HResult: 0x%1\nDescription: %2\nSource: %3")
        .arg(code, 8, 16, QLatin1Char('0'))
        .arg(description, source);
}

// Returns 1 if a usable database path or either of the two user values is present. The path is set
// only in the first case, so a result of 1 does not promise that m_oldDatabasePath is filled.
int ZuntImport::TestZUNTExistence()
{
    // A path found by an earlier call must not outlive its setting.
    m_oldDatabasePath.clear();
    const QString settings = QString::fromLatin1(ZuntSettingsKey);
    if (!Registry::keyExists(Root::CurrentUser, QString::fromLatin1(ZuntKey)) ||
        !Registry::keyExists(Root::CurrentUser, settings))
        return 0;
    int result = 0;
    const auto db = Registry::value(Root::CurrentUser, settings, QStringLiteral("DB"));
    // The value must be of string type and name an existing file. A folder or a file that has gone
    // leaves the path empty.
    if (db && db->type == zel::reg::ValueType::String && !db->text.isEmpty() && QFileInfo(db->text).isFile()) {
        m_oldDatabasePath = db->text;
        result = 1;
    }
    // Presence alone counts; the content of the value is not examined.
    if (Registry::value(Root::CurrentUser, settings, QStringLiteral("VelmoraUSER")))
        result = 1;
    if (Registry::value(Root::CurrentUser, settings, QStringLiteral("VelmoraPassword")))
        result = 1;
    return result;
}

// Returns 1 when everything was copied. It returns 0 without any message if nothing of the old
// program was found, and 0 after showing the errors if a step failed.
int ZuntImport::CopyZUNTData(const char* newDatabasePath)
{
    // Called for its side effect too: it sets m_oldDatabasePath afresh. If that stays empty,
    // openLegacyReader reports that the file could not be found.
    if (!TestZUNTExistence())
        return 0;
    m_errors.clear();
    // A null pointer is treated like an empty path.
    const QString newPath = newDatabasePath ? QString::fromUtf8(newDatabasePath) : QString();
    // The folder of the absolute path: a bare file name lies in the current
    // folder, not in the file system's root.
    const QString folder = newPath.isEmpty() ? QString() : QFileInfo(newPath).absolutePath();

    ReaderError readerError;
    std::unique_ptr<LegacyReader> old = openLegacyReader(m_oldDatabasePath, &readerError);
    if (!old) {
        addReaderError(readerError);
    } else {
        QStringList tables;
        // The count so far; an unchanged count later on means that the checks in between found
        // nothing wrong.
        const int before = static_cast<int>(m_errors.size());
        if (!old->tables(&tables, &readerError)) {
            addReaderError(readerError);
        } else {
            // The test is the reverse of the one for the new database below: a Version table is an
            // error here and required there. Both problems can be reported in one run, because the
            // checks do not stop at the first.
            if (hasTable(tables, "Version"))
                m_errors << QStringLiteral("Old database (ZUNT.MDB) has invalid version");
            if (!hasTable(tables, "GalleryProfile") || !hasTable(tables, "GalleryImages"))
                m_errors << QStringLiteral("Old database (ZUNT.MDB) invalid");
        }
        if (m_errors.size() == before) {
            zel::store::registerCatalogueCollation();
            QString why;
            int code = 0;
            auto conn = zel::db::Connection::open(newPath, &why, zel::db::Connection::Mode::ExistingOnly, &code);
            if (!conn) {
                m_errors << errorLine(static_cast<quint32>(code), why, kSQLite);
            } else {
                // The list is reused for the new database's tables, as the old names are no longer
                // needed.
                tables.clear();
                auto q = conn->prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"));
                while (q.next())
                    tables << q.toText(0);
                if (!q.isValid() || q.failed()) {
                    m_errors << sqliteLine(*conn);
                } else {
                    if (!hasTable(tables, "Version"))
                        m_errors << QStringLiteral("New database (ZEL.MDB) has invalid version");
                    if (!hasTable(tables, "Galleries") || !hasTable(tables, "GalleryImages"))
                        m_errors << QStringLiteral("New database (ZEL.MDB) invalid");
                }
                // Copying starts only if both databases passed. The Copier adds to the same list,
                // so its failures reach the final test below.
                if (m_errors.size() == before)
                    Copier(*old, *conn, m_errors).copyAll(folder);
            }
        }
    }

    if (m_errors.isEmpty())
        return 1;
    showErrors();
    return 0;
}

void ZuntImport::addReaderError(const ReaderError& error)
{
    m_errors << errorLine(error.code, error.text, error.source);
}

// Joins all lines into one text, so that several problems appear in a single box or a single
// write.
void ZuntImport::showErrors() const
{
    QString text;
    for (const QString& line : m_errors)
        text += line + QLatin1Char('\n');
    // A box only inside a running widget application, on its GUI thread;
    // the library never makes an application or a window of its own.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // The cast gives null when there is no application object or it is not a widget application,
    // and the errors then go to stderr. The same happens on a worker thread, where widgets must
    // not be used.
    if (app && app->thread() == QThread::currentThread()) {
        zel::ui::messageBox(text, QStringLiteral("Error"), zel::ui::MB_OK | zel::ui::MB_ICONERROR);
        return;
    }
    // Written as UTF-8 with an explicit length and flushed at once, so the text does not wait in a
    // buffer.
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stderr);
    std::fflush(stderr);
}

} // namespace zel::legacy
