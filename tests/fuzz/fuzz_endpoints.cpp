// Fuzz target: the service's reply pages through every reply parser: the
// body lines, image information lines, name/value pairs, the order list, the
// storage line and the date and time texts.

#include "core/util/Texts.h"
#include "service/client/Reply.h"
#include "service/client/ServiceText.h"

// System
#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QString reply =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)ReplyBodyText(reply);
    QStringList lines;
    if (!ParseReplyLines(reply, lines))
        lines = reply.split(QLatin1Char('\n'));
    std::vector<int> ids;
    if (ParseOrderList(lines, ids)) {
        if (static_cast<qsizetype>(ids.size()) + 1 != lines.size())
            std::abort();
        for (int id : ids)
            if (id <= 0)
                std::abort();
    }
    QDateTime when;
    (void)ParseServerTimeLines(lines, when);
    for (const QString& line : lines) {
        ServerImageInfo info;
        (void)ParseImageInfoLine(line, info);
        QString name, value;
        (void)SplitNameValue(line, name, value);
        int number = 0;
        if (zel::service::ParsePositiveInt(line, number) && number <= 0)
            std::abort();
        double space = 0, used = 0;
        if (ParseStorageLine(line, space, used) && (!(space > 0) || !(used >= 0) || !std::isfinite(space)))
            std::abort();
        (void)ParseModificationTimes(line, when);
        (void)ParseDateTime(line, when);
    }
    return 0;
}
