#ifndef EMULATOR_EMULATOR_TEST_FIXTURE_H_
#define EMULATOR_EMULATOR_TEST_FIXTURE_H_

// The emulator serving a temporary folder, for the emulator's own tests. Test code only.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "emulator/services_emulator.h"
#include "tests/support/curl_test_client.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/loopback_socket.h"

namespace emulator_test {

using testing_support::CurlCall;
using testing_support::CurlReply;

// Bytes 0..size-1 of a pattern that shows where a slice was cut from.
inline std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return bytes;
}

class EmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    file_test::MakeFolder(root_);
    Start();
  }

  void Start(emulator::ServerOptions options = {}) {
    std::string error;
    server_.reset();
    server_ = emulator::StartServicesEmulator({.rootFolder = root_, .server = options}, error);
    ASSERT_TRUE(server_) << error;
  }

  void Write(const std::string& relativePath, const std::string& content) {
    const std::string path = root_ + "/" + relativePath;
    file_test::MakeFolder(path.substr(0, path.rfind('/')));
    file_test::WriteFile(path, content);
  }

  CurlReply Send(CurlCall call) {
    call.url = server_->BaseUrl() + call.url;
    return testing_support::Perform(call);
  }
  CurlReply Get(const std::string& target, std::vector<std::string> headers = {}) {
    return Send({.url = target, .headers = std::move(headers)});
  }

  // The whole reply to a request sent byte for byte, without a client that would tidy its path.
  std::string SendRaw(const std::string& request) {
    ScopedFd connection = testing_support::ConnectToLoopback(server_->port());
    if (!connection.IsValid() || !testing_support::SendAll(connection.Get(), request)) return "";
    std::string reply;
    char chunk[4096];
    ssize_t got;
    while ((got = read(connection.Get(), chunk, sizeof(chunk))) > 0) reply.append(chunk, got);
    return reply;
  }

  file_test::TempFolder folder_;
  const std::string root_ = folder_ / "root";
  std::unique_ptr<emulator::HttpServer> server_;
};

}  // namespace emulator_test

#endif  // EMULATOR_EMULATOR_TEST_FIXTURE_H_
