// zov-script-runner: runs one function of a script for the installer, which starts it, gives it
// the request on standard input and reads the reply from standard output. Running here keeps a
// script's memory out of the installer, which kills this process when it takes too much.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/script/script_evaluation.h"
#include "foundation/script/script_wire.h"
#include "platform/files/file_io.h"

namespace {

// Far above any catalogue script.
constexpr size_t kMaxRequestBytes = 64u << 20;

}  // namespace

int main() {
  // Nothing is left running when the installer goes.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::string bytes;
  ScriptRequest request;
  if (platform::ReadWholeDescriptor(STDIN_FILENO, kMaxRequestBytes, bytes) !=
          platform::FileReadStatus::kOk ||
      !DecodeScriptRequest(bytes, request)) {
    return 2;
  }
  ScriptReply reply;
  reply.returnedString = EvaluateScriptFunction(request, reply.result, &reply.log);
  return platform::WriteAll(STDOUT_FILENO, EncodeScriptReply(reply)) ? 0 : 1;
}
