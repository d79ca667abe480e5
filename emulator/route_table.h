#ifndef EMULATOR_ROUTE_TABLE_H_
#define EMULATOR_ROUTE_TABLE_H_

#include <map>
#include <memory>
#include <string>

#include "emulator/service.h"

namespace emulator {

// Which service answers a path: an exact path first, else the longest matching prefix.
// Not thread-safe; the server guards it.
class RouteTable {
 public:
  void AddPath(const std::string& path, std::shared_ptr<Service> service);
  // `prefix` matches itself and everything below it; "/" matches every path.
  void AddPrefix(const std::string& prefix, std::shared_ptr<Service> service);
  // Null when no route matches.
  std::shared_ptr<Service> Find(const std::string& path) const;

 private:
  std::map<std::string, std::shared_ptr<Service>> paths_;
  std::map<std::string, std::shared_ptr<Service>> prefixes_;
};

}  // namespace emulator

#endif  // EMULATOR_ROUTE_TABLE_H_
