#include "platform/registry/Registry.h"

// Qt
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>

// System
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <functional>
#include <utility>
#include <fcntl.h>
#include <algorithm>
#include <map>
#include <vector>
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
    bool unreadable = false;   // the last read failed for a passing reason
    bool linesLeftOut = false; // the file read last had lines that can't be read
    QByteArray index;          // the index last written or found beside the file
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

// A crash leaves blocks of zeros in a file, a disk fault stray bytes. The
// damaged bytes of a line: its NULs and the bytes of broken UTF-8 sequences.
std::vector<bool> damageMask(const QByteArray& bytes)
{
    std::vector<bool> mask(size_t(bytes.size()), false);
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == 0) {
            mask[size_t(i++)] = true;
            continue;
        }
        if (b < 0x80) {
            ++i;
            continue;
        }
        const qsizetype length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        const QByteArray sequence = bytes.mid(i, length);
        // A sequence is whole when it decodes to one character and back.
        const QString decoded = QString::fromUtf8(sequence);
        if (length > 1 && sequence.size() == length && !decoded.contains(QChar::ReplacementCharacter) &&
            decoded.toUtf8() == sequence) {
            i += length;
            continue;
        }
        mask[size_t(i++)] = true;
    }
    return mask;
}

// A line with a NUL byte or broken UTF-8 in it has been damaged: only that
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

// Whether a damaged line may have held a key's header, whole or in part.
// Zeros or stray bytes take the line ends with them, so a damaged line may
// be the end of one line run into the next. Only a value line with a few
// stray bytes inside, no bracket left and its opening intact held none.
bool mayHoldHeader(const QByteArray& bytes, const std::vector<bool>& mask)
{
    qsizetype first = 0;
    while (first < bytes.size() && !mask[size_t(first)] && (bytes[first] == ' ' || bytes[first] == '\t'))
        ++first;
    if (first >= bytes.size() || mask[size_t(first)] || (bytes[first] != '"' && bytes[first] != '@'))
        return true;
    // The shortest line a run of damage can swallow whole: "\n[x]".
    constexpr int kHiddenHeader = 4;
    int run = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        run = mask[size_t(i)] ? run + 1 : 0;
        if (run >= kHiddenHeader)
            return true;
        if (!mask[size_t(i)] && (bytes[i] == '[' || bytes[i] == ']'))
            return true;
    }
    return false;
}

// A readable line that is neither a header nor a value but looks like a
// header with a bracket lost.
bool looksLikeBrokenHeader(const QString& line)
{
    return (line.startsWith(QLatin1Char('[')) || line.endsWith(QLatin1Char(']'))) &&
           !line.contains(QLatin1Char('"')) && line.contains(QLatin1Char('\\'));
}

bool sameByte(char a, char b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
}

// The key whose header a damaged line still shows, as the line's last
// part: its readable bytes equal the header's where they stand and the
// damage covers the rest. Either the header is the whole line with a few
// bytes damaged, or its end ("...Settings]") follows damage that took the
// lines before it. `candidates` are the keys the file and the program know;
// failing those, a header whose brackets alone were damaged names its key
// whole. Empty when not one key is told: a header partly shown with more
// damage after it may have been followed by others.
QString toldHeader(const QByteArray& bytes, const std::vector<bool>& mask, const QStringList& candidates)
{
    // What a stray byte or two leaves of a whole header line; the readable
    // end a header needs to be told apart from a value's text.
    constexpr int kFewDamaged = 4;
    constexpr int kEvidence = 3;
    qsizetype size = bytes.size();
    while (size > 0 && !mask[size_t(size - 1)] && (bytes[size - 1] == ' ' || bytes[size - 1] == '\t' ||
                                                   bytes[size - 1] == '\r'))
        --size;
    QString found;
    int matches = 0;
    for (const QString& path : candidates) {
        const QByteArray header = "[" + path.toUtf8() + "]";
        const qsizetype start = size - header.size();
        if (start < 0 || (start > 0 && !mask[size_t(start - 1)]))
            continue;
        int readable = 0;
        int damaged = 0;
        bool fits = true;
        for (qsizetype i = 0; fits && i < header.size(); ++i) {
            if (mask[size_t(start + i)]) {
                ++damaged;
                continue;
            }
            fits = sameByte(bytes[start + i], header[i]);
            ++readable;
        }
        const bool whole = start == 0 && damaged <= kFewDamaged;
        const bool end = !mask[size_t(size - 1)] && readable >= kEvidence;
        if (fits && (whole || end) && fold(path) != fold(found)) {
            found = path;
            ++matches;
        }
    }
    if (matches == 1)
        return found;
    if (matches > 1)
        return QString();
    // Both brackets damaged, the rest whole.
    const QByteArray trimmed = bytes.trimmed();
    const qsizetype offset = bytes.indexOf(trimmed);
    if (trimmed.size() < 3)
        return QString();
    for (qsizetype i = 1; i + 1 < trimmed.size(); ++i)
        if (mask[size_t(offset + i)])
            return QString();
    const auto bracketOr = [&](qsizetype i, char bracket) {
        return mask[size_t(offset + i)] || trimmed[i] == bracket;
    };
    if (!bracketOr(0, '[') || !bracketOr(trimmed.size() - 1, ']'))
        return QString();
    const QString path = QString::fromUtf8(trimmed.mid(1, trimmed.size() - 2));
    if (!path.contains(QLatin1Char('\\')) || path.contains(QLatin1Char('"')) || path.contains(QLatin1Char('[')) ||
        path.contains(QLatin1Char(']')) || splitKey(path).isEmpty())
        return QString();
    return path;
}

// The name a damaged value line still shows ("Name"=...), else empty.
QString readableName(const QByteArray& bytes, const std::vector<bool>& mask)
{
    const qsizetype open = bytes.indexOf('"');
    const qsizetype close = open < 0 ? -1 : bytes.indexOf('"', open + 1);
    if (close < 0 || close + 1 >= bytes.size() || bytes[close + 1] != '=')
        return QString();
    for (qsizetype i = 0; i <= close + 1; ++i)
        if (mask[size_t(i)] || (i < open && bytes[i] != ' ' && bytes[i] != '\t'))
            return QString();
    QString line = QString::fromUtf8(bytes.left(close + 2));
    int pos = 0;
    QString name;
    return unquote(line, pos, name) ? name : QString();
}

// Whether the last line of a file that doesn't end with a line's end (a file
// cut short) still holds all of its value: a quoted text that closes, or a
// number with all the digits a save writes. A value cut short would be read
// as another.
bool cutWhole(const QString& line)
{
    const qsizetype equals = line.indexOf(QLatin1String("\"="));
    const QString value = equals < 0 ? QString() : line.mid(equals + 2);
    static const QRegularExpression number(QStringLiteral("^dword:[0-9a-fA-F]{8}$"));
    return value.endsWith(QLatin1Char('"')) || number.match(value).hasMatch();
}

struct ParseCounts
{
    int read = 0;    // headers and values taken
    int damaged = 0; // lines with a NUL or broken UTF-8
};

// What a read left out beside the line numbers: the names of the values it
// could tell, for the notice.
struct LeftOut
{
    QList<int> lines;
    QStringList names;
    std::vector<std::pair<QString, Value>> unfiled; // whole value lines whose key can't be told
    int adopted = 0; // values after a damaged header that kept their key
};

// The values read after a damaged line that may have held a header, until
// the next header: whose they are is decided once the whole file is read.
struct Orphans
{
    QByteArray cause;
    std::vector<bool> mask;
    struct Entry
    {
        QString name;
        Value value;
        int line = 0;
    };
    std::vector<Entry> entries;
};

std::vector<Registry::KnownKey> g_known[3]; // guarded by g_mutex

// Files the values of each group under the key its damaged line still shows,
// else each value under the one key the program files that name under; a
// value whose key can't be told is left out.
void adopt(Key& root, std::vector<Orphans>& groups, const QStringList& fileKeys,
           const std::vector<Registry::KnownKey>& known, LeftOut& out, int& read)
{
    QStringList candidates = fileKeys;
    // Each value name: the one key known to hold it, or none when several do.
    std::map<QString, const QString*> holder;
    for (const auto& k : known) {
        candidates << k.path;
        for (const QString& name : k.names) {
            auto [it, added] = holder.emplace(fold(name), &k.path);
            if (!added && it->second && fold(*it->second) != fold(k.path))
                it->second = nullptr;
        }
    }
    for (Orphans& group : groups) {
        if (group.entries.empty())
            continue;
        const QString told = toldHeader(group.cause, group.mask, candidates);
        Key* key = told.isEmpty() ? nullptr : findKey(root, told, true);
        if (key)
            ++read;
        for (const auto& e : group.entries) {
            Key* home = key;
            if (!home) {
                const auto it = holder.find(fold(e.name));
                if (it != holder.end() && it->second)
                    home = findKey(root, *it->second, true);
            }
            // A name already read from a whole line of that key is another value's.
            if (home && home->values.find(fold(e.name)) == home->values.end()) {
                home->values[fold(e.name)] = {e.name, e.value};
                ++read;
                ++out.adopted;
                continue;
            }
            out.lines.push_back(e.line);
            out.names << (e.name.isEmpty() ? QStringLiteral("@") : e.name);
            out.unfiled.emplace_back(e.name, e.value);
        }
    }
}

// Reads a root file's text. What can't be read goes to `leftOut` (the
// numbers of its lines from 1, and the names it still shows): a save writes
// the file without them. `known` tells whose values follow a damaged header.
Key parse(const QByteArray& data, LeftOut* leftOut = nullptr, ParseCounts* counts = nullptr,
          const std::vector<Registry::KnownKey>& known = {})
{
    Key root;
    Key* current = nullptr;
    ParseCounts tally;
    LeftOut out;
    std::vector<Orphans> groups;
    QStringList fileKeys;
    bool adrift = false; // after a line that may have held a header
    int number = 0;
    const auto startGroup = [&](const QByteArray& raw, std::vector<bool> mask) {
        current = nullptr;
        adrift = true;
        groups.push_back({raw, std::move(mask), {}});
    };
    const QList<QByteArray> rawLines = data.split('\n');
    for (const QByteArray& raw : rawLines) {
        ++number;
        QString line;
        if (!decodeLine(raw, line)) {
            ++tally.damaged;
            out.lines.push_back(number);
            std::vector<bool> mask = damageMask(raw);
            const QString name = readableName(raw, mask);
            if (!name.isEmpty())
                out.names << name;
            // The values after a header that can't be read must not be
            // filed under the key before it.
            if (mayHoldHeader(raw, mask))
                startGroup(raw, std::move(mask));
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
            adrift = false;
            if (current)
                fileKeys << path;
            read = current != nullptr;
        } else if (number == rawLines.size() && !cutWhole(line)) {
            read = false;
        } else if (current) {
            read = parseValue(line, *current);
        } else if (adrift) {
            Key scratch;
            if (parseValue(line, scratch)) {
                const auto& [name, value] = scratch.values.begin()->second;
                groups.back().entries.push_back({name, value, number});
                continue; // counted once its key is known
            }
        }
        if (read) {
            ++tally.read;
            continue;
        }
        out.lines.push_back(number);
        if (looksLikeBrokenHeader(line)) {
            // Its readable text names the key: the values after it stay hers.
            QString path = line;
            if (path.startsWith(QLatin1Char('[')))
                path.remove(0, 1);
            if (path.endsWith(QLatin1Char(']')))
                path.chop(1);
            const QByteArray header = "[" + path.toUtf8() + "]";
            startGroup(header, std::vector<bool>(size_t(header.size()), false));
        }
    }
    adopt(root, groups, fileKeys, known, out, tally.read);
    std::sort(out.lines.begin(), out.lines.end());
    if (counts)
        *counts = tally;
    if (leftOut)
        *leftOut = std::move(out);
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
// The file the notices of copies kept go to until the settings' owner has
// told the user of them: the program that read the damage first may be
// another (the first-run step, the log viewer).
QString untoldName(Root root)
{
    return Registry::folder() + QStringLiteral("/.%1.untold").arg(QLatin1String(rootName(root)));
}

void keepCopy(Root root, const QString& path, const QString& lockPath, const QByteArray& data,
              const LeftOut& left)
{
    const QList<int>& lines = left.lines;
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
    // Which settings those were, as far as their names can still be read.
    QString values;
    if (!left.names.isEmpty()) {
        QStringList names = left.names.mid(0, kNamed);
        if (left.names.size() > kNamed)
            names << QStringLiteral("%1 more").arg(left.names.size() - kNamed);
        values = QStringLiteral(" (values %1)").arg(names.join(QStringLiteral(", ")));
    }
    if (left.adopted > 0)
        values += QStringLiteral("; %1 values after a damaged key header kept their key").arg(left.adopted);
    const QString aside = asideName(path);
    const auto notKept = [&](const QString& error) {
        queueNotice('W',
                    QStringLiteral("Settings file %1: %2 can't be read and will be left out%3, and no copy "
                                   "could be kept as %4 (%5)")
                        .arg(path, which, values, aside, error));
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
    const QString text =
        QStringLiteral("Settings file %1: %2 can't be read and will be left out%3; the file as it "
                       "was is kept as %4")
            .arg(path, which, values, aside);
    queueNotice('W', text);
    if (root != Root::CurrentUser)
        return;
    QFile untold(untoldName(root));
    if (untold.open(QIODevice::Append | QIODevice::Text, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        QString line = text;
        untold.write(line.replace(QLatin1Char('\n'), QLatin1Char(' ')).toUtf8() + '\n');
    }
}

std::vector<Registry::KnownKey> knownKeys(Root root);

// A save killed between writing its temporary file and renaming it leaves
// the file behind, a whole copy of the settings with the password in it.
// Only this program's own name for it, of a process that no longer runs, is
// removed; the folder is looked at once per process (and again when it
// changes). Caller holds g_mutex.
void sweepTemporaries(Root root)
{
    static QString swept[3];
    const QString folder = Registry::folder();
    QString& last = swept[static_cast<int>(root)];
    if (last == folder)
        return;
    last = folder;
    const QDir dir(folder);
    const QString prefixes[] = {QLatin1String(rootName(root)) + QStringLiteral(".reg.tmp."),
                                QStringLiteral(".%1.keys.tmp.").arg(QLatin1String(rootName(root)))};
    for (const QString& prefix : prefixes) {
        for (const QString& name : dir.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
            bool ok = false;
            const QString digits = name.mid(prefix.size());
            const qlonglong pid = digits.toLongLong(&ok);
            if (!ok || pid <= 0 || pid == ::getpid() || digits != QString::number(pid) || pid > INT_MAX)
                continue;
            // EPERM: running, as another user.
            if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
                continue;
            ::unlink(QFile::encodeName(dir.filePath(name)).constData());
        }
    }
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
    sweepTemporaries(root);
    c.unreadable = false;
    FileIdentity id;
    if (!identityOf(path, id)) {
        c.path = path;
        c.linesLeftOut = false;
        c.tree = Key{};
        c.identity = FileIdentity{};
        c.valid = false;
        return c.tree;
    }
    if (c.valid && c.path == path && c.identity == id)
        return c.tree;
    c.linesLeftOut = false;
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
    LeftOut left;
    c.tree = parse(data, &left, nullptr, g_known[static_cast<int>(root)]);
    if (!left.lines.isEmpty())
        c.tree = parse(data, &left, nullptr, knownKeys(root));
    c.linesLeftOut = !left.lines.isEmpty();
    if (c.linesLeftOut)
        keepCopy(root, path, asideLockName(root), data, left);
    c.path = path;
    c.identity = id;
    c.valid = true;
    return c.tree;
}

// Writes a file through a temporary one and rename, so a crash mid-write
// leaves the previous file whole; `sync` makes it durable first.
bool writeAtomically(const QString& path, const QByteArray& data, bool sync)
{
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
    if ((sync && ::fsync(fd) != 0) || ::close(fd) != 0) {
        g_lastError = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(tmp.constData());
        return false;
    }
    if (::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) {
        g_lastError = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(tmp.constData());
        return false;
    }
    return true;
}

// Beside each root file lies the list of its keys and the names of their
// values (no value itself): what a later read needs to tell whose values
// follow a header that damage made unreadable.
QString indexName(Root root)
{
    return Registry::folder() + QStringLiteral("/.%1.keys").arg(QLatin1String(rootName(root)));
}

QByteArray indexText(const Key& tree)
{
    std::function<Key(const Key&)> namesOnly = [&](const Key& key) {
        Key out{key.name, {}, {}};
        for (const auto& [folded, entry] : key.values)
            out.values[folded] = {entry.first, Value::fromString(QString())};
        for (const auto& [folded, child] : key.children)
            out.children.emplace(folded, namesOnly(child));
        return out;
    };
    QString text;
    writeKey(namesOnly(tree), QString(), text);
    return text.toUtf8();
}

// Collects the keys of a tree with the names of their values.
void collectKeys(const Key& key, const QString& path, std::vector<Registry::KnownKey>& out)
{
    if (!path.isEmpty()) {
        Registry::KnownKey known{path, {}};
        for (const auto& [folded, entry] : key.values)
            known.names << entry.first;
        out.push_back(std::move(known));
    }
    for (const auto& [folded, child] : key.children)
        collectKeys(child, path.isEmpty() ? child.name : path + QLatin1Char('\\') + child.name, out);
}

// What the program and the index beside the file know of a root's keys, one
// entry a key.
std::vector<Registry::KnownKey> knownKeys(Root root)
{
    std::vector<Registry::KnownKey> all = g_known[static_cast<int>(root)];
    QFile index(indexName(root));
    if (index.open(QIODevice::ReadOnly))
        collectKeys(parse(index.readAll()), QString(), all);
    std::vector<Registry::KnownKey> merged;
    for (const auto& k : all) {
        auto it = std::find_if(merged.begin(), merged.end(),
                               [&](const auto& m) { return fold(m.path) == fold(k.path); });
        if (it == merged.end()) {
            merged.push_back(k);
            continue;
        }
        for (const QString& name : k.names)
            if (!it->names.contains(name, Qt::CaseInsensitive))
                it->names << name;
    }
    return merged;
}

// Writes the tree as the root file, durable before it replaces the old one,
// and keeps the index beside it up to date.
bool save(Root root, const Key& tree)
{
    const QString path = Registry::fileName(root);
    QString text = QStringLiteral("; VelmoraNet registry: %1\n\n").arg(QLatin1String(rootName(root)));
    writeKey(tree, QString(), text);
    if (!writeAtomically(path, text.toUtf8(), true))
        return false;
    Cache& c = g_cache[static_cast<int>(root)];
    c.tree = tree;
    c.linesLeftOut = false;
    c.path = path;
    c.valid = identityOf(path, c.identity);
    const QByteArray index = indexText(tree);
    if (index != c.index) {
        QFile current(indexName(root));
        if (!current.open(QIODevice::ReadOnly) || current.readAll() != index)
            (void)writeAtomically(indexName(root), index, false); // a help to later reads only
        c.index = index;
    }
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

QByteArray Registry::normalisedText(const QByteArray& data, const QList<KnownKey>& known)
{
    QString out;
    writeKey(parse(data, nullptr, nullptr, std::vector<KnownKey>(known.begin(), known.end())), QString(), out);
    return out.toUtf8();
}

void Registry::setKnownKeys(Root root, const QList<KnownKey>& keys)
{
    std::lock_guard guard(g_mutex);
    g_known[static_cast<int>(root)] = std::vector<KnownKey>(keys.begin(), keys.end());
    // A file read before without them is read again.
    g_cache[static_cast<int>(root)].valid = false;
}

bool Registry::linesLeftOut(Root root)
{
    return readLocked(root, [&](Key&) { return g_cache[static_cast<int>(root)].linesLeftOut; });
}

QStringList Registry::takeUntold(Root root)
{
    std::lock_guard guard(g_mutex);
    if (!QDir(folder()).exists())
        return {};
    FileLock lock(asideLockName(root), LOCK_EX);
    QFile untold(untoldName(root));
    if (!untold.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList texts;
    for (const QByteArray& line : untold.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            texts << QString::fromUtf8(line);
    untold.remove();
    for (const QString& text : texts) {
        const bool queued =
            std::any_of(g_notices.begin(), g_notices.end(), [&](const Notice& n) { return n.text == text; });
        if (!queued)
            queueNotice('W', text);
    }
    return texts;
}

QStringList Registry::keptTexts(Root root, const QString& key, const QString& name)
{
    std::lock_guard guard(g_mutex);
    const QFileInfo info(fileName(root));
    const QDir dir = info.absoluteDir();
    QStringList texts;
    // The newest copy first: it holds what the file held last.
    for (const QFileInfo& copy :
         dir.entryInfoList({info.fileName() + QStringLiteral(".bad-*")}, QDir::Files, QDir::Time)) {
        QFile f(copy.filePath());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        LeftOut left;
        Key tree = parse(f.readAll(), &left, nullptr, knownKeys(root));
        if (Key* k = findKey(tree, key, false)) {
            auto it = k->values.find(fold(name));
            if (it != k->values.end() && it->second.second.type == ValueType::String)
                texts << it->second.second.text;
        }
        for (const auto& [unfiledName, value] : left.unfiled)
            if (fold(unfiledName) == fold(name) && value.type == ValueType::String)
                texts << value.text;
    }
    texts.removeDuplicates();
    return texts;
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
