/*
 * Decides whether the files in a payload folder are signed by an accepted organisation, by running
 * the external code-signing tool on them. Each regular file the folder walk meets costs up to two
 * runs: one verifies the signature against the trust anchors, the next prints the signing details,
 * from which the first authority is taken. That name and the accepted ones pass through the same
 * normalisation before they are compared. The first file that fails ends the walk, and no state is
 * kept between calls.
 */
#include "standins/dorn/dorn_payload_check.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

extern char** environ;

namespace dorn_standin {
namespace {

namespace fs = std::filesystem;

// Runs the tool with `arguments`, its output and errors collected; false unless it exits 0.
bool RunTool(const std::string& tool, const std::vector<std::string>& arguments,
             std::string& output) {
  int ends[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 below do
  // not inherit the flag and stay open as its output and errors.
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
  std::vector<char*> argv{const_cast<char*>(tool.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Our write end must go before the read loop: read reports the end only once no write end is
  // open, so keeping it would block forever. After a failed spawn the loop therefore ends at once.
  close(ends[1]);
  char buffer[4096];
  for (ssize_t count; (count = read(ends[0], buffer, sizeof buffer)) > 0;) {
    // Beyond 1 MiB the output is still read but dropped, so the child never blocks on a full pipe.
    if (output.size() < (1u << 20)) output.append(buffer, static_cast<size_t>(count));
  }
  close(ends[0]);
  if (spawned != 0) return false;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// "Developer ID Application: Zelvo Orvane, Inc. (TEAM)" gives "zelvo orvane inc".
std::string Organisation(std::string signer) {
  // A name without a kind in front is kept whole, so a plain "Zelvo Orvane, Inc." in the settings
  // normalises to the same text as the full authority.
  const size_t kind = signer.find(": ");
  if (kind != std::string::npos) signer.erase(0, kind + 2);
  // Searched from the end, so only the last bracket goes: "A: Foo (UK) Ltd (TEAM)" gives "foo (uk)
  // ltd".
  const size_t team = signer.rfind(" (");
  if (team != std::string::npos && !signer.empty() && signer.back() == ')') signer.erase(team);
  std::string text;
  for (const char c : signer) {
    if (c != ',' && c != '.') text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool FileIsGenuine(const std::string& path, const SignatureRules& rules) {
  const std::string anchors = "--trust-anchors=" + rules.trustAnchorFolder;
  std::string verdict;
  // Exit code 0 is not enough: the output must also say that the requirement was satisfied. The
  // "--" keeps a path from being read as an option.
  if (!RunTool(rules.codesignTool, {"--verbose", "--verify", "-R=anchor trusted", anchors, "--", path},
               verdict) ||
      verdict.find("explicit requirement satisfied") == std::string::npos) {
    return false;
  }
  std::string display;
  if (!RunTool(rules.codesignTool, {"-dvv", anchors, "--", path}, display)) return false;
  const size_t start = display.find("Authority=");
  if (start == std::string::npos) return false;
  const size_t end = display.find('\n', start);
  // "Authority=" is 10 characters long. Without a line end, `end` is npos and the huge count just
  // takes the rest of the text.
  const std::string signer = Organisation(display.substr(start + 10, end - start - 10));
  // An empty signer is refused first, as it would equal an accepted entry that normalises to
  // nothing.
  return !signer.empty() &&
         std::any_of(rules.acceptedOrganisations.begin(), rules.acceptedOrganisations.end(),
                     [&](const std::string& accepted) { return Organisation(accepted) == signer; });
}

}  // namespace

bool PayloadIsGenuine(const std::string& payload, const SignatureRules& rules, std::string& error) {
  std::error_code ignored;
  if (payload.empty() || !fs::is_directory(payload, ignored)) return true;
  for (const fs::directory_entry& entry : fs::directory_iterator(payload, ignored)) {
    if (!entry.is_regular_file(ignored)) continue;
    // With no tool configured nothing can be verified, so the first regular file is refused; a
    // folder without regular files still passes.
    if (rules.codesignTool.empty() || !FileIsGenuine(entry.path().string(), rules)) {
      error = entry.path().string() + " is not signed by an accepted signer";
      return false;
    }
  }
  return true;
}

}  // namespace dorn_standin
