#include "installer/app/app_components.h"

#include <gtest/gtest.h>

#include <memory>

#include "ui/view_mediator_silent.h"

namespace {

TEST(AppComponentsTest, TheElevatedChildAndTheSilentRoleGetTheSilentMediator) {
  const ContextComponents components = DefaultContextComponents();
  ASSERT_TRUE(components.viewMediatorSilent);
  const std::unique_ptr<IViewMediator> view = components.viewMediatorSilent();
  EXPECT_NE(nullptr, dynamic_cast<ViewMediatorSilent*>(view.get()));
}

}  // namespace
