// Fuzz target: the live channel's frame reader and record decoder over an
// arbitrary stream, cut at a point the input chooses.

#include "platform/ipc/LiveRecord.h"

// System
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char* bytes = reinterpret_cast<const char*>(data) + 1;
    const auto length = static_cast<qsizetype>(size - 1);
    const qsizetype cut = length ? data[0] % (length + 1) : 0;
    zel::ipc::LiveRecordReader reader;
    auto frames = reader.feed(QByteArray(bytes, cut));
    const auto rest = reader.feed(QByteArray(bytes + cut, length - cut));
    frames.insert(frames.end(), rest.begin(), rest.end());
    for (const QByteArray& frame : frames) {
        if (frame.size() < zel::ipc::kMinRecordSize || frame.size() > zel::ipc::kMaxRecordSize)
            std::abort();
        // Exactly the frame's bytes, so a read past them is caught.
        std::unique_ptr<char[]> copy(new char[static_cast<size_t>(frame.size())]);
        std::memcpy(copy.get(), frame.constData(), static_cast<size_t>(frame.size()));
        if (const auto r = zel::ipc::decodeLiveRecord(copy.get(), frame.size())) {
            if (r->group.size() > zel::ipc::kGroupSize || r->text.size() > frame.size() - 37)
                std::abort();
            if (r->severity < 0x20 || r->severity > 0x7E)
                std::abort();
            // A missed count is read only from the sender's own spelling.
            if (const auto missed = zel::ipc::missedCount(*r))
                if (*missed == 0 || r->text != QByteArray::number(static_cast<qulonglong>(*missed)))
                    std::abort();
        }
    }
    // The whole input as one record.
    std::unique_ptr<char[]> whole(new char[size]);
    std::memcpy(whole.get(), data, size);
    (void)zel::ipc::decodeLiveRecord(whole.get(), static_cast<qsizetype>(size));
    return 0;
}
