// Who could sign a statement of a scope manifest at the time the statement carries: the check
// the readers of rejections, groups and folder rules apply before a statement counts.
//
//   StatementSigners signers(doc, pinned_founder);
//   if (const Member* by = signers.At(rejection.by, rejection.at, 4)) { ...verify under by... }
//
// Judging by the signed time, not by whether the signer is still active, keeps a removed admin's
// earlier statements standing while refusing whatever that admin signed after the removal.
//
// Thread safety: none; the signers are used by one caller at a time.
#ifndef TAVRY_NOTEDOC_MANIFEST_STATEMENT_SIGNERS_H_
#define TAVRY_NOTEDOC_MANIFEST_STATEMENT_SIGNERS_H_

#include <span>
#include <string>

#include "notedoc/manifest/safeguards.h"

namespace tavry::notedoc {

class StatementSigners {
 public:
  // `founder` is the key every signer's certificate chain must lead back to: the one this
  // device pinned for the scope, or the manifest's own.
  StatementSigners(const Reader& r, std::span<const uint8_t> founder);
  StatementSigners(const StatementSigners&) = delete;
  StatementSigners& operator=(const StatementSigners&) = delete;

  // The signer's record when it is listed with a 32-byte key, ranked `min_rank` or more, its
  // chain stands, and no verified removal of it had taken effect at `at` (a member re-admitted
  // after that removal signs again from the re-admission on); otherwise null.
  const Member* At(const std::string& id, int64_t at, int min_rank);

 private:
  Checked checked_;
  std::string scope_id_;
  ChainWalk walk_;
};

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_STATEMENT_SIGNERS_H_
