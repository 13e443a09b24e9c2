#pragma once

// Qt
#include <QByteArray>
#include <QString>

// System
#include <optional>

namespace zel::profile {

// The application profile: values under
// HKEY_CURRENT_USER\Software\<registryKey>\<applicationName>\<section>.
// Set once at start-up by the running program (zunt or quillet).
void setApplication(const QString& registryKey, const QString& applicationName);
QString registryKey();
QString applicationName();
// "Software\<registryKey>\<applicationName>"
QString profileKey();
// "Software\<registryKey>\<applicationName>\<section>"
QString sectionKey(const QString& section);

// A number is read from a 32-bit number value, or from a text value that
// holds one (typed in by hand); a text only from a string value. Anything
// else gives the default. A value of the wrong type leaves a 'W' notice with
// the registry (Registry::takeNotices) for the program's log.
int GetProfileInt(const QString& section, const QString& entry, int defaultValue);
QString GetProfileString(const QString& section, const QString& entry, const QString& defaultValue = QString());
std::optional<QByteArray> GetProfileBinary(const QString& section, const QString& entry);

bool WriteProfileInt(const QString& section, const QString& entry, int value);
bool WriteProfileString(const QString& section, const QString& entry, const QString& value);
bool WriteProfileBinary(const QString& section, const QString& entry, const QByteArray& value);
// The old calls deleted an entry when given no value, a section when given no entry.
bool DeleteProfileEntry(const QString& section, const QString& entry);
bool DeleteProfileSection(const QString& section);

} // namespace zel::profile
