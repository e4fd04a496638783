// The keys of the vault's shared folders for the offline check, so that the notes of those
// folders open as they do in the program.
//
//   LoadDoctorScopes(root + "/.tavry", store, *ring);
//
// Thread safety: call before the store is read from other threads.
#ifndef TAVRY_DOCTOR_SCOPES_H_
#define TAVRY_DOCTOR_SCOPES_H_

#include <string>

#include "vsync/docstore/docstore.h"
#include "vsync/keys/keyring.h"

namespace tavry::doctor {

// Reads "device.json" and the scope keys stored in `hidden_dir` and, when there are any, installs
// them with the scopes' trees and note owners into `ring` (which `store` reads through). Does
// nothing when "device.json" cannot be read or parsed, or no scope key is held. Writes nothing.
void LoadDoctorScopes(const std::string& hidden_dir, vsync::DocStore& store, vsync::Keyring& ring);

}  // namespace tavry::doctor

#endif  // TAVRY_DOCTOR_SCOPES_H_
