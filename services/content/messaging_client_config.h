#ifndef SERVICES_CONTENT_MESSAGING_CLIENT_CONFIG_H_
#define SERVICES_CONTENT_MESSAGING_CLIENT_CONFIG_H_

#include <json/json.h>

#include <string>

#include "installer/workflow/neighbours/online_services.h"

namespace services {

// The configuration of the page's messaging client: which application, language, region,
// environment and signed-in user it runs for. Built once, from what the context knows when it
// is made (after sign-in).
// Thread safety: immutable after construction; any thread.
class MessagingClientConfig : public ::MessagingClientConfig {
 public:
  MessagingClientConfig();
  // Compact JSON, one line ending in a line feed.
  std::string getConfigString() override;

 private:
  const Json::Value config_;
};

}  // namespace services

#endif  // SERVICES_CONTENT_MESSAGING_CLIENT_CONFIG_H_
