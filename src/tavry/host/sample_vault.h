// The sample vault that the demo and the program's end-to-end test open: the two welcome notes
// of a first run, notes in topic folders that link to each other and carry tags, a folder of
// daily notes, a template and one attachment, with plain files on.
//
//   auto made = MakeSampleVault("/tmp/demo/vault", 200);   // made->notes == 200
//
// The same folder and count always give the same notes, byte for byte (the first welcome note
// names the folder, as a first run's does); opening them stamps each file with its note's id in
// its front matter, as the engine does to any file with plain files on. The vault's keys, ids and
// store are new each time.
//
// Thread safety: MakeSampleVault opens the vault through a service of its own; call it from one
// thread, with no other Tavry holding the folder.
#ifndef TAVRY_TAVRY_HOST_SAMPLE_VAULT_H_
#define TAVRY_TAVRY_HOST_SAMPLE_VAULT_H_

#include <string>
#include <vector>

#include "base/result.h"

namespace tavry::samplevault {

// The fewest notes a sample holds: the welcome notes, the template and a few of each kind.
inline constexpr int kMinNotes = 20;
inline constexpr int kMaxNotes = 100000;

// One file of the sample: its vault-relative path and its bytes.
struct SampleFile {
  std::string path;
  std::string bytes;
};

// The sample's files for a vault at `root` holding `notes` note files (clamped to
// [kMinNotes, kMaxNotes]); the first two are the welcome notes, the last the attachment.
std::vector<SampleFile> SampleFiles(const std::string& root, int notes);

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
