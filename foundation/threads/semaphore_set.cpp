#include "foundation/threads/semaphore_set.h"

#include <sys/ipc.h>
#include <sys/sem.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <thread>

namespace semaphore_set {

namespace {

// The caller defines this union on Linux.
union SemctlArg {
  int val;
  semid_ds* buf;
  unsigned short* array;
};

constexpr std::chrono::milliseconds kInitPoll{1};

// 1 initialised, 0 still being made, -1 gone or unreadable.
int InitState(int id) {
  semid_ds info{};
  SemctlArg arg{};
  arg.buf = &info;
  if (semctl(id, 0, IPC_STAT, arg) != 0) return -1;
  return info.sem_otime != 0 ? 1 : 0;
}

timespec ToTimespec(std::chrono::milliseconds limit) {
  const auto ms = limit.count() < 0 ? 0 : limit.count();
  return timespec{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
}

// semop, or semtimedop with a limit; EINTR restarts the wait with the full limit left.
bool RunOperations(int id, sembuf* ops, size_t count,
                   std::optional<std::chrono::milliseconds> limit) {
  for (;;) {
    int result;
    if (limit) {
      timespec timeout = ToTimespec(*limit);
      result = semtimedop(id, ops, count, &timeout);
    } else {
      result = semop(id, ops, count);
    }
    if (result == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Sets every semaphore of a freshly created set in one semop, which also marks it initialised.
// An initial value 0 is a wait-for-zero that succeeds at once and still stamps the time.
bool Initialise(int id, const std::vector<int>& initialValues) {
  std::vector<sembuf> ops;
  for (size_t i = 0; i < initialValues.size(); ++i) {
    ops.push_back(
        sembuf{static_cast<unsigned short>(i), static_cast<short>(initialValues[i]), IPC_NOWAIT});
  }
  return semop(id, ops.data(), ops.size()) == 0;
}

}  // namespace

int OpenExisting(key_t key, int count, std::chrono::milliseconds initWait) {
  const int id = semget(key, count, 0);
  if (id < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + initWait;
  for (;;) {
    const int state = InitState(id);
    if (state < 0) return -1;
    if (state > 0) return id;
    if (std::chrono::steady_clock::now() >= deadline) {
      errno = ETIMEDOUT;
      return -1;
    }
    std::this_thread::sleep_for(kInitPoll);
  }
}

int OpenOrCreate(key_t key, const std::vector<int>& initialValues,
                 std::chrono::milliseconds initWait) {
  const int count = static_cast<int>(initialValues.size());
  for (int value : initialValues) {
    if (value < 0 || value > SHRT_MAX) {
      errno = ERANGE;
      return -1;
    }
  }
  // A set removed by its last user between our two calls is simply made again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int id = OpenExisting(key, count, initWait);
    if (id >= 0) return id;
    if (errno != ENOENT && errno != EIDRM && errno != EINVAL) return -1;
    id = semget(key, count, IPC_CREAT | IPC_EXCL | 0666);
    if (id >= 0) {
      if (Initialise(id, initialValues)) return id;
      const int error = errno;
      Remove(id);
      errno = error;
      return -1;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool Adjust(int id, int index, int delta, bool wait,
            std::optional<std::chrono::milliseconds> limit) {
  if (delta < SHRT_MIN || delta > SHRT_MAX) {
    errno = ERANGE;
    return false;
  }
  sembuf op{static_cast<unsigned short>(index), static_cast<short>(delta),
            static_cast<short>(SEM_UNDO | (wait ? 0 : IPC_NOWAIT))};
  return RunOperations(id, &op, 1, wait ? limit : std::nullopt);
}

bool WaitPositive(int id, int index, std::optional<std::chrono::milliseconds> limit) {
  const auto semaphore = static_cast<unsigned short>(index);
  sembuf ops[2] = {{semaphore, -1, SEM_UNDO}, {semaphore, 1, SEM_UNDO}};
  return RunOperations(id, ops, 2, limit);
}

int Value(int id, int index) { return semctl(id, index, GETVAL); }

bool Remove(int id) { return semctl(id, 0, IPC_RMID) == 0; }

}  // namespace semaphore_set
