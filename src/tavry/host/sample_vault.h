// The sample vault (samplevault/sample_files.h) made in a folder and opened once, as the demo and
// the program's end-to-end test want it:
//
//   auto made = MakeSampleVault("/tmp/demo/vault", 200);   // made->notes == 200
//
// Opening the files stamps each with its note's id in its front matter, as the engine does to any
// file with plain files on. The vault's keys, ids and store are new each time.
//
// Thread safety: MakeSampleVault opens the vault through a service of its own; call it from one
// thread, with no other Tavry holding the folder.
#ifndef TAVRY_TAVRY_HOST_SAMPLE_VAULT_H_
#define TAVRY_TAVRY_HOST_SAMPLE_VAULT_H_

#include <string>

#include "base/result.h"

namespace tavry::samplevault {

struct MadeVault {
  int notes = 0;
  std::string welcome;  // the welcome note's path, which the vault opens at
};

// Writes the sample's files into `folder` (made when missing; refused when it holds anything),
// records plain files on, then opens it once and lets it settle, as the program's first run
// would: the templates folder named, the welcome note as the last open note, the folder among the
// recent vaults of the settings folder in force (XDG_CONFIG_HOME). Errors name the step that
// failed; on a failure the folder may hold part of the sample.
base::Result<MadeVault> MakeSampleVault(const std::string& folder, int notes);

}  // namespace tavry::samplevault

#endif  // TAVRY_TAVRY_HOST_SAMPLE_VAULT_H_
