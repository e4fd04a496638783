// The vault check: reads a vault's hidden store and, where it keeps plain files, its note files,
// and reports every disagreement as a finding. It never changes the vault: no lock is taken,
// nothing is set aside, no index, graph or salvage is written, so it is safe beside the running
// program.
//
//   doctor::Report r = doctor::Check("/home/me/Notes");   // offline, from the command line
//   // in the application, on the open vault's own store and ring:
//   doctor::Report in_app = doctor::CheckStore(root, blobs, docs, ring, member_in, ask_node);
//
// Thread safety: runs on the caller's thread and starts no task; as safe as the store it reads.
#ifndef TAVRY_DOCTOR_CHECK_H_
#define TAVRY_DOCTOR_CHECK_H_

#include <string>

#include "base/result.h"
#include "doctor/audits.h"
#include "doctor/report.h"
#include "vsync/blobstore/blobstore.h"
#include "vsync/docstore/docstore.h"
#include "vsync/keys/keyring.h"

namespace tavry::doctor {

// The check of the vault folder `root`; a check that cannot run says why in `error`:
// "not a Tavry vault: no .tavry directory", "cannot read the vault keys: %v",
// "cannot read the document store: %v".
Report Check(const std::string& root);

// This device's key ring of the vault whose hidden folder is `hidden_dir`, opening nothing
// else. The key files' read, decoding and opening errors.
base::Result<vsync::KeyringPtr> ReadKeyringOnly(const std::string& hidden_dir);

// The store check shared by the offline and the in-app check, its steps in a fixed order: the
// index rebuilt from the documents, the unloadable notes, the reserved documents, each path's
// notes, their projections, their heading links, the stored ids that reach no note, the untracked
// files, then the membership and store audits. `member_in` and `ask_node` may be empty.
Report CheckStore(const std::string& root, vsync::FSBlobStore& blobs, vsync::DocStore& store,
                  const vsync::Keyring& ring, const MemberIn& member_in, const AskNode& ask_node);

}  // namespace tavry::doctor

#endif  // TAVRY_DOCTOR_CHECK_H_
