// Marks, for ThreadSanitizer, where memory passes from one thread to another through Qt's event
// queue. Qt comes uninstrumented from the distribution and its queue is guarded by a futex the
// sanitizer cannot see, so without these marks it takes every posted event for a race. In any
// other build they compile to nothing.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define RX350_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RX350_UNDER_TSAN 1
#endif
#endif

#ifdef RX350_UNDER_TSAN
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace rx350::platform {

// The posting thread, after it built the event and just before it posts it to `receiver`:
// everything it wrote so far goes with the event.
inline void HandOverTo(const void* receiver) {
#ifdef RX350_UNDER_TSAN
    __tsan_release(const_cast<void*>(receiver));
#else
    (void)receiver;
#endif
}

// The receiving thread, in `receiver`'s event handler before it reads the event.
inline void TakeOverAt(const void* receiver) {
#ifdef RX350_UNDER_TSAN
    __tsan_acquire(const_cast<void*>(receiver));
#else
    (void)receiver;
#endif
}

}  // namespace rx350::platform
