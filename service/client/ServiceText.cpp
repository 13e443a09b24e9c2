/*
 * Hides passwords in text bound for the log and reads positive ids from reply text.
 */
#include "service/client/ServiceText.h"

// Qt
#include <QRegularExpression>

// System
#include <climits>

namespace zel::service {

QString MaskPassword(const QString& text)
{
    static const QRegularExpression re(R"(((?:^|[?&])[A-Za-z_]*password=)[^&]*)",
                                       QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(re, "\\1*****");
    return out;
}

bool ParsePositiveInt(const QString& text, int& out)
{
    bool ok = false;
    // Read in 64 bits, so 3000000000 parses and is then refused by the INT_MAX test, not cut to a
    // wrong id.
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok || v <= 0 || v > INT_MAX)
        return false;
    out = static_cast<int>(v);
    return true;
}

} // namespace zel::service
