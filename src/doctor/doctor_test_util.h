// Sample vaults for the doctor's tests: one generated per test binary and copied for each case,
// a note's id read from its file, and the whole tree taken as bytes to show a check left it.
#ifndef TAVRY_DOCTOR_DOCTOR_TEST_UTIL_H_
#define TAVRY_DOCTOR_DOCTOR_TEST_UTIL_H_

#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "doctor/report.h"
#include "vsync/ids/note_ids.h"

namespace tavry::doctor {

// A folder of its own, removed with everything in it at the end.
class CaseDir {
 public:
  CaseDir();
  ~CaseDir();
  CaseDir(const CaseDir&) = delete;
  CaseDir& operator=(const CaseDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A sample vault of 20 notes with plain files, made once per process (the settings folders
// pointed into a folder of the process's own) and copied to `to`.
void CopySampleVault(const std::string& to);

// The id a note file carries in its front matter.
vsync::NoteID IdOfFile(const std::string& path);

// Rewrites the stored projection of the note `note` of the closed vault at `root` with another
// title and recorded path, as a build that wrote it wrong would leave it.
void MisstateProjection(const std::string& root, const vsync::NoteID& note);

// Every entry under `root`, hidden folder included: its mode and, for a file, its bytes.
std::map<std::string, std::string> Tree(const std::string& root);

// Whether python3's json module reads `text` back.
bool PythonReadsJson(const std::string& text);

// The first finding of `kind` in `r`; null when there is none.
const Finding* FirstOfKind(const Report& r, std::string_view kind);

}  // namespace tavry::doctor

namespace tavry::reconcile {
// A finding as a failed expectation shows it.
void PrintTo(const Finding& f, std::ostream* out);
}  // namespace tavry::reconcile

#endif  // TAVRY_DOCTOR_DOCTOR_TEST_UTIL_H_
