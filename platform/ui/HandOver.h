#pragma once

// What one thread hands another through Qt's own queues (a posted event, a
// queued call) is guarded there by Qt's futex-based locks, which a Qt not
// built with ThreadSanitizer hides from it: a right hand-over is reported as
// a race one run in several, whenever no lock of ours happens to order the
// two threads. The sender publishes a hand-over once it has written all of
// it, the receiver takes it before reading any of it; the sanitizer then
// orders exactly these two points, so a write after the publishing is still
// reported. Outside a ThreadSanitizer build both are nothing.

#if defined(__SANITIZE_THREAD__)
#define ZEL_HANDOVER_MARKS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZEL_HANDOVER_MARKS 1
#endif
#endif

// System
#include <utility>
#ifdef ZEL_HANDOVER_MARKS
#include <sanitizer/tsan_interface.h>
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

// Qt
#include <QMetaObject>
#include <QObject>

namespace zel::ui {

// `token` is the address of what is handed over, the same on both sides.
inline void publishHandOver([[maybe_unused]] const void* token)
{
#ifdef ZEL_HANDOVER_MARKS
    __tsan_release(const_cast<void*>(token));
#endif
}

inline void takeHandOver([[maybe_unused]] const void* token)
{
#ifdef ZEL_HANDOVER_MARKS
    __tsan_acquire(const_cast<void*>(token));
#endif
}

// While it lives, the sanitizer keeps no account of the calling thread's
// reads and writes. For an object the sender builds only to hand over whole
// and never touches again, such as a posted event: Qt carries it, and the
// receiver's first read (the event's type) comes before any take of ours.
class UnwatchedBuild
{
public:
    UnwatchedBuild()
    {
#ifdef ZEL_HANDOVER_MARKS
        __tsan_ignore_thread_begin();
#endif
    }
    ~UnwatchedBuild()
    {
#ifdef ZEL_HANDOVER_MARKS
        __tsan_ignore_thread_end();
#endif
    }
    UnwatchedBuild(const UnwatchedBuild&) = delete;
    UnwatchedBuild& operator=(const UnwatchedBuild&) = delete;
};

// A callable queued to another thread (QMetaObject::invokeMethod with
// Qt::QueuedConnection): Qt moves it into its slot object on the sending
// thread and calls or destroys it on the receiving one. Each object
// publishes itself once built, where it stays until called, and takes
// itself before it runs or goes.
template <typename F> class HandedOver
{
public:
    explicit HandedOver(F call) : m_call(std::move(call)) { publishHandOver(this); }
    HandedOver(HandedOver&& other) : m_call((takeHandOver(&other), std::move(other.m_call)))
    {
        publishHandOver(this);
    }
    HandedOver(const HandedOver& other) : m_call((takeHandOver(&other), other.m_call)) { publishHandOver(this); }
    HandedOver& operator=(const HandedOver&) = delete;
    HandedOver& operator=(HandedOver&&) = delete;
    ~HandedOver() { takeHandOver(this); }

    auto operator()()
    {
        takeHandOver(this);
        // Qt may drop its last reference, and delete this, on the sending
        // thread after the call: published again once it has run.
        const Republish again{this};
        return m_call();
    }

private:
    struct Republish
    {
        const void* token;
        ~Republish() { publishHandOver(token); }
    };
    F m_call;
};

// Runs `call` on `context`'s thread through its event queue, as a hand-over;
// dropped with the context. From any thread.
template <typename F> void queueCall(QObject* context, F call)
{
    QMetaObject::invokeMethod(context, HandedOver<F>(std::move(call)), Qt::QueuedConnection);
}

} // namespace zel::ui
