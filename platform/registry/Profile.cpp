#include "platform/registry/Profile.h"

#include "platform/registry/Registry.h"

// System
#include <mutex>

namespace zel::profile {

namespace {
std::mutex g_mutex;
QString g_registryKey = QStringLiteral("VelmoraNet");
QString g_applicationName = QStringLiteral("ZEL 2.3");
} // namespace

void setApplication(const QString& key, const QString& name)
{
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
    return QStringLiteral("Software\\%1\\%2").arg(g_registryKey, g_applicationName);
}

QString sectionKey(const QString& section)
{
    return profileKey() + QLatin1Char('\\') + section;
}

using reg::Registry;
using reg::Root;
using reg::ValueType;

int GetProfileInt(const QString& section, const QString& entry, int defaultValue)
{
    auto v = Registry::value(Root::CurrentUser, sectionKey(section), entry);
    if (!v || v->type != ValueType::Dword)
        return defaultValue;
    return static_cast<int>(v->number);
}

QString GetProfileString(const QString& section, const QString& entry, const QString& defaultValue)
{
    auto v = Registry::value(Root::CurrentUser, sectionKey(section), entry);
    if (!v || v->type != ValueType::String)
        return defaultValue;
    return v->text;
}

std::optional<QByteArray> GetProfileBinary(const QString& section, const QString& entry)
{
    auto v = Registry::value(Root::CurrentUser, sectionKey(section), entry);
    if (!v || v->type != ValueType::Binary)
        return std::nullopt;
    return v->bytes;
}

bool WriteProfileInt(const QString& section, const QString& entry, int value)
{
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
    return Registry::deleteValue(Root::CurrentUser, sectionKey(section), entry);
}

bool DeleteProfileSection(const QString& section)
{
    return Registry::deleteKey(Root::CurrentUser, sectionKey(section));
}

} // namespace zel::profile
