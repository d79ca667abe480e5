/*
 * Program entry: sets the default components before InstallerMain runs, and returns its result as
 * the exit code.
 */
#include "installer/app/app_components.h"
#include "installer/app/app_main.h"
#include "installer/app/application_context.h"
#include "platform/webview/web_view.h"

int main(int argc, char** argv) {
  platform::UseProcessorRendering();
  ApplicationContext::setComponents(DefaultContextComponents());
  return InstallerMain(argc, argv);
}
