// The desktop service stand-in: takes the install helper over when it is handed one, runs the
// message hub, records how it was started and what it hears, and plays the product install of
// its scenario (ZOV_DESKTOP_SERVICE_SCENARIO).

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "foundation/xml/xml_parser.h"
#include "installer/ipc/install_helper_interface.h"
#include "platform/settings/platform_settings.h"
#include "platform/settings/running_bundle.h"
#include "standins/desktop_service/scenario.h"
#include "standins/tolvek_wrapper/tolvek_hub.h"

namespace {

using Clock = std::chrono::steady_clock;
using desktop_service::Scenario;
using desktop_service::Step;

constexpr char kPrefix[] = "tolvek.SuiteMessage.zovc.apps.";
constexpr char kInstallerClient[] = "OVDI";

// Keeps a message from spreading over several record lines. Each line break character becomes one
// space, so "a\r\nb" is noted with two spaces between the letters.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// Takes the first value when an option was given several times. front() needs a non-empty vector,
// which holds because ParseScenario creates an option entry only while adding a value to it.
std::string Option(const Step& step, const std::string& key, const std::string& fallback = "") {
  const auto found = step.options.find(key);
  return found == step.options.end() ? fallback : found->second.front();
}

// Optional elements appear only for options the step names: "status running percent=40" yields a
// totalProgressPercent of 40 and no cancelable element. words[0] exists because ParseScenario
// rejects a status step without a plain word.
std::string StatusXml(const Step& step, const std::string& sapCode) {
  std::ostringstream xml;
  xml << "<response><sapCode>" << sapCode << "</sapCode><status><command>"
      << Option(step, "command", "install") << "</command><status>" << step.words[0]
      << "</status>";
  if (step.options.count("cancelable") != 0) {
    xml << "<cancelable>" << Option(step, "cancelable") << "</cancelable>";
  }
  if (step.options.count("percent") != 0) {
    xml << "<totalProgressPercent>" << Option(step, "percent") << "</totalProgressPercent>";
  }
  if (step.options.count("error") != 0) {
    xml << "<errorDetails><errorCode>" << Option(step, "error") << "</errorCode></errorDetails>";
  }
  if (step.options.count("conflict") != 0 || step.options.count("button") != 0) {
    xml << "<confirmationDetails>";
    if (step.options.count("conflict") != 0) {
      xml << "<confirmationBody><conflictingProcessesList>" << Option(step, "conflict")
          << "</conflictingProcessesList></confirmationBody>";
    }
    if (step.options.count("confirmation") != 0) {
      xml << "<confirmationID>" << Option(step, "confirmation") << "</confirmationID>";
    }
    if (const auto buttons = step.options.find("button"); buttons != step.options.end()) {
      for (const std::string& button : buttons->second) {
        // Splits at the first colon: "Retry:7" gives value "Retry" and id "7". Without a colon,
        // substr up to npos keeps the whole word and the id element is left out.
        const size_t colon = button.find(':');
        xml << "<confirmationButtons><value>" << button.substr(0, colon) << "</value>";
        if (colon != std::string::npos) xml << "<id>" << button.substr(colon + 1) << "</id>";
        xml << "</confirmationButtons>";
      }
    }
    xml << "</confirmationDetails>";
  }
  xml << "</status></response>";
  return xml.str();
}

// For "deploy progress 40 code=ABC" the event type is "progress", the progress 40 and the product
// code ABC. The second plain word may be missing; the first is guaranteed by ParseScenario.
std::string DeploymentXml(const Step& step) {
  std::ostringstream xml;
  xml << "<message><productCode>" << Option(step, "code", "ASYNC") << "</productCode><eventType>"
      << step.words[0] << "</eventType>";
  if (step.words.size() > 1) xml << "<progress>" << step.words[1] << "</progress>";
  xml << "</message>";
  return xml.str();
}

// The record file, written from the hub loop and the hand-over thread.
class Record {
 public:
  // Takes no lock because main calls it before the hand-over thread exists. If it is never called,
  // writes to the closed stream do nothing and the service runs unrecorded.
  void open(const std::string& path) { file_.open(path, std::ios::app); }
  void note(const std::string& line) {
    // Held for the whole line so that notes from the two threads cannot mix. std::endl flushes, so
    // a reader sees each line while the service still runs.
    std::lock_guard lock(mutex_);
    file_ << line << std::endl;
  }

 private:
  std::mutex mutex_;
  std::ofstream file_;
};

// Takes the install helper over on the bridge name the installer handed it to, as the next
// party does: the same handshake, with the token texts of the settings beside this program.
void TakeOverInstallHelper(const std::string& bridgeName, Record& record) {
  const std::string self = platform::RunningExecutablePath();
  // The path is cut just after its last slash, so "/a/b/service" reads
  // "/a/b/platform-settings.conf". The settings must be in force before the handshake below, which
  // uses their token texts.
  const platform::PlatformSettingsLoad load = platform::LoadPlatformSettingsFile(
      self.substr(0, self.rfind('/') + 1) + "platform-settings.conf", false);
  platform::SetPlatformSettingsForTesting(load.settings);
  InstallHelperTimings timings;
  timings.openTimeoutMs = 20000;
  timings.syncWaitMs = 20000;
  timings.authResponseWaitMs = 20000;
  // The bridge's own pause between open tries: with a shorter one the 20 s would shrink alike.
  InstallHelperInterface helper(timings);
  record.note(helper.handshake(bridgeName) ? "helper handover ok" : "helper handover failed");
}

// Runs the hub as one event loop. Client messages fire triggers, fire() queues the steps of the
// matching block with due times, and run() plays them between polls. The members need no lock
// because only the loop's thread uses them; the record, shared with the hand-over thread, has its
// own.
class DesktopService {
 public:
  DesktopService(Scenario scenario, Record& record)
      : scenario_(std::move(scenario)), record_(record) {}

  int run(const std::string& hubPath) {
    const int listener = tolvek_hub::Listen(hubPath);
    if (listener < 0) {
      note("error cannot listen at " + hubPath);
      return 3;
    }
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(scenario_.lifetimeMs);
    // Fired only once the hub listens. Messages due before a client has joined are still noted in
    // the record but reach nobody.
    fire("start");
    while (!quit_ && Clock::now() < end) {
      playDueSteps();
      // Rebuilt on every pass as a snapshot of clients_, so receive() can erase a client while the
      // loop below walks the descriptors. A client accepted in this pass is first polled in the
      // next one.
      std::vector<pollfd> fds{{listener, POLLIN, 0}};
      for (const auto& [fd, name] : clients_) fds.push_back({fd, POLLIN, 0});
      poll(fds.data(), fds.size(), nextWaitMs(end));
      if ((fds[0].revents & POLLIN) != 0) accept(listener);
      for (size_t i = 1; i < fds.size(); ++i) {
        // Any event counts, not just POLLIN, because a hang-up or error must also reach receive()
        // for the client to be dropped; otherwise poll would keep returning at once.
        if (fds[i].revents != 0) receive(fds[i].fd);
      }
    }
    for (const auto& [fd, name] : clients_) close(fd);
    close(listener);
    unlink(hubPath.c_str());
    note("exit");
    return 0;
  }

 private:
  struct Due {
    Clock::time_point at;
    Step step;
  };

  void note(const std::string& line) { record_.note(line); }

  void accept(int listener) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    if (!tolvek_hub::PeerIsTrusted(fd)) {
      note("refused a client of another user");
      close(fd);
      return;
    }
    // The name stays empty until the client's hello packet, so a client that leaves earlier is
    // noted as "gone" without a name.
    clients_[fd] = "";
  }

  // Handles one packet per call: a hello names the client, a packet for another target is relayed
  // to the other clients, and one for the service itself is recorded and may fire a trigger.
  void receive(int fd) {
    bool closed = false;
    const std::optional<tolvek_hub::Packet> packet = tolvek_hub::ReceivePacket(fd, closed);
    if (closed) {
      note("gone " + clients_[fd]);
      clients_.erase(fd);
      close(fd);
      return;
    }
    if (!packet) return;
    if (packet->kind == tolvek_hub::kHello) {
      clients_[fd] = packet->name;
      note("hello " + packet->name);
      if (packet->name == kInstallerClient) fire("connect");
      return;
    }
    if (packet->target != tolvek_hub::kServiceTarget) {
      broadcast(packet->name, packet->data, fd);
      return;
    }
    note("recv " + packet->name + " " + OneLine(packet->data));
    // rfind at position 0 tests for a leading prefix. sizeof counts the terminating null, hence
    // the minus one: kPrefix followed by "confirmAppAction" becomes "confirmAppAction". Names
    // without the prefix are compared as they came.
    const std::string name = packet->name.rfind(kPrefix, 0) == 0
                                 ? packet->name.substr(sizeof kPrefix - 1)
                                 : packet->name;
    if (name == "registerForStatusMessages") {
      fire("register");
    } else if (name == "deregisterForStatusMessages") {
      fire("deregister");
    } else if (name == "confirmAppAction") {
      fire("conflict");
    } else if (name == "performAppAction") {
      XMLParser parser;
      std::string command;
      // The command text itself is the trigger, such as "install" or "cancel". Unparsable XML or a
      // missing command fires nothing.
      if (parser.initWithXMLString(packet->data) &&
          parser.stringValueForXQuery("/data/command", command)) {
        fire(command);
      }
    }
  }

  // Sends to all clients but `except`, which is the sender when a message is relayed. The default
  // of -1 matches no descriptor, so the service's own messages go to everyone.
  void broadcast(const std::string& name, const std::string& data, int except = -1) {
    note("send " + name + " " + OneLine(data));
    for (const auto& [fd, client] : clients_) {
      if (fd != except) tolvek_hub::SendPacket(fd, {tolvek_hub::kMessage, name, data, ""});
    }
  }

  // Queues the next unused block of the trigger: the first firing takes block 0, the second block
  // 1. A trigger with no block left is ignored.
  void fire(const std::string& trigger) {
    int& firing = firings_[trigger];
    const auto blocks = scenario_.blocks.find(trigger);
    if (blocks == scenario_.blocks.end() || firing >= static_cast<int>(blocks->second.size())) {
      return;
    }
    // Starts no earlier than the last queued step, so blocks never overlap and due_ stays sorted
    // by time. If a block ends at T+500 and another trigger fires at T+100, the new block begins
    // at T+500.
    Clock::time_point at = due_.empty() ? Clock::now() : std::max(Clock::now(), due_.back().at);
    for (const Step& step : blocks->second[firing]) {
      for (int i = 0; i < step.repeat; ++i) {
        // Sleeping moves the due time of this step and all later ones, without blocking the loop.
        // For "ack, sleep 500, status" fired at T, the ack is due at T and the status at T+500; a
        // sleep repeated three times adds 1500.
        if (step.verb == "sleep") at += std::chrono::milliseconds(std::stoi(step.words[0]));
        due_.push_back({at, step});
      }
    }
    ++firing;
  }

  void playDueSteps() {
    while (!due_.empty() && due_.front().at <= Clock::now() && !quit_) {
      // Copied because pop_front() destroys the queued element. A sleep step matches no branch
      // below, as its delay is already in the due times. After quit, the remaining steps stay
      // unplayed.
      const Step step = due_.front().step;
      due_.pop_front();
      if (step.verb == "ack") {
        broadcast(std::string(kPrefix) + "registrationAck", "");
      } else if (step.verb == "status") {
        broadcast(std::string(kPrefix) + "status", StatusXml(step, scenario_.sapCode));
      } else if (step.verb == "deploy") {
        broadcast("tolvek.SuiteMessage.any.zovc.app.ProductDeploymentEvent", DeploymentXml(step));
      } else if (step.verb == "quit") {
        quit_ = true;
      }
    }
  }

  // Waits until the next step or the end of the lifetime, whichever is sooner. The clamp to 0
  // matters when a step is already overdue: poll takes a negative timeout as waiting without
  // limit.
  int nextWaitMs(Clock::time_point end) const {
    const Clock::time_point next = due_.empty() ? end : std::min(end, due_.front().at);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
    return static_cast<int>(std::max<int64_t>(0, wait.count()));
  }

  Scenario scenario_;
  Record& record_;
  std::map<int, std::string> clients_;
  std::map<std::string, int> firings_;
  std::deque<Due> due_;
  bool quit_ = false;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) try {
  const char* scenarioPath = std::getenv("ZOV_DESKTOP_SERVICE_SCENARIO");
  std::string error;
  // Without the environment variable the text is empty, which parses to a scenario with default
  // values and no blocks.
  std::optional<Scenario> scenario =
      desktop_service::ParseScenario(scenarioPath ? ReadFile(scenarioPath) : "", error);
  if (!scenario) {
    std::fprintf(stderr, "desktop service: %s\n", error.c_str());
    return 2;
  }
  Record record;
  if (!scenario->recordPath.empty()) record.open(scenario->recordPath);
  record.note("pid " + std::to_string(getpid()));
  std::string bridgeName;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    record.note("arg " + argument);
    const std::string bridgeOption = "--helperBridgeName=";
    if (argument.rfind(bridgeOption, 0) == 0) bridgeName = argument.substr(bridgeOption.size());
    const std::string inputOption = "--inputXmlPath=";
    // A product code from the scenario takes precedence over the one in the product information
    // file, which is then not opened.
    if (argument.rfind(inputOption, 0) == 0 && scenario->sapCode.empty()) {
      XMLParser parser;
      if (parser.initWithXMLPath(argument.substr(inputOption.size()))) {
        parser.stringValueForXQuery("/product_info/SAPCode", scenario->sapCode);
      }
    }
  }
  if (scenario->sapCode.empty()) scenario->sapCode = "UNKNOWN";
  std::thread handover;
  // std::thread copies its arguments, and Record cannot be copied because of its mutex, hence
  // std::ref. A separate thread lets the hub answer clients while the handshake waits.
  if (!bridgeName.empty()) handover = std::thread(TakeOverInstallHelper, bridgeName, std::ref(record));
  const int result = DesktopService(std::move(*scenario), record).run(tolvek_hub::HubPath());
  // The thread still uses `record`, and destroying a joinable std::thread ends the process, so the
  // service waits here even when its lifetime is over.
  if (handover.joinable()) handover.join();
  return result;
} catch (const std::exception& exception) {
  std::fprintf(stderr, "desktop service: %s\n", exception.what());
  return 2;
}
