// Page messages as the view mediator takes them from the web view: a command name and its JSON
// data. The first line names the command, the rest is the data. The mediator's host is the
// tests' recording fake, so a command reaches no real window, browser or service.

#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tests/support/call_journal.h"
#include "tests/support/fake_view_mediator_host.h"
#include "ui/view_mediator_base.h"

namespace {

class PageView : public ViewMediatorBase {
 public:
  using ViewMediatorBase::ViewMediatorBase;

  void sendMessageToView(const std::string& name, const std::string& data) override {}
  void processMessageFromView(const std::string& name, const std::string& data) override {
    dispatchViewMessage(name, data);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Cursor input(data, size);
  const std::string name(input.Line(64));
  fakes::CallJournal journal;
  PageView view(std::make_unique<fakes::FakeViewMediatorHost>(journal));
  view.processMessageFromView(name, std::string(input.Rest()));
  return 0;
}
