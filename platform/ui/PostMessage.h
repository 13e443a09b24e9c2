#pragma once

// Local
#include "platform/ui/HandOver.h"

// Qt
#include <QEvent>
#include <QPointer>

// System
#include <atomic>
#include <cstdint>
#include <memory>

class QObject;

namespace zel::ui {

constexpr int WM_USER = 0x0400;

// A record carried by a posted message. The receiver owns it: it is freed
// with the event unless the receiver takes it.
struct MessageRecord
{
    virtual ~MessageRecord() = default;
};

// A window message posted from any thread to a QObject living on the
// user-interface thread: the old (message, wParam, lParam) triple plus the
// record the old code passed through lParam. The event and its record are
// a hand-over (HandOver.h): postMessage publishes them, and every reader
// here, the destructor too, takes them first.
class WindowMessageEvent : public QEvent
{
public:
    static QEvent::Type eventType();

    WindowMessageEvent(int message, quintptr wParam, qintptr lParam, std::unique_ptr<MessageRecord> record,
                       std::shared_ptr<const std::atomic<bool>> abandoned)
        : QEvent(eventType()), m_message(message), m_wParam(wParam), m_lParam(lParam),
          m_record(std::move(record)), m_abandoned(std::move(abandoned))
    {
    }

    ~WindowMessageEvent() override { takeHandOver(this); }

    int message() const { return (takeHandOver(this), m_message); }
    quintptr wParam() const { return (takeHandOver(this), m_wParam); }
    qintptr lParam() const { return (takeHandOver(this), m_lParam); }
    MessageRecord* record() const { return (takeHandOver(this), m_record.get()); }
    template <typename T> std::unique_ptr<T> takeRecord()
    {
        takeHandOver(this);
        return std::unique_ptr<T>(static_cast<T*>(m_record.release()));
    }
    // True when the sender was given up (a killed worker): the receiver
    // acts on nothing such a sender posts.
    bool isAbandoned() const { return (takeHandOver(this), m_abandoned && m_abandoned->load()); }

private:
    int m_message;
    quintptr m_wParam;
    qintptr m_lParam;
    std::unique_ptr<MessageRecord> m_record;
    std::shared_ptr<const std::atomic<bool>> m_abandoned;
};

// Posts a message to the receiver's thread. Safe from any thread; when the
// receiver is gone the record is freed with the event. `abandoned`, when
// given, is the sender's flag that marks it given up.
void postMessage(QObject* receiver, int message, quintptr wParam = 0, qintptr lParam = 0,
                 std::unique_ptr<MessageRecord> record = nullptr,
                 std::shared_ptr<const std::atomic<bool>> abandoned = nullptr);

} // namespace zel::ui
