/*
 * Keeps a SQLite catalogue's roots, galleries and default profile in step with copies held in
 * memory. An operation takes its prepared command from a shared cache, binds and runs it, and
 * changes the memory copy only after its own write succeeded; a failed call ends in one reporting
 * path that shows and logs it. Gallery edits add bits to the row's UpdateOperation, read from the
 * row first so that earlier marks survive. Changes of several rows share a transaction through
 * Batch, whose depth counter lives in the catalogue object. Open the catalogue and load roots and
 * galleries first, because the lookups search only the loaded lists.
 */
#include "store/db/CZELDB.h"

#include "core/trace/Trace.h"
#include "platform/db/Database.h"
#include "platform/ui/MessageBox.h"
#include "store/db/DirectoryFile.h"
#include "store/db/Internal.h"
#include "store/db/schema/CatalogueSchema.h"

// Qt
#include <QTimer>

// System
#include <algorithm>

using namespace zel::store::detail;
using zel::store::compareNoCase;

namespace {
// A message built from many failures stays readable and bounded.
constexpr qsizetype kMaxErrorText = 4096;

// The address of a text is its key in the statement cache, so statement() needs constants like
// these and not a buffer built for the call.
const char* const kGetVersion = " \tSELECT Version \tFROM Version ";
const char* const kNextGalleryIDs = " \tSELECT Max(GalleryID), Max(SeqNumber) \tFROM Galleries";
const char* const kLoadRoots = " \tSELECT RootId,RootPath \t\tFROM GalleryRoots ";
const char* const kInsertRoot = "INSERT INTO GalleryRoots (RootID, RootPath)VALUES(?,?) ";
const char* const kDeleteRoot = " \tDELETE FROM GalleryRoots WHERE RootID=? ";
const char* const kMoveGallery = " \tUPDATE Galleries SET RootID=? \tWHERE GalleryID=?";
// LoadGalleries reads these columns by position, so a column added in the middle shifts every
// number after it.
const char* const kLoadGalleries =
    " \tSELECT \t\tGalleryID,ServerGalleryID,RootID,SeqNumber,Name,CreationType,CreationTime, "
    "\t\tPublished,GalleryType,EventDate,Category, \t\tDescription, "
    "\t\tSecurity,Pwd,Searchable,ShowCaption,Background,\t\tImagesPage,Proof, UpdateOperation  "
    "\t\tFROM Galleries \t\tWHERE Deleted=0 \t\tORDER BY SeqNumber ";
// Deleted rows are not filtered out here; FindGalleryByName chooses between them and a live one.
const char* const kFindByName =
    " \tSELECT GalleryID,ServerGalleryID,Name,Deleted,RootID, SeqNumber \tFROM Galleries \tWHERE Name=? ";
const char* const kLoadDefaults =
    "\tSELECT \t\tPublished, \t\tGalType, \t\tCategory, \t\tSecurity, \t\tPwd, "
    "\t\tSearchable, \t\tShowCaption, \t\tBackground, \t\tImagesPage, \t\tProof  "
    "\t\tFROM GalleryDefaultSettings ";
const char* const kSaveDefaults =
    "UPDATE GalleryDefaultSettings SET \t\tPublished=?, GalType=?, Category=?, Security=?, Pwd=?, "
    "\t\tSearchable=?, ShowCaption=?, Background=?, ImagesPage=?, Proof=?, \t\tUpdateOperation=?, "
    "UpdateTime=? ";
const char* const kGalleryOp = "SELECT UpdateOperation FROM Galleries WHERE GalleryID=?";
const char* const kUpdateGallery =
    " \tUPDATE Galleries SET \t\tSeqNumber=?,Name=?,Published=?,GalleryType=?,EventDate=?, "
    "\t\tCategory=?,Description=?,Security=?,Pwd=?, \t\tSearchable=?,ShowCaption=?,Background=?, "
    "\t\tImagesPage=?, \t\tProof=?,  \t\tUpdateOperation=?, UpdateTime=? \tWHERE GalleryID=?";
const char* const kSetServerID =
    " \tUPDATE Galleries SET ServerGalleryID=?, UpdateTime=?, UpdateOperation=?, "
    "SyncTime=? \tWHERE GalleryID=?";
const char* const kSetSeqNumber =
    "UPDATE Galleries SET SeqNumber=?, UpdateOperation=?, UpdateTime=? WHERE GalleryID=? ";
const char* const kInsertGallery =
    "INSERT INTO Galleries (GalleryID, RootID, SeqNumber, Name,\tCreationType, CreationTime, Published, "
    "GalleryType, EventDate, Category,Description, Security,Pwd, "
    "Searchable,ShowCaption,Background,ImagesPage,"
    "Proof,UpdateOperation,UpdateTime)VALUES(?,?,?,?,?,?, ?,?,?, ?,?,?, ?,?,?, ?,?,?, ?,? ) ";
const char* const kGalleryDeleteState = "SELECT Deleted, UpdateOperation FROM Galleries WHERE GalleryID=?";
// Readers treat every non-zero Deleted as deleted, and LoadGalleries takes only rows with 0.
const char* const kSoftDeleteGallery =
    "UPDATE Galleries SET Deleted=-1, UpdateOperation=?, UpdateTime=? WHERE GalleryID=?";
const char* const kPurgeGallery = "DELETE FROM Galleries WHERE GalleryID=?";
const char* const kPurgeGalleryImages = "DELETE FROM GalleryImages WHERE GalleryID=?";
const char* const kMarkImagesChanged =
    "UPDATE Galleries SET UpdateOperation=?, UpdateTime=? WHERE GalleryID=?";
} // namespace

// Only the outermost batch gets a transaction: depth 0 becomes 1 and begins one, a nested batch
// goes from 1 to 2 and holds none. The depth also rises without a connection, so that the
// destructor's decrement always matches.
CZELDB::Batch::Batch(CZELDB& db) : m_db(db)
{
    if (m_db.m_batchDepth++ == 0 && m_db.m_conn)
        m_tx = std::make_unique<zel::db::Transaction>(*m_db.m_conn);
}

CZELDB::Batch::~Batch()
{
    // The transaction ends while the depth still counts this batch; only afterwards may a new
    // batch begin one of its own.
    m_tx.reset();
    --m_db.m_batchDepth;
}

bool CZELDB::Batch::isActive() const
{
    // A nested batch has no transaction to ask, so an open connection is enough for it.
    return m_db.m_conn && (!m_tx || m_tx->isActive());
}

bool CZELDB::Batch::commit()
{
    // For a nested batch this is true without anything being committed; the outcome is known only
    // from the outermost commit.
    return !m_tx || m_tx->commit();
}

// Constructor and destructor are defined here because the header only declares the types its
// unique_ptr members hold, and destroying those needs the full types.
CZELDB::CZELDB() = default;

CZELDB::~CZELDB()
{
    Close();
}

bool CZELDB::Open(const QString& databaseFile, const QString& /*user*/, const QString& /*password*/)
{
    Close();
    zel::store::registerCatalogueCollation();
    QString why;
    auto conn = zel::db::Connection::open(databaseFile, &why);
    // There is no connection to ask for an error code, so the message is put together from code 0
    // and the text open() gave.
    if (!conn) {
        m_lastErrorText = why;
        QString text = QStringLiteral("HALDORIN database do not opened\n");
        text += QStringLiteral("Error: 0x%1 %2\n").arg(0, 8, 16, QLatin1Char('0')).arg(why);
        WriteTraceText('E', zel::trace::level(), "ZEL_DB", why);
        return Error(0, text);
    }
    // WAL is stored in the file; asking again also converts a catalogue
    // made by another tool. A read-only file keeps its journal mode.
    conn->exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    // Sessions do not exist in SQLite: a first read proves the file is a
    // database at all.
    if (!conn->exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        // The failed connection is stored for a moment because reportFailure reads the error from
        // m_conn; it is dropped again so that IsOpen stays false.
        m_conn = std::move(conn);
        reportFailure(QStringLiteral("Session do not opened"));
        m_conn.reset();
        return false;
    }
    m_conn = std::move(conn);
    return true;
}

// Unlike Open it neither sets the journal mode nor makes a test read, so success here does not
// prove that the file can be read as a catalogue.
bool CZELDB::OpenQuietly(const QString& databaseFile)
{
    Close();
    zel::store::registerCatalogueCollation();
    auto conn = zel::db::Connection::open(databaseFile, nullptr);
    if (!conn)
        return false;
    m_conn = std::move(conn);
    return true;
}

QString CZELDB::FilePath() const
{
    return m_conn ? m_conn->path() : QString();
}

void CZELDB::Close()
{
    // Rewrites still owed need rows from the catalogue, so they are made while the connection is
    // open.
    if (m_conn)
        flushDirectoryFiles({}, true);
    endDirectoryFileJobs();
    // Prepared statements go before the connection they belong to; SQLite wants them finalised
    // before it closes. Command pointers from statement() end here, while the loaded roots and
    // galleries are not cleared.
    m_search.reset();
    m_statements.clear();
    m_conn.reset();
}

bool CZELDB::Error(int result, const QString& text)
{
    ZELTrace trace("Error", "ZEL_DB");
    m_lastErrorText = text;
    m_lastError = result;
    // A reading repeated by a timer shows the same failure once.
    const bool shown = m_showFailureOnce && text == m_failureShown;
    // Only the last text is remembered: failure A twice shows one box, but A, B, A shows three.
    if (m_showFailureOnce)
        m_failureShown = text;
    if (!shown)
        zel::ui::messageBox(text, QString(), zel::ui::MB_ICONEXCLAMATION);
    // The log line is written even when the box was held back.
    trace.Log('E', "(0x%08x,%s)", static_cast<unsigned>(result), text.toUtf8().constData());
    return false;
}

bool CZELDB::OleDBError(int result, const QString& text)
{
    ZELTrace trace("OleDBError", "ZEL_DB", "(0x%08x,%s)", static_cast<unsigned>(result),
                   text.toUtf8().constData());
    QString message;
    if (!text.isEmpty())
        message = text + QLatin1Char('\n');
    // Without a connection the text recorded by the last failure takes the place of SQLite's.
    const QString description = m_conn ? m_conn->lastError() : m_lastErrorText;
    if (!description.isEmpty()) {
        trace.Log('E', "%s", description.toUtf8().constData());
        // The code is printed as eight hex digits, so 1 gives "Error: 0x00000001" and a negative
        // code shows its two's complement form.
        message += QStringLiteral("Error: 0x%1 %2\n")
                       .arg(static_cast<unsigned>(result), 8, 16, QLatin1Char('0'))
                       .arg(description);
    }
    if (message.size() > kMaxErrorText)
        message.truncate(kMaxErrorText);
    return Error(result, message);
}

// Call it directly after the failed call: SQLite keeps the error of the latest call only, so
// another statement in between would replace it.
bool CZELDB::reportFailure(const QString& text)
{
    return OleDBError(m_conn ? m_conn->lastErrorCode() : 0, text);
}

// The command stays owned by the cache and is valid until Close. Asking for the same text again
// returns the same command, reset, so a caller must not be reading its rows while it calls a
// method that uses that text.
zel::db::Command* CZELDB::statement(const char* sql)
{
    if (!m_conn) {
        Error(0, QStringLiteral("HALDORIN database is not open."));
        return nullptr;
    }
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        auto cmd = std::make_unique<zel::db::Command>(m_conn->prepare(QString::fromUtf8(sql)));
        // A command that could not be prepared is not cached, so the next request tries again.
        if (!cmd->isValid()) {
            reportFailure();
            return nullptr;
        }
        it = m_statements.emplace(sql, std::move(cmd)).first;
    }
    // An earlier user may have returned in the middle of its rows or after an error; the reset
    // lets the new one start from the beginning.
    it->second->reset();
    return it->second.get();
}

bool CZELDB::checkName(const QString& what, const QString& value, int width)
{
    // A cut name would point at another folder or file: refuse it. No text
    // counts more characters than it has UTF-16 units.
    if (value.size() <= width || textWidth(value) <= width)
        return true;
    return Error(0,
                 QStringLiteral("The %1 \"%2\" is longer than %3 characters.").arg(what, value).arg(width));
}

// ---- Lookups -------------------------------------------------------------

GalleryRecord* CZELDB::GetGallery(int galleryId)
{
    // The result points into the vector: inserting, deleting or reloading galleries can invalidate
    // it, and after a swap it may show the neighbour's record. Don't keep it across such calls.
    for (auto& g : m_galleries)
        if (g.GalleryID == galleryId)
            return &g;
    return nullptr;
}

// The index is the display position that SwapGalleryWithNext takes.
int CZELDB::GetGalleryIndex(int galleryId) const
{
    for (size_t i = 0; i < m_galleries.size(); ++i)
        if (m_galleries[i].GalleryID == galleryId)
            return static_cast<int>(i);
    return -1;
}

GalleryRecord* CZELDB::GetGalleryByName(const QString& name)
{
    // When names differ only in case, the first in display order wins.
    for (auto& g : m_galleries)
        if (compareNoCase(g.Name, name) == 0)
            return &g;
    return nullptr;
}

QString CZELDB::GetGalleryRootPath(const GalleryRecord& gallery) const
{
    for (const auto& r : m_roots)
        if (r.RootID == gallery.RootID)
            return r.RootPath;
    return {};
}

QString CZELDB::GetGalleryPath(int galleryId) const
{
    for (const auto& g : m_galleries) {
        if (g.GalleryID != galleryId)
            continue;
        // Without its root the bare name would be a folder relative to
        // wherever the program was started.
        const QString root = GetGalleryRootPath(g);
        return root.isEmpty() ? QString() : joinPath(root, g.Name);
    }
    return {};
}

QString CZELDB::GetCurrentRootPath() const
{
    // An id that matches no loaded root, such as the initial -1, gives an empty path.
    for (const auto& r : m_roots)
        if (r.RootID == m_currentRoot)
            return r.RootPath;
    return {};
}

bool CZELDB::SelectGallery(int, int)
{
    return false;
}

// ---- Version, roots, galleries, defaults -------------------------------

bool CZELDB::GetVersion(int& version)
{
    auto* q = statement(kGetVersion);
    if (!q)
        return false;
    if (!q->next()) {
        // next() is false both at the end of the rows and after an error; failed() tells them
        // apart, and only an error has an SQLite text to show.
        if (q->failed())
            return reportFailure();
        return Error(0, QStringLiteral("The Version table of the HALDORIN database is empty."));
    }
    version = q->toInt(0);
    // Only one row was fetched, so the SELECT is still running; without the reset it would hold
    // its read transaction open.
    q->reset();
    return true;
}

bool CZELDB::GetNextGalleryIDs(int& galleryId, int& seqNumber)
{
    auto* q = statement(kNextGalleryIDs);
    if (!q)
        return false;
    // An aggregate without GROUP BY always yields one row, so no row can only mean a failure.
    if (!q->next())
        return reportFailure();
    // Max() over no rows is NULL, which counts as 0.
    galleryId = q->toInt(0) + 1;
    // Soft-deleted rows count too, so their ids stay taken until they are purged: with ids 1, 5
    // and 7 the next is 8, and after purging 7 it is 6. Nothing is reserved; a second call before
    // the insert gives the same numbers.
    seqNumber = q->toInt(1) + 1;
    q->reset();
    return true;
}

bool CZELDB::LoadGalleryRoots(const QString& galleriesFolder)
{
    // The list is emptied before reading, so after a failure it holds only the roots read up to
    // then.
    m_roots.clear();
    m_currentRoot = -1;
    QString folder = galleriesFolder;
    // Trailing slashes would defeat the comparison with the stored paths: "/photos/" becomes
    // "/photos", while a lone "/" is kept.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    auto* q = statement(kLoadRoots);
    if (!q)
        return false;
    while (q->next()) {
        GalleryRootRecord root{q->toInt(0), q->toText(1)};
        // The first matching root becomes the current one. If there are roots but none matches,
        // the current id stays -1 and no root is added.
        if (m_currentRoot == -1 && !folder.isEmpty() && compareNoCase(root.RootPath, folder) == 0)
            m_currentRoot = root.RootID;
        m_roots.push_back(root);
    }
    if (q->failed())
        return reportFailure();
    // A fresh catalogue gets root 0 for the galleries folder; without a
    // folder there is nothing sensible to record.
    if (m_roots.empty() && !folder.isEmpty()) {
        if (!checkName(QStringLiteral("folder path"), folder, zel::store::columns::RootPath))
            return false;
        auto* ins = statement(kInsertRoot);
        if (!ins)
            return false;
        ins->bind(1, 0);
        ins->bind(2, folder);
        if (!ins->execute())
            return reportFailure();
        m_roots.push_back({0, folder});
        m_currentRoot = 0;
    }
    return true;
}

bool CZELDB::InsertGalleryRoot(const QString& folderPath)
{
    // The path is stored just as given, so pass it without a trailing slash: LoadGalleryRoots
    // strips slashes from the folder it looks for, not from the stored paths.
    if (!checkName(QStringLiteral("folder path"), folderPath, zel::store::columns::RootPath))
        return false;
    // The new id is one above the highest loaded one, so the roots must be loaded first: no roots
    // give 0, roots 0 and 3 give 4.
    int rootId = 0;
    for (const auto& r : m_roots)
        rootId = std::max(rootId, r.RootID + 1);
    auto* ins = statement(kInsertRoot);
    if (!ins)
        return false;
    ins->bind(1, rootId);
    ins->bind(2, folderPath);
    if (!ins->execute())
        return reportFailure();
    m_roots.push_back({rootId, folderPath});
    m_currentRoot = rootId;
    return true;
}

bool CZELDB::DeleteRoot(int rootId)
{
    auto* del = statement(kDeleteRoot);
    if (!del)
        return false;
    del->bind(1, rootId);
    if (!del->execute())
        return reportFailure();
    // Loaded galleries of this root keep its id, and GetGalleryPath gives them an empty path from
    // now on; move them with MoveGalleryToRoot beforehand.
    std::erase_if(m_roots, [&](const GalleryRootRecord& r) { return r.RootID == rootId; });
    if (m_currentRoot == rootId)
        m_currentRoot = m_roots.empty() ? -1 : m_roots.front().RootID;
    return true;
}

bool CZELDB::MoveGalleryToRoot(int galleryId, int rootId)
{
    // Only the row's RootID changes: no operation mark or time is written and no folder is touched
    // here. An id without a row updates nothing and still gives true.
    auto* upd = statement(kMoveGallery);
    if (!upd)
        return false;
    upd->bind(1, rootId);
    upd->bind(2, galleryId);
    if (!upd->execute())
        return reportFailure();
    if (auto* g = GetGallery(galleryId))
        g->RootID = rootId;
    return true;
}

bool CZELDB::LoadGalleries()
{
    m_galleries.clear();
    auto* q = statement(kLoadGalleries);
    if (!q)
        return false;
    while (q->next()) {
        GalleryRecord g;
        g.GalleryID = q->toInt(0);
        g.ServerGalleryID = q->toInt(1);
        g.RootID = q->toInt(2);
        g.SeqNumber = q->toInt(3);
        g.Name = q->toText(4);
        g.CreationType = q->toInt(5);
        g.CreationTime = q->toInt64(6);
        // Flags may be stored as any non-zero value, such as -1; in memory they are 0 or 1.
        g.Published = q->toInt(7) != 0 ? 1 : 0;
        g.GalleryType = q->toText(8);
        // A NULL date leaves the record's default EventDate, the counterpart of bindProfile
        // writing NULL for an invalid one.
        if (!q->isNull(9))
            g.EventDate = fromOleDate(q->toDouble(9));
        g.Category = q->toText(10);
        g.Description = q->toText(11);
        g.Security = q->toInt(12) != 0 ? 1 : 0;
        g.Pwd = q->toText(13);
        g.Searchable = q->toInt(14) != 0 ? 1 : 0;
        g.ShowCaption = q->toInt(15) != 0 ? 1 : 0;
        g.Background = q->toInt(16);
        g.ImagesPage = q->toInt(17);
        g.Proof = q->toInt(18);
        g.UpdateOperation = q->toInt(19);
        g.ImageCount = 0;
        m_galleries.push_back(std::move(g));
    }
    if (q->failed())
        return reportFailure();
    // Images are counted once the gallery rows have been read to their end. If a count fails, the
    // galleries stay loaded, with 0 for those not yet counted.
    for (auto& g : m_galleries) {
        const int count = CountGalleryImages(g.GalleryID);
        if (count < 0)
            return false;
        g.ImageCount = count;
    }
    return true;
}

// False means either a reported failure or, without any message, that no row has the name.
bool CZELDB::FindGalleryByName(QString& name, int& rootId)
{
    auto* q = statement(kFindByName);
    if (!q)
        return false;
    q->bind(1, name);
    bool found = false;
    bool liveFound = false;
    QString stored;
    while (!liveFound && q->next()) {
        // A live gallery of the name wins over soft-deleted ones.
        const bool deleted = q->toInt(3) != 0;
        // The first row is taken whatever its state, and a later live one replaces it: deleted
        // then live gives the live row, two deleted rows give the first.
        if (!found || !deleted) {
            stored = q->toText(2);
            found = true;
            liveFound = !deleted;
        }
    }
    if (q->failed())
        return reportFailure();
    q->reset();
    if (!found)
        return false;
    // The caller's text is replaced by the stored spelling. A rootId of -1 tells that only deleted
    // rows have the name, or that the live gallery is not in the loaded list.
    name = stored;
    rootId = -1;
    if (liveFound)
        if (const auto* g = GetGalleryByName(stored))
            rootId = g->RootID;
    return true;
}

bool CZELDB::LoadDefaultSettings()
{
    auto* q = statement(kLoadDefaults);
    if (!q)
        return false;
    if (q->next()) {
        GalleryDefaults d;
        d.Published = q->toInt(0) != 0;
        d.GalType = q->toText(1);
        d.Category = q->toText(2);
        d.Security = q->toInt(3) != 0;
        d.Pwd = q->toText(4);
        d.Searchable = q->toInt(5) != 0;
        d.ShowCaption = q->toInt(6) != 0;
        d.Background = q->toInt(7);
        d.ImagesPage = q->toInt(8);
        d.Proof = q->toInt(9);
        m_defaults = d;
        q->reset();
        return true;
    }
    // An empty table is no failure: the defaults in memory stay as they were.
    return q->failed() ? reportFailure() : true;
}

bool CZELDB::SaveGalleryDefaults(const GalleryDefaults& defaults)
{
    using namespace zel::store;
    // A cut password would be a different password, so a long one is refused, while type and
    // category are merely shortened.
    if (!checkName(QStringLiteral("password"), defaults.Pwd, columns::ShortText))
        return false;
    GalleryDefaults d = defaults;
    d.GalType = fitText(d.GalType, columns::ShortText);
    d.Category = fitText(d.Category, columns::ShortText);
    // This is an UPDATE without a WHERE clause, so it relies on the settings row being there
    // already.
    auto* upd = statement(kSaveDefaults);
    if (!upd)
        return false;
    upd->bind(1, yesNo(d.Published));
    upd->bind(2, d.GalType);
    upd->bind(3, d.Category);
    upd->bind(4, yesNo(d.Security));
    upd->bind(5, d.Pwd);
    upd->bind(6, yesNo(d.Searchable));
    upd->bind(7, yesNo(d.ShowCaption));
    upd->bind(8, d.Background);
    upd->bind(9, d.ImagesPage);
    upd->bind(10, d.Proof);
    upd->bind(11, 0);
    upd->bind(12, 0);
    if (!upd->execute())
        return reportFailure();
    // The shortened copy is kept, so that memory matches what a reload would give.
    m_defaults = d;
    return true;
}

// Leaves op untouched when there is no row, and found tells the caller so; false is returned for a
// failure only. Soft-deleted rows are found as well.
bool CZELDB::readGalleryOp(int galleryId, int& op, bool& found)
{
    auto* q = statement(kGalleryOp);
    if (!q)
        return false;
    q->bind(1, galleryId);
    found = q->next();
    if (q->failed())
        return reportFailure();
    if (found)
        op = q->toInt(0);
    q->reset();
    return true;
}

// Writes the row but not the loaded list: callers update that themselves, because
// SwapGalleryWithNext must wait for its commit.
bool CZELDB::writeSeqNumber(int galleryId, int seqNumber, int& op, bool& found)
{
    if (!readGalleryOp(galleryId, op, found))
        return false;
    if (!found)
        return true;
    // The bit is added to those in the row, so a gallery still marked New stays New.
    op |= GalleryOp::OrderChanged;
    auto* upd = statement(kSetSeqNumber);
    if (!upd)
        return false;
    upd->bind(1, seqNumber);
    upd->bind(2, op);
    upd->bind(3, now());
    upd->bind(4, galleryId);
    return upd->execute() ? true : reportFailure();
}

namespace {
// The free-text columns of a gallery's profile, cut to their widths.
GalleryRecord fittedProfile(const GalleryRecord& gallery)
{
    using namespace zel::store;
    // Name and password are not shortened here, because both callers have already refused values
    // that are too long.
    GalleryRecord g = gallery;
    g.GalleryType = fitText(g.GalleryType, columns::ShortText);
    g.Category = fitText(g.Category, columns::ShortText);
    g.Description = fitText(g.Description, columns::Description);
    return g;
}

// Binds Published .. Proof, the twelve profile columns that the update and
// the insert list in the same order, from position first on.
void bindProfile(zel::db::Command& cmd, int first, const GalleryRecord& g)
{
    // The update passes 3 and fills parameters 3 to 14, the insert passes 7 and fills 7 to 18; the
    // next free parameter, 15 or 19, takes UpdateOperation.
    cmd.bind(first, yesNo(g.Published != 0));
    cmd.bind(first + 1, g.GalleryType);
    if (g.EventDate.isValid())
        cmd.bind(first + 2, toOleDate(g.EventDate));
    else
        cmd.bindNull(first + 2);
    cmd.bind(first + 3, g.Category);
    cmd.bind(first + 4, g.Description);
    cmd.bind(first + 5, yesNo(g.Security != 0));
    cmd.bind(first + 6, g.Pwd);
    cmd.bind(first + 7, yesNo(g.Searchable != 0));
    cmd.bind(first + 8, yesNo(g.ShowCaption != 0));
    cmd.bind(first + 9, g.Background);
    cmd.bind(first + 10, g.ImagesPage);
    cmd.bind(first + 11, g.Proof);
}
} // namespace

bool CZELDB::UpdateGallery(const GalleryRecord& gallery)
{
    using namespace zel::store;
    if (!checkName(QStringLiteral("gallery name"), gallery.Name, columns::GalleryName) ||
        !checkName(QStringLiteral("password"), gallery.Pwd, columns::ShortText))
        return false;
    int op = 0;
    bool found = false;
    if (!readGalleryOp(gallery.GalleryID, op, found))
        return false;
    // A gallery without a row counts as done: nothing is written and the loaded list stays as it
    // is.
    if (!found)
        return true;
    GalleryRecord g = fittedProfile(gallery);
    // The marks come from the row and not from the caller's record, so an outdated record cannot
    // erase them.
    g.UpdateOperation = op | GalleryOp::ProfileChanged;
    auto* upd = statement(kUpdateGallery);
    if (!upd)
        return false;
    upd->bind(1, g.SeqNumber);
    upd->bind(2, g.Name);
    bindProfile(*upd, 3, g);
    upd->bind(15, g.UpdateOperation);
    upd->bind(16, now());
    upd->bind(17, g.GalleryID);
    if (!upd->execute())
        return reportFailure();
    // The whole record replaces the loaded one, including fields the UPDATE does not write, such
    // as RootID and ServerGalleryID. Start from a copy of the loaded record; only its ImageCount
    // is carried over here.
    if (auto* loaded = GetGallery(g.GalleryID)) {
        g.ImageCount = loaded->ImageCount;
        *loaded = g;
    }
    return true;
}

bool CZELDB::SetServerGalleryID(int galleryId, int serverGalleryId)
{
    int op = 0;
    bool found = false;
    if (!readGalleryOp(galleryId, op, found))
        return false;
    if (!found)
        return true;
    // Only these two marks are settled; changes of order or images remain marked. With New gone, a
    // later DeleteGallery without purge keeps the row as soft-deleted.
    op &= ~(GalleryOp::New | GalleryOp::ProfileChanged);
    auto* upd = statement(kSetServerID);
    if (!upd)
        return false;
    // One reading of the clock serves both UpdateTime and SyncTime, so the two are equal.
    const int t = now();
    upd->bind(1, serverGalleryId);
    upd->bind(2, t);
    upd->bind(3, op);
    upd->bind(4, t);
    upd->bind(5, galleryId);
    if (!upd->execute())
        return reportFailure();
    if (auto* g = GetGallery(galleryId)) {
        g->ServerGalleryID = serverGalleryId;
        g->UpdateOperation = op;
    }
    return true;
}

bool CZELDB::SetGallerySeqNumber(int galleryId, int seqNumber)
{
    int op = 0;
    bool found = false;
    if (!writeSeqNumber(galleryId, seqNumber, op, found))
        return false;
    // Without a row op is still 0, so the loaded record must not take it.
    if (auto* g = found ? GetGallery(galleryId) : nullptr) {
        g->SeqNumber = seqNumber;
        g->UpdateOperation = op;
    }
    return true;
}

// The caller sets GalleryID and SeqNumber beforehand, as GetNextGalleryIDs supplies them.
bool CZELDB::InsertGallery(GalleryRecord& gallery)
{
    using namespace zel::store;
    if (!checkName(QStringLiteral("gallery name"), gallery.Name, columns::GalleryName) ||
        !checkName(QStringLiteral("password"), gallery.Pwd, columns::ShortText))
        return false;
    GalleryRecord g = fittedProfile(gallery);
    auto* ins = statement(kInsertGallery);
    if (!ins)
        return false;
    ins->bind(1, g.GalleryID);
    ins->bind(2, g.RootID);
    ins->bind(3, g.SeqNumber);
    ins->bind(4, g.Name);
    ins->bind(5, g.CreationType);
    ins->bind(6, static_cast<qint64>(g.CreationTime));
    bindProfile(*ins, 7, g);
    ins->bind(19, GalleryOp::New);
    ins->bind(20, now());
    if (!ins->execute())
        return reportFailure();
    // The caller's record gets only the new mark; shortened texts and the image count go to the
    // loaded copy.
    gallery.UpdateOperation = GalleryOp::New;
    g.UpdateOperation = GalleryOp::New;
    g.ServerGalleryID = 0; // not written: the row starts without one
    const int count = CountGalleryImages(g.GalleryID);
    // A failed count is taken as 0 and the gallery is still listed, since its row is written.
    // False from this method therefore does not always mean that nothing was inserted.
    g.ImageCount = std::max(count, 0);
    // The date goes through the stored form and back, so that memory holds the same value as a
    // later load.
    if (g.EventDate.isValid())
        g.EventDate = fromOleDate(toOleDate(g.EventDate));
    // Appending keeps the display order only if SeqNumber is above all loaded ones.
    m_galleries.push_back(g);
    return count >= 0;
}

bool CZELDB::DeleteGallery(int galleryId, bool purge)
{
    auto* q = statement(kGalleryDeleteState);
    if (!q)
        return false;
    q->bind(1, galleryId);
    const bool found = q->next();
    const int op = found ? q->toInt(1) : 0;
    if (q->failed())
        return reportFailure();
    q->reset();
    if (found) {
        Batch batch(*this);
        // On the failure returns below, the message is built before the batch's destructor runs,
        // so it still describes the failed statement and not the rollback.
        if (!batch.isActive())
            return reportFailure();
        // A gallery still marked New is removed outright even without purge. Others keep their row
        // with the Deleted mark, so the deletion stays recorded in the catalogue.
        if (!purge && !(op & GalleryOp::New)) {
            auto* upd = statement(kSoftDeleteGallery);
            if (!upd)
                return false;
            upd->bind(1, op | GalleryOp::Deleted);
            upd->bind(2, now());
            upd->bind(3, galleryId);
            if (!upd->execute())
                return reportFailure();
        } else {
            // The image rows go with the gallery: the next new gallery may
            // take the same id and must not inherit them.
            for (const char* sql : {kPurgeGalleryImages, kPurgeGallery}) {
                auto* del = statement(sql);
                if (!del)
                    return false;
                del->bind(1, galleryId);
                if (!del->execute())
                    return reportFailure();
            }
        }
        if (!batch.commit())
            return reportFailure();
    }
    // This also drops a listed gallery that has no row. Inside an outer BatchScope the list
    // changes before the final commit, so a caller that does not commit must load the galleries
    // again.
    std::erase_if(m_galleries, [&](const GalleryRecord& g) { return g.GalleryID == galleryId; });
    return true;
}

bool CZELDB::MarkGalleryImagesChanged(int galleryId, int time)
{
    int op = 0;
    bool found = false;
    if (!readGalleryOp(galleryId, op, found))
        return false;
    if (!found)
        return true;
    op |= GalleryOp::ImagesChanged;
    auto* upd = statement(kMarkImagesChanged);
    if (!upd)
        return false;
    upd->bind(1, op);
    // The time is the caller's, unlike the other gallery updates, which take the current one.
    upd->bind(2, time);
    upd->bind(3, galleryId);
    if (!upd->execute())
        return reportFailure();
    if (auto* g = GetGallery(galleryId))
        g->UpdateOperation = op;
    return true;
}

bool CZELDB::SwapGalleryWithNext(int position)
{
    // A position without a successor gives false with no message: with three galleries only 0 and
    // 1 are valid.
    if (position < 0 || position + 1 >= static_cast<int>(m_galleries.size()))
        return false;
    const int a = m_galleries[position].SeqNumber;
    const int b = m_galleries[position + 1].SeqNumber;
    const int first = m_galleries[position + 1].GalleryID; // moves to position
    const int second = m_galleries[position].GalleryID;    // moves to position + 1

    // All three writes or none, and the loaded list changes only after the
    // commit, so a failure leaves rows and list as they were.
    std::map<int, int> ops;
    {
        Batch batch(*this);
        if (!batch.isActive())
            return reportFailure();
        // With A at 4 and B at 5, B first goes to -1, then A to 5, then B to 4, so the two never
        // share a number in between. B's mark is read again for its second write and comes out the
        // same.
        const std::pair<int, int> writes[] = {{first, -1}, {second, b}, {first, a}};
        for (const auto& [galleryId, seq] : writes) {
            bool found = false;
            if (!writeSeqNumber(galleryId, seq, ops[galleryId], found))
                return false;
        }
        if (!batch.commit())
            return reportFailure();
    }
    // Records and numbers are exchanged separately: the galleries trade places while each position
    // keeps its SeqNumber, so the list stays sorted as a reload would sort it.
    std::swap(m_galleries[position], m_galleries[position + 1]);
    m_galleries[position].SeqNumber = a;
    m_galleries[position + 1].SeqNumber = b;
    m_galleries[position].UpdateOperation = ops[first];
    m_galleries[position + 1].UpdateOperation = ops[second];
    return true;
}
