/*
 * Checks the time-out and host texts of the FTP settings and words the message for a refused host.
 * The functions keep no state; the host syntax itself is judged by zel::ftp::parseHost().
 */
#include "service/account/FTPSettingsValues.h"

// Local
#include "platform/ftp/FtpConnection.h"

namespace zel::account {

std::optional<std::int32_t> parseFtpTimeout(const QString& text)
{
    if (text.isEmpty())
        return 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                     text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Reached by a text of blanks alone or a bare sign; unlike the empty text, these are refused.
    if (i == n)
        return std::nullopt; // no digit at all
    std::int64_t value = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // The bound is one above the largest positive value because the sign is applied later:
        // "-2147483648" must pass, while "2147483648" is stopped by the range check below. Leaving
        // here also keeps a long digit string from overflowing the 64-bit value.
        if (value > 0x80000000LL)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > 0x7FFFFFFF || value < -0x80000000LL)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

bool isUsableFtpHost(const QString& text)
{
    if (text.trimmed().isEmpty())
        return true;
    // Host and port are needed just as outputs of the call; the answer is its return value.
    std::string host;
    int port = 0;
    return zel::ftp::parseHost(text.toStdString(), zel::ftp::DefaultPort, host, port);
}

QString ftpHostRefusal(const QString& text)
{
    return QStringLiteral("The host \"%1\" cannot be used. Enter a host name or address, optionally "
                          "followed by a colon and a port from 1 to 65535, for example "
                          "ftp.example.com:2121.")
        .arg(text);
}

} // namespace zel::account
