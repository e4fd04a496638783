/*
 * Reads and writes the sealed keys in a scope manifest and decides which sealed scope key a device
 * may adopt. Both readers of rotation records draw on `EachWrap`, which drops malformed copies,
 * and on `KeepFirst`, which admits one record per rotation id; `ScopeKeyWraps` joins them
 * directly, while `AdoptableScopeKeysFor` verifies in between. Each writer consults the matching
 * reader first, so an entry that the reader skips does not block a write.
 */
#include "notedoc/manifest/note_keys.h"

#include <algorithm>

#include "base/crypto.h"
#include "notedoc/manifest/binding.h"
#include "notedoc/manifest/generation_keys.h"
#include "notedoc/manifest/safeguards.h"

namespace tavry::notedoc {

namespace {

// Part of the signed bytes: with another label, existing signatures would no longer verify.
constexpr std::string_view kRotationLabel = "tavry/scope-key-rotation/v1";

ScopeKeyWrap ReadWrap(const Reader& r, ObjId record, int64_t gen) {
  ScopeKeyWrap w{.gen = gen,
                 .rotation = Str(r, record, "rotation"),
                 .by = Str(r, record, "by"),
                 .at = MaxInt(r, record, "at"),
                 .sig = BytesOf(r, record, "sig"),
                 .to = {}};
  // Recipients are gathered over every concurrent copy of `to`. If two copies seal to the same
  // recipient, the one visited later replaces the earlier, and the signature holds only if the
  // combined map is the one that was signed.
  for (ObjId to : MapObjs(r, record, "to")) {
    for (const std::string& who : r.Keys(to)) {
      ByteString sealed = BytesOf(r, to, who);
      // Entries without key bytes are left out, so a record made up of such entries counts as
      // sealing to nobody in `EachWrap`.
      if (!sealed.empty()) w.to[who] = std::move(sealed);
    }
  }
  return w;
}

// Every well-formed record copy in visiting order, none dropped for sharing a rotation id.
template <typename Fn>
void EachWrap(const Reader& r, Fn fn) {
  for (ObjId wraps : MapObjs(r, kRootObjId, "keyWraps")) {
    for (const std::string& key : r.Keys(wraps)) {
      // The record has no generation field. The number in its path becomes `gen` and so enters the
      // signed bytes, which means a record copied to another generation no longer verifies.
      std::optional<int64_t> gen = ParseDecimal<int64_t>(key);
      if (!gen) continue;
      for (ObjId gen_map : MapObjs(r, wraps, key)) {
        for (const std::string& rotation : r.Keys(gen_map)) {
          for (ObjId record : MapObjs(r, gen_map, rotation)) {
            ScopeKeyWrap w = ReadWrap(r, record, *gen);
            if (w.rotation == rotation && !w.to.empty()) fn(std::move(w));
          }
        }
      }
    }
  }
}

// Appends `w` unless its generation already holds its rotation id.
void KeepFirst(std::map<int64_t, std::vector<ScopeKeyWrap>>& out, ScopeKeyWrap w) {
  std::vector<ScopeKeyWrap>& list = out[w.gen];
  const bool seen = std::any_of(list.begin(), list.end(),
                                [&](const ScopeKeyWrap& k) { return k.rotation == w.rotation; });
  if (!seen) list.push_back(std::move(w));
}

// Tests the member record first, then the signature, the caller's own test, and last the signer's
// certificate chain. The signer's present standing decides: after a removal, records the member
// signed earlier stop counting.
bool SignedByManager(Checked& checked, const std::string& scope_hex, const ScopeKeyWrap& w,
                     const SignerTest& signer_test) {
  auto it = checked.members().find(w.by);
  if (it == checked.members().end()) return false;
  const Member& m = it->second;
  // Ed25519 public keys are 32 bytes long; a key of another length is turned away before it
  // reaches the verifier.
  if (!m.Active() || Rank(m.role) <= Rank("writer") || m.sign_pub.size() != 32) return false;
  if (!base::Ed25519Verify(m.sign_pub, ScopeKeyWrapBinding(scope_hex, w), w.sig)) return false;
  // Checked before the call because calling an empty std::function throws.
  if (signer_test && !signer_test(w.by)) return false;
  return checked.judge().walk().Verify(w.by);
}

// The first recipient `w` seals to, in order of preference; empty when none.
const std::string* RecipientIn(const ScopeKeyWrap& w, const std::vector<std::string>& recipients) {
  // The result points into `recipients`, which must outlive it. Empty names are passed over even
  // if the record has an entry under an empty key.
  for (const std::string& who : recipients) {
    if (!who.empty() && w.to.contains(who)) return &who;
  }
  return nullptr;
}

}  // namespace

std::map<std::string, SealedNoteKeys> NoteKeys(const Reader& r) {
  std::map<std::string, SealedNoteKeys> out;
  for (ObjId keys : MapObjs(r, kRootObjId, "noteKeys")) {
    for (const std::string& note : r.Keys(keys)) {
      for (ObjId copy : MapObjs(r, keys, note)) {
        for (const std::string& key : r.Keys(copy)) {
          std::optional<int64_t> gen = ParseDecimal<int64_t>(key);
          if (!gen) continue;
          ByteString sealed = BytesOf(r, copy, key);
          // The note's entry is created together with its first key, so no note is listed without
          // one.
          if (!sealed.empty()) out[note][*gen] = std::move(sealed);
        }
      }
    }
  }
  return out;
}

base::Result<bool> PutNoteKey(Doc& doc, const std::string& note, int64_t gen,
                              const ByteString& sealed) {
  if (sealed.empty()) return false;
  const std::map<std::string, SealedNoteKeys> all = NoteKeys(doc);
  auto it = all.find(note);
  if (it != all.end() && it->second.contains(gen)) return false;
  // The lambda is called on the spot, so its writes are done, or stopped by an error, before
  // `Settle` receives the result.
  return Settle(doc, [&]() -> base::Result<bool> {
    TAVRY_ASSIGN_OR_RETURN(ObjId keys, WriteTargetAt(doc, {"noteKeys", note}));
    doc.Put(keys, std::to_string(gen), crdt::NewBytes(sealed));
    CommitMembership(doc);
    return true;
  }());
}

ByteString ScopeKeyWrapBinding(const std::string& scope_hex, const ScopeKeyWrap& wrap) {
  Binding b(kRotationLabel);
  b.Text(scope_hex).Time(wrap.gen).Text(wrap.rotation).Text(wrap.by).Time(wrap.at);
  // `to` is an ordered map, so the bytes do not depend on the order in which recipients were
  // added.
  for (const auto& [who, sealed] : wrap.to) b.Text(who).Bytes(sealed);
  return b.Done();
}

std::map<int64_t, std::vector<ScopeKeyWrap>> ScopeKeyWraps(const Reader& r) {
  std::map<int64_t, std::vector<ScopeKeyWrap>> out;
  EachWrap(r, [&](ScopeKeyWrap w) { KeepFirst(out, std::move(w)); });
  return out;
}

base::Result<bool> PutScopeKeyWrap(Doc& doc, int64_t gen, const std::string& rotation,
                                   const std::string& by, int64_t at, const ByteString& sig,
                                   const std::map<std::string, ByteString>& to) {
  if (rotation.empty() || to.empty()) return false;
  const std::map<int64_t, std::vector<ScopeKeyWrap>> all = ScopeKeyWraps(doc);
  // Only this generation is searched; the same rotation id may be used again under another.
  if (auto it = all.find(gen); it != all.end()) {
    for (const ScopeKeyWrap& w : it->second) {
      if (w.rotation == rotation) return false;
    }
  }
  return Settle(doc, [&]() -> base::Result<bool> {
    TAVRY_ASSIGN_OR_RETURN(ObjId record,
                           WriteTargetAt(doc, {"keyWraps", std::to_string(gen), rotation}));
    // Repeats the id from the path, because `EachWrap` drops a record in which the two differ.
    doc.Put(record, "rotation", crdt::NewStr(rotation));
    doc.Put(record, "by", crdt::NewStr(by));
    doc.Put(record, "at", crdt::NewInt(at));
    doc.Put(record, "sig", crdt::NewBytes(sig));
    TAVRY_ASSIGN_OR_RETURN(MapObjResult to_map, MapObj(doc, record, "to", true));
    for (const auto& [who, sealed] : to) doc.Put(to_map.obj, who, crdt::NewBytes(sealed));
    CommitMembership(doc);
    return true;
  }());
}

std::map<int64_t, ScopeKeyOffer> AdoptableScopeKeysFor(const Reader& r,
                                                       const std::string& scope_hex,
                                                       const std::vector<std::string>& recipients,
                                                       const SignerTest& signer_test) {
  Checked checked(r);
  std::map<int64_t, std::vector<ScopeKeyWrap>> kept;
  EachWrap(r, [&](ScopeKeyWrap w) {
    if (SignedByManager(checked, scope_hex, w, signer_test)) KeepFirst(kept, std::move(w));
  });
  std::map<int64_t, ScopeKeyOffer> out;
  for (const auto& [gen, records] : kept) {
    const ScopeKeyWrap* pick = nullptr;
    const std::string* pick_to = nullptr;
    bool every = true;
    for (const ScopeKeyWrap& w : records) {
      const std::string* who = RecipientIn(w, recipients);
      if (!who) {
        every = false;
        break;
      }
      // Ids compare as strings, so "r10" comes before "r2". The smallest id gives the same choice
      // in whatever order the records were visited.
      if (!pick || w.rotation < pick->rotation) {
        // Points into `kept`, which no longer changes at this stage.
        pick = &w;
        pick_to = who;
      }
    }
    if (every && pick) out.emplace(gen, ScopeKeyOffer{pick->to.at(*pick_to), *pick_to});
  }
  return out;
}

}  // namespace tavry::notedoc
