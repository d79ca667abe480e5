#include "emulator/route_table.h"

#include <utility>

namespace emulator {

void RouteTable::AddPath(const std::string& path, std::shared_ptr<Service> service) {
  paths_[path] = std::move(service);
}

void RouteTable::AddPrefix(const std::string& prefix, std::shared_ptr<Service> service) {
  prefixes_[prefix] = std::move(service);
}

std::shared_ptr<Service> RouteTable::Find(const std::string& path) const {
  if (const auto exact = paths_.find(path); exact != paths_.end()) return exact->second;
  std::shared_ptr<Service> best;
  size_t bestLength = 0;
  for (const auto& [prefix, service] : prefixes_) {
    if (path.compare(0, prefix.size(), prefix) != 0 || prefix.size() < bestLength) continue;
    // "/core" must not match "/corefile": a prefix ends at a segment boundary.
    const bool atBoundary = prefix.ends_with('/') || path.size() == prefix.size() ||
                            path[prefix.size()] == '/';
    if (!atBoundary) continue;
    best = service;
    bestLength = prefix.size();
  }
  return best;
}

}  // namespace emulator
