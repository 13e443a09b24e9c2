#pragma once

// Qt
#include <QString>

// Text helpers of the service client.
namespace zel::service {

// A URL or form with the value of every "password" parameter replaced by
// asterisks, for log lines.
QString MaskPassword(const QString& text);

// A whole, positive 32-bit number or nothing: ids and counts from the
// service are checked before use.
bool ParsePositiveInt(const QString& text, int& out);

} // namespace zel::service
