/*
 * Stages a vault for tests of the change authority. AuthorityLab's constructor makes people,
 * devices, a few ready changes and two membership documents, and JudgeFor commits copies of those
 * documents and the starting notes to the store of a new LabJudge. Tests make signed, sealed
 * changes with Change, Edit or Base and hand them to LabJudge::Take, which ingests a change and
 * reads the verdict back from the store. While ingesting, the authorizer gets its answers from the
 * plain tables of a LabContext. Lab and judges use one keyring, so a chunk sealed by the lab can
 * be opened in each judge.
 */
#include "reconcile/authority/authority_test_util.h"

#include "base/base64url.h"
#include "notedoc/containers.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "vident/identity.h"
#include "vsync/changes/envelope.h"
#include "vsync/docstore/chunk_graph.h"
#include "vsync/docstore/snapshot_record.h"
#include "vsync/ids/frontier.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile::testing {

namespace {

using notedoc::ByteString;

ByteString Sign(const base::Ed25519Pair& key, base::ByteSpan message) {
  const std::array<uint8_t, 64> sig = base::Ed25519Sign(key.priv.span(), message);
  return ByteString(sig.begin(), sig.end());
}

ByteString Pub(const base::Ed25519Pair& key) { return ByteString(key.pub.begin(), key.pub.end()); }

// Fills a member row without any signature. Certified and Redeemed add theirs afterwards, because
// the signed binding is computed from the filled row.
notedoc::Member MemberOf(const LabPerson& p, const std::string& role, int64_t at) {
  notedoc::Member m;
  m.id = p.hex;
  m.sign_pub = Pub(p.keys);
  m.box_pub = ByteString(32, 0x42);
  m.role = role;
  m.added_at = at;
  return m;
}

// Turns a failed edit into an exception, since the constructor has no result to return. The bool
// inside is not looked at, so a success holding false passes.
void Must(const base::Result<bool>& r) {
  if (!r.ok()) throw std::runtime_error(r.error().Text());
}

}  // namespace

// Replays the changes instead of rebuilding the content, so the copy has the same change hashes
// and heads. An edit made on one copy can therefore be applied to another.
crdt::Doc Copy(const crdt::Doc& doc) {
  crdt::Doc copy = crdt::Doc::New();
  if (!copy.ApplyChangesOrdered(doc.Changes()).ok()) throw std::runtime_error("copying a doc");
  return copy;
}

// Returns an edit for a membership document. It deletes the user's entry from each map found under
// "cutoffs", as there may be more than one. The user is captured by value, so the function may
// outlive the argument.
std::function<void(crdt::Doc&)> DropCutoffOf(const std::string& user) {
  return [user](crdt::Doc& doc) {
    for (crdt::ObjId copy : notedoc::MapObjs(doc, crdt::kRootObjId, "cutoffs")) {
      if (!doc.Delete(copy, crdt::MapProp(user)).ok())
        throw std::runtime_error("dropping a cutoff");
    }
  };
}

// The same n gives the same link, so an invitation and the member who redeems it can both name
// LinkID(1) without sharing a variable.
std::string LinkID(uint8_t n) {
  std::array<uint8_t, 16> raw{};
  raw.fill(n);
  return base::Base64UrlEncode(raw);
}

const char* VerdictName(std::optional<vsync::Verdict> v) {
  if (!v) return "none";
  switch (*v) {
    case vsync::Verdict::kHold:
      return "hold";
    case vsync::Verdict::kAllow:
      return "allow";
    case vsync::Verdict::kRefuse:
      return "refuse";
  }
  return "?";
}

// The box key is 32 random bytes with no private half kept. Its length matters: DeviceRecord
// copies it into a 32-byte array.
LabDevice NewDevice() {
  LabDevice d;
  base::RandomBytes(d.id);
  d.keys = base::Ed25519Random();
  d.box.resize(32);
  base::RandomBytes(d.box);
  return d;
}

// The user id is derived from the public signing key, so the keys come first; the hex form of that
// id is the member id used in the documents.
LabPerson NewPerson() {
  LabPerson p;
  p.keys = base::Ed25519Random();
  p.user = vident::UserIDFor(p.keys.pub).bytes;
  p.hex = base::Hex(p.user);
  p.device = NewDevice();
  return p;
}

notedoc::Member Certified(const std::string& scope, const LabPerson& p, const LabPerson& by,
                          const std::string& role, int64_t at) {
  notedoc::Member m = MemberOf(p, role, at);
  m.added_by = by.hex;
  m.cert = Sign(by.keys, notedoc::MemberBinding(scope, m));
  return m;
}

// A member who came in by a link, always as a writer. Two people sign: `by` signs the grant of the
// link, and the joiner signs the row itself.
notedoc::Member Redeemed(const vsync::ScopeID& scope, const std::string& link, const LabPerson& p,
                         const LabPerson& by, int64_t redeem_by, int64_t at) {
  notedoc::Member m = MemberOf(p, "writer", at);
  m.added_by = by.hex;
  m.via_link = link;
  m.redeem_by = redeem_by;
  auto raw = base::FromBase64Url(link);
  // The grant is bound to the raw bytes of the link, so `link` must be valid base64url, as LinkID
  // returns it.
  m.cert =
      Sign(by.keys, *notedoc::LinkGrantBinding(scope, *raw, by.user, m.role, redeem_by, m.person));
  m.self_cert = Sign(p.keys, notedoc::MemberBinding(base::Hex(scope), m));
  return m;
}

// The person signs twice here: once for the box key alone and once, through CertifyDevice, for the
// device id, both keys and the time. The time 100 lies before the earliest membership entry, at
// 1000.
notedoc::Device DeviceRecord(const std::string& scope, const LabDevice& dev, const LabPerson& of) {
  notedoc::Device d;
  d.id = base::Hex(dev.id);
  d.user = of.hex;
  d.sign_pub = Pub(dev.keys);
  d.box_pub = dev.box;
  d.box_sig = Sign(of.keys, notedoc::DeviceBoxBinding(scope, d.id, dev.box));
  d.added_at = d.cert_at = 100;
  vident::User u;
  u.id.bytes = of.user;
  u.sign_pub = of.keys.pub;
  u.sign_priv = of.keys.priv;
  std::array<uint8_t, 32> box{};
  std::copy(dev.box.begin(), dev.box.end(), box.begin());
  const std::array<uint8_t, 64> cert = u.CertifyDevice(dev.id, dev.keys.pub, box, d.cert_at);
  d.cert.assign(cert.begin(), cert.end());
  d.platform = "linux";
  return d;
}

std::optional<std::vector<uint8_t>> LabContext::FounderPin(const vsync::ScopeID& scope) const {
  auto it = pins.find(scope);
  if (it == pins.end()) return std::nullopt;
  return it->second;
}

std::vector<vsync::ScopeID> LabContext::ScopesCarrying(const vsync::NoteID& note) const {
  if (carried.contains(note)) return {shared};
  return {};
}

vsync::NoteID LabContext::ManifestIDFor(const vsync::ScopeID& scope) const {
  return scope == home ? vsync::kHomeManifestID : vsync::ManifestID(scope);
}

// Meta ids are answered before the purge log of the shared scope is compared, and they belong to
// the home scope.
std::optional<vsync::ScopeID> LabContext::PurgeScopeOf(const vsync::NoteID& log) const {
  if (vsync::IsMeta(log)) return home;
  if (log == vsync::PurgeID(shared)) return shared;
  return std::nullopt;
}

FolderRole LabContext::FolderRoleOf(const crdt::Doc&, const std::string& member_hex,
                                    const vsync::NoteID& note) const {
  // Checked first, so an unplaced note stays undecided even if the table has a role for it.
  if (unplaced.contains(note)) return {.role = "", .applies = true, .undecided = true};
  auto it = folder_roles.find({note, member_hex});
  if (it == folder_roles.end()) return {};
  // A table entry means a rule applies, even with an empty role. "reader" gives applies and gives
  // both true, "" gives applies true and gives false, and no entry leaves both false.
  return {it->second, true, !it->second.empty()};
}

CeilingAnswer LabContext::CeilingRefuses(CommentsOnlyCheck comments_only, const vsync::NoteID& note,
                                         const vsync::Attribution& author) const {
  // A change that names no agent client gets the default answer before any ceiling is looked up.
  // For an agent, a note without an entry counts as having the ceiling "owner".
  if (author.prov.client.empty()) return {};
  auto it = ceilings.find(note);
  return RefusalUnder(it == ceilings.end() ? "owner" : it->second, comments_only);
}

// A judge without a person signs under an all-zero user id. The signer reads context_, not the
// parameter, which has been moved from by then, so context_ must be declared before signer_.
LabJudge::LabJudge(vsync::KeyringPtr ring, LabContext context)
    : ring_(std::move(ring)),
      context_(std::move(context)),
      signer_(own_id_, context_.own.empty() ? vsync::UserID16{} : context_.own.front(), own_key_) {
  told_keys_.Publish(own_id_, own_key_.pub);
  Reopen();
}

// Starts a new store over the same disk, so what was written stays while state held in memory is
// rebuilt. Teardown goes from user to used: the authorizer refers to the store and the store to
// the blobs, so they are released in that order.
void LabJudge::Reopen() {
  // The constructor also calls this, when there is no store to detach yet.
  if (store_ != nullptr) store_->ingest().SetAuthorizer(nullptr);
  authorizer_.reset();
  store_.reset();
  blobs_ = std::make_unique<vsync::FSBlobStore>(vsync::testing::kRoot, *disk_);
  store_ = std::make_unique<vsync::DocStore>(*blobs_, *disk_, *ring_, &signer_, &verifier_);
  authorizer_.emplace(context_, *store_);
  // The verifier and the ingest keep the authorizer's address, so they get it once the new one has
  // been built.
  verifier_.Use(&*authorizer_, ring_->device_id());
  store_->ingest().SetAuthorizer(&*authorizer_);
  store_->SetSalvage(
      [](const vsync::NoteID& n) { return "/v/.tavry/salvage/" + vsync::NoteHex(n); });
}

// An ingest error of whatever kind reads as refuse. After a success, a change on the held list
// reads as hold and one present in the note as allow; a change in neither place also counts as
// hold.
vsync::Verdict LabJudge::Take(const Arrival& a) {
  auto got = store_->ingest().Ingest(a.chunk, a.key);
  if (!got.ok()) return vsync::Verdict::kRefuse;
  for (const vsync::HeldChange& held : store_->questions().HeldChanges()) {
    if (held.key == a.key) return vsync::Verdict::kHold;
  }
  return store_->questions().Holds(a.key.note, {a.key.hash}) ? vsync::Verdict::kAllow
                                                             : vsync::Verdict::kHold;
}

// Lists key names, not values, so a test can see which edits arrived. The untouched first state
// shows `comments;` and `title;`, and an edit e5 in the comments adds `comments.e5;`. A note that
// fails to load gives "", like an empty one.
std::string LabJudge::Text(const vsync::NoteID& note) {
  auto doc = store_->Load(note);
  if (!doc.ok()) return "";
  std::string out;
  for (const std::string& k : doc->Keys(crdt::kRootObjId)) out += k + ";";
  for (crdt::ObjId comments : notedoc::MapObjs(*doc, crdt::kRootObjId, "comments")) {
    for (const std::string& k : doc->Keys(comments)) out += "comments." + k + ";";
  }
  return out;
}

// The order matters: people need keys before they can sign, and the changes are made before the
// membership document because its cutoffs name their hashes. The joiner gets keys but no row in
// either document.
AuthorityLab::AuthorityLab() {
  home = ring->HomeScope();
  base::RandomBytes(shared);
  std::map<vsync::ScopeID, vsync::ScopeKeys> held;
  held[shared].keys[0] = vsync::testing::Key(7);
  ring->SetScopeKeys(held, nullptr);
  for (LabPerson* p : {&olga, &owner, &will, &cleo, &rita, &remy, &rex, &dora, &lou, &lou_late,
                       &lou_early, &forger, &joiner}) {
    *p = NewPerson();
  }
  reserved = {vsync::ProfilesID(home), vsync::DerivedID(home), vsync::kFolderRegistryID};
  // Three devices that should not count like an ordinary one: the phone is revoked below, the
  // second has its box key signed by the wrong person, and the third never gets a record.
  will_phone = NewDevice();
  will_unboxed = NewDevice();
  made_up = NewDevice();

  // The notes' first state, and the changes before and after the removals.
  (void)first_.PutObject(crdt::kRootObjId, "comments", crdt::ObjType::kMap).value();
  first_.Put(crdt::kRootObjId, "title", crdt::NewInt(1));
  // Committing the map and the title once gives all notes the same first change, so comment edits
  // made on separate copies go into one map instead of creating rival ones.
  first_.Commit("first", 1000);
  // These four form a line, each built on those before it. A frontier at olga_over_remy thus
  // covers remy_early but neither dora_early nor what follows.
  remy_early = Change(remy.device, remy.user, note, Part::kBody);
  olga_over_remy = Change(olga.device, olga.user, note, Part::kBody, {&remy_early});
  dora_early = Change(dora.device, dora.user, note, Part::kBody, {&remy_early, &olga_over_remy});
  olga_over_dora = Change(olga.device, olga.user, note, Part::kBody,
                          {&remy_early, &olga_over_remy, &dora_early});
  const std::vector<const Arrival*> all = {&remy_early, &olga_over_remy, &dora_early,
                                           &olga_over_dora};
  // Both late changes build on all four, and neither knows of the other. Remy's is late because it
  // lies outside the frontier of his cutoff, not because of its commit time.
  remy_late = Change(remy.device, remy.user, note, Part::kBody, all);
  dora_late = Change(dora.device, dora.user, note, Part::kBody, all);
  remy_last = Change(remy.device, remy.user, remy_cut, Part::kBody);

  const std::string scope = base::Hex(home);
  crdt::Doc& doc = manifest_;
  Must(notedoc::SetFounder(doc, Pub(olga.keys)));
  Must(notedoc::SetScopeID(doc, scope));
  Must(notedoc::PutMember(doc, Certified(scope, olga, olga, "owner", 1000)));
  // The person called `owner` has the role "admin"; Olga is the one owner here. Trust runs from
  // the founder Olga to this admin, who then certifies the cast at 3000.
  Must(notedoc::PutMember(doc, Certified(scope, owner, olga, "admin", 2000)));
  const std::pair<LabPerson*, const char*> cast[] = {
      {&will, "writer"}, {&cleo, "commenter"}, {&rita, "reader"},  {&remy, "writer"},
      {&rex, "writer"},  {&dora, "writer"},    {&forger, "reader"}};
  for (const auto& [p, role] : cast)
    Must(notedoc::PutMember(doc, Certified(scope, *p, owner, role, 3000)));
  // Link 1 is made at 2000 and ends at 4000; link 2 is made at 6000. Lou joins by link 1 at 3000,
  // in time, and lou_late at 5000, after its end. Lou_early joins by link 2 at 5000, before it was
  // made.
  Must(notedoc::PutInvite(doc, LinkID(1), "writer", olga.hex, 2000, 4000, ""));
  Must(notedoc::PutInvite(doc, LinkID(2), "writer", olga.hex, 6000, 0, ""));
  Must(notedoc::PutMember(doc, Redeemed(home, LinkID(1), lou, olga, 4000, 3000)));
  Must(notedoc::PutMember(doc, Redeemed(home, LinkID(1), lou_late, olga, 4000, 5000)));
  Must(notedoc::PutMember(doc, Redeemed(home, LinkID(2), lou_early, olga, 0, 5000)));
  for (const LabPerson* p : {&olga, &owner, &will, &cleo, &rita, &remy, &rex, &dora, &lou,
                             &lou_late, &lou_early, &forger}) {
    Must(notedoc::PutDevice(doc, DeviceRecord(scope, p->device, *p)));
  }
  Must(notedoc::PutDevice(doc, DeviceRecord(scope, will_phone, will)));
  notedoc::Device unboxed = DeviceRecord(scope, will_unboxed, will);
  // The device certificate keeps Will's signature, so the box key's signature is the single thing
  // wrong with this record.
  unboxed.box_sig =
      Sign(forger.keys, notedoc::DeviceBoxBinding(scope, unboxed.id, unboxed.box_pub));
  Must(notedoc::PutDevice(doc, unboxed));
  Must(notedoc::RevokeDeviceBy(doc, base::Hex(will_phone.id), olga.hex, 7000, 0,
                               olga.keys.priv.span()));
  // Remy's cutoff: the note as Olga had it, his early change and hers on top.
  Must(notedoc::RemoveMemberBy(doc, remy.hex, olga.hex, 7000, olga.keys.priv.span()));
  Must(notedoc::SetCutoffBy(
      doc, remy.hex,
      {{vsync::NoteHex(note), vsync::FormatFrontier({olga_over_remy.key.hash})},
       {vsync::NoteHex(remy_cut), vsync::FormatFrontier({remy_last.key.hash})}},
      olga.hex, olga.keys.priv.span()));
  // Rex's cutoff is signed by a reader, who may remove nobody.
  Must(notedoc::RemoveMemberBy(doc, rex.hex, olga.hex, 7000, olga.keys.priv.span()));
  // The frontier for `note` equals the one in Remy's cutoff, so a different outcome there comes
  // down to the signer.
  Must(notedoc::SetCutoffBy(
      doc, rex.hex, {{vsync::NoteHex(note), vsync::FormatFrontier({olga_over_remy.key.hash})}},
      forger.hex, forger.keys.priv.span()));
  // Dora, a writer since 3000, comes back as a reader at 8000, so her changes can be judged
  // against two roles.
  Must(notedoc::ReadmitMemberAs(doc, dora.hex, Certified(scope, dora, olga, "reader", 8000)));
  doc.Commit("scope.membership", 9000);

  // The shared scope carries a note signed under a scope this device does not hold.
  const std::string shared_hex = base::Hex(shared);
  Must(notedoc::SetFounder(shared_manifest_, Pub(olga.keys)));
  Must(notedoc::SetScopeID(shared_manifest_, shared_hex));
  // Olga is the sole member of the shared scope; the others have no row there whatever their role
  // at home.
  Must(notedoc::PutMember(shared_manifest_, Certified(shared_hex, olga, olga, "owner", 1000)));
  Must(notedoc::AddScopeNoteVia(shared_manifest_, vsync::NoteHex(elsewhere), "direct", 2000));
  Must(notedoc::SetNoteSignedElsewhere(shared_manifest_, vsync::NoteHex(elsewhere), true));
  shared_manifest_.Commit("scope.membership", 9000);
}

// Each call builds a separate judge from copies, so what one test ingests does not reach another
// judge. A null `self` gives a device without an identity.
std::unique_ptr<LabJudge> AuthorityLab::JudgeFor(const LabPerson* self) const {
  LabContext cx;
  if (self != nullptr) cx.own = {self->user};
  cx.home = home;
  cx.shared = shared;
  // The founder is pinned for the home scope alone; FounderPin answers nothing for the shared one.
  cx.pins[home] = Pub(olga.keys);
  cx.carried = {elsewhere};
  // The folder rules cross the vault roles in both directions: Will, a writer, is lowered to
  // reader on this note, and Rita, a reader, is raised to writer.
  cx.folder_roles[{ruled, will.hex}] = "reader";
  cx.folder_roles[{ruled, rita.hex}] = "writer";
  cx.unplaced = {unplaced};
  cx.ceilings[read_capped] = "reader";
  cx.ceilings[comment_capped] = "commenter";
  auto judge = std::make_unique<LabJudge>(ring, std::move(cx));
  crdt::Doc home_doc = Copy(manifest_);
  crdt::Doc shared_doc = Copy(shared_manifest_);
  for (auto [doc, id] : {std::pair{&home_doc, vsync::kHomeManifestID},
                         std::pair{&shared_doc, vsync::ManifestID(shared)}}) {
    if (auto done = judge->store().Commit(*doc, id); !done.ok()) {
      throw std::runtime_error("committing a membership document: " + done.error().Text());
    }
  }
  std::vector<vsync::NoteID> notes = {note,  elsewhere, read_capped, comment_capped,
                                      ruled, unplaced,  remy_cut};
  notes.insert(notes.end(), reserved.begin(), reserved.end());
  // Each note starts from the very change that Change builds on. Without it an arrival would
  // depend on a change the store does not have.
  for (const vsync::NoteID& n : notes) {
    crdt::Doc first = Copy(first_);
    if (!judge->store().Commit(first, n).ok()) throw std::runtime_error("committing a note");
  }
  return judge;
}

// Changes the judge's own home document and leaves the lab's untouched, so judges made later still
// see the device as valid. The time 9500 follows the lab's last membership commit at 9000.
void AuthorityLab::Revoke(LabJudge& judge, const LabDevice& device) const {
  auto doc = judge.store().Load(vsync::kHomeManifestID);
  if (!doc.ok()) throw std::runtime_error(doc.error().Text());
  Must(notedoc::RevokeDeviceBy(*doc, base::Hex(device.id), olga.hex, 9500, 0,
                               olga.keys.priv.span()));
  doc->Commit("scope.membership", 9500);
  if (!judge.store().Commit(*doc, vsync::kHomeManifestID).ok()) {
    throw std::runtime_error("committing a revocation");
  }
}

// `heads` must be the document's heads from before the edit, as they decide what counts as new.
// The edit must amount to exactly one change: one that does nothing, or commits partway, throws.
Arrival AuthorityLab::Sealed(crdt::Doc& doc, const std::vector<crdt::ChangeHash>& heads,
                             const LabDevice& device, const vsync::UserID16& as,
                             const vsync::NoteID& n, const std::string& client,
                             const base::Ed25519Pair* signing) const {
  doc.Commit("edit", 2000 + ++edits_);
  const std::vector<crdt::Bytes> made = doc.ChangesSince(heads);
  if (made.size() != 1) throw std::runtime_error("an edit of the lab must make one change");
  Arrival a;
  a.change = made.front();
  a.key = vsync::ChunkKey{n, vsync::ChangeKeyHash(a.change)};
  a.who = vsync::Attribution{device.id, as, {}, false, {}};
  // The client has to be set before signing, because the signature covers the attribution along
  // with the key.
  a.who.prov.client = client;
  // With `signing` set, the change still names `device` but is signed by another key, which lets a
  // test present a signature that does not match the device.
  a.signature = base::Ed25519Sign((signing ? *signing : device.keys).priv.span(),
                                  vsync::EnvelopeMessage(a.key, a.who));
  a.chunk =
      *ring->Seal(vsync::kKindChange, vsync::EncodeEnvelope(a.signature, a.change, a.who), a.key);
  return a;
}

// Like Change, but starts from the caller's document and runs a free edit. `on` must list changes
// after those they depend on. The client is left empty, so agent ceilings do not come into play.
Arrival AuthorityLab::Edit(const crdt::Doc& from, const LabDevice& device,
                           const vsync::UserID16& as, const vsync::NoteID& n,
                           const std::function<void(crdt::Doc&)>& edit,
                           const std::vector<const Arrival*>& on,
                           const base::Ed25519Pair* signing) const {
  crdt::Doc doc = Copy(from);
  std::vector<crdt::Bytes> before;
  for (const Arrival* a : on) before.push_back(a->change);
  if (!doc.ApplyChangesOrdered(before).ok()) throw std::runtime_error("building on changes");
  const auto heads = doc.Heads();
  edit(doc);
  return Sealed(doc, heads, device, as, n, "", signing);
}

Arrival AuthorityLab::Change(const LabDevice& device, const vsync::UserID16& as,
                             const vsync::NoteID& n, Part part,
                             const std::vector<const Arrival*>& on, const std::string& client,
                             const base::Ed25519Pair* signing) const {
  crdt::Doc doc = Copy(first_);
  std::vector<crdt::Bytes> before;
  for (const Arrival* a : on) before.push_back(a->change);
  if (!doc.ApplyChangesOrdered(before).ok()) throw std::runtime_error("building on changes");
  const auto heads = doc.Heads();
  // Takes the number that Sealed is about to use, so key and commit time agree: with edits_ at 4
  // the key is e5 and the time 2005.
  const std::string k = "e" + std::to_string(edits_ + 1);
  if (part == Part::kComments) {
    doc.Put(notedoc::MapObjs(doc, crdt::kRootObjId, "comments").front(), k, crdt::NewInt(1));
  } else {
    doc.Put(crdt::kRootObjId, k, crdt::NewInt(1));
  }
  return Sealed(doc, heads, device, as, n, client, signing);
}

// Makes a snapshot instead of a single change. `document` replaces the saved bytes while the
// change metadata still comes from `doc`, so a test can make the two disagree.
Arrival AuthorityLab::Base(const crdt::Doc& doc, const LabDevice& device, const vsync::UserID16& as,
                           const vsync::NoteID& n, const std::vector<uint8_t>* document,
                           const std::string& client) const {
  crdt::Doc copy = Copy(doc);
  const std::vector<uint8_t> saved = document ? *document : *copy.Save();
  Arrival a;
  a.change = vsync::EncodeSnapshotClock(copy.ChangeMetadata(), saved, false, std::nullopt);
  // A snapshot is keyed by the SHA-256 of its whole encoding, not by a change hash as in Sealed.
  a.key = vsync::ChunkKey{n, base::Sha256Parts({a.change})};
  a.who = vsync::Attribution{device.id, as, {}, false, {}};
  a.who.prov.client = client;
  a.signature = base::Ed25519Sign(device.keys.priv.span(), vsync::EnvelopeMessage(a.key, a.who));
  a.chunk =
      *ring->Seal(vsync::kKindSnapshot, vsync::EncodeEnvelope(a.signature, a.change, a.who), a.key);
  return a;
}

}  // namespace tavry::reconcile::testing
