/*
 * Each logging call becomes one dispatch to the target list named at construction. The variadic
 * forms open a va_list and pass it to LogV, or to LogForV when the caller names a component for
 * that record alone. Those two and LogVAs take a copy of the stored names under namesMutex_, then
 * Send hands the names, level and arguments to the registry. The mutex is released before the
 * dispatch, so targets do their writing without holding up other users of the names. Nothing here
 * filters by level.
 */
#include "foundation/logging/logger.h"

namespace tarvo {
namespace {

// Building a std::string from a null pointer is undefined, so null is replaced first.
std::string OrEmpty(const char* text) { return text != nullptr ? text : ""; }
const char* OrEmptyText(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

// Calling GetInstance here means the registry is built before the logger is complete, so for a
// logger with static lifetime the registry is destroyed after it.
Logger::Logger(const char* targetListName, const char* prefixName, const char* roleName,
               const char* moduleName, const char* componentName)
    : registry_(LogTargetRegistry::GetInstance()),
      targetListName_(OrEmpty(targetListName)),
      names_{OrEmpty(prefixName), OrEmpty(roleName), OrEmpty(moduleName), OrEmpty(componentName)} {}

Logger::Logger(const char* targetListName)
    : Logger(targetListName, nullptr, nullptr, nullptr, nullptr) {}

bool Logger::SetModuleName(const char* name) {
  if (name == nullptr) return false;
  std::lock_guard<std::mutex> lock(namesMutex_);
  names_.module = name;
  return true;
}

bool Logger::SetComponentName(const char* name) {
  if (name == nullptr) return false;
  std::lock_guard<std::mutex> lock(namesMutex_);
  names_.component = name;
  return true;
}

// The returned copy is made before the lock is released, so the four names belong together even
// while another thread is setting one.
Logger::StoredNames Logger::Snapshot() const {
  std::lock_guard<std::mutex> lock(namesMutex_);
  return names_;
}

// The component comes separately from the stored names so that LogForV can replace it for one
// record. The caller owns `stored` and keeps it until Dispatch returns, which keeps the c_str()
// pointers valid while the targets run.
void Logger::Send(const StoredNames& stored, const char* component, LogLevel level, const char* tag,
                  const char* subTag, const char* format, va_list args) {
  LogNames names{stored.prefix.c_str(), stored.role.c_str(), stored.module.c_str(), component,
                 tag, subTag};
  registry_.Dispatch(targetListName_.c_str(), level, names, format, args);
}

void Logger::LogV(LogLevel level, const char* tag, const char* subTag, const char* format,
                  va_list args) {
  if (format == nullptr) return;
  StoredNames stored = Snapshot();
  Send(stored, stored.component.c_str(), level, OrEmptyText(tag), OrEmptyText(subTag), format, args);
}

void Logger::LogVAs(const char* module, const char* component, LogLevel level, const char* tag,
                    const char* subTag, const char* format, va_list args) {
  if (format == nullptr) return;
  StoredNames stored;
  {
    // Setting and copying share one lock. If it were released in between, a thread that set "M0"
    // could copy the "M1" of another thread. Snapshot() cannot be called here, because it would
    // lock the same non-recursive mutex again.
    std::lock_guard<std::mutex> lock(namesMutex_);
    // These names stay stored after the call, so later records that give no names of their own
    // carry them too.
    if (module != nullptr) names_.module = module;
    if (component != nullptr) names_.component = component;
    stored = names_;
  }
  Send(stored, stored.component.c_str(), level, OrEmptyText(tag), OrEmptyText(subTag), format, args);
}

// Does no null checks of its own: the six component forms have already rejected a null component,
// tag or format.
void Logger::LogForV(const char* component, LogLevel level, const char* tag, const char* format,
                     va_list args) {
  StoredNames stored = Snapshot();
  Send(stored, component, level, tag, "", format, args);
}

// Expands to several statements and expects a last named parameter called `format`, so it must
// stand in a function body and not under an if without braces.
#define TARVO_FORWARD_V(call)   \
  va_list args;                 \
  va_start(args, format);       \
  call;                         \
  va_end(args)

void Logger::Trace(const char* format, ...) {
  if (format == nullptr) return;
  TARVO_FORWARD_V(LogV(kLogLevelTrace, "", "", format, args));
}

void Logger::Debug(const char* format, ...) {
  if (format == nullptr) return;
  TARVO_FORWARD_V(LogV(kLogLevelDebug, "", "", format, args));
}

void Logger::Info(const char* format, ...) {
  if (format == nullptr) return;
  TARVO_FORWARD_V(LogV(kLogLevelInfo, "", "", format, args));
}

// A null tag is logged as an empty one by LogV, whereas WarnFor drops the whole record.
void Logger::Warn(const char* tag, const char* format, ...) {
  if (format == nullptr) return;
  TARVO_FORWARD_V(LogV(kLogLevelWarn, tag, "", format, args));
}

void Logger::Error(const char* tag, const char* format, ...) {
  if (format == nullptr) return;
  TARVO_FORWARD_V(LogV(kLogLevelError, tag, "", format, args));
}

void Logger::Fatal(const char* tag, const char* format, ...) {
  if (format == nullptr) return;
  TARVO_FORWARD_V(LogV(kLogLevelFatal, tag, "", format, args));
}

// The level is passed on as given, so a value between the named ones, such as 25, reaches the
// targets unchanged.
void Logger::Log(LogLevel level, const char* tag, const char* subTag, const char* format, ...) {
  if (format == nullptr) return;
  TARVO_FORWARD_V(LogV(level, tag, subTag, format, args));
}

// The component forms need every text argument; they leave the stored component unchanged.
void Logger::TraceFor(const char* component, const char* format, ...) {
  if (component == nullptr || format == nullptr) return;
  TARVO_FORWARD_V(LogForV(component, kLogLevelTrace, "", format, args));
}

void Logger::DebugFor(const char* component, const char* format, ...) {
  if (component == nullptr || format == nullptr) return;
  TARVO_FORWARD_V(LogForV(component, kLogLevelDebug, "", format, args));
}

void Logger::InfoFor(const char* component, const char* format, ...) {
  if (component == nullptr || format == nullptr) return;
  TARVO_FORWARD_V(LogForV(component, kLogLevelInfo, "", format, args));
}

void Logger::WarnFor(const char* component, const char* tag, const char* format, ...) {
  if (component == nullptr || tag == nullptr || format == nullptr) return;
  TARVO_FORWARD_V(LogForV(component, kLogLevelWarn, tag, format, args));
}

void Logger::ErrorFor(const char* component, const char* tag, const char* format, ...) {
  if (component == nullptr || tag == nullptr || format == nullptr) return;
  TARVO_FORWARD_V(LogForV(component, kLogLevelError, tag, format, args));
}

void Logger::FatalFor(const char* component, const char* tag, const char* format, ...) {
  if (component == nullptr || tag == nullptr || format == nullptr) return;
  TARVO_FORWARD_V(LogForV(component, kLogLevelFatal, tag, format, args));
}

// Needs no check of the format, since LogV returns on a null one.
void LogTo(Logger* logger, LogLevel level, const char* subTag, const char* format, ...) {
  if (logger == nullptr) return;
  TARVO_FORWARD_V(logger->LogV(level, "", subTag, format, args));
}

// The caller still owns `args` and must call va_end on it.
void LogToV(Logger* logger, LogLevel level, const char* subTag, const char* format, va_list args) {
  if (logger != nullptr) logger->LogV(level, "", subTag, format, args);
}

#undef TARVO_FORWARD_V

}  // namespace tarvo
