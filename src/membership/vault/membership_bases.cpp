/*
 * Records a note's new base in the home document through the rights' statement edit, reporting
 * success when there is nothing to record.
 */
#include "membership/vault/membership_bases.h"

#include "base/crypto.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/bases.h"
#include "notedoc/manifest/header.h"
#include "vsync/ids/frontier.h"
#include "vsync/ids/note_ids.h"

namespace tavry::membership {

base::Result<void> MembershipBases::ResetHomeBase(const vsync::NoteID& note,
                                                  const vsync::Hash32& base,
                                                  const vsync::Heads& heads) {
  // The lock keeps the rights alive until the edit has returned.
  std::shared_ptr<HomeRights> rights = rights_.lock();
  if (rights == nullptr) return base::Ok();
  TAVRY_ASSIGN_OR_RETURN(
      bool changed, rights->EditStatements(std::nullopt, [&](crdt::Doc& doc) -> base::Result<bool> {
        if (notedoc::Founder(doc).size() != 32) return false;
        const int64_t gen = notedoc::KeyGen(doc);
        // This range check keeps the cast below lossless: 65,536 would otherwise wrap to 0 and
        // file the base under another generation.
        if (gen < 0 || gen > 65535) return false;
        return notedoc::ResetHomeBase(doc, static_cast<uint16_t>(gen), vsync::NoteHex(note),
                                      base::Hex(base), vsync::FormatFrontier(heads));
      }));
  (void)changed;
  return base::Ok();
}

}  // namespace tavry::membership
