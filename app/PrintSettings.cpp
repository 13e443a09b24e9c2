/*
 * Moves the index sheet settings between a PrintSettings object and its profile section. Loading
 * reads the unit first, because the length texts are plain numbers that mean nothing without it.
 * Saving converts the lengths to that unit before writing, so number and unit name stay in step.
 * Fonts go through a reader and a writer that share a prefix and must keep the same entry
 * suffixes.
 */
#include "app/PrintSettings.h"

// Local
#include "platform/registry/Profile.h"

using namespace zel::profile;

namespace {
const QString Section = QStringLiteral("PrintSettings");

// Applied on reading as well as on writing, so an overlong name in the profile is cut too.
QString face(const QString& name) { return name.left(zel::print::MaxFaceName); }

LOGFONT readFont(const QString& prefix, const LOGFONT& fallback)
{
    LOGFONT lf = fallback;
    // Height, weight and face name fall back to the caller's font, the three style flags to off.
    lf.lfHeight = GetProfileInt(Section, prefix + "_Height", fallback.lfHeight);
    lf.lfWeight = GetProfileInt(Section, prefix + "_Weight", fallback.lfWeight);
    lf.lfItalic = GetProfileInt(Section, prefix + "_Italic", 0) != 0;
    lf.lfUnderline = GetProfileInt(Section, prefix + "_Underline", 0) != 0;
    lf.lfStrikeOut = GetProfileInt(Section, prefix + "_StrikeOut", 0) != 0;
    lf.lfFaceName = face(GetProfileString(Section, prefix + "_FaceName", fallback.lfFaceName));
    return lf;
}

void writeFont(const QString& prefix, const LOGFONT& lf)
{
    WriteProfileInt(Section, prefix + "_Height", lf.lfHeight);
    WriteProfileInt(Section, prefix + "_Weight", lf.lfWeight);
    WriteProfileInt(Section, prefix + "_Italic", lf.lfItalic ? 1 : 0);
    WriteProfileInt(Section, prefix + "_Underline", lf.lfUnderline ? 1 : 0);
    WriteProfileInt(Section, prefix + "_StrikeOut", lf.lfStrikeOut ? 1 : 0);
    WriteProfileString(Section, prefix + "_FaceName", face(lf.lfFaceName));
}

CLengthValue readLength(const QString& entry, const QString& fallback, int unit)
{
    CLengthValue length;
    // The fallback is parsed in the stored unit as well: with "mm" stored and no width, "120" is
    // read as millimetres, not pixels.
    length.SetText(GetProfileString(Section, entry, fallback), unit);
    return length;
}
} // namespace

LOGFONT PrintSettings::defaultFont(int tenthsOfPoint)
{
    LOGFONT lf;
    lf.lfHeight = tenthsOfPoint;
    lf.lfWeight = 400;
    lf.lfFaceName = QStringLiteral("Arial");
    return lf;
}

namespace zel::print {

PrintSettings loadPrintSettings()
{
    PrintSettings s;
    s.Units = CLengthValue::unitFromName(GetProfileString(Section, "Units", "pix"));
    s.TNWidth = readLength("TNSize_cx", "120", s.Units);
    s.TNHeight = readLength("TNSize_cy", "120", s.Units);
    s.LineSpacing = readLength("LineSpacing", "1", s.Units);
    s.TNColumns = GetProfileInt(Section, "TNColumns", 1);
    s.Header = GetProfileString(Section, "Header");
    s.Footer = GetProfileString(Section, "Footer");
    // Each font is its own fallback: it still holds the default it was built with, 12 points for
    // the header and 8 for the other two.
    s.HeaderFont = readFont("Header", s.HeaderFont);
    s.FooterFont = readFont("Footer", s.FooterFont);
    s.TNFont = readFont("TNFont", s.TNFont);
    s.HeaderColor = std::uint32_t(GetProfileInt(Section, "Header_Color", 0));
    s.FooterColor = std::uint32_t(GetProfileInt(Section, "Footer_Color", 0));
    s.TNColor = std::uint32_t(GetProfileInt(Section, "TN_Color", 0));
    return s;
}

void savePrintSettings(const PrintSettings& s, double pixelsPerMillimetre)
{
    // QString::asprintf formats in the C locale: the texts keep '.'.
    const auto inUnits = [&](const CLengthValue& l) { return l.ConvertTo(s.Units, pixelsPerMillimetre); };
    WriteProfileString(Section, "Units", CLengthValue::unitKey(s.Units));
    // A length may still be held in another unit than Units, so it is converted; "%f" writes six
    // decimals, 120 as "120.000000".
    WriteProfileString(Section, "TNSize_cx", QString::asprintf("%f", inUnits(s.TNWidth)));
    WriteProfileString(Section, "TNSize_cy", QString::asprintf("%f", inUnits(s.TNHeight)));
    // One decimal is kept: 1.26 is stored as "1.3".
    WriteProfileString(Section, "LineSpacing", QString::asprintf("%.1f", inUnits(s.LineSpacing)));
    WriteProfileInt(Section, "TNColumns", s.TNColumns);
    WriteProfileString(Section, "Header", s.Header);
    WriteProfileString(Section, "Footer", s.Footer);
    writeFont("Header", s.HeaderFont);
    writeFont("Footer", s.FooterFont);
    writeFont("TNFont", s.TNFont);
    WriteProfileInt(Section, "Header_Color", int(s.HeaderColor));
    WriteProfileInt(Section, "Footer_Color", int(s.FooterColor));
    WriteProfileInt(Section, "TN_Color", int(s.TNColor));
}

} // namespace zel::print
