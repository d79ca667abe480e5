/*
 * Appends time-stamped lines to a log file. open() must succeed before line() has an effect: until
 * then the descriptor is invalid and line() returns without a word. The entry is built in full,
 * then written straight to the descriptor.
 */
#include "tests/e2e/driver/screen_record.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace demo_driver {
namespace {

std::string UtcNow() {
  GDateTime* now = g_date_time_new_now_utc();
  gchar* seconds = g_date_time_format(now, "%Y-%m-%dT%H:%M:%S");
  char text[64];
  // Microseconds are cut to milliseconds, not rounded: 45678 / 1000 is 45, printed as ".045Z".
  std::snprintf(text, sizeof text, "%s.%03dZ", seconds, g_date_time_get_microsecond(now) / 1000);
  g_free(seconds);
  g_date_time_unref(now);
  return text;
}

}  // namespace

bool ScreenRecord::open(const std::string& folder, std::string& error) {
  // A folder that exists already is fine; only the last path component is made, so its parent must
  // exist.
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    error = "cannot make " + folder + ": " + std::strerror(errno);
    return false;
  }
  const std::string path = folder + "/screens.log";
  fd_.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd_.IsValid()) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  folder_ = folder;
  return true;
}

void ScreenRecord::line(const std::string& text) {
  if (!fd_.IsValid()) return;
  const std::string entry = UtcNow() + " " + text + "\n";
  size_t written = 0;
  while (written < entry.size()) {
    const ssize_t done = write(fd_.Get(), entry.data() + written, entry.size() - written);
    // A signal before any byte was written only means another try; any other failure drops the
    // rest of the entry.
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    written += static_cast<size_t>(done);
  }
}

}  // namespace demo_driver
