#ifndef INSTALLER_WORKFLOW_WORKFLOW_STEPS_H_
#define INSTALLER_WORKFLOW_WORKFLOW_STEPS_H_

// A group of step handlers that runs threads of its own. It registers its handlers itself;
// the workflow manager owns it so that its threads end before the context tears down what they
// use.
class WorkflowSteps {
 public:
  virtual ~WorkflowSteps() = default;
  // Joins the group's threads. Called once the workflow thread has ended at shutdown, so no
  // handler can start another one.
  virtual void joinThreads() = 0;
};

#endif  // INSTALLER_WORKFLOW_WORKFLOW_STEPS_H_
