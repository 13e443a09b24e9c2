/*
 * Gives the compiled-in version numbers and serves them through a reader for a file's version
 * block. Load resolves the given path and accepts it only if it is the running program; it then
 * points at one static block that all readers share and none changes. GetValue and GetFixedInfo
 * answer from that block until Free or another Load. WildcardMatch stands apart and uses none of
 * this state.
 */
#include "platform/sys/Version.h"

// Qt
#include <QFileInfo>

namespace zel::sys {

ProductVersion productVersion()
{
    return {ZEL_VERSION_MAJOR, ZEL_VERSION_MINOR, ZEL_VERSION_BUILD, ZEL_VERSION_REVISION};
}

QString fileVersionText()
{
    const ProductVersion v = productVersion();
    return QStringLiteral("%1, %2, %3, %4").arg(v.major).arg(v.minor).arg(v.build).arg(v.revision);
}

} // namespace zel::sys

// ---- version block --------------------------------------------------------

namespace zel::sys {

namespace {
// US English, Unicode: the translation the old resource was written in.
constexpr std::uint32_t kTranslation = 0x040904B0;
} // namespace

struct CVersionInfo::Block
{
    FixedFileInfo fixed;
    QList<std::pair<QString, QString>> strings;
};

QString ownProgramPath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

bool CVersionInfo::Load(const QString& fileName)
{
    // Dropping the old block first means that a failed Load leaves nothing loaded, not the earlier
    // result.
    Free();
    const QString own = ownProgramPath();
    const QString wanted = QFileInfo(fileName).canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist; without the isEmpty test two
    // empty paths would count as equal.
    if (own.isEmpty() || wanted != own)
        return false;
    m_block = compiledIn();
    m_translation = kTranslation;
    return true;
}

void CVersionInfo::Free()
{
    // The block is the program's own, held for the whole run: nothing to
    // release but the reference.
    m_block = nullptr;
    m_translation = 0;
}

QString CVersionInfo::GetValue(const QString& valueName, std::uint32_t translation) const
{
    if (!m_block)
        return {};
    if (translation != 0 && translation != m_translation)
        return {};
    for (const auto& [name, value] : m_block->strings) {
        // Value names were looked up without regard to case.
        if (name.compare(valueName, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool CVersionInfo::GetFixedInfo(FixedFileInfo& info) const
{
    if (!m_block)
        return false;
    info = m_block->fixed;
    return true;
}

const CVersionInfo::Block* CVersionInfo::compiledIn()
{
    // Built on the first call and kept until the program ends, so the pointers handed out stay
    // valid.
    static const Block block = [] {
        Block b;
        const ProductVersion v = productVersion();
        const std::uint32_t ms = std::uint32_t(v.major) << 16 | v.minor;
        const std::uint32_t ls = std::uint32_t(v.build) << 16 | v.revision;
        // The values follow the member order of FixedFileInfo; file and product version share ms
        // and ls.
        b.fixed = {0xFEEF04BD, 0x00010000, ms, ls, ms, ls, 0x3F, 0, 0x00040004, 1, 0, 0, 0};
        const QString version = fileVersionText();
        b.strings = {
            {QStringLiteral("CompanyName"), QStringLiteral("VelmoraNet")},
            {QStringLiteral("FileDescription"), QStringLiteral("ZEL")},
            {QStringLiteral("FileVersion"), version},
            {QStringLiteral("InternalName"), QStringLiteral("ZEL")},
            {QStringLiteral("LegalCopyright"), QStringLiteral("Copyright (C) VelmoraNet")},
            {QStringLiteral("OriginalFilename"), QStringLiteral("zunt")},
            {QStringLiteral("ProductName"), QStringLiteral("HALDORIN")},
            {QStringLiteral("ProductVersion"), version},
        };
        return b;
    }();
    return &block;
}

bool WildcardMatch(const QString& text, const QString& pattern)
{
    // Greedy with one back-track point: the last '*' seen takes one more
    // character whenever the rest fails to match.
    qsizetype t = 0, p = 0;
    qsizetype starP = -1, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && (pattern[p] == QLatin1Char('?') || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (starP >= 0) {
            // For abab against *ab, the first ab uses up the pattern at t = 2; the star then takes
            // one character, then two, and the second ab matches to the end.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Stars left over match an empty run, so empty text fits * but not ?.
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

} // namespace zel::sys
