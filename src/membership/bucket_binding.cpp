/*
 * Decides from which key generation the vault's buckets are bound to the admin key. A key already
 * recorded under a certified owner's valid signature wins for everyone; without one, only a
 * certified owner signs a new record and puts it in the document. The returned plan tells the
 * caller what to bind and whether to rotate.
 */
#include "membership/bucket_binding.h"

#include "membership/rights/bindings.h"
#include "membership/rights/roles.h"

namespace tavry::membership {

bool CertifiedOwner(const rights::RuleTable& t, const std::string& id) {
  const rights::Member* m = t.Counting(id);
  return m != nullptr && m->origin.empty() && m->role == rights::kOwner;
}

namespace {

// The generation of a recorded key signed by a certified owner.
std::optional<int64_t> TrustedRecord(const rights::Membership& doc, const rights::RuleTable& t) {
  if (!doc.bucket_admin) return std::nullopt;
  const rights::BucketAdminRecord& r = *doc.bucket_admin;
  if (!CertifiedOwner(t, r.by)) return std::nullopt;
  if (!rights::VerifyBucketAdmin(doc.scope_hex, t.members.at(r.by).sign_pub, r))
    return std::nullopt;
  return r.from;
}

BindPlan Bound(BindPlan plan, int64_t from) {
  plan.from = from;
  plan.bind = from >= 0 && from <= 65535;
  return plan;
}

}  // namespace

BindPlan PlanBucketBinding(rights::Membership& doc, const rights::RuleTable& table,
                           const BindInputs& in) {
  BindPlan plan;
  if (!in.me || !in.has_master || in.admin_pub.size() != 32) return plan;
  const std::optional<int64_t> recorded = TrustedRecord(doc, table);
  if (!CertifiedOwner(table, in.me->id)) {
    return recorded ? Bound(plan, *recorded) : plan;
  }
  if (recorded) return Bound(plan, *recorded);

  // With home_gen 4, a founderish open records 4; otherwise the record says 5, and `rotate` asks
  // the caller to move on to that generation.
  int64_t from = in.home_gen;
  if (!in.founderish) {
    if (!in.rotation_allowed) return plan;  // deferred to an adoption that may rotate
    from += 1;
    plan.rotate = true;
  }
  rights::BucketAdminRecord r{in.admin_pub, from, in.me->id, {}};
  // The binding is made while `sig` is still empty, and the record enters the document only once
  // signed.
  r.sig =
      rights::SignBinding(in.me->keys.priv.span(), rights::BucketAdminBinding(doc.scope_hex, r));
  doc.bucket_admin = r;
  plan.recorded = true;
  return Bound(plan, from);
}

}  // namespace tavry::membership
