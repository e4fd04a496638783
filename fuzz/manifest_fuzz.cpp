// A scope manifest from another device. Input: the saved document's bytes.
//
// Checks: every reader of members, devices, invitations, cutoffs and the header reads a document
// that loads without failing, and reads it alike twice (the readers keep no state).
#include <cstdint>
#include <cstdlib>

#include "crdt/doc.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/safeguards.h"

namespace {

using namespace tavry;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  base::Result<crdt::Doc> doc = crdt::Doc::Load(crdt::ByteView(data, size));
  if (!doc.ok()) return 0;
  notedoc::MemberMap members = notedoc::Members(*doc);
  notedoc::DeviceMap devices = notedoc::Devices(*doc);
  Check(members == notedoc::Members(*doc));
  Check(devices == notedoc::Devices(*doc));
  Check(notedoc::Invites(*doc) == notedoc::Invites(*doc));
  Check(notedoc::Cutoffs(*doc) == notedoc::Cutoffs(*doc));
  for (const auto& [id, m] : members) Check(m.removed_at == 0 || !m.removal_unverified);
  for (const auto& [id, d] : devices) Check(d.revoked_at > 0 || d.revoked_gen == 0);
  (void)notedoc::FounderClaims(*doc);
  (void)notedoc::KeyGen(*doc);
  return 0;
}
