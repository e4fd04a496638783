// Reading many files below one folder, each kept inside it by the kernel: one open per file where
// a check by path must resolve every link along the path first, and nothing can be swapped in
// between the check and the open.
//
//   base::BeneathReader vault(real_root);
//   Result<std::string> text = vault.Read("Projects/Plan.md");
//   if (!text.ok() && Is(text.error(), base::ErrNotBeneath)) text = ReadChecked(rel);
//
// Thread safety: Read may be called from any number of threads at once.
#ifndef TAVRY_BASE_READ_BENEATH_H_
#define TAVRY_BASE_READ_BENEATH_H_

#include <string>

#include "base/error.h"
#include "base/result.h"

namespace tavry::base {

// Identity of the refusal of BeneathReader::Read: the path leads outside the folder, along a link
// that is absolute or magic, or the system cannot tell (no openat2, or the folder did not open).
inline const Error ErrNotBeneath = Error::New("not judged to lie beneath the folder");

class BeneathReader {
 public:
  explicit BeneathReader(const std::string& dir);
  ~BeneathReader();
  BeneathReader(const BeneathReader&) = delete;
  BeneathReader& operator=(const BeneathReader&) = delete;

  // The whole file at `rel`, a path relative to the folder. Links along it may point anywhere
  // that stays below the folder. ErrNotBeneath as above; else "open <rel>: ..." or "read <rel>:
  // ..." as ReadFile gives them.
  Result<std::string> Read(const std::string& rel) const;

 private:
  int dir_;
};

}  // namespace tavry::base

#endif  // TAVRY_BASE_READ_BENEATH_H_
