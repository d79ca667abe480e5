#ifndef EMULATOR_CONTROL_SERVICE_H_
#define EMULATOR_CONTROL_SERVICE_H_

#include <memory>

#include "emulator/fault_script.h"
#include "emulator/identity_state.h"
#include "emulator/request_log.h"
#include "emulator/service.h"
#include "emulator/service_records.h"

namespace emulator {

// The control route of a running zov-services (emulator/README.md lists its calls): a test
// adds faults and sign-in outcomes, and reads the request log, the records and the
// configuration with its secrets. Its own requests are not recorded. It lives on the server's
// loopback address and only when asked for.
class ControlService : public Service {
 public:
  // The fault script and the log are the server's, which outlives its services.
  ControlService(FaultScript& faults, const RequestLog& log, std::shared_ptr<IdentityState> state,
                 std::shared_ptr<ServiceRecords> records)
      : faults_(faults), log_(log), state_(std::move(state)), records_(std::move(records)) {}

  Reply Answer(const RecordedRequest& request, const ServerInfo& server) override;
  bool Recorded() const override { return false; }

 private:
  Reply Requests(const RecordedRequest& request) const;
  Reply Faults(const RecordedRequest& request);
  Reply SignIns(const RecordedRequest& request);
  Reply Configuration() const;
  Reply Records() const;

  FaultScript& faults_;
  const RequestLog& log_;
  std::shared_ptr<IdentityState> state_;
  std::shared_ptr<ServiceRecords> records_;
};

}  // namespace emulator

#endif  // EMULATOR_CONTROL_SERVICE_H_
