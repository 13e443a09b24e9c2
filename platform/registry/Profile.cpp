/*
 * Reads, writes and deletes the running program's settings in the current-user root of the
 * registry store. Two names kept here make up the key path, and each access builds that path
 * afresh, so setApplication() has to run first or the access goes to the key of the built-in
 * names. Nothing is cached here: values come from Registry on each call. A number or text of the
 * wrong type falls back to the caller's default and queues a notice.
 */
#include "platform/registry/Profile.h"

#include "platform/registry/Registry.h"

// System
#include <mutex>

namespace zel::profile {

namespace {
// Guards the two names below. It is let go before Registry is called, so it is never held together
// with the registry's own lock.
std::mutex g_mutex;
QString g_registryKey = QStringLiteral("VelmoraNet");
QString g_applicationName = QStringLiteral("ZEL 2.3");
} // namespace

void setApplication(const QString& key, const QString& name)
{
    // Both names change under one lock, so profileKey() can't pair a new key with an old name.
    std::lock_guard guard(g_mutex);
    g_registryKey = key;
    g_applicationName = name;
}

QString registryKey()
{
    std::lock_guard guard(g_mutex);
    return g_registryKey;
}

QString applicationName()
{
    std::lock_guard guard(g_mutex);
    return g_applicationName;
}

QString profileKey()
{
    std::lock_guard guard(g_mutex);
    // The two-argument arg() fills both places in one pass, so a "%2" inside the key name stays as
    // it is.
    return QStringLiteral("Software\\%1\\%2").arg(g_registryKey, g_applicationName);
}

QString sectionKey(const QString& section)
{
    // No lock here: profileKey() takes it, and g_mutex must not be locked twice by one thread.
    return profileKey() + QLatin1Char('\\') + section;
}

using reg::Registry;
using reg::Root;
using reg::ValueType;

namespace {
const char* typeName(ValueType type)
{
    switch (type) {
    case ValueType::String:
        return "text";
    case ValueType::Dword:
        return "number";
    case ValueType::Binary:
        return "binary";
    }
    return "?";
}

// A number typed as text: decimal, or hexadecimal after "0x", with a sign.
std::optional<int> numberInText(const QString& text)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        // Noted before the sign is removed from the text.
        negative = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    }
    bool ok = false;
    qint64 n = 0;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        n = t.mid(2).toLongLong(&ok, 16);
    else if (!t.isEmpty() && t[0].isDigit())
        n = t.toLongLong(&ok, 10);
    // The limit is the unsigned 32-bit range: "4294967296" is refused, as is text with no number.
    if (!ok || n > 0xFFFFFFFFLL)
        return std::nullopt;
    // Wraps to 32 bits: "0xFFFFFFFF" and "-1" both give -1.
    return static_cast<int>(static_cast<quint32>(negative ? -n : n));
}
} // namespace

int GetProfileInt(const QString& section, const QString& entry, int defaultValue)
{
    auto v = Registry::value(Root::CurrentUser, sectionKey(section), entry);
    // A missing entry is normal and leaves no notice.
    if (!v)
        return defaultValue;
    if (v->type == ValueType::Dword)
        return static_cast<int>(v->number);
    const QString where = sectionKey(section) + QLatin1Char('\\') + entry;
    if (v->type == ValueType::String) {
        if (auto n = numberInText(v->text)) {
            Registry::addNotice('W',
                                QStringLiteral("%1 holds the text \"%2\" where a number belongs; read as %3")
                                    .arg(where, v->text)
                                    .arg(*n));
            return *n;
        }
    }
    Registry::addNotice('W',
                        QStringLiteral("%1 holds a %2 value where a number belongs; the default %3 is used")
                            .arg(where, QLatin1String(typeName(v->type)))
                            .arg(defaultValue));
    return defaultValue;
}

QString GetProfileString(const QString& section, const QString& entry, const QString& defaultValue)
{
    auto v = Registry::value(Root::CurrentUser, sectionKey(section), entry);
    if (!v)
        return defaultValue;
    if (v->type == ValueType::String)
        return v->text;
    Registry::addNotice('W',
                        QStringLiteral("%1\\%2 holds a %3 value where a text belongs; the default is used")
                            .arg(sectionKey(section), entry, QLatin1String(typeName(v->type))));
    return defaultValue;
}

std::optional<QByteArray> GetProfileBinary(const QString& section, const QString& entry)
{
    auto v = Registry::value(Root::CurrentUser, sectionKey(section), entry);
    // The caller can't tell a missing entry from one of another type.
    if (!v || v->type != ValueType::Binary)
        return std::nullopt;
    return v->bytes;
}

bool WriteProfileInt(const QString& section, const QString& entry, int value)
{
    // A negative number is stored as its 32-bit pattern, -1 as 0xFFFFFFFF; GetProfileInt casts it
    // back.
    return Registry::setDword(Root::CurrentUser, sectionKey(section), entry, static_cast<quint32>(value));
}

bool WriteProfileString(const QString& section, const QString& entry, const QString& value)
{
    return Registry::setString(Root::CurrentUser, sectionKey(section), entry, value);
}

bool WriteProfileBinary(const QString& section, const QString& entry, const QByteArray& value)
{
    return Registry::setBinary(Root::CurrentUser, sectionKey(section), entry, value);
}

bool DeleteProfileEntry(const QString& section, const QString& entry)
{
    // False also when there was no such entry.
    return Registry::deleteValue(Root::CurrentUser, sectionKey(section), entry);
}

bool DeleteProfileSection(const QString& section)
{
    // Takes the keys below the section with it; false when the section doesn't exist.
    return Registry::deleteKey(Root::CurrentUser, sectionKey(section));
}

} // namespace zel::profile
