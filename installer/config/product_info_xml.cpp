/*
 * Builds the product_info document in memory from the configuration and the facts of the run, then
 * puts it at the given path. The list of child elements is worked out first and added under the
 * root in that order, with the reference products nested in their own element. The path is not
 * touched until the document is complete, so a value that cannot be added leaves an earlier file
 * in place. Mode and owner come last, and trouble there does not fail the write.
 */
#include "installer/config/product_info_xml.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "foundation/logging/log_level.h"
#include "foundation/xml/xml_parser.h"
#include "installer/config/config_xml.h"
#include "installer/log/installer_log.h"
#include "platform/files/scoped_fd.h"
#include "platform/session/console_user.h"

namespace {

constexpr char kCategory[] = "ConfigXml";

// The child elements in their order, as name and text.
std::vector<std::pair<std::string, std::string>> Elements(ConfigXml& config,
                                                          bool includeActionList,
                                                          bool includeProduct,
                                                          const ProductInfoFacts& facts) {
  std::vector<std::pair<std::string, std::string>> elements;
  if (includeProduct) {
    // A configuration for the desktop app alone names its secondary product, or none if that is
    // empty. Otherwise the main code is left out only when all three hold: the file was handed
    // over, this is the in-app installer, and the workflow is in LAUNCH_OVD.
    if (config.isOVDOnly()) {
      const std::string secondary = config.getSecondarySapCode();
      if (!secondary.empty()) elements.emplace_back("SAPCode", secondary);
    } else if (!(facts.productInfoHandedOver && config.isInAppInstaller() &&
                 facts.launchOvdState)) {
      elements.emplace_back("SAPCode", config.getSapCode());
      if (facts.translationModeEnabled) elements.emplace_back("skipTranslatedAppDialog", "true");
    }
  }
  // Added even when there are no reference products; write() hangs them below this element
  // afterwards.
  if (!facts.launchZdsState) elements.emplace_back("refProductList", "");
  if (includeActionList) elements.emplace_back("actionList", config.getActionList());
  elements.emplace_back("locale", config.getLocale());
  elements.emplace_back("context_guid", config.getContextGuid());
  elements.emplace_back("context_params", config.getContextParamsString());
  const std::string userGuid = config.getUserGuid();
  if (!facts.productInfoHandedOver && !userGuid.empty()) {
    elements.emplace_back("context_user_guid", userGuid);
  }
  const std::string comName = config.getContextComName();
  // "Panel" becomes "Panel:OVI", while an empty name gives plain "OVI" without a colon.
  elements.emplace_back("context_com_name", comName.empty() ? "OVI" : comName + ":OVI");
  const std::string svcName = config.getContextSvcName();
  if (!svcName.empty()) elements.emplace_back("context_svc_name", svcName);
  return elements;
}

// lstat does not follow the link, so a dangling one is recognised too. A path that does not exist
// counts as no link.
bool IsSymbolicLink(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Mode and owner through a descriptor of the file just written, so a link swapped in later
// cannot redirect them.
void SetModeAndOwner(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging if a FIFO has taken the file's place; the regular-file
  // check below then rejects it.
  const ScopedFd file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  const int fd = file.Get();
  struct stat info {};
  // The tests run in this order because fstat needs a valid descriptor and the mode may be changed
  // only on a regular file. The owner is changed only after all of them pass, and stays as it is
  // when there is no console user.
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || fchmod(fd, 0644) != 0) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Could not write set default permissions to file %s", path.c_str());
  } else if (const std::optional<platform::ConsoleUser> user = platform::GetConsoleUser()) {
    // Best effort, as the folder helpers do: a file the user cannot take over stays readable.
    (void)fchown(fd, user->uid, user->gid);
  }
}

}  // namespace

bool ProductInfoXml::write(ConfigXml& config, const std::string& path, bool includeActionList,
                           bool includeProduct, const ProductInfoFacts& facts) {
  XMLParser document;
  if (!document.initWithXMLString("<product_info></product_info>")) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Could not make root node with initWithString");
    return false;
  }
  XMLNodeRef root = nullptr;
  if (!document.getRootNode(root) || root == nullptr) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Not able to retrieve rootnode of uriInfoXml");
    return false;
  }
  for (const auto& [name, text] : Elements(config, includeActionList, includeProduct, facts)) {
    XMLNodeRef element = nullptr;
    if (!document.addChildToNode(name, text, root, element)) {
      LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                     "Could not add %s to the product info xml", name.c_str());
      return false;
    }
    // `element` is the node just added, and only this one gets children.
    if (name != "refProductList") continue;
    for (const std::string& product : facts.referenceProducts) {
      if (!document.addChildToNode("refProduct", product, element)) {
        LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                       "Could not add refProduct to the product info xml");
        return false;
      }
    }
  }
  // A link that cannot be removed ends the write before anything is saved.
  if (IsSymbolicLink(path) && unlink(path.c_str()) != 0) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Could not delete symlink xml at path=\"%s\"", path.c_str());
    return false;
  }
  if (!document.saveXMLToFile(path, true)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Could not write xml at path=\"%s\"", path.c_str());
    return false;
  }
  SetModeAndOwner(path);
  return true;
}
