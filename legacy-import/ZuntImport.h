#pragma once

// Qt
#include <QString>
#include <QStringList>

namespace zel::legacy {

struct ReaderError;

// Where the older product keeps its settings (HKEY_CURRENT_USER).
inline constexpr const char* ZuntKey = "Software\\Velmora\\Zunt 1.0";
inline constexpr const char* ZuntSettingsKey = "Software\\Velmora\\Zunt 1.0\\Settings";

// The import of an older ZUNT catalogue into a new ZEL catalogue: the state
// one loaded library keeps (the old database path and the error list) and
// the two operations the library exports.
class ZuntImport
{
public:
    // 1 when the older installation's settings were found: a "DB" value
    // naming a regular file, or its account values.
    int TestZUNTExistence();
    // 1 when every gallery, image and the root were copied; 0 otherwise,
    // with nothing left behind in the new catalogue and the reasons shown.
    int CopyZUNTData(const char* newDatabasePath);

    QString oldDatabasePath() const { return m_oldDatabasePath; }
    QStringList errors() const { return m_errors; }

private:
    void addReaderError(const ReaderError& error);
    void showErrors() const;

    QString m_oldDatabasePath;
    QStringList m_errors;
};

// One error line in the form the old provider's records were shown.
QString errorLine(quint32 code, const QString& description, const QString& source);

} // namespace zel::legacy
