#ifndef INSTALLER_APP_APP_LOCK_STEPS_H_
#define INSTALLER_APP_APP_LOCK_STEPS_H_

class ApplicationContext;

// Gives the first steps of the run the machine's installer locks and the channel to other
// installers: registers the check steps again with those wired in.
void RegisterLockedCheckSteps(ApplicationContext& context);

#endif  // INSTALLER_APP_APP_LOCK_STEPS_H_
