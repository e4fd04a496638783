/*
 * Builds the byte string that is signed for a membership record and checks Ed25519 signatures over
 * it. A writer passes a binding to SignBinding; a reader rebuilds the binding from the fields it
 * received, and the Verify functions hand it to one shared check. Both sides must produce
 * identical bytes, so changing a label, a field or the field order makes existing signatures fail.
 */
#include "membership/rights/bindings.h"

#include <span>

#include "base/crypto.h"
#include "notedoc/manifest/binding.h"

namespace tavry::membership::rights {
namespace {

// The manifest's binding writer, with the flag field its statements write as one byte.
notedoc::Binding& Flag(notedoc::Binding& b, bool on) {
  const uint8_t byte = on ? 1 : 0;
  return b.Bytes(std::span<const uint8_t>(&byte, 1));
}

// The sizes are tested first, so an absent or truncated signature answers false without reaching
// the Ed25519 call.
bool Verify(const Bytes& pub, const Bytes& message, const Bytes& sig) {
  return pub.size() == 32 && sig.size() == 64 && base::Ed25519Verify(pub, message, sig);
}

}  // namespace

// The caller names the label, so a rule signed under kFolderRuleLabel does not verify under
// kFolderGroupRuleLabel. With its length, `allow` becomes 00 00 00 01 01 when true and 00 00 00 01
// 00 when false.
Bytes FolderRuleBinding(std::string_view label, std::string_view scope_hex, const FolderRule& r) {
  notedoc::Binding b(label);
  b.Text(scope_hex).Text(r.folder).Text(r.member);
  return Flag(b, r.allow).Text(r.role).Text(r.set_by).Time(r.at).Done();
}

Bytes GroupBinding(std::string_view scope_hex, const Group& g) {
  return notedoc::Binding(kGroupLabel)
      .Text(scope_hex)
      .Text(g.id)
      .Text(g.name)
      .Text(g.by)
      .Time(g.at)
      .Done();
}

Bytes GroupMemberBinding(std::string_view scope_hex, const GroupMember& g) {
  return notedoc::Binding(kGroupMemberLabel)
      .Text(scope_hex)
      .Text(g.group)
      .Text(g.person)
      .Text(g.by)
      .Time(g.at)
      .Done();
}

// `record_at` ties the removal to one state of the record: signed for a record at 100, it does not
// verify for a record at 200 under the same key.
Bytes RetirementBinding(std::string_view scope_hex, std::string_view map, std::string_view key,
                        int64_t record_at, const Retirement& r) {
  return notedoc::RetirementBinding(scope_hex, map, key, record_at, r.at, r.by);
}

Bytes BucketAdminBinding(std::string_view scope_hex, const BucketAdminRecord& r) {
  return notedoc::Binding(kBucketAdminLabel)
      .Text(scope_hex)
      .Bytes(r.pub)
      .Time(r.from)
      .Text(r.by)
      .Done();
}

// `pub` checks the signature, while `r.pub` is the admin key being announced and part of the
// signed bytes, hence its own length test.
bool VerifyBucketAdmin(std::string_view scope_hex, const Bytes& pub, const BucketAdminRecord& r) {
  return r.pub.size() == 32 && Verify(pub, BucketAdminBinding(scope_hex, r), r.sig);
}

bool VerifyFolderRule(std::string_view label, std::string_view scope_hex, const Bytes& pub,
                      const FolderRule& r) {
  return Verify(pub, FolderRuleBinding(label, scope_hex, r), r.sig);
}

bool VerifyGroup(std::string_view scope_hex, const Bytes& pub, const Group& g) {
  return Verify(pub, GroupBinding(scope_hex, g), g.sig);
}

bool VerifyGroupMember(std::string_view scope_hex, const Bytes& pub, const GroupMember& g) {
  return Verify(pub, GroupMemberBinding(scope_hex, g), g.sig);
}

Bytes FolderGrantBinding(std::string_view scope_hex, std::string_view folder_hex, int64_t added_at,
                         std::string_view by) {
  return notedoc::Binding(kFolderGrantLabel)
      .Text(scope_hex)
      .Text(folder_hex)
      .Time(added_at)
      .Text(by)
      .Done();
}

// An empty granter is refused even when the signature would match.
bool VerifyFolderGrant(std::string_view scope_hex, std::string_view folder_hex, int64_t added_at,
                       std::string_view by, const Bytes& sig, const Bytes& pub) {
  return !by.empty() && Verify(pub, FolderGrantBinding(scope_hex, folder_hex, added_at, by), sig);
}

bool VerifyRetirement(std::string_view scope_hex, std::string_view map, std::string_view key,
                      int64_t record_at, const Retirement& r, const Bytes& pub) {
  return !r.by.empty() && Verify(pub, RetirementBinding(scope_hex, map, key, record_at, r), r.sig);
}

// Folder "f1" and member "p1" give "f1/p1". Retirements sign this string, so its order and
// separator must stay.
std::string RuleKey(const FolderRule& r) { return r.folder + "/" + r.member; }
std::string GroupMemberKey(const GroupMember& g) { return g.group + "/" + g.person; }

Bytes SignBinding(std::span<const uint8_t, 64> priv, const Bytes& message) {
  const auto sig = base::Ed25519Sign(priv, message);
  return Bytes(sig.begin(), sig.end());
}

}  // namespace tavry::membership::rights
