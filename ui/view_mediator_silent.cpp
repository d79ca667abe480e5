/*
 * Relays native messages to the peer process through the host's gateway and passes incoming
 * commands to the base class's dispatcher, keeping no state of its own.
 */
#include "ui/view_mediator_silent.h"

#include <utility>

ViewMediatorSilent::ViewMediatorSilent(std::unique_ptr<ViewMediatorHost> host)
    : ViewMediatorBase(std::move(host)) {}

void ViewMediatorSilent::sendMessageToView(const std::string& name, const std::string& data) {
  // The flag is false for native messages; ViewMediatorUI passes true when it forwards a page
  // command.
  host().messageGateway().sendMessageToOtherViewMediator(name, data, false);
}

void ViewMediatorSilent::processMessageFromView(const std::string& name,
                                                const std::string& data) {
  dispatchViewMessage(name, data);
}
