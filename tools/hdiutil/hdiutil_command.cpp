/*
 * Turns a command line into one call on the disk-image functions and their outcome into text and
 * an exit status. RunHdiutilCommand picks the handler by the first argument; each handler parses
 * the rest itself, prints the usage text when they do not fit, and otherwise reports the called
 * function's error through Fail. No state is kept here between commands.
 */
#include "tools/hdiutil/hdiutil_command.h"

#include <sys/stat.h>

#include <set>

#include "platform/bundle/plist_io.h"
#include "tools/hdiutil/image_attachments.h"
#include "tools/hdiutil/image_create.h"

namespace hdiutil {
namespace {

// Options of the platform tool that change nothing here: images are always read-only, never
// opened in a file browser and never checked by a file-system check.
const std::set<std::string> kIgnoredAttachOptions = {
    "-readonly", "-nobrowse", "-noverify", "-verify", "-noautoopen", "-noautofsck", "-autofsck"};

int Fail(std::ostream& err, const std::string& verb, const std::string& reason) {
  err << "hdiutil: " << verb << " failed - " << reason << "\n";
  return kExitFailure;
}

// Returns the same status as Fail, so only the text tells a usage error from a failed command.
int Usage(std::ostream& err) {
  err << "usage: zov-hdiutil attach IMAGE [-mountpoint FOLDER] [-quiet] [-readonly] ...\n"
         "       zov-hdiutil detach MOUNTPOINT [-quiet] [-force]\n"
         "       zov-hdiutil info -plist\n"
         "       zov-hdiutil create -srcfolder FOLDER [-product-details FILE] [-ov] IMAGE\n";
  return kExitFailure;
}

int Attach(const std::vector<std::string>& arguments, const ToolFolders& folders, std::ostream& out,
           std::ostream& err) {
  std::string image;
  std::string mountFolder;
  bool quiet = false;
  // Index 0 holds the verb.
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // The next argument is taken as it stands, even if it starts with "-". A "-mountpoint" at the
    // very end has no value, falls through to the "-" test and gives the usage text.
    if (argument == "-mountpoint" && i + 1 < arguments.size()) {
      mountFolder = arguments[++i];
    } else if (argument == "-quiet") {
      quiet = true;
    } else if (kIgnoredAttachOptions.count(argument) != 0) {
      continue;
    } else if (argument.empty() || argument[0] == '-' || !image.empty()) {
      // Covers unknown options and a second image: in "attach a.dmg b.dmg" the first name fills
      // `image` and the second ends here.
      return Usage(err);
    } else {
      image = argument;
    }
  }
  if (image.empty()) return Usage(err);
  std::string mountPoint;
  std::string error;
  // Without "-mountpoint" `mountFolder` is still empty, and AttachImage chooses the folder. It
  // reports the folder used through `mountPoint`, which is why that one is printed and not the
  // argument.
  if (!AttachImage(folders, image, mountFolder, mountPoint, error)) {
    return Fail(err, "attach", error);
  }
  if (!quiet) out << mountPoint << "\n";
  return kExitSuccess;
}

int Detach(const std::vector<std::string>& arguments, const ToolFolders& folders,
           std::ostream& err) {
  std::string mountPoint;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Both options are accepted without effect. They are tested before the "-" rule below, which
    // would refuse them.
    if (argument == "-quiet" || argument == "-force") continue;
    if (argument.empty() || argument[0] == '-' || !mountPoint.empty()) return Usage(err);
    mountPoint = argument;
  }
  if (mountPoint.empty()) return Usage(err);
  std::string error;
  if (!DetachImage(folders, mountPoint, error)) return Fail(err, "detach", error);
  return kExitSuccess;
}

int Info(const std::vector<std::string>& arguments, const ToolFolders& folders, std::ostream& out,
         std::ostream& err) {
  // Exactly "info -plist" is accepted, as the property list is the sole output form.
  if (arguments.size() != 2 || arguments[1] != "-plist") return Usage(err);
  out << platform::WritePropertyList(AttachmentsPropertyList(folders));
  return kExitSuccess;
}

int Create(const std::vector<std::string>& arguments, std::ostream& err) {
  std::string source;
  std::string productDetails;
  std::string image;
  bool overwrite = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Guards the reads of arguments[++i]; an option without its value drops to the usage branch.
    const bool hasValue = i + 1 < arguments.size();
    if (argument == "-srcfolder" && hasValue) {
      source = arguments[++i];
    } else if (argument == "-product-details" && hasValue) {
      productDetails = arguments[++i];
    } else if (argument == "-ov") {
      overwrite = true;
    } else if (argument.empty() || argument[0] == '-' || !image.empty()) {
      return Usage(err);
    } else {
      image = argument;
    }
  }
  if (source.empty() || image.empty()) return Usage(err);
  struct stat status {};
  // lstat also finds a link whose target is gone, so such a name counts as taken. "-ov" only skips
  // this test; CreateImage is called the same way in both cases.
  if (!overwrite && lstat(image.c_str(), &status) == 0) return Fail(err, "create", "File exists");
  std::string error;
  // `productDetails` may be empty, since only the source and the image are required.
  if (!CreateImage(source, productDetails, image, error)) return Fail(err, "create", error);
  return kExitSuccess;
}

}  // namespace

int RunHdiutilCommand(const std::vector<std::string>& arguments, const std::string& systemRoot,
                      std::ostream& out, std::ostream& err) {
  // An empty argument list has no element 0 to read; the empty verb matches no command and ends in
  // Usage.
  const std::string verb = arguments.empty() ? "" : arguments[0];
  const ToolFolders folders = FoldersUnder(systemRoot);
  if (verb == "attach") return Attach(arguments, folders, out, err);
  if (verb == "detach") return Detach(arguments, folders, err);
  if (verb == "info") return Info(arguments, folders, out, err);
  if (verb == "create") return Create(arguments, err);
  return Usage(err);
}

}  // namespace hdiutil
