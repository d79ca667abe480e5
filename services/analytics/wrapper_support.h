#ifndef SERVICES_ANALYTICS_WRAPPER_SUPPORT_H_
#define SERVICES_ANALYTICS_WRAPPER_SUPPORT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ApplicationContext;

// What both analytics wrappers share.
namespace services {

// The installer's version, as the services know it.
inline constexpr char kInstallerVersion[] = "2.3.0.17";
// How long a wrapper's shutdown waits for queued events.
inline constexpr unsigned kQueueWaitSeconds = 20;

// The running context; a wrapper is only ever used inside one.
ApplicationContext& Context();

std::string Decimal(int64_t value);

// The //install_result/ets_params/param name and text pairs of the package-installation
// library's install result, in document order; none for a text that is not XML.
std::optional<std::vector<std::pair<std::string, std::string>>> InstallResultParams(
    const std::string& installResultXml);

}  // namespace services

#endif  // SERVICES_ANALYTICS_WRAPPER_SUPPORT_H_
