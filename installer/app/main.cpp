#include "installer/app/app_components.h"
#include "installer/app/app_main.h"
#include "installer/app/application_context.h"

int main(int argc, char** argv) {
  ApplicationContext::setComponents(DefaultContextComponents());
  return InstallerMain(argc, argv);
}
