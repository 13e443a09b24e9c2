#include "platform/registry/Registry.h"

// Qt
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>

// System
#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::reg {

namespace {

struct Key
{
    QString name;
    std::map<QString, Key> children;                       // by folded name
    std::map<QString, std::pair<QString, Value>> values;   // by folded name: original name, value
};

QString fold(const QString& s)
{
    return s.toCaseFolded();
}

QStringList splitKey(const QString& path)
{
    QStringList parts;
    for (const QString& p : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
        parts << p;
    return parts;
}

struct FileIdentity
{
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    bool operator==(const FileIdentity& o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

struct Cache
{
    QString path;
    FileIdentity identity;
    Key tree;
    bool valid = false;
    bool unreadable = false; // the last read failed for a passing reason
};

std::mutex g_mutex; // guards g_cache, g_lastError and g_notices within the process
Cache g_cache[3];
QString g_lastError;
QList<Registry::Notice> g_notices;
constexpr qsizetype kMaxNotices = 200;

std::optional<Registry::KeptAside> g_keptAside; // of the HKEY_CURRENT_USER root

void queueNotice(char severity, const QString& text)
{
    if (g_notices.size() < kMaxNotices)
        g_notices.push_back({severity, text});
}

const char* rootName(Root root)
{
    switch (root) {
    case Root::CurrentUser: return "HKEY_CURRENT_USER";
    case Root::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case Root::ClassesRoot: return "HKEY_CLASSES_ROOT";
    }
    return "HKEY_CURRENT_USER";
}

// ---- text format -------------------------------------------------------

QString quote(const QString& s)
{
    QString out;
    out.reserve(s.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : s) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Reads a quoted text at pos; on success pos is past the closing quote.
bool unquote(const QString& line, int& pos, QString& out)
{
    if (pos >= line.size() || line[pos] != QLatin1Char('"'))
        return false;
    ++pos;
    out.clear();
    while (pos < line.size()) {
        QChar c = line[pos++];
        if (c == QLatin1Char('"'))
            return true;
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        if (pos >= line.size())
            return false;
        QChar e = line[pos++];
        switch (e.unicode()) {
        case 'n': out += QLatin1Char('\n'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'x': {
            // Exactly two hex digits: a number parser would also take a
            // sign or a blank ("\x-1", "\x 1").
            const int high = pos + 1 < line.size() ? hexDigit(line[pos]) : -1;
            const int low = high >= 0 ? hexDigit(line[pos + 1]) : -1;
            if (low < 0)
                return false;
            out += QChar(high * 16 + low);
            pos += 2;
            break;
        }
        default: out += e;
        }
    }
    return false;
}

void writeKey(const Key& key, const QString& path, QString& out)
{
    if (!path.isEmpty()) {
        out += QLatin1Char('[') + path + QLatin1String("]\n");
        for (const auto& [folded, entry] : key.values) {
            const auto& [name, v] = entry;
            out += name.isEmpty() ? QStringLiteral("@") : quote(name);
            out += QLatin1Char('=');
            switch (v.type) {
            case ValueType::String: out += quote(v.text); break;
            case ValueType::Dword:
                out += QStringLiteral("dword:%1").arg(v.number, 8, 16, QLatin1Char('0'));
                break;
            case ValueType::Binary: {
                out += QLatin1String("hex:");
                out += QString::fromLatin1(v.bytes.toHex(','));
                break;
            }
            }
            out += QLatin1Char('\n');
        }
        out += QLatin1Char('\n');
    }
    for (const auto& [folded, child] : key.children)
        writeKey(child, path.isEmpty() ? child.name : path + QLatin1Char('\\') + child.name, out);
}

Key* findKey(Key& root, const QString& path, bool create)
{
    Key* k = &root;
    for (const QString& part : splitKey(path)) {
        auto it = k->children.find(fold(part));
        if (it == k->children.end()) {
            if (!create)
                return nullptr;
            it = k->children.emplace(fold(part), Key{part, {}, {}}).first;
        }
        k = &it->second;
    }
    return k;
}

// Hex pairs as a save writes them ("01,a2"); blanks typed by hand between
// them are allowed, anything else makes the line unreadable.
bool parseHex(const QString& text, QByteArray& out)
{
    QByteArray hex;
    hex.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char(',') || c.isSpace())
            continue;
        if (hexDigit(c) < 0)
            return false;
        hex += static_cast<char>(c.unicode());
    }
    if (hex.size() % 2 != 0)
        return false;
    out = QByteArray::fromHex(hex);
    return true;
}

// Reads one value line into the key; false when the line can't be read.
bool parseValue(const QString& line, Key& key)
{
    int pos = 0;
    QString name;
    if (line.startsWith(QLatin1Char('@')))
        pos = 1;
    else if (!unquote(line, pos, name))
        return false;
    if (pos >= line.size() || line[pos] != QLatin1Char('='))
        return false;
    ++pos;
    Value v;
    if (line.mid(pos).startsWith(QLatin1String("dword:"))) {
        bool ok = false;
        v = Value::fromDword(line.mid(pos + 6).toUInt(&ok, 16));
        if (!ok)
            return false;
    } else if (line.mid(pos).startsWith(QLatin1String("hex:"))) {
        QByteArray bytes;
        if (!parseHex(line.mid(pos + 4), bytes))
            return false;
        v = Value::fromBinary(bytes);
    } else {
        QString s;
        // A value typed in by hand without quotes ("Logging"=2) is kept
        // as the text it is; a reader that wants a number decides.
        if (pos < line.size() && line[pos] != QLatin1Char('"'))
            s = line.mid(pos).trimmed();
        else if (!unquote(line, pos, s))
            return false;
        v = Value::fromString(s);
    }
    key.values[fold(name)] = {name, v};
    return true;
}

// A line with a NUL byte or broken UTF-8 in it has been damaged (a crash
// leaves blocks of zeros in a file, a disk fault stray bytes): only that
// line is lost, the rest of the file still reads. False for such a line.
bool decodeLine(const QByteArray& bytes, QString& line)
{
    if (bytes.contains('\0'))
        return false;
    // Broken sequences decode to replacement characters and so don't come
    // back as the same bytes: such a value would be saved changed.
    line = QString::fromUtf8(bytes);
    return line.toUtf8() == bytes;
}

// Whether a damaged line may have been a key's header: what is left of it
// still opens or closes like one.
bool mayBeHeader(const QByteArray& bytes)
{
    QString rest = QString::fromUtf8(bytes);
    rest.remove(QChar(0)).remove(QChar::ReplacementCharacter);
    rest = rest.trimmed();
    return rest.startsWith(QLatin1Char('[')) || rest.endsWith(QLatin1Char(']'));
}

struct ParseCounts
{
    int read = 0;    // headers and values taken
    int damaged = 0; // lines with a NUL or broken UTF-8
};

// Reads a root file's text. The numbers (from 1) of lines that can't be read
// go to `refused`: a save writes the file without them.
Key parse(const QByteArray& data, QList<int>* refused = nullptr, ParseCounts* counts = nullptr)
{
    Key root;
    Key* current = nullptr;
    ParseCounts tally;
    int number = 0;
    for (const QByteArray& raw : data.split('\n')) {
        ++number;
        QString line;
        if (!decodeLine(raw, line)) {
            ++tally.damaged;
            if (refused)
                refused->push_back(number);
            // The values under a header that can't be read would be filed
            // under the key before it: they stay out with it.
            if (mayBeHeader(raw))
                current = nullptr;
            continue;
        }
        // An editor's byte order mark is no part of the first line.
        if (number == 1 && line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        bool read = false;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // A key without a name holds nothing a save would write.
            const QString path = line.mid(1, line.size() - 2);
            current = splitKey(path).isEmpty() ? nullptr : findKey(root, path, true);
            read = current != nullptr;
        } else if (current) {
            read = parseValue(line, *current);
        }
        if (read)
            ++tally.read;
        else if (refused)
            refused->push_back(number);
    }
    if (counts)
        *counts = tally;
    return root;
}

// ---- file access -------------------------------------------------------

bool identityOf(const QString& path, FileIdentity& id)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
    return true;
}

bool ensureFolder(const QString& folder)
{
    if (QDir(folder).exists())
        return true;
    if (!QDir().mkpath(folder))
        return false;
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    return true;
}

// Holds flock() on the root's lock file for the lifetime of the object.
class FileLock
{
public:
    FileLock(const QString& path, int op)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            while (::flock(m_fd, op) != 0 && errno == EINTR) {
            }
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // closing releases the lock
    }
    bool ok() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

QString lockName(Root root)
{
    return Registry::folder() + QStringLiteral("/.%1.lock").arg(QLatin1String(rootName(root)));
}

// Taken alone while a copy of a root file is looked for and kept.
QString asideLockName(Root root)
{
    return Registry::folder() + QStringLiteral("/.%1.aside.lock").arg(QLatin1String(rootName(root)));
}

// A root file is a settings text unless its bytes are damaged and not one
// line of it reads: a binary written over it, a UTF-16 text, a file zeroed
// whole. Damage in some lines costs those lines only.
bool isRegistryText(const QByteArray& data)
{
    ParseCounts counts;
    (void)parse(data, nullptr, &counts);
    return counts.damaged == 0 || counts.read > 0;
}

// The name a copy of a root file that can't be read goes under.
QString asideName(const QString& path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".bad-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".bad-%1-%2").arg(stamp).arg(n);
    return aside;
}

// Moves a root file that can't be read out of the way, so that the defaults
// written next don't destroy what may still be saved from it by hand.
void keepAside(Root root, const QString& path, const QString& why)
{
    const QString aside = asideName(path);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
        queueNotice('E', QStringLiteral("Settings file %1 can't be read (%2) nor kept aside as %3 (%4)")
                             .arg(path, why, aside, QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    // The settings file's owner tells of it once its defaults are written.
    if (root == Root::CurrentUser)
        g_keptAside = Registry::KeptAside{path, aside, why};
    else
        queueNotice('E', QStringLiteral("Settings file %1 can't be read (%2); kept as %3, its values start "
                                        "again from the defaults")
                             .arg(path, why, aside));
}

// Whether a copy of these very bytes already lies beside the root file: a
// file read again (by the next start, by the other program) before a save
// has dropped its unreadable lines is kept once.
bool alreadyKept(const QString& path, const QByteArray& data)
{
    const QFileInfo info(path);
    const QDir dir = info.absoluteDir();
    const QStringList kept = dir.entryList({info.fileName() + QStringLiteral(".bad-*")}, QDir::Files);
    for (const QString& name : kept) {
        QFile f(dir.filePath(name));
        if (f.size() == data.size() && f.open(QIODevice::ReadOnly) && f.readAll() == data)
            return true;
    }
    return false;
}

// Writes the file as it was beside it before a save drops the lines named.
// Caller holds g_mutex.
void keepCopy(const QString& path, const QString& lockPath, const QByteArray& data, const QList<int>& lines)
{
    // Readers share the root's lock: this one, held alone, makes the look for
    // an earlier copy and the writing of a new one a single step.
    FileLock lock(lockPath, LOCK_EX);
    if (alreadyKept(path, data))
        return;
    // A page of garbage names its first lines, not thousands.
    constexpr qsizetype kNamed = 10;
    QStringList numbers;
    for (qsizetype i = 0; i < lines.size() && i < kNamed; ++i)
        numbers << QString::number(lines[i]);
    QString which = (lines.size() == 1 ? QStringLiteral("line ") : QStringLiteral("lines ")) +
                    numbers.join(QStringLiteral(", "));
    if (lines.size() > kNamed)
        which += QStringLiteral(" and %1 more").arg(lines.size() - kNamed);
    const QString aside = asideName(path);
    const auto notKept = [&](const QString& error) {
        queueNotice('W', QStringLiteral("Settings file %1: %2 can't be read and will be left out, and no copy "
                                        "could be kept as %3 (%4)")
                             .arg(path, which, aside, error));
    };
    QFile copy(aside);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        notKept(copy.errorString());
        return;
    }
    if (copy.write(data) != data.size() || !copy.flush() || ::fsync(copy.handle()) != 0) {
        notKept(copy.errorString());
        copy.close();
        copy.remove(); // our own, partial
        return;
    }
    copy.close();
    queueNotice('W', QStringLiteral("Settings file %1: %2 can't be read and will be left out; the file as it "
                                    "was is kept as %3")
                         .arg(path, which, aside));
}

// Reads a root file: false for a passing failure (descriptors, memory),
// which leaves the file alone for the next read; else `why` says what is
// wrong with the file itself (empty when `data` is a settings text).
bool readRootFile(const QString& path, QByteArray& data, QString& why)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        // Only a file that is itself at fault goes aside.
        const int error = errno;
        if (error != EACCES && error != EPERM && error != EISDIR && error != EIO)
            return false;
        why = f.errorString();
        return true;
    }
    data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        why = f.errorString();
    else if (!isRegistryText(data))
        why = QStringLiteral("not a settings text");
    return true;
}

// Brings the cache of a root up to date with its file. Caller holds g_mutex
// and the file lock.
Key& load(Root root)
{
    Cache& c = g_cache[static_cast<int>(root)];
    const QString path = Registry::fileName(root);
    c.unreadable = false;
    FileIdentity id;
    if (!identityOf(path, id)) {
        c.path = path;
        c.tree = Key{};
        c.identity = FileIdentity{};
        c.valid = false;
        return c.tree;
    }
    if (c.valid && c.path == path && c.identity == id)
        return c.tree;
    QString why;
    QByteArray data;
    if (!readRootFile(path, data, why)) {
        c.path = path;
        c.tree = Key{};
        c.identity = FileIdentity{};
        c.valid = false;
        c.unreadable = true;
        return c.tree;
    }
    if (!why.isEmpty()) {
        keepAside(root, path, why);
        c.path = path;
        c.tree = Key{};
        c.identity = FileIdentity{};
        c.valid = false;
        return c.tree;
    }
    QList<int> refused;
    c.tree = parse(data, &refused);
    if (!refused.isEmpty())
        keepCopy(path, asideLockName(root), data, refused);
    c.path = path;
    c.identity = id;
    c.valid = true;
    return c.tree;
}

// Writes the tree through a temporary file, fsync and rename, so a crash
// mid-save leaves the previous file whole.
bool save(Root root, const Key& tree)
{
    const QString path = Registry::fileName(root);
    QString text = QStringLiteral("; VelmoraNet registry: %1\n\n").arg(QLatin1String(rootName(root)));
    writeKey(tree, QString(), text);
    const QByteArray data = text.toUtf8();
    const QByteArray tmp = QFile::encodeName(path + QStringLiteral(".tmp.%1").arg(::getpid()));
    int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        g_lastError = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    ::fchmod(fd, 0600);
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            g_lastError = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            ::unlink(tmp.constData());
            return false;
        }
        p += n;
        left -= n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        g_lastError = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(tmp.constData());
        return false;
    }
    if (::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) {
        g_lastError = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(tmp.constData());
        return false;
    }
    Cache& c = g_cache[static_cast<int>(root)];
    c.tree = tree;
    c.path = path;
    c.valid = identityOf(path, c.identity);
    return true;
}

template <typename Fn> auto readLocked(Root root, Fn fn)
{
    std::lock_guard guard(g_mutex);
    const QString folder = Registry::folder();
    std::optional<FileLock> lock;
    if (QDir(folder).exists())
        lock.emplace(lockName(root), LOCK_SH);
    return fn(load(root));
}

// Applies a change under the exclusive lock; fn returns whether it changed
// anything, and a change is saved before the lock is let go.
template <typename Fn> bool modifyLocked(Root root, Fn fn, bool* changed = nullptr)
{
    std::lock_guard guard(g_mutex);
    const QString folder = Registry::folder();
    if (!ensureFolder(folder)) {
        g_lastError = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    FileLock lock(lockName(root), LOCK_EX);
    if (!lock.ok()) {
        g_lastError = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    Key tree = load(root);
    if (g_cache[static_cast<int>(root)].unreadable) {
        // Saving now would write the change over every value the file holds.
        g_lastError = QStringLiteral("cannot read %1").arg(Registry::fileName(root));
        return false;
    }
    const bool did = fn(tree);
    if (changed)
        *changed = did;
    if (!did)
        return true;
    return save(root, tree);
}

} // namespace

QString Registry::folder()
{
    const QByteArray over = qgetenv("ZEL_REGISTRY_DIR");
    if (!over.isEmpty())
        return QFile::decodeName(over);
    QByteArray config = qgetenv("XDG_CONFIG_HOME");
    if (config.isEmpty())
        return QDir::homePath() + QStringLiteral("/.config/VelmoraNet");
    return QFile::decodeName(config) + QStringLiteral("/VelmoraNet");
}

QString Registry::unwritableReason()
{
    // The folder itself, or the nearest one above it that exists, which it
    // would be made in.
    QString folder = QDir::cleanPath(Registry::folder());
    for (;;) {
        const QByteArray native = QFile::encodeName(folder);
        if (::faccessat(AT_FDCWD, native.constData(), W_OK | X_OK, AT_EACCESS) == 0)
            return QString();
        if (errno != ENOENT)
            return QString::fromLocal8Bit(std::strerror(errno));
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            return QString();
        folder = parent;
    }
}

QString Registry::unreadableReason(Root root)
{
    const QString path = fileName(root);
    if (!QFileInfo::exists(path))
        return QString();
    QByteArray data;
    QString why;
    return readRootFile(path, data, why) ? why : QString();
}

QString Registry::fileName(Root root)
{
    return folder() + QLatin1Char('/') + QLatin1String(rootName(root)) + QStringLiteral(".reg");
}

std::optional<Value> Registry::value(Root root, const QString& key, const QString& name)
{
    return readLocked(root, [&](Key& tree) -> std::optional<Value> {
        Key* k = findKey(tree, key, false);
        if (!k)
            return std::nullopt;
        auto it = k->values.find(fold(name));
        if (it == k->values.end())
            return std::nullopt;
        return it->second.second;
    });
}

bool Registry::setValue(Root root, const QString& key, const QString& name, const Value& value)
{
    return modifyLocked(root, [&](Key& tree) {
        Key* k = findKey(tree, key, true);
        auto it = k->values.find(fold(name));
        if (it != k->values.end() && it->second.second == value)
            return false;
        k->values[fold(name)] = {it != k->values.end() ? it->second.first : name, value};
        return true;
    });
}

bool Registry::keyExists(Root root, const QString& key)
{
    return readLocked(root, [&](Key& tree) { return findKey(tree, key, false) != nullptr; });
}

bool Registry::createKey(Root root, const QString& key)
{
    return modifyLocked(root, [&](Key& tree) {
        if (findKey(tree, key, false))
            return false;
        findKey(tree, key, true);
        return true;
    });
}

bool Registry::deleteValue(Root root, const QString& key, const QString& name)
{
    bool changed = false;
    const bool ok = modifyLocked(
        root,
        [&](Key& tree) {
            Key* k = findKey(tree, key, false);
            return k && k->values.erase(fold(name)) > 0;
        },
        &changed);
    return ok && changed;
}

bool Registry::deleteKey(Root root, const QString& key)
{
    QStringList parts = splitKey(key);
    if (parts.isEmpty())
        return false;
    const QString last = parts.takeLast();
    bool changed = false;
    const bool ok = modifyLocked(
        root,
        [&](Key& tree) {
            Key* parent = findKey(tree, parts.join(QLatin1Char('\\')), false);
            return parent && parent->children.erase(fold(last)) > 0;
        },
        &changed);
    return ok && changed;
}

QStringList Registry::subKeys(Root root, const QString& key)
{
    return readLocked(root, [&](Key& tree) {
        QStringList out;
        if (Key* k = findKey(tree, key, false))
            for (const auto& [folded, child] : k->children)
                out << child.name;
        return out;
    });
}

QStringList Registry::valueNames(Root root, const QString& key)
{
    return readLocked(root, [&](Key& tree) {
        QStringList out;
        if (Key* k = findKey(tree, key, false))
            for (const auto& [folded, entry] : k->values)
                out << entry.first;
        return out;
    });
}

QByteArray Registry::normalisedText(const QByteArray& data)
{
    QString out;
    writeKey(parse(data), QString(), out);
    return out.toUtf8();
}

QList<Registry::Notice> Registry::takeNotices()
{
    std::lock_guard guard(g_mutex);
    return std::exchange(g_notices, {});
}

void Registry::addNotice(char severity, const QString& text)
{
    std::lock_guard guard(g_mutex);
    queueNotice(severity, text);
}

std::optional<Registry::KeptAside> Registry::takeKeptAside()
{
    std::lock_guard guard(g_mutex);
    return std::exchange(g_keptAside, std::nullopt);
}

QString Registry::lastError()
{
    std::lock_guard guard(g_mutex);
    return g_lastError;
}

} // namespace zel::reg
