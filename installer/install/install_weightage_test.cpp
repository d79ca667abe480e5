/*
 * Checks the progress bar split, the version rule for the asynchronous install, the message to the
 * view, and the status name table.
 */
#include "installer/install/install_weightage.h"

#include <gtest/gtest.h>

#include "installer/install/dorn_status_names.h"
#include "installer/workflow/workflow_test_fixture.h"

namespace {

TEST(InstallWeightageTest, SplitsTheBarOfAnInAppInstaller) {
  // The total is 1,445,000,000 bytes: 20.76 rounds down to 20, 10.03 to 10, and the product
  // receives the remaining 70.
  const InstallWeightage weightage = InAppInstallWeightage(300000000, 1000000000);
  EXPECT_EQ(20u, weightage.zov);
  EXPECT_EQ(10u, weightage.async);
  EXPECT_EQ(70u, weightage.product);
}

TEST(InstallWeightageTest, AsynchronousInstallFromFiveOneOnAndNeverFromAMedium) {
  EXPECT_TRUE(IsAsyncInstallSupported(0, "5.1"));
  EXPECT_TRUE(IsAsyncInstallSupported(0, "6.2.0.1"));
  EXPECT_FALSE(IsAsyncInstallSupported(0, "5.0"));
  EXPECT_FALSE(IsAsyncInstallSupported(0, "6.0.9"));
  EXPECT_FALSE(IsAsyncInstallSupported(0, "4.9"));
  // Install mode 1 is the ESD layout, which overrules a version that would otherwise qualify.
  EXPECT_FALSE(IsAsyncInstallSupported(1, "6.2"));
}

using InstallWeightageViewTest = WorkflowTest;

TEST_F(InstallWeightageViewTest, TellsTheViewUnlessTheAsynchronousInstallApplies) {
  context_->setSelfUpdateVersion("5.0");
  UpdateInstallWeightage(*context_, 300000000);
  EXPECT_TRUE(journal().contains(
      "View::updateInstallWeightage({\"asyncWeightage\":\"0\",\"productWeightage\":\"0\","
      "\"zovWeightage\":\"100\"})"));
  // Emptied so that the message from the 5.0 run cannot be taken for one from the 5.1 run.
  journal().clear();
  context_->setSelfUpdateVersion("5.1");
  UpdateInstallWeightage(*context_, 300000000);
  EXPECT_TRUE(journal().entriesStartingWith("View::updateInstallWeightage").empty());
}

TEST(DornStatusNamesTest, NamesEveryStatusButNoUpdateNeeded) {
  std::string name;
  EXPECT_TRUE(FindDornStatusName(212, name));
  EXPECT_EQ("DORN_STATUS_DOWNLOAD_PROXY_AUTHENTICATION_REQUIRED", name);
  EXPECT_TRUE(FindDornStatusName(62, name));
  EXPECT_EQ("DORN_STATUS_DATABASE_INIT_ERROR", name);
  EXPECT_FALSE(FindDornStatusName(6, name));
  int named = 0;
  for (int code = 0; code < 300; ++code) named += FindDornStatusName(code, name) ? 1 : 0;
  // The interface header lists 56 codes, the highest being 215; all but code 6 have a name. Adding
  // a named status below 300 changes this count.
  EXPECT_EQ(55, named);
}

}  // namespace
