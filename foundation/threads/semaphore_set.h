#ifndef FOUNDATION_THREADS_SEMAPHORE_SET_H_
#define FOUNDATION_THREADS_SEMAPHORE_SET_H_

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <vector>

// System V semaphore sets shared by every process that derives the same key. A set lives in
// the kernel, not in this process, so there is no handle to close: these functions only open,
// create, adjust and read sets by identifier.
//
// Creation is race-free: the creator makes the set exclusively and gives it its initial values
// with semop, which stamps the set's last-operation time. Until that time is non-zero the set
// is still being made, and an opener waits (for at most `initWait`) rather than use it.
namespace semaphore_set {

inline constexpr std::chrono::milliseconds kInitWait{2000};

// The identifier of the existing set of `key` with at least `count` semaphores, once it is
// initialised; -1 with errno set when there is none (ENOENT), or it stays uninitialised for
// `initWait` (ETIMEDOUT), or the system refuses.
int OpenExisting(key_t key, int count, std::chrono::milliseconds initWait = kInitWait);

// Opens the set of `key`, or creates it with permissions 0666 and one semaphore per initial
// value. The initial values are not undone when the creator exits. -1 on failure.
int OpenOrCreate(key_t key, const std::vector<int>& initialValues,
                 std::chrono::milliseconds initWait = kInitWait);

// Adds `delta` to semaphore `index`, undone when this process exits. Without `wait` a change
// that would take the value below 0 fails with EAGAIN; with `wait` it blocks until it can
// happen, for at most `limit` when one is given (EAGAIN when that passes).
bool Adjust(int id, int index, int delta, bool wait,
            std::optional<std::chrono::milliseconds> limit = std::nullopt);

// Blocks until semaphore `index` is at least 1 without taking it: the lowering and raising
// happen in one atomic operation, so no other process sees the semaphore taken.
bool WaitPositive(int id, int index, std::optional<std::chrono::milliseconds> limit);

// The current value of semaphore `index`, or -1.
int Value(int id, int index);

bool Remove(int id);

}  // namespace semaphore_set

#endif  // FOUNDATION_THREADS_SEMAPHORE_SET_H_
