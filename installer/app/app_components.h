#ifndef INSTALLER_APP_APP_COMPONENTS_H_
#define INSTALLER_APP_APP_COMPONENTS_H_

#include "installer/app/context_components.h"

// The services of this build, the one place where the program's implementations are chosen.
ContextComponents DefaultContextComponents();

#endif  // INSTALLER_APP_APP_COMPONENTS_H_
