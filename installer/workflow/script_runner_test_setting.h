#ifndef INSTALLER_WORKFLOW_SCRIPT_RUNNER_TEST_SETTING_H_
#define INSTALLER_WORKFLOW_SCRIPT_RUNNER_TEST_SETTING_H_

// Points the platform settings at the built script runner, for tests that run catalogue
// scripts. Test code only.

#include "platform/settings/platform_settings.h"

inline void UseBuiltScriptRunner() {
  platform::PlatformSettings settings = platform::GetPlatformSettings();
  settings.toolPaths["script-runner"] = ZOV_SCRIPT_RUNNER;
  platform::SetPlatformSettingsForTesting(settings);
}

#endif  // INSTALLER_WORKFLOW_SCRIPT_RUNNER_TEST_SETTING_H_
