#ifndef INSTALLER_INSTALL_LAUNCH_AGENT_H_
#define INSTALLER_INSTALL_LAUNCH_AGENT_H_

#include <functional>
#include <string>
#include <vector>

// Loads the desktop application's launch agent for the console user. On this system the agent
// is the user's systemd unit named by the agent file's label ("<label>.service"), linked from
// beside the agent file when the application ships it there, then enabled and started in the
// console user's service manager; where that user has no service manager running, nothing is
// done beyond a log line.
// Thread safety: one thread at a time.
class LaunchAgentLoader {
 public:
  static constexpr char kAgentFileName[] = "com.zelvo.ZelvoOrvane.plist";

  // Runs `program` with `arguments` and waits for it; true when it was started.
  using Runner =
      std::function<bool(const std::string& program, const std::vector<std::string>& arguments)>;

  // An empty runner runs the program for real, its output and errors discarded.
  // `userRuntimeRoot` holds the users' runtime folders (uid-named).
  explicit LaunchAgentLoader(Runner runner = {}, std::string userRuntimeRoot = "/run/user");

  void loadDesktopAppLaunchAgent();
  // The agent file's "Label" value, or empty when the file has none that names a unit.
  static std::string readAgentLabel(const std::string& agentPath);

 private:
  Runner runner_;
  std::string userRuntimeRoot_;
};

#endif  // INSTALLER_INSTALL_LAUNCH_AGENT_H_
