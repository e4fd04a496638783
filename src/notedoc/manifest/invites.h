// The invitation links of a scope, recorded under `invites` by link id so that every device can
// tell whether a link is open, revoked, and whether a member who joined through it did so in time.
//
//   PutInvite(doc, link, "writer", by, now, now + 7 * 86'400'000, "").value();
//   bool open = Invites(doc).at(link).Open(now);
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_NOTEDOC_MANIFEST_INVITES_H_
#define TAVRY_NOTEDOC_MANIFEST_INVITES_H_

#include <cstdint>
#include <map>
#include <string>

#include "notedoc/manifest/values.h"

namespace tavry::notedoc {

struct Invite {
  std::string link{};
  Role role{};
  std::string by{};
  int64_t at = 0;
  int64_t redeem_by = 0;   // 0: no deadline
  int64_t revoked_at = 0;  // 0: not revoked
  std::string person{};    // empty: anyone may use the link

  // Not revoked, and `now` is not past the deadline (the deadline's own millisecond counts).
  bool Open(int64_t now) const { return revoked_at == 0 && (redeem_by == 0 || redeem_by >= now); }
  friend bool operator==(const Invite&, const Invite&) = default;
};

// Every invitation, concurrent copies folded: the lower role, the later `at` and revocation, and
// the earliest deadline above 0 between copies.
std::map<std::string, Invite> Invites(const Reader& r);

// Recorded once: false for an empty or already listed link id.
base::Result<bool> PutInvite(Doc& doc, const std::string& link, const Role& role,
                             const std::string& by, int64_t at, int64_t redeem_by,
                             const std::string& person);
// The first revocation stands: false for an unlisted or already revoked link.
base::Result<bool> RevokeInvite(Doc& doc, const std::string& link, int64_t at);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_INVITES_H_
