#ifndef INSTALLER_WORKFLOW_WORKFLOW_TEST_FIXTURE_H_
#define INSTALLER_WORKFLOW_WORKFLOW_TEST_FIXTURE_H_

// A UI-role context made of recording fakes, for the workflow tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "installer/app/application_context.h"
#include "installer/workflow/workflow_manager.h"
#include "tests/support/fake_context.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/test_host.h"

class WorkflowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string bundle = host_.folder() / "Install.app";
    file_test::MakeFolder(bundle + "/Contents/Resources");
    context_ = std::make_unique<ApplicationContext>(neighbours_.components(bundle));
    ASSERT_TRUE(context_->initialize(0, nullptr));
    // A process that runs as root unless a test says otherwise.
    context_->isAdmin = true;
    neighbours_.journal.clear();
  }

  WorkflowManager& workflow() { return context_->workflowManager(); }
  fakes::CallJournal& journal() { return neighbours_.journal; }
  fakes::FakeViewMediator& view() { return *neighbours_.view; }

  // Sets the state and the pending action, then runs one step.
  void Step(int32_t state, int32_t action) {
    workflow().setCurrentState(state);
    workflow().setCurrentUIAction(action);
    workflow().executeCurrentState();
  }

  // Registers a handler for `state` that records its runs.
  void RecordHandler(int32_t state) {
    workflow().setStateHandler(state, [this, state] {
      journal().add("handler(" + WorkflowManager::getStateName(state) + ")");
    });
  }

  size_t StatePackets() const {
    size_t count = 0;
    for (const auto& packet : neighbours_.gateway->packets()) {
      if (packet.first == IMessageGateway::kPacketStateBlock) ++count;
    }
    return count;
  }

  file_test::ScopedTestHost host_;
  fakes::FakeNeighbours neighbours_;
  std::unique_ptr<ApplicationContext> context_;
};

#endif  // INSTALLER_WORKFLOW_WORKFLOW_TEST_FIXTURE_H_
