#pragma once

// Qt
#include <QString>

// System
#include <cstdint>
#include <optional>

namespace zel::account {

// The FTP time-out text as the FTP settings dialog reads it: a base-10 32-bit
// integer with leading blanks and a sign allowed and nothing after it; an
// empty text is 0. Empty for anything else, and for a number out of range.
std::optional<std::int32_t> parseFtpTimeout(const QString& text);

// Whether the FTP host text can be used: empty (the built-in host), or a host
// name or address with an optional ":port" that an FTP URL can hold.
bool isUsableFtpHost(const QString& text);

// What the dialog says of a host it refuses.
QString ftpHostRefusal(const QString& text);

} // namespace zel::account
