/*
 * Turns a product error code into the texts, alert type and fix actions of its alert. A fixed
 * table groups codes that share a message, code 405 is answered ahead of the table, and a code
 * found in neither place gets a generic retry alert, so every code yields one. The lookup keeps no
 * state besides the table.
 */
#include "installer/install/suite/product_install_manager.h"
#include "installer/workflow/workflow_types.h"

namespace {

// Rows of the product error table; a title flag of true means message key + ".title".
struct ErrorRow {
  // No code stands in two rows. If one did, the earlier row would win, because the lookup returns
  // at its first match.
  std::vector<int32_t> codes;
  const char* messageKey;
  bool titled;
  int alertType;
  std::vector<std::string> fixActions;
};

// The table is built on the first call, which C++ makes safe when threads race to it, and is only
// read afterwards.
const std::vector<ErrorRow>& ErrorRows() {
  static const std::vector<ErrorRow> rows = {
      {{104, 107, 115, 116, 117, 126, 128, 139, 143, 209}, "ovi.error.product.invalidFile", false, ALERT_RETRY, {}},
      {{108}, "ovi.error.init.anotherMSIRunning", true, ALERT_RETRY, {}},
      {{113, 119, 122, 123, 125}, "ovi.error.generic.serverUnreachable", true, ALERT_RETRY, {}},
      {{114, 127}, "ovi.error.product.genericExtraction", false, ALERT_RETRY, {}},
      {{118}, "ovi.error.generic.networkUnavailable", true, ALERT_RETRY, {}},
      {{120, 203}, "ovi.error.product.diskSpace", false, ALERT_RETRY, {}},
      {{121}, "ovi.error.product.writeError", false, ALERT_RETRY, {}},
      {{131}, "ovi.error.product.conflictingProcess", true, ALERT_CONTINUE, {}},
      {{133}, "ovi.error.product.diskSpace.location", true, ALERT_RETRY, {"product.editLocationFreeSpace"}},
      {{138}, "ovi.error.product.noMemory", false, ALERT_RETRY, {}},
      {{140}, "ovi.error.product.accessPermission", true, ALERT_NONE, {"product.editLocation"}},
      {{145}, "ovi.error.product.fileAlreadyExist", false, ALERT_RETRY, {}},
      {{146}, "ovi.error.product.fileMove", false, ALERT_RETRY, {}},
      {{147}, "ovi.error.product.fileCopy", false, ALERT_RETRY, {}},
      {{149}, "ovi.error.product.folderDel", false, ALERT_RETRY, {}},
      {{150}, "ovi.error.product.fileDel", false, ALERT_RETRY, {}},
      {{160}, "ovi.error.product.registry", false, ALERT_RETRY, {}},
      {{179, 181}, "ovi.error.product.pathInvalid", true, ALERT_NONE, {"product.editLocation"}},
      {{192}, "ovi.error.product.higherVersionInstalled", false, ALERT_RETRY, {}},
      {{202}, "ovi.error.product.pathUnavailable", false, ALERT_RETRY, {}},
      {{204}, "ovi.error.product.maxPath", false, ALERT_RETRY, {}},
      {{206}, "ovi.error.init.compatibility.generic", false, ALERT_RETRY, {}},
      {{207}, "ovi.error.product.betaVersion", false, ALERT_RETRY, {}},
      {{208}, "ovi.error.product.SyncFailure", false, ALERT_RETRY, {}},
      {{301}, "ovi.error.product.dllPatchRequired", false, ALERT_RETRY, {}},
      {{302}, "ovi.error.product.userIneligible", true, ALERT_RETRY, {}},
  };
  return rows;
}

}  // namespace

ProductErrorAlert ProductInstallManager::productErrorAlert(int32_t code, bool runsTranslated) {
  // 405 has no row because a row can't express it: its message depends on runsTranslated, its
  // title is not its message key plus ".title", and it carries an additional description.
  if (code == 405) {
    return {runsTranslated ? "ovi.error.product.platformIneligible.macarm64"
                           : "ovi.error.product.platformIneligible.generic",
            "ovi.error.product.noProgress.title", ALERT_INSTALL_ORVANE, {},
            "product.installInOVD"};
  }
  for (const ErrorRow& row : ErrorRows()) {
    for (const int32_t rowCode : row.codes) {
      if (rowCode != code) continue;
      const std::string key = row.messageKey;
      // Code 133 gives "ovi.error.product.diskSpace.location" with the same key plus ".title" as
      // its title, while 120 gives an empty title key.
      return {key, row.titled ? key + ".title" : "", row.alertType, row.fixActions, ""};
    }
  }
  return {"ovi.error.product.generic", "", ALERT_RETRY, {}, ""};
}
