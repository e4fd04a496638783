/*
 * Makes a fixed set of people from small seeds and builds signed manifests around them, so tests
 * get the same keys and ids in each run. The builders of single records sign once the signed
 * fields are set; Manifest() strings such records into a certified chain, and WithRevokedDevices()
 * and Holding() add to it. Most write results are dropped, so a write that fails shows only in
 * what a test reads back.
 */
#include "notedoc/manifest/cast_test_util.h"

#include <array>

#include "base/base64url.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/safeguards.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "notedoc/merge_test_util.h"

namespace tavry::notedoc::testing {

namespace {

// The id follows from the public key, so the key comes first, and two people of one seed would be
// the same member. The seed also opens the device id and marks the box filler, 0x81 for seed 1.
Person Make(uint8_t seed, const Role& role) {
  std::array<uint8_t, 32> s{};
  s.fill(seed);
  Person p{.id = "", .key = base::Ed25519FromSeed(s), .role = role, .device = "", .box = {}};
  p.id = UserIDHex(p.key.pub);
  p.device = base::Hex(std::array<uint8_t, 16>{seed, 0xde, 0x71, 0xce});
  p.box = ByteString(32, static_cast<uint8_t>(0x80 | seed));
  return p;
}

}  // namespace

// The forger's role says owner, but Manifest() does not list them, so they have no place until a
// test adds them.
Cast::Cast()
    : owner(Make(1, "owner")),
      admin(Make(2, "admin")),
      writer(Make(3, "writer")),
      reader(Make(4, "reader")),
      forger(Make(5, "owner")) {}

ByteString Sign(const Person& p, const ByteString& message) {
  std::array<uint8_t, 64> sig = base::Ed25519Sign(p.priv(), message);
  return ByteString(sig.begin(), sig.end());
}

Member Cast::Certified(const Person& p, const Person& by, const Role& role, int64_t at) const {
  Member m;
  m.id = p.id;
  m.sign_pub = p.pub();
  m.box_pub = ByteString(32, 0x42);
  m.role = role;
  m.added_by = by.id;
  m.added_at = at;
  m.cert = Sign(by, MemberBinding(scope, m));
  return m;
}

// Carries two signatures: the inviter's over the link grant, with the deadline but not the
// joiner's id, and the joiner's own over the member fields.
Member Cast::Joined(const Person& p, const Person& inviter, const std::string& link, int64_t at,
                    int64_t deadline) const {
  Member m;
  m.id = p.id;
  m.sign_pub = p.pub();
  m.role = "writer";
  m.added_by = inviter.id;
  m.added_at = at;
  m.via_link = link;
  m.redeem_by = deadline;
  // The link grant signs raw bytes, so the hex ids and the base64url link are decoded first. They
  // must be decodable, as the results are used unchecked.
  const ByteString scope_bytes = *base::FromHex(scope);
  const ByteString by = *base::FromHex(inviter.id);
  const ByteString link_bytes = *base::FromBase64Url(link);
  m.cert =
      Sign(inviter, *LinkGrantBinding(scope_bytes, link_bytes, by, m.role, deadline, m.person));
  m.self_cert = Sign(p, MemberBinding(scope, m));
  return m;
}

Device Cast::DeviceOf(const Person& p, const ByteString& box, const Person* signer) const {
  Device d;
  d.id = p.device;
  d.user = p.id;
  d.sign_pub = ByteString(32, 0x11);
  d.cert = ByteString(64, 0x22);
  d.cert_at = 100;
  d.added_at = 100;
  d.box_pub = box;
  // Without a signer the person signs for their own device; passing one gives a box signature from
  // someone else.
  d.box_sig = Sign(signer ? *signer : p, DeviceBoxBinding(scope, p.device, box));
  d.platform = "linux";
  return d;
}

// The owner vouches for themselves and the admin, the admin for the writer and the reader, so
// those two reach the founder through the admin.
Doc Cast::Manifest() const {
  Doc doc = Doc::New();
  (void)SetFounder(doc, owner.pub());
  (void)SetScopeID(doc, scope);
  (void)PutMember(doc, Certified(owner, owner, "owner", 1000));
  (void)PutMember(doc, Certified(admin, owner, "admin", 2000));
  (void)PutMember(doc, Certified(writer, admin, "writer", 3000));
  (void)PutMember(doc, Certified(reader, admin, "reader", 3000));
  for (const Person* p : {&owner, &admin, &writer, &reader})
    (void)PutDevice(doc, DeviceOf(*p, p->box));
  return doc;
}

// The admin's device is revoked by the founder, the reader's by the forger, who is no member, so
// the document holds one of each to tell apart.
Doc Cast::WithRevokedDevices() const {
  Doc doc = Manifest();
  Device phone = DeviceOf(writer, writer.box);
  phone.name = "Phone";
  (void)PutDevice(doc, phone);
  (void)RevokeDeviceBy(doc, admin.device, owner.id, 5000, 0, owner.priv());
  (void)RevokeDeviceBy(doc, reader.device, forger.id, 5000, 0, forger.priv());
  return doc;
}

Doc Cast::Holding() const {
  Doc doc = Manifest();
  (void)AddScopeFolder(doc, folder, 4000);
  (void)AddScopeNoteVia(doc, note_a, "direct", 4000);
  (void)AddScopeNoteVia(doc, note_b, "folder:" + folder, 4000);
  (void)SetScopeNoteFolders(doc, {{note_b, folder}}, 4000);
  (void)PutNoteKey(doc, note_a, 1, ByteString(48, 0xa1));
  (void)PutNoteKey(doc, note_b, 1, ByteString(48, 0xb1));
  (void)AddScopeAsset(doc, asset, digest, 4000);
  std::map<std::string, ByteString> to;
  // The filler differs per person: 0x30 | 0x81 is 0xb1 for the owner, up to 0xb4 for the reader.
  for (const Person* p : {&owner, &admin, &writer, &reader})
    to["d:" + p->device] = ByteString(48, static_cast<uint8_t>(0x30 | p->box[0]));
  Record(doc, Rotation(admin, 1, "r1", to, 4500));
  return doc;
}

ScopeKeyWrap Cast::Rotation(const Person& by, int64_t gen, const std::string& rotation,
                            std::map<std::string, ByteString> to, int64_t at,
                            const std::string* scope_hex) const {
  ScopeKeyWrap w{
      .gen = gen, .rotation = rotation, .by = by.id, .at = at, .sig = {}, .to = std::move(to)};
  // Signed over the finished wrap; scope_hex lets a test sign for another scope than the cast's
  // own.
  w.sig = Sign(by, ScopeKeyWrapBinding(scope_hex ? *scope_hex : scope, w));
  return w;
}

// Does not sign again, so a wrap changed after Rotation() goes in with its old signature.
void Cast::Record(Doc& doc, const ScopeKeyWrap& w) const {
  (void)PutScopeKeyWrap(doc, w.gen, w.rotation, w.by, w.at, w.sig, w.to);
}

// The return type is qualified because a plain Person in this namespace is the cast's own type.
notedoc::Person Cast::Listed(const std::string& id, const std::string& name, const Role& role,
                             const Person& by, int64_t at) const {
  notedoc::Person p{.id = id, .name = name, .role = role, .added_at = at, .added_by = by.id};
  p.sig = Sign(by, VaultPersonBinding(scope, p));
  return p;
}

ProfileField Cast::SelfOf(const Person& p, const std::string& field, const std::string& value,
                          int64_t at) const {
  return SignSelfField(scope, p.priv(),
                       ProfileField{.person = p.id, .field = field, .value = value, .at = at});
}

ProfileField Cast::GivenBy(const Person& by, const std::string& person, const std::string& field,
                           const std::string& value, int64_t at) const {
  return SignGivenField(
      scope, by.priv(),
      ProfileField{.person = person, .field = field, .value = value, .by = by.id, .at = at});
}

std::vector<Doc> Concurrently(Doc& base, const std::function<void(Doc&)>& a,
                              const std::function<void(Doc&)>& b) {
  std::vector<Doc> out = MergedForks(base, a, b);
  // Any other count goes back as it is, without the second merge order; a full result has six
  // documents.
  if (out.size() != 3) return out;
  // The other merge order: b's copy took a's changes into its own history.
  std::vector<Doc> swapped = MergedForks(base, b, a);
  for (Doc& d : swapped) out.push_back(std::move(d));
  return out;
}

}  // namespace tavry::notedoc::testing
