// The files of the sample vault that the demo and the program's end-to-end test open: the two
// welcome notes of a first run, notes in topic folders that link to each other and carry tags, a
// folder of daily notes, a template and one attachment.
//
//   std::vector<SampleFile> files = SampleFiles("/tmp/demo/vault", 200);   // 200 notes
//
// The same folder and count always give the same files, byte for byte (the first welcome note
// names the folder, as a first run's does). tavry/host/sample_vault.h writes them into a folder
// and opens it as a vault.
//
// Thread safety: a pure function; any thread.
#ifndef TAVRY_SAMPLEVAULT_SAMPLE_FILES_H_
#define TAVRY_SAMPLEVAULT_SAMPLE_FILES_H_

#include <string>
#include <vector>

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

}  // namespace tavry::samplevault

#endif  // TAVRY_SAMPLEVAULT_SAMPLE_FILES_H_
