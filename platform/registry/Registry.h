#pragma once

// Qt
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// System
#include <cstdint>
#include <optional>

namespace zel::reg {

// The three registry roots the program and its library use.
enum class Root { CurrentUser, LocalMachine, ClassesRoot };

enum class ValueType { String, Dword, Binary };

struct Value
{
    ValueType type = ValueType::String;
    QString text;       // String
    quint32 number = 0; // Dword
    QByteArray bytes;   // Binary

    static Value fromString(const QString& s) { return {ValueType::String, s, 0, {}}; }
    static Value fromDword(quint32 n) { return {ValueType::Dword, {}, n, {}}; }
    static Value fromBinary(const QByteArray& b) { return {ValueType::Binary, {}, 0, b}; }
    bool operator==(const Value&) const = default;
};

// A hierarchical store of keys and typed values, one text file per root.
//
// Key paths use backslashes ("Software\VelmoraNet\ZEL 2.3\Settings") and
// compare without regard to case, as the old registry did. The empty value
// name is a key's default value. Every call reads the file afresh (cached by
// its identity) and every change rewrites it atomically under an advisory
// lock, so zunt and quillet can share it without losing each other's values.
class Registry
{
public:
    // The folder the root files live in: $ZEL_REGISTRY_DIR, else
    // $XDG_CONFIG_HOME/VelmoraNet, else ~/.config/VelmoraNet.
    static QString folder();
    static QString fileName(Root root);

    static std::optional<Value> value(Root root, const QString& key, const QString& name);
    static bool setValue(Root root, const QString& key, const QString& name, const Value& value);
    static bool setString(Root root, const QString& key, const QString& name, const QString& text)
    {
        return setValue(root, key, name, Value::fromString(text));
    }
    static bool setDword(Root root, const QString& key, const QString& name, quint32 number)
    {
        return setValue(root, key, name, Value::fromDword(number));
    }
    static bool setBinary(Root root, const QString& key, const QString& name, const QByteArray& bytes)
    {
        return setValue(root, key, name, Value::fromBinary(bytes));
    }

    static bool keyExists(Root root, const QString& key);
    static bool createKey(Root root, const QString& key);
    // Returns false when the value did not exist.
    static bool deleteValue(Root root, const QString& key, const QString& name);
    // Deletes the key with all its subkeys; false when it did not exist.
    static bool deleteKey(Root root, const QString& key);

    static QStringList subKeys(Root root, const QString& key);
    static QStringList valueNames(Root root, const QString& key);

    // Why the folder can't be written, so no change would be kept: the
    // system's text (a read-only file system, no permission); empty when it
    // can, or when it is yet to be made where that is allowed.
    static QString unwritableReason();
    // Why the root file, when there is one, can't be read as a settings text
    // (what a read would set aside); empty when it can, when there is none,
    // or when the failure is a passing one. Only looks.
    static QString unreadableReason(Root root);

    // The last failure's text (I/O errors of the root file).
    static QString lastError();

    // What the program's log should hear and the registry can't write there
    // itself: a root file that could not be read nor kept aside ('E'), lines
    // left out ('W'), a value of the wrong type ('W', added by the profile
    // readers). Taking
    // them empties the list; at most a few hundred wait.
    struct Notice
    {
        char severity = 'W';
        QString text;
    };
    static QList<Notice> takeNotices();

    // What the program knows of a root's keys: their paths and the names of
    // the values it files under each. A header that damage made unreadable
    // is told by its readable bytes among these paths (and the file's own);
    // failing that, a value after it goes under the one key known to hold
    // its name, and is left out when no single key does.
    struct KnownKey
    {
        QString path;
        QStringList names;
    };
    static void setKnownKeys(Root root, const QList<KnownKey>& keys);
    // What a save writes (without its header line) after reading these
    // bytes as a root file, knowing these keys: reading that text again
    // gives the same keys.
    static QByteArray normalisedText(const QByteArray& data, const QList<KnownKey>& known = {});
    static void addNotice(char severity, const QString& text);
    // A settings file (the HKEY_CURRENT_USER root) that could not be read
    // and was moved aside: where it was, where it is kept now and why. The
    // caller writes the defaults in its place and tells the user; taking it
    // empties it, so each file moved aside is told once.
    struct KeptAside
    {
        QString file;
        QString copy;
        QString reason;
    };
    static std::optional<KeptAside> takeKeptAside();

    // Whether the root file as read last had lines that can't be read.
    static bool linesLeftOut(Root root);
    // The notices of copies kept of the settings file (lines left out) that
    // no program has yet told its user of, by whichever program read the
    // damage; taking them empties the list and queues them for the log.
    static QStringList takeUntold(Root root);
    // The texts the copies kept beside a root file hold for a value, newest
    // copy first: under its key, or on a whole line whose key can't be told.
    static QStringList keptTexts(Root root, const QString& key, const QString& name);
};

} // namespace zel::reg
