#pragma once

// Qt
#include <QList>
#include <QString>

// System
#include <cstdint>

namespace zel::sys {

// The program's version, compiled in where the old program read its
// version resource.
struct ProductVersion
{
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t build = 0;
    std::uint16_t revision = 0;
};
ProductVersion productVersion();

// The "FileVersion" text as the old resource gave it: "2, 3, 0, 0".
QString fileVersionText();

} // namespace zel::sys

namespace zel::sys {

// The fixed part of a version block, thirteen 32-bit words in the old
// order. Versions are split high word / low word: major.minor, build.revision.
struct FixedFileInfo
{
    std::uint32_t signature = 0; // 0xFEEF04BD
    std::uint32_t structVersion = 0;
    std::uint32_t fileVersionMS = 0;
    std::uint32_t fileVersionLS = 0;
    std::uint32_t productVersionMS = 0;
    std::uint32_t productVersionLS = 0;
    std::uint32_t fileFlagsMask = 0;
    std::uint32_t fileFlags = 0;
    std::uint32_t fileOS = 0;
    std::uint32_t fileType = 0;
    std::uint32_t fileSubtype = 0;
    std::uint32_t fileDateMS = 0;
    std::uint32_t fileDateLS = 0;
};

// The path of the running program's own file (/proc/self/exe resolved).
QString ownProgramPath();

// Reader of a file's version block. Our files carry no version resource:
// the block of the running program is the compiled-in one, so `Load` of
// the program's own file (symbolic links resolved) succeeds and every other
// file has none.
class CVersionInfo
{
public:
    CVersionInfo() = default;
    ~CVersionInfo() { Free(); }
    CVersionInfo(const CVersionInfo&) = delete;
    CVersionInfo& operator=(const CVersionInfo&) = delete;

    bool Load(const QString& fileName);
    void Free();
    bool IsLoaded() const { return m_block != nullptr; }
    // language << 16 | code page of the block's first translation; 0 when
    // nothing is loaded.
    std::uint32_t Translation() const { return m_translation; }

    // The string value ("FileVersion", "ProductVersion", "CompanyName",
    // "FileDescription", "ProductName", "InternalName", "OriginalFilename",
    // "LegalCopyright") of a translation, 0 meaning the loaded one; empty
    // when nothing is loaded, the translation is another or the value is
    // missing.
    QString GetValue(const QString& valueName, std::uint32_t translation = 0) const;
    QString GetFileVersion() const { return GetValue(QStringLiteral("FileVersion"), 0); }
    // False when nothing is loaded.
    bool GetFixedInfo(FixedFileInfo& info) const;

private:
    struct Block;
    static const Block* compiledIn();
    const Block* m_block = nullptr;
    std::uint32_t m_translation = 0;
};

// '*' matches any run of characters, '?' any one character, every other
// character itself (case-sensitive).
bool WildcardMatch(const QString& text, const QString& pattern);

} // namespace zel::sys
