/*
 * Sends each listed owner who still lacks the current generation a sealed envelope, then records
 * all the successes in one edit of the people document. Sending comes before recording, so when
 * the edit fails the old marks stand and a later call sends again instead of passing over an
 * owner. The `gen` read at the start is the mark that is both compared and stored.
 */
#include "orgs/owner_envelopes.h"

#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "orgs/realm_admins.h"
#include "vsync/realm/owner_envelope.h"
#include "vsync/realm/realm_doc_seal.h"

namespace tavry::orgs {

namespace {

// Leaves the envelope of `m`'s generation at the home node for `owner`; whether it was left.
bool Hand(const RealmManager& m, const vsync::RealmPerson& owner, const vsync::OwnerKeys& keys) {
  base::Result<std::vector<uint8_t>> sealed =
      vsync::SealOwnerEnvelope(keys.box, *m.realm(), m.hub());
  // A sealing error is carried into `sent`, so both kinds of failure reach the one log line and
  // the same false.
  base::Result<cloudproto::BlobResp> sent =
      sealed.ok() ? m.ListCall(m.home(), "list-grant", keys.member_key,
                               [&](cloudproto::BlobReq& req) { req.grant = *sealed; })
                  : base::Result<cloudproto::BlobResp>(sealed.error());
  if (!sent.ok()) {
    base::Logf("[sync] realm: handing {} the plan's generation (will try again): {}",
               owner.name.empty() ? "somebody" : owner.name, sent.error().Text());
  }
  return sent.ok();
}

}  // namespace

bool SettleOwnerEnvelopes(const RealmManager& m, RealmDocument& doc) {
  if (!m.owner()) return true;
  base::Result<vsync::OwnersPart> part = OpenOwners(m, doc.doc.owners);
  if (!part.ok()) return false;
  const uint32_t gen = m.realm()->gen;
  bool settled = true;
  std::vector<std::string> handed;
  for (const auto& [invite, keys] : part->owners) {
    auto p = doc.doc.people.find(invite);
    auto given = part->enveloped.find(invite);
    // Only a mark equal to `gen` counts as handed: at generation 3, an owner marked 2 gets a new
    // envelope.
    if (invite == m.mine().invite || p == doc.doc.people.end() || p->second.Removed() ||
        (given != part->enveloped.end() && given->second == gen)) {
      continue;
    }
    if (Unknown(keys.member_key) || Unknown(keys.box)) {
      settled = false;  // handed once their tag names the keys
      continue;
    }
    if (Hand(m, p->second, keys)) {
      handed.push_back(invite);
    } else {
      settled = false;
    }
  }
  if (handed.empty()) return settled;
  base::Result<RealmDocument> written = m.EditDoc([&](RealmDocument& d) {
    // Opened again from the document being edited, since it may hold marks that `part`, read
    // earlier, lacks.
    base::Result<vsync::OwnersPart> now = OpenOwners(m, d.doc.owners);
    if (!now.ok()) return false;
    bool changed = false;
    for (const std::string& invite : handed) {
      auto [at, added] = now->enveloped.try_emplace(invite, gen);
      // An existing mark is left alone by try_emplace, so the exchange moves it: at generation 3,
      // a missing mark or a 2 counts as a change, a 3 does not.
      changed |= added || std::exchange(at->second, gen) != gen;
    }
    if (!changed) return false;
    base::Result<std::vector<uint8_t>> sealed = vsync::SealOwnersPart(*m.realm(), *now);
    if (!sealed.ok()) return false;
    d.doc.owners = std::move(*sealed);
    return true;
  });
  if (!written.ok()) {
    base::Logf("[sync] realm: recording the owners handed the plan's generation: {}",
               written.error().Text());
    return false;
  }
  doc = std::move(*written);
  return settled;
}

}  // namespace tavry::orgs
