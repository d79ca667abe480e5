#ifndef FOUNDATION_THREADS_EVENTS_H_
#define FOUNDATION_THREADS_EVENTS_H_

#include <cstdint>

// An auto-reset event behind a handle: SetEvnt releases one WaitforEvent; a set with nobody
// waiting stays pending until the next wait, and several sets before a wait count as one.
// Thread safety: set and wait from any threads; never destroy a handle another thread uses.
struct TarvoEventsIntl;
using Tarvo_Event_t = TarvoEventsIntl*;

// Waits without limit.
inline constexpr uint64_t kEventWaitForever = UINT64_MAX;

// A new event, not signalled; null on failure.
Tarvo_Event_t CreateEvnt();
// Signals the event and wakes one waiter. 0, also for a null handle.
int SetEvnt(Tarvo_Event_t event);
// Waits for the event and consumes the signal: 0 signalled, 1 time-out, 2 null handle.
int WaitforEvent(Tarvo_Event_t event, uint64_t milliseconds);
// 0, or -1 for a null handle.
int DestroyEvent(Tarvo_Event_t event);

#endif  // FOUNDATION_THREADS_EVENTS_H_
