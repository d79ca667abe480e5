// The zov-services program, run as a child process.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "download/bootstrap/bootstrap_catalogue.h"
#include "download/pdm/tools/package_fixture.h"
#include "emulator/emulator_test_fixture.h"
#include "emulator/services_test_fixture.h"
#include "foundation/http/http_connector.h"
#include "foundation/http/http_connector_test_fixture.h"
#include "foundation/threads/process_utils.h"
#include "platform/settings/platform_settings.h"

namespace emulator_test {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// A running zov-services whose standard output is read up to its first line.
class ServicesProcess {
 public:
  // Makes the pipe, forks and runs the program with its standard output on the pipe. When the pipe
  // or the fork fails, pid_ stays negative and the destructor has nothing to end.
  explicit ServicesProcess(const std::vector<std::string>& arguments) {
    int pipeFds[2];
    // O_CLOEXEC closes the child's copies of both pipe ends at execv; the copy dup2 makes for
    // standard output does not inherit the flag and stays open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
    output_ = ScopedFd(pipeFds[0]);
    // Held by a local and not by a member: a write end kept open in the parent would keep the
    // reader from seeing the end of the output when the child exits.
    ScopedFd writeEnd(pipeFds[1]);
    std::vector<std::string> argv = {ZOV_SERVICES_TOOL};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The pointers refer to the strings in argv, which must therefore stay unchanged until execv.
    // The null at the end is how execv finds the end of the list.
    std::vector<char*> pointers;
    for (auto& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    // All allocation is done before the fork, so the child only makes calls that are allowed even
    // if another thread of the parent held a lock at that moment.
    pid_ = fork();
    if (pid_ == 0) {
      dup2(writeEnd.Get(), STDOUT_FILENO);
      execv(pointers[0], pointers.data());
      // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
      // from the test process, which exit would run and flush a second time.
      _exit(127);
    }
  }
  ~ServicesProcess() {
    // Ends a child that a failed ASSERT left running, and reaps it. The check matters: kill with a
    // pid of -1 would signal every process the user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would end and reap the same child twice.
  ServicesProcess(const ServicesProcess&) = delete;
  ServicesProcess& operator=(const ServicesProcess&) = delete;

  // The first line written, without its end; "" when none came within ten seconds.
  std::string FirstLine() {
    std::string line;
    pollfd entry{output_.Get(), POLLIN, 0};
    char c;
    // Reads byte by byte so that nothing behind the line's end is consumed: calling again gives
    // the next line, which the HTTPS tests rely on. The ten seconds start anew for each byte, and
    // the end of the output ends the line too.
    while (poll(&entry, 1, 10000) > 0 && read(output_.Get(), &c, 1) == 1 && c != '\n') {
      line.push_back(c);
    }
    return line;
  }

  // Sends the signal and gives the exit status, or -1 when the process did not exit normally.
  int StopWith(int signal) {
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    // The process is reaped and its number may be given to another one, so the destructor must not
    // signal it.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  ScopedFd output_;
};

TEST_F(EmulatorTest, ProgramServesTheFolderPrintsItsAddressAndStopsOnSigterm) {
  Write("applications.xml", "<applications/>");
  Write("pkg/asset.bin", "bytes");
  // From here on the child serves the folder in place of the fixture's own server.
  server_.reset();
  // Port 0 has the system choose a free port, so the printed address is the only way to learn it.
  ServicesProcess process({"--root", root_, "--port", "0"});

  const std::string url = process.FirstLine();
  // The requests below follow at once and are not repeated, so the address must not be printed
  // before the port takes connections.
  ASSERT_THAT(url, MatchesRegex("http://127\\.0\\.0\\.1:[0-9]+"));
  const CurlReply asset = testing_support::Perform({.url = url + "/pkg/asset.bin"});
  const CurlReply health =
      testing_support::Perform({.method = "HEAD", .url = url + emulator::kHealthCheckPath});
  const CurlReply catalogue = testing_support::Perform(
      {.url = url + emulator::kPackageServicePath +
              "?name=Orvane&name=OVWUR&osVersion=12.0.0&platform=osx10"});

  EXPECT_EQ(asset.body, "bytes");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(catalogue.body, "<applications/>");
  // Status 0 means that the program handled the signal and exited by itself; a death by the signal
  // would give -1.
  EXPECT_EQ(process.StopWith(SIGTERM), 0);
}

TEST_F(EmulatorTest, ProgramRefusesBadArgumentsWithUsage) {
  // Among them are no arguments at all, an option without its value, a missing --root, 65536,
  // which is one above the highest port, and a number with trailing text.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--root"},
      {"--port", "0"},
      {"--root", root_, "--port", "65536"},
      {"--root", root_, "--port", "8x"},
      {"--root", root_, "--verbose", "1"},
      {"--root", root_, "--tls-cert", "a.pem"},
      {"--root", root_, "--tls-chain", "ca.pem"},
  };
  for (const auto& arguments : cases) {
    std::string output;
    int status = -1;
    ProcessUtils::RunAndCaptureOutput(ZOV_SERVICES_TOOL, arguments, output, status, 4096,
                                      ProcessUtils::CapturedStreams::kOutputAndErrors);
    // Status 2 is for a wrong command line; the tests below expect 1 when the arguments can be
    // read but the program cannot work with them.
    EXPECT_EQ(status, 2) << ::testing::PrintToString(arguments);
    EXPECT_THAT(output, HasSubstr("usage: zov-services")) << ::testing::PrintToString(arguments);
  }
}

TEST_F(EmulatorTest, ProgramReportsAMissingFolderAndATakenPort) {
  // The fixture's server is kept running here, because it is what occupies the port.
  const std::string port = std::to_string(server_->port());
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--root", folder_ / "missing"}, "missing is not a folder"},
      {{"--root", root_, "--port", port}, "127.0.0.1:" + port + " cannot be bound"},
  };
  for (const auto& [arguments, message] : cases) {
    std::string output;
    int status = -1;
    ProcessUtils::RunAndCaptureOutput(ZOV_SERVICES_TOOL, arguments, output, status, 4096,
                                      ProcessUtils::CapturedStreams::kOutputAndErrors);
    EXPECT_EQ(status, 1) << message;
    EXPECT_THAT(output, HasSubstr(message));
  }
}

// The output of a run of the program to its end.
std::pair<int, std::string> RunToEnd(const std::vector<std::string>& arguments) {
  // The status starts at -1, so a run that does not set it cannot pass for an expected exit.
  std::string output;
  int status = -1;
  ProcessUtils::RunAndCaptureOutput(ZOV_SERVICES_TOOL, arguments, output, status, 4096,
                                    ProcessUtils::CapturedStreams::kOutputAndErrors);
  return {status, output};
}

TEST_F(EmulatorTest, ScriptedFailureOfAScenarioFileIsReproducedByARestartedProgram) {
  const std::string scenario = folder_ / "scenario.json";
  // The fault applies to the first request for the token path: that one gets 429 with the header,
  // and the second reaches the normal handling.
  file_test::WriteFile(scenario, R"({
      "clients": [{"id": "OrvaneInstaller_v1_0", "secret": "scenario-secret"}],
      "faults": [{"path": "/tesk/token/v1", "request": 1, "status": 429,
                  "headers": {"Retry-After": "30"}}]})");
  const std::string grant =
      "grant_type=refresh_token&refresh_token=unknown&client_id=OrvaneInstaller_v1_0"
      "&client_secret=scenario-secret&scope=openid&locale=en_US";
  server_.reset();
  // The second run is a new process with the same file, so its first request must fail again: the
  // count of requests does not outlive the process.
  for (int run = 1; run <= 2; ++run) {
    ServicesProcess process({"--root", root_, "--scenario", scenario});
    const std::string url = process.FirstLine();
    ASSERT_THAT(url, MatchesRegex("http://127\\.0\\.0\\.1:[0-9]+"));
    const CurlReply busy = testing_support::Perform(
        {.method = "POST", .url = url + emulator::kTokenPath, .body = grant});
    const CurlReply refused = testing_support::Perform(
        {.method = "POST", .url = url + emulator::kTokenPath, .body = grant});

    EXPECT_EQ(busy.status, 429) << "run " << run;
    EXPECT_EQ(ReplyHeader(busy, "Retry-After"), "30") << "run " << run;
    // The scenario's secret is the client's: the grant is judged, and the token refused.
    EXPECT_EQ(refused.status, 400) << "run " << run;
    EXPECT_THAT(refused.body, HasSubstr("invalid_grant")) << "run " << run;
    EXPECT_EQ(process.StopWith(SIGTERM), 0);
  }
}

TEST_F(EmulatorTest, ProgramRefusesAScenarioItCannotUse) {
  // Valid JSON, but the fault has no "request" as the one in the test above does. The refusal must
  // come from the scenario's content, and the message names the entry by its index.
  file_test::WriteFile(folder_ / "bad.json", R"({"faults": [{"path": "/a", "status": 500}]})");
  const auto [status, output] =
      RunToEnd({"--root", root_, "--scenario", folder_ / "bad.json"});
  EXPECT_EQ(status, 1);
  EXPECT_THAT(output, HasSubstr("faults[0] needs either"));
  EXPECT_THAT(RunToEnd({"--root", root_, "--scenario", folder_ / "missing.json"}).second,
              HasSubstr("missing.json"));
}

TEST_F(EmulatorTest, ProgramMakesATestCaForHttpsThatTheInstallerClientTrusts) {
  Write("pkg/asset.bin", "secure bytes");
  server_.reset();
  const std::string tls = folder_ / "tls";
  std::string firstCa;
  for (int run = 1; run <= 2; ++run) {
    // Both runs get the same TLS folder, so the second one finds the files of the first.
    ServicesProcess process({"--root", root_, "--https", "--tls-folder", tls});
    const std::string url = process.FirstLine();
    ASSERT_THAT(url, MatchesRegex("https://127\\.0\\.0\\.1:[0-9]+"));
    // The second line of output, which names the CA file.
    ASSERT_EQ(process.FirstLine(), "test CA: " + tls + "/ca.pem");
    // A second run keeps the CA, so that what trusts it goes on doing so.
    if (run == 1) firstCa = file_test::ReadFile(tls + "/ca.pem");
    // Trivially true in the first run; in the second it shows that the file was not written anew.
    EXPECT_EQ(file_test::ReadFile(tls + "/ca.pem"), firstCa);

    http_test::ProxyEnvironment noProxy;
    platform::PlatformSettings settings;
    settings.extraCaBundle = tls + "/ca.pem";
    // The settings are global to the test process. Between here and the reset there are only
    // EXPECT checks, which go on after a failure, so the reset is still reached.
    platform::SetPlatformSettingsForTesting(settings);
    HTTPConnectorRequest request;
    request.host = "https://127.0.0.1";
    request.port = std::stoi(url.substr(url.rfind(':') + 1));
    request.path = "/pkg/asset.bin";
    request.method = "GET";
    request.timeout = 20;
    HTTPHeaderMap headers;
    std::string body;
    EXPECT_EQ(HTTPConnector().SendHTTPRequest(request, headers, body), kHTTPConnectorSuccess);
    EXPECT_EQ(body, "secure bytes");
    platform::ResetPlatformSettingsForTesting();
    EXPECT_EQ(process.StopWith(SIGTERM), 0);
  }
  for (const char* key : {"/ca-key.pem", "/server-key.pem"}) {
    struct stat info {};
    ASSERT_EQ(stat((tls + key).c_str(), &info), 0) << key;
    // The mask drops the file type, which st_mode holds as well; what is left must be read and
    // write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << key;
  }
}

TEST_F(EmulatorTest, ProgramRemovesTheTestCaItMadeInATemporaryFolder) {
  server_.reset();
  // Without --tls-folder the program picks the place itself, and the test learns it from the
  // second line.
  ServicesProcess process({"--root", root_, "--https"});
  ASSERT_THAT(process.FirstLine(), MatchesRegex("https://127\\.0\\.0\\.1:[0-9]+"));
  const std::string line = process.FirstLine();
  // Checked before the cut below, since substr throws when the line is shorter than the prefix.
  ASSERT_THAT(line, MatchesRegex("test CA: .*/ca\\.pem"));
  const std::string ca = line.substr(std::string("test CA: ").size());
  EXPECT_TRUE(std::filesystem::exists(ca));

  EXPECT_EQ(process.StopWith(SIGTERM), 0);
  // StopWith returns only after the process has ended, so the removal is already done if it
  // happens at all.
  EXPECT_FALSE(std::filesystem::exists(ca));
}

TEST_F(EmulatorTest, ProgramWritesTheCatalogueOfAMadePackageForTheBootstrapReader) {
  file_test::MakeFolder(folder_ / "source/OVWUR");
  file_test::WriteFile(folder_ / "source/OVWUR/OVWUR.dornx", "marker");
  pdm_fixture::PackageFixture fixture;
  std::string error;
  // The folder below root_ and the URL path match, so the links in the package lead to files the
  // program serves.
  ASSERT_TRUE(pdm_fixture::WritePackageFixture(folder_ / "source", root_ + "/packages/wur",
                                               {.name = "OVWUR", .urlPath = "/packages/wur"},
                                               fixture, error))
      << error;
  server_.reset();
  {
    // Named with a trailing slash here and without one in the next run, which must accept the
    // catalogue this run wrote. Each block ends its process before the next step touches the
    // folder.
    ServicesProcess process({"--root", root_, "--package", "packages/wur/"});
    const std::string url = process.FirstLine();
    ASSERT_THAT(url, MatchesRegex("http://127\\.0\\.0\\.1:[0-9]+"));
    const CurlReply catalogue = testing_support::Perform(
        {.url = url + emulator::kPackageServicePath +
                "?name=Orvane&name=OVWUR&osVersion=12.0.0&platform=osx10"});
    // The bootstrap reader takes a file, so the reply is saved, in folder_ and apart from the
    // catalogue in root_.
    file_test::WriteFile(folder_ / "applications.xml", catalogue.body);

    ZovApplication application;
    ASSERT_EQ(bootstrap::parseApplicationsXml(application, folder_ / "applications.xml",
                                              {.platformId = "osx10",
                                               .configManifestUrl = "https://m.test/x.xml"}),
              0)
        << catalogue.body;
    // The link must carry the address of this run, whose port the test knows only from the output.
    EXPECT_EQ(application.bootstrapPackageManifestUrl, url + "/packages/wur/manifest.xml");
    EXPECT_EQ(application.bootstrapPackageVersion, "1.0.0");
    EXPECT_EQ(application.desktopApplicationVersion, "7.0.0");
    // Fetching the manifest shows that the link leads to a served file and is not merely well
    // formed.
    EXPECT_EQ(testing_support::Perform({.url = application.bootstrapPackageManifestUrl}).status,
              200);
    EXPECT_EQ(process.StopWith(SIGTERM), 0);
  }
  // The same catalogue again is fine; one written by hand is never replaced.
  {
    ServicesProcess again({"--root", root_, "--package", "packages/wur"});
    EXPECT_THAT(again.FirstLine(), MatchesRegex("http://127\\.0\\.0\\.1:[0-9]+"));
  }
  // Replaces the program's catalogue with other content; the next run must fail and leave these
  // bytes as they are.
  file_test::WriteFile(root_ + "/applications.xml", "<applications/>");
  const auto [status, output] = RunToEnd({"--root", root_, "--package", "packages/wur"});
  EXPECT_EQ(status, 1);
  EXPECT_THAT(output, HasSubstr("exists with other content"));
  EXPECT_EQ(file_test::ReadFile(root_ + "/applications.xml"), "<applications/>");
  // One path climbs out, one is absolute, and the last would resolve to "wur" inside the folder
  // but is refused for its "..".
  for (const char* folder : {"../outside", "/packages/wur", "packages/../wur"}) {
    EXPECT_THAT(RunToEnd({"--root", root_, "--package", folder}).second,
                HasSubstr("must be a path below the served folder"))
        << folder;
  }
}

}  // namespace
}  // namespace emulator_test
