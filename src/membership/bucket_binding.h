// Binding the vault's buckets at the node to the bucket-admin key: which generation the keyring
// is bound from, whether this device records the key in the home membership document, and
// whether the vault must rotate onto a fresh generation first.
//
//   BindPlan plan = PlanBucketBinding(doc, *table, in);   // may record the key in `doc`
//   if (plan.bind) ring = ring.SetBucketAdminFrom(plan.from);
#ifndef TAVRY_MEMBERSHIP_BUCKET_BINDING_H_
#define TAVRY_MEMBERSHIP_BUCKET_BINDING_H_

#include <cstdint>
#include <optional>

#include "membership/admitter.h"
#include "membership/rights/records.h"
#include "membership/rights/rule_table.h"

namespace tavry::membership {

struct BindInputs {
  std::optional<Admitter> me;  // this identity; nothing without one
  bool has_master = false;     // the keyring holds the vault master key
  rights::Bytes admin_pub;     // the bucket-admin public key derived from the master
  bool founderish = false;     // this open founded the vault, or the copy is limited
  bool rotation_allowed = false;
  int64_t home_gen = 0;  // the current home key generation
};

struct BindPlan {
  bool recorded = false;  // the admin key was written into the document
  bool bind = false;      // mark the keyring bound from `from`
  int64_t from = 0;
  bool rotate = false;  // rotate the home key one generation on afterwards
};

// The member counts in the table, is not inherited, and is an owner.
bool CertifiedOwner(const rights::RuleTable& table, const std::string& id);

// A certified owner records the key (from the current generation when founderish, else from the
// next one with a rotation, or not at all while rotation is not allowed) unless a key signed by a
// certified owner is recorded already, whose generation is then taken. Anyone else binds only
// from a recorded key signed by a certified owner, and otherwise binds nothing. Nothing at all
// without an identity or the master; a generation above 65,535 is never bound.
BindPlan PlanBucketBinding(rights::Membership& doc, const rights::RuleTable& table,
                           const BindInputs& in);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_BUCKET_BINDING_H_
