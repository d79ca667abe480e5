#ifndef TESTS_SUPPORT_TESTER_LIBRARY_H_
#define TESTS_SUPPORT_TESTER_LIBRARY_H_

// The UI role with a tester library, for the tests that run the window with one. Test code only;
// its users link the UI.

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/files/file_utils.h"
#include "installer/app/context_components.h"
#include "tests/support/fake_context.h"
#include "tests/support/fake_view_mediator_host.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/test_pki.h"
#include "ui/html_view_tester.h"
#include "ui/view_mediator_ui.h"

namespace testing_support {

// Copies `library` into the local Zelvo folder under the tester's name, signed by `identity`;
// false when it could not be placed or signed.
inline bool PlaceSignedTesterLibrary(const std::string& codesignTool, const std::string& library,
                                     const TestSigningIdentity& identity) {
  std::string folder;
  if (!FileUtils::GetFolderPath(FOLDER_LOCAL_ZELVO, folder)) return false;
  file_test::MakeFolder(folder, 0755);
  const std::string tester = folder + "/" + kHTMLViewTesterFileName;
  std::error_code error;
  std::filesystem::copy_file(library, tester, std::filesystem::copy_options::overwrite_existing,
                             error);
  return !error && chmod(tester.c_str(), 0644) == 0 &&
         SignWithIdentity(codesignTool, tester, identity);
}

// The neighbours' fakes, with the windowed view mediator over a recording host of `bundle`.
inline ContextComponents UIRoleComponents(fakes::FakeNeighbours& neighbours,
                                          const std::string& bundle) {
  ContextComponents components = neighbours.components(bundle);
  components.viewMediatorUI = [&neighbours, bundle](int argc, const char* const* argv) {
    auto host = std::make_unique<fakes::FakeViewMediatorHost>(neighbours.journal);
    host->bundle = bundle;
    return std::make_unique<ViewMediatorUI>(std::move(host), argc, argv);
  };
  return components;
}

}  // namespace testing_support

#endif  // TESTS_SUPPORT_TESTER_LIBRARY_H_
