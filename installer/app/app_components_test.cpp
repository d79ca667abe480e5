/*
 * Calls two of the default factories and checks the concrete type of each result with a
 * dynamic_cast.
 */
#include "installer/app/app_components.h"

#include <gtest/gtest.h>

#include <memory>

#include "signin/user_profile.h"
#include "ui/view_mediator_silent.h"

namespace {

TEST(AppComponentsTest, TheElevatedChildAndTheSilentRoleGetTheSilentMediator) {
  const ContextComponents components = DefaultContextComponents();
  // An empty std::function throws when called, so the test stops here with a clear failure if the
  // factory was never set.
  ASSERT_TRUE(components.viewMediatorSilent);
  const std::unique_ptr<IViewMediator> view = components.viewMediatorSilent();
  EXPECT_NE(nullptr, dynamic_cast<ViewMediatorSilent*>(view.get()));
}

TEST(AppComponentsTest, TheUserProfileIsTheInstallersOwn) {
  const ContextComponents components = DefaultContextComponents();
  ASSERT_TRUE(components.userProfile);
  const std::unique_ptr<UserProfile> profile = components.userProfile();
  EXPECT_NE(nullptr, dynamic_cast<signin::UserProfile*>(profile.get()));
}

}  // namespace
