#ifndef SERVICES_ANALYTICS_ANALYTICS_EVENT_H_
#define SERVICES_ANALYTICS_ANALYTICS_EVENT_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace AnalyticsFramework {

// One analytics event: name/value properties in the order of their last addition, and the
// event's GUID (36 lower-case characters, no braces), which is also its handle.
// Thread safety: none; an event is filled by one thread, then handed to a sender.
class AnalyticsEvent {
 public:
  explicit AnalyticsEvent(std::string guid) : guid_(std::move(guid)) {}
  virtual ~AnalyticsEvent() = default;
  AnalyticsEvent(const AnalyticsEvent&) = delete;
  AnalyticsEvent& operator=(const AnalyticsEvent&) = delete;

  // The event as the back end posts it; false when it cannot be written that way.
  virtual bool toXML(std::string& text) const { return false; }
  virtual bool toJSON(std::string& text) const { return false; }

  // True when a property of that name has a non-empty value.
  bool hasProperty(const std::string& name) const;
  // Appends the property; one of the same name (exact comparison) is removed first, so the
  // newest value sits at the end.
  void addProperty(const std::string& name, const std::string& value);

  const std::string& guid() const { return guid_; }
  const std::vector<std::pair<std::string, std::string>>& properties() const { return properties_; }

 private:
  const std::string guid_;
  std::vector<std::pair<std::string, std::string>> properties_;
};

// A created event on its way to the server. The batch key is given when the event is sent: the
// Ingest back end batches by it and sends it as its API key, the event-tracking back end takes
// it as the descriptor handle.
struct AnalyticsData {
  std::string batchKey;
  std::unique_ptr<AnalyticsEvent> event;
};

}  // namespace AnalyticsFramework

#endif  // SERVICES_ANALYTICS_ANALYTICS_EVENT_H_
