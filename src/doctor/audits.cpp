/*
 * Turns what a document store set aside, held, evicted, found heavy, could not send or refused
 * into report findings, and does the same for membership statements that do not verify. Where the
 * store hands out single records they are grouped by note first, so a note gets one finding of
 * that kind with a count in it. The membership half looks at the vault's own manifest and then at
 * that of each other joined scope. Findings are only appended, and both of their trailing flags
 * are false.
 */
#include "doctor/audits.h"

#include <algorithm>
#include <map>

#include "i18n/i18n.h"
#include "membership/vault/membership_repair.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/safeguards.h"
#include "reconcile/coordinator/notes/repair_steps.h"
#include "vsync/ids/note_ids.h"

namespace tavry::doctor {
namespace {

// 1 MiB. It is only quoted in the finding's text: HeavyChunks is given no limit here, so changing
// this value changes the wording and not which chunks are found.
constexpr int64_t kHeavyChange = 1048576;
// 7.75 MiB (7.75 * 1048576). Quoted in the text only, as UnsendableChunks makes the choice itself.
constexpr int64_t kLargestRequest = 8126464;
// Refused looks for these words inside a refusal's reason, so they have to stay equal to the text
// the reason carries, or notes that merely lack a key would be listed as refused.
constexpr std::string_view kNoKey = "vsync: no key for this note";

// Calls path_of without testing it, so it has to hold a function. An unknown note gives an empty
// path and is then told apart by its hex id alone.
Finding StoreFinding(const char* kind, const vsync::NoteID& note, const PathOf& path_of,
                     std::string detail) {
  return {kind, path_of(note), vsync::NoteHex(note), std::move(detail), false, false};
}

// The map gives the findings in note id order, whatever order the records come in.
void SetAside(Report& report, vsync::DocStore& store, const PathOf& path_of) {
  struct Seen {
    int64_t count = 0;
    std::string into;  // the last folder named
    bool kept_in_place = false;
  };
  std::map<vsync::NoteID, Seen> by_note;
  for (const vsync::SetAsideRecord& r : store.SetAsideRecords()) {
    Seen& seen = by_note[r.key.note];
    ++seen.count;
    seen.into = r.into;
    // Sticks once set: a single record still in place gives the whole note the wording that speaks
    // of a repair.
    seen.kept_in_place = seen.kept_in_place || r.kept_in_place;
  }
  for (const auto& [note, seen] : by_note) {
    std::string detail =
        seen.kept_in_place
            ? i18n::Tr(
                  "%d stored record(s) are not the chunks their keys name; they are left in "
                  "place, a repair sets them aside into %s, and the document is read from "
                  "the rest",
                  {seen.count, seen.into})
            : i18n::Tr(
                  "%d stored record(s) were not the chunks their keys name; they were set "
                  "aside into %s and the document is read from the rest",
                  {seen.count, seen.into});
    report.findings.push_back(
        StoreFinding("record-not-its-chunk", note, path_of, std::move(detail)));
  }
}

// The vector keeps the order in which notes first appear and the map does the grouping. Changes
// for notes B, A, B give a finding for B with 2 changes, then one for A with 1, and the change
// quoted is the first the store listed for that note.
void Held(Report& report, vsync::DocStore& store, const PathOf& path_of, const AskNode& ask_node) {
  std::vector<vsync::NoteID> order;
  std::map<vsync::NoteID, std::vector<vsync::HeldChange>> by_note;
  for (vsync::HeldChange& c : store.questions().HeldChanges()) {
    auto& group = by_note[c.key.note];
    // An empty group is how a note's first appearance is recognised, so this test has to come
    // before the push; the key is also read before the change is moved away.
    if (group.empty()) order.push_back(c.key.note);
    group.push_back(std::move(c));
  }
  for (const vsync::NoteID& note : order) {
    const auto& group = by_note[note];
    const vsync::HeldChange& first = group.front();
    std::string detail =
        i18n::Tr("%d change(s) held, neither applied nor refused; the first, %x sealed by %s: %s",
                 {static_cast<int64_t>(group.size()), reconcile::IDLead(first.key.hash),
                  first.sealer, first.why});
    // The node is asked about the whole group, not just the change quoted above. Without a
    // function the text ends at that change's reason.
    if (ask_node) detail += " — " + ask_node(group, note);
    report.findings.push_back(StoreFinding("changes-held", note, path_of, std::move(detail)));
  }
}

void Evicted(Report& report, vsync::DocStore& store, const PathOf& path_of) {
  const auto evicted = store.ingest().quarantine().Evictions();
  // No result adds no finding and leaves the other audits to run.
  if (!evicted) return;
  for (const auto& [note, count] : *evicted) {
    report.findings.push_back(StoreFinding(
        "changes-evicted", note, path_of,
        i18n::Tr("%d held change(s) let go of to keep the quarantine inside its budget; each is "
                 "fetched and judged again if a peer still offers it",
                 {count})));
  }
}

void Heavy(Report& report, vsync::DocStore& store, const PathOf& path_of) {
  const auto heavy = vsync::HeavyChunks(store.blobs());
  if (!heavy) return;
  for (const auto& [note, sizes] : *heavy) {
    // max_element on an empty list returns its end, which must not be dereferenced below.
    if (sizes.empty()) continue;
    report.findings.push_back(StoreFinding(
        "heavy-changes", note, path_of,
        i18n::Tr("%d change(s) are larger than %d bytes, the largest %d — something wrote far "
                 "more at once than an edit",
                 {static_cast<int64_t>(sizes.size()), kHeavyChange,
                  *std::max_element(sizes.begin(), sizes.end())})));
  }
}

void Unsendable(Report& report, vsync::DocStore& store, const PathOf& path_of) {
  // A new entry starts as 0 and 0, so the first size becomes the largest. Sizes 9000000 and
  // 8500000 for one note end as 2 and 9000000.
  std::map<vsync::NoteID, std::pair<int64_t, int64_t>> by_note;  // count, largest
  for (const auto& [key, size] : store.unsent().UnsendableChunks()) {
    auto& [count, largest] = by_note[key.note];
    ++count;
    largest = std::max(largest, size);
  }
  for (const auto& [note, seen] : by_note) {
    report.findings.push_back(StoreFinding(
        "chunks-unsendable", note, path_of,
        i18n::Tr("%d change(s) are too large for any request to the node (the largest %d bytes, "
                 "past %d); other devices get them only over a live session",
                 {seen.first, seen.second, kLargestRequest})));
  }
}

// The groups hold pointers into the refused vector, which therefore has to stay unchanged until
// this returns.
void Refused(Report& report, const std::vector<vsync::RefusedChunk>& refused,
             const PathOf& path_of) {
  std::vector<vsync::NoteID> order;
  std::map<vsync::NoteID, std::vector<const vsync::RefusedChunk*>> by_note;
  for (const vsync::RefusedChunk& c : refused) {
    // Skipped before grouping, so the count leaves these out too: of 4 refused chunks, 3 for want
    // of a key, the finding says 1, and a note with no other kind gets no finding.
    if (c.why.find(kNoKey) != std::string::npos) continue;
    auto& group = by_note[c.key.note];
    if (group.empty()) order.push_back(c.key.note);
    group.push_back(&c);
  }
  for (const vsync::NoteID& note : order) {
    const auto& group = by_note[note];
    report.findings.push_back(StoreFinding(
        "chunks-refused", note, path_of,
        i18n::Tr("%d chunk(s) the node holds were fetched and not kept here; the first, %x: %s",
                 {static_cast<int64_t>(group.size()), reconcile::IDLead(group.front()->key.hash),
                  group.front()->why})));
  }
}

// The suffix of a statement by who, if anyone, signed it.
std::string Standing(const std::string& signer, const notedoc::ByteString& sig,
                     const std::string& member) {
  // The test for an empty member matters: an unknown member would otherwise equal a missing
  // signer, and a signature that names nobody would get this text instead of the next one.
  if ((signer.empty() && sig.empty()) || (!member.empty() && signer == member)) {
    return i18n::Tr(" Only its signer can make it stand, by making it again.");
  }
  // A signature is present here, as the case with neither signer nor signature has returned above.
  if (signer.empty()) {
    return i18n::Tr(
        " It carries a signature and names no signer, which is not a shape this build writes; "
        "look at it before acting on it.");
  }
  // Also reached when this device's member is unknown, even if the signer is that member.
  return i18n::Tr(" Only %s can make it stand, from one of their own devices.",
                  {membership::ShortID(signer)});
}

}  // namespace

// The order of the calls is the order of the findings in the report.
void AuditStore(Report& report, vsync::DocStore& store, const PathOf& path_of,
                const AskNode& ask_node) {
  SetAside(report, store, path_of);
  Held(report, store, path_of, ask_node);
  Evicted(report, store, path_of);
  const std::vector<vsync::RefusedChunk> refused = store.ingest().RefusedChunks();
  Heavy(report, store, path_of);
  Unsendable(report, store, path_of);
  Refused(report, refused, path_of);
}

std::vector<Finding> MembershipFindings(const crdt::Doc& doc, const std::string& name,
                                        const std::string& doc_hex, const std::string& member) {
  std::vector<Finding> out;
  auto add = [&](std::string detail) {
    out.push_back({"unverified-membership", "", doc_hex, std::move(detail), false, false});
  };
  for (const auto& [id, d] : notedoc::Devices(doc)) {
    if (!d.revocation_unverified) continue;
    // The parsed device only tells that its revocation failed to verify; the claimed signer and
    // signature come from the raw value.
    const notedoc::RawRevocationValue raw = notedoc::RawRevocation(doc, id);
    add(i18n::Tr(
        "device %s of %s is recorded as revoked in %s and %s: every device reads it as "
        "still allowed.%s",
        {membership::ShortID(id), membership::ShortID(d.user), name,
         membership::SignatureClause(raw.by, raw.sig), Standing(raw.by, raw.sig, member)}));
  }
  for (const auto& [id, m] : notedoc::Members(doc)) {
    if (!m.removal_unverified) continue;
    const notedoc::RawRemovalValue raw = notedoc::RawRemoval(doc, id);
    add(
        i18n::Tr("%s is recorded as removed from %s and %s: every device reads them as still a "
                 "member.%s",
                 {membership::ShortID(id), name, membership::SignatureClause(raw.by, raw.sig),
                  Standing(raw.by, raw.sig, member)}));
  }
  // The findings differ in nothing but their detail, so equal ones are interchangeable and an
  // unstable sort still gives one fixed result.
  std::sort(out.begin(), out.end(),
            [](const Finding& a, const Finding& b) { return a.detail < b.detail; });
  return out;
}

void AuditMembership(Report& report, vsync::DocStore& store, const vsync::Keyring& ring,
                     const MemberIn& member_in) {
  struct Look {
    std::string name;
    vsync::ScopeID scope;
    vsync::NoteID doc;
  };
  std::vector<Look> looks{{i18n::Tr("this vault"), ring.vault_id(), vsync::kHomeManifestID}};
  for (const vsync::ScopeID& scope : ring.JoinedScopes()) {
    // The vault is already first in the list and would otherwise be reported twice, the second
    // time as a shared folder.
    if (scope == ring.vault_id()) continue;
    looks.push_back({i18n::Tr("the folder shared as %s", {vsync::ShortHex(scope)}), scope,
                     vsync::ManifestID(scope)});
  }
  for (const Look& look : looks) {
    auto doc = store.Load(look.doc);
    if (!doc.ok()) continue;
    // Calling an empty std::function throws, hence the test. The empty id makes Standing name the
    // signer.
    const std::string member = member_in ? member_in(look.scope) : "";
    for (Finding& f : MembershipFindings(*doc, look.name, vsync::NoteHex(look.doc), member)) {
      report.findings.push_back(std::move(f));
    }
  }
}

}  // namespace tavry::doctor
