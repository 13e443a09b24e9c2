#include "platform/ui/PostMessage.h"

// Qt
#include <QCoreApplication>

namespace zel::ui {

QEvent::Type WindowMessageEvent::eventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void postMessage(QObject* receiver, int message, quintptr wParam, qintptr lParam,
                 std::unique_ptr<MessageRecord> record, std::shared_ptr<const std::atomic<bool>> abandoned)
{
    if (!receiver)
        return;
    // postEvent takes ownership of the event and deletes it, with its record,
    // if the receiver is destroyed before delivery.
    std::unique_ptr<WindowMessageEvent> event;
    {
        const UnwatchedBuild unwatched;
        event = std::make_unique<WindowMessageEvent>(message, wParam, lParam, std::move(record),
                                                     std::move(abandoned));
    }
    publishHandOver(event.get());
    QCoreApplication::postEvent(receiver, event.release());
}

} // namespace zel::ui
