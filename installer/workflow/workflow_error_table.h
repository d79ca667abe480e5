#ifndef INSTALLER_WORKFLOW_WORKFLOW_ERROR_TABLE_H_
#define INSTALLER_WORKFLOW_WORKFLOW_ERROR_TABLE_H_

#include <cstdint>
#include <string>
#include <vector>

// How an installer error code is shown: the page's message key, title key (empty: none) and
// fix keys. Codes the table lacks show "ovi.error.generic".
struct WorkflowErrorKeys {
  std::string messageKey;
  std::string titleKey;
  std::vector<std::string> fixKeys;
};

WorkflowErrorKeys LookupWorkflowErrorKeys(int32_t code);

// The variant of codes 1 and 81 when the temporary folders cannot be used: shown as "K702".
WorkflowErrorKeys TmpFolderErrorKeys();

// Code 206 by a fresh network check: a server that cannot be reached, or no network at all.
WorkflowErrorKeys NetworkErrorKeys(bool serverUnreachable);

#endif  // INSTALLER_WORKFLOW_WORKFLOW_ERROR_TABLE_H_
