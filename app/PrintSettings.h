#pragma once

// Local
#include "controls/draw/Draw.h"
#include "core/util/Printing.h"

// Qt
#include <QString>

// System
#include <cstdint>

// The settings of the printed folder and gallery index sheets (profile
// section "PrintSettings"). The fonts carry their size in tenths of a point
// in `lfHeight`; colours are 0x00BBGGRR.
struct PrintSettings
{
    // The unit the sizes are shown and stored in (CLengthValue::Unit).
    int Units = CLengthValue::Pixel;
    CLengthValue TNWidth{120, CLengthValue::Pixel};
    CLengthValue TNHeight{120, CLengthValue::Pixel};
    CLengthValue LineSpacing{1, CLengthValue::Pixel};
    int TNColumns = 1;
    QString Header;
    QString Footer;
    LOGFONT HeaderFont = defaultFont(120);
    LOGFONT FooterFont = defaultFont(80);
    LOGFONT TNFont = defaultFont(80);
    std::uint32_t HeaderColor = 0;
    std::uint32_t FooterColor = 0;
    std::uint32_t TNColor = 0;

    static LOGFONT defaultFont(int tenthsOfPoint);
};

namespace zel::print {
// The longest face name the settings keep.
constexpr int MaxFaceName = 31;

// Reads the section; a missing or unreadable value takes its default.
PrintSettings loadPrintSettings();
// Writes the section: the sizes converted to `Units` with "%f", the spacing
// with "%.1f", always with '.'; the unit as "pix", "inch", "mm" or "cm".
// `pixelsPerMillimetre` converts a size held in another unit.
void savePrintSettings(const PrintSettings& settings, double pixelsPerMillimetre);
} // namespace zel::print
