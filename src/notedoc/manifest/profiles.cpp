/*
 * Keeps signed statements about people in a shared document and checks them on the way out.
 * Signing and verifying both build their message with `FieldBinding`, so a field passes only if
 * its label, scope and contents match what was signed. Self and given fields share the private
 * read, sign and put helpers, and differ in the map key they live under and the label they are
 * signed with. `PutField` checks shape and age but not the signature, which is judged only when
 * one of the verifying readers runs.
 */
#include "notedoc/manifest/profiles.h"

#include "base/crypto.h"
#include "notedoc/manifest/binding.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/note.h"

namespace tavry::notedoc {

namespace {

constexpr std::string_view kSelf = "self";
constexpr std::string_view kGiven = "given";

std::optional<ProfileField> ReadField(const Reader& r, const std::string& person,
                                      std::string_view kind, const std::string& field) {
  std::optional<ProfileField> best;
  for (ObjId obj : MapObjsAt(r, {"people", person, kind, field})) {
    // `person` and `field` come from the lookup path, not from the stored map, so a signed map
    // copied under another person or field name no longer matches its signature. `at` is read as
    // the largest concurrent value while the others are read on their own, so one map can pair one
    // write's value with another's time.
    ProfileField got{.person = person,
                     .field = field,
                     .value = Str(r, obj, "value"),
                     .by = Str(r, obj, "by"),
                     .at = MaxInt(r, obj, "at"),
                     .sig = BytesOf(r, obj, "sig")};
    if (!best || got.at > best->at) best = std::move(got);
  }
  return best;
}

ProfileField Signed(std::string_view label, const std::string& scope_id,
                    std::span<const uint8_t, 64> priv, ProfileField f) {
  std::array<uint8_t, 64> sig = base::Ed25519Sign(priv, FieldBinding(label, scope_id, f));
  f.sig.assign(sig.begin(), sig.end());
  return f;
}

base::Result<bool> PutField(Doc& doc, std::string_view kind, const ProfileField& f) {
  if (f.person.empty() || f.field.empty() || f.value.empty() || f.sig.empty()) return false;
  std::optional<ProfileField> stored = ReadField(doc, f.person, kind, f.field);
  // The stored time is the largest over all copies: with copies at 100 and 200, a write at 200 is
  // refused and one at 201 lands.
  if (stored && stored->at >= f.at) return false;
  // No line above changes the document, so a refused write leaves neither a key nor a commit
  // behind.
  SetSchemaVersion(doc, 1);
  TAVRY_ASSIGN_OR_RETURN(ObjId obj, WriteTargetAt(doc, {"people", f.person, kind, f.field}));
  doc.Put(obj, "value", crdt::NewStr(f.value));
  doc.Put(obj, "by", crdt::NewStr(f.by));
  doc.Put(obj, "at", crdt::NewInt(f.at));
  doc.Put(obj, "sig", crdt::NewBytes(f.sig));
  doc.Commit("scope.profile", CommitTime());
  return true;
}

}  // namespace

ByteString FieldBinding(std::string_view label, const std::string& scope_id,
                        const ProfileField& f) {
  // The order of these calls is the signed byte layout; changing it makes signatures already
  // stored fail. `sig` stays out because it is computed from this result.
  return Binding(label)
      .Text(scope_id)
      .Text(f.person)
      .Text(f.field)
      .Text(f.value)
      .Text(f.by)
      .Time(f.at)
      .Done();
}

ProfileField SignSelfField(const std::string& scope_id, std::span<const uint8_t, 64> priv,
                           ProfileField f) {
  f.by.clear();
  return Signed(kSelfFieldLabel, scope_id, priv, std::move(f));
}

ProfileField SignGivenField(const std::string& scope_id, std::span<const uint8_t, 64> priv,
                            ProfileField f) {
  return Signed(kGivenFieldLabel, scope_id, priv, std::move(f));
}

std::optional<ProfileField> SelfField(const Reader& r, const std::string& person,
                                      const std::string& field) {
  return ReadField(r, person, kSelf, field);
}

std::optional<ProfileField> GivenField(const Reader& r, const std::string& person,
                                       const std::string& field) {
  return ReadField(r, person, kGiven, field);
}

std::string VerifiedSelfField(const Reader& r, const std::string& scope_id,
                              const std::string& person, const std::string& field,
                              std::span<const uint8_t> key) {
  std::optional<ProfileField> f = SelfField(r, person, field);
  if (!f || f->value.empty() || key.size() != 32) return {};
  // Signing emptied the giver as well, so the rebuilt message must have it empty to match.
  f->by.clear();
  if (!base::Ed25519Verify(key, FieldBinding(kSelfFieldLabel, scope_id, *f), f->sig)) return {};
  return f->value;
}

std::string VerifiedGivenField(const Reader& r, const std::string& scope_id,
                               const std::string& person, const std::string& field,
                               const MemberMap& members) {
  std::optional<ProfileField> f = GivenField(r, person, field);
  if (!f || f->value.empty()) return {};
  auto it = members.find(f->by);
  if (it == members.end()) return {};
  const Member& giver = it->second;
  if (!AdmitsOthers(giver.role) || giver.sign_pub.size() != 32) return {};
  // The ledger holds at most this one giver's removal. With a removal at 3500, a field signed at
  // 3000 still counts and one signed at 3500 does not.
  RemovalLedger removal;
  if (giver.removed_at > 0) removal[giver.id] = giver.removed_at;
  if (!SignsAt(removal, giver, f->at)) return {};
  if (!base::Ed25519Verify(giver.sign_pub, FieldBinding(kGivenFieldLabel, scope_id, *f), f->sig)) {
    return {};
  }
  return f->value;
}

base::Result<bool> PutSelfField(Doc& doc, const ProfileField& f) {
  ProfileField self = f;
  self.by.clear();
  return PutField(doc, kSelf, self);
}

base::Result<bool> PutGivenField(Doc& doc, const ProfileField& f) {
  return PutField(doc, kGiven, f);
}

}  // namespace tavry::notedoc
