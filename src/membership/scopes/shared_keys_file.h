// The one ScopeKeysFile of a vault's ".tavry" folder in this process, so that every writer of
// "scopes.json" (the scope refresh, founding, joining, the identity's record of which vault
// holds a scope) takes the same lock and none loses another's change.
//
//   std::shared_ptr<ScopeKeysFile> file = SharedScopeKeysFile(cfg_dir);
//   file->Update(device, change);
//
// Thread safety: any thread.
#ifndef TAVRY_MEMBERSHIP_SCOPES_SHARED_KEYS_FILE_H_
#define TAVRY_MEMBERSHIP_SCOPES_SHARED_KEYS_FILE_H_

#include <memory>
#include <string>

#include "membership/scopes/scope_keys_file.h"

namespace tavry::membership {

// The folder's file, made on first use and kept while anyone holds it; folders are told apart
// by their path with links resolved, so two spellings of one folder share a lock.
std::shared_ptr<ScopeKeysFile> SharedScopeKeysFile(const std::string& dir);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_SCOPES_SHARED_KEYS_FILE_H_
