#ifndef INSTALLER_APP_APP_COMPONENTS_H_
#define INSTALLER_APP_APP_COMPONENTS_H_

#include "installer/app/context_components.h"

// The services of this build, the one place where the program's implementations are chosen.
// A neighbour subsystem that this build does not have yet is stood for by a stand-in that logs
// that the service is missing: nobody is signed in and the UI role has no window (exit code 1).
ContextComponents DefaultContextComponents();

#endif  // INSTALLER_APP_APP_COMPONENTS_H_
