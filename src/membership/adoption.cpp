#include "membership/adoption.h"

#include <vector>

#include "base/crypto.h"
#include "membership/admit_my_ids.h"
#include "membership/rights/bindings.h"
#include "membership/rights/member_chain.h"
#include "membership/rights/roles.h"
#include "notedoc/manifest/devices.h"

namespace tavry::membership {
namespace {

rights::Bytes ToBytes(base::ByteSpan b) { return rights::Bytes(b.begin(), b.end()); }

template <typename T>
bool Set(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}

// The founder's own record that nobody certified (written before the founder was): the founder
// admits itself, as it would have at the founding.
bool AdmitFounderSelf(rights::Member& m, const AdoptInputs& in, const rights::Membership& doc) {
  const vident::User& u = *in.user;
  if (!m.cert.empty() || doc.founder != ToBytes(u.sign_pub) || m.sign_pub != doc.founder ||
      m.removed_at >= m.added_at) {
    return false;
  }
  m.role = std::string(rights::kOwner);
  m.provisional = false;
  m.cert = rights::SignBinding(u.sign_priv.span(), rights::MemberBinding(in.vault_hex, m));
  return true;
}

bool AdoptMember(rights::Membership& doc, const AdoptInputs& in, const std::string& me,
                 bool founds) {
  const vident::User& u = *in.user;
  auto held = doc.members.find(me);
  // Its role, mark, keys and times stand.
  if (held != doc.members.end()) return AdmitFounderSelf(held->second, in, doc);
  rights::Member m;
  m.id = me;
  m.sign_pub = ToBytes(u.sign_pub);
  m.box_pub = ToBytes(u.box_pub);
  m.role = std::string(rights::kOwner);
  m.added_at = in.now;
  m.provisional = !founds;
  if (doc.founder == m.sign_pub) {
    m.cert = rights::SignBinding(u.sign_priv.span(), rights::MemberBinding(in.vault_hex, m));
  }
  doc.members[me] = std::move(m);
  return true;
}

// The device's box key signed by its member: the document records a box key only so, and a
// device without one is never believed.
void SignBox(rights::Device& d, const AdoptInputs& in) {
  d.box_pub = ToBytes(in.device_box_pub);
  d.box_sig = rights::SignBinding(in.user->sign_priv.span(),
                                  notedoc::DeviceBoxBinding(in.vault_hex, d.id, d.box_pub));
}

bool AdoptDevice(rights::Membership& doc, const AdoptInputs& in, const std::string& me) {
  const std::string id = base::Hex(in.device);
  auto held = doc.devices.find(id);
  if (held != doc.devices.end() && !held->second.sign_pub.empty()) {
    bool changed = Set(held->second.platform, std::string("linux"));
    if (held->second.box_pub.empty()) {
      SignBox(held->second, in);
      changed = true;
    }
    return changed;
  }
  rights::Device d;
  d.id = id;
  d.user = me;
  d.sign_pub = ToBytes(in.device_sign_pub);
  SignBox(d, in);
  d.added_at = in.now;
  d.platform = "linux";
  d.cert_at = in.now;
  d.cert =
      ToBytes(in.user->CertifyDevice(in.device, in.device_sign_pub, in.device_box_pub, in.now));
  doc.devices[id] = std::move(d);
  return true;
}

}  // namespace

bool AdoptMembership(rights::Membership& doc, const AdoptInputs& in) {
  const std::string me = in.user->id.Hex();
  bool changed = false;
  const bool founds = in.founderish || (in.holds_master && doc.founder.empty());
  if (founds && doc.founder.empty()) {
    doc.founder = ToBytes(in.user->sign_pub);
    changed = true;
  }
  changed |= Set(doc.scope_hex, in.vault_hex);
  changed |= AdoptMember(doc, in, me, founds);
  changed |= AdoptDevice(doc, in, me);
  rights::Device& d = doc.devices[base::Hex(in.device)];
  if (d.honors < 1) {
    d.honors = 1;
    changed = true;
  }
  if (doc.key_gen < in.home_gen) {
    doc.key_gen = in.home_gen;
    changed = true;
  }
  std::vector<const vident::User*> users{in.user};
  users.insert(users.end(), in.others.begin(), in.others.end());
  changed |= AdmitMyIDs(doc, users, in.pinned);
  return changed;
}

}  // namespace tavry::membership
