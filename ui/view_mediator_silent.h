#ifndef UI_VIEW_MEDIATOR_SILENT_H_
#define UI_VIEW_MEDIATOR_SILENT_H_

#include <memory>
#include <string>

#include "ui/view_mediator_base.h"

// The view mediator of the elevated child and of the silent role, which have no window: what
// their workflow wants to show goes to the peer process through the message gateway (to be shown
// there), and a page command that reaches them from the peer is dispatched here. Without a peer
// (the silent role) the gateway drops the message.
class ViewMediatorSilent : public ViewMediatorBase {
 public:
  explicit ViewMediatorSilent(std::unique_ptr<ViewMediatorHost> host);

  void sendMessageToView(const std::string& name, const std::string& data) override;
  void processMessageFromView(const std::string& name, const std::string& data) override;
};

#endif  // UI_VIEW_MEDIATOR_SILENT_H_
