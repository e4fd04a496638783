#include <gtest/gtest.h>

#include "base/log.h"
#include "notedoc/containers.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/safeguards.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "reconcile/authority/authority_test_util.h"
#include "reconcile/authority/scope_authorizer.h"
#include "vlog/vlog.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_test_util.h"

namespace tavry::reconcile {
namespace {

using testing::Arrival;
using testing::AuthorityLab;
using testing::DropCutoffOf;
using testing::LabJudge;
using testing::LabPerson;
using testing::Part;
using testing::VerdictName;
using vsync::Verdict;

void Must(const base::Result<bool>& r) { ASSERT_TRUE(r.ok()) << r.error().Text(); }

notedoc::ByteString Pub(const base::Ed25519Pair& key) {
  return notedoc::ByteString(key.pub.begin(), key.pub.end());
}

// The authoriser's verdict on `a` with `pending` as the note's held changes, as the store asks.
std::optional<Verdict> Ask(const LabJudge& judge, const Arrival& a,
                           const std::vector<const Arrival*>& pending) {
  const auto held = [&] {
    vsync::HeldChanges out;
    for (const Arrival* p : pending) out[p->key.hash] = p->change;
    return out;
  };
  return judge.authorizer().MayWriteChange(a.key, a.who, a.signature, a.change, held);
}

struct Row {
  const char* name;
  std::vector<Arrival> before;  // taken in first
  Arrival change;
  Verdict want;
  std::vector<Arrival> pending;  // held beside the change when it is asked
  bool ask = false;              // asked of the authoriser rather than taken in
};

// The people of the lab as reserved documents see them, and the rows of the table.
class ReservedRows {
 public:
  explicit ReservedRows(const AuthorityLab& lab) : lab_(lab), scope_(base::Hex(lab.home)) {
    fake_ = testing::NewDevice();
  }

  // forger lists a device for Olga whose box and certificate she signed herself.
  Arrival ForgerListsForOlga() const {
    notedoc::Device d = testing::DeviceRecord(scope_, fake_, lab_.forger);
    d.user = lab_.olga.hex;
    return Manifest(lab_.forger, [d](crdt::Doc& doc) { Must(notedoc::PutDevice(doc, d)); });
  }

  // A harmless addition to the home membership document by `who` (a second device of theirs).
  Arrival Manifest(const LabPerson& who, const std::function<void(crdt::Doc&)>& edit,
                   const std::vector<const Arrival*>& on = {}) const {
    return lab_.Edit(lab_.manifest(), who.device, who.user, vsync::kHomeManifestID, edit, on);
  }

  std::vector<Row> Rows() const {
    std::vector<Row> rows;
    const auto& l = lab_;
    auto add = [&](const char* name, std::vector<Arrival> before, Arrival change, Verdict want) {
      rows.push_back({name, std::move(before), std::move(change), want, {}, false});
    };
    add("Rita edits the profiles", {},
        l.Change(l.rita.device, l.rita.user, vsync::ProfilesID(l.home), Part::kBody),
        Verdict::kAllow);
    add("Rita edits a derived document", {},
        l.Change(l.rita.device, l.rita.user, vsync::DerivedID(l.home), Part::kBody),
        Verdict::kRefuse);
    add("Will edits a derived document", {},
        l.Change(l.will.device, l.will.user, vsync::DerivedID(l.home), Part::kBody),
        Verdict::kAllow);
    add("Will's revoked phone on the folder registry", {},
        l.Change(l.will_phone, l.will.user, vsync::kFolderRegistryID, Part::kBody),
        Verdict::kRefuse);
    // The store takes in no person document any more; the authoriser still answers for them.
    rows.push_back(
        {"Rita on Will's person document",
         {},
         l.Change(l.rita.device, l.rita.user, vsync::PersonDocID(l.will.user), Part::kBody),
         Verdict::kRefuse,
         {},
         true});
    rows.push_back(
        {"Rita on her own person document",
         {},
         l.Change(l.rita.device, l.rita.user, vsync::PersonDocID(l.rita.user), Part::kBody),
         Verdict::kAllow,
         {},
         true});
    vsync::ScopeID stranger{};
    stranger.fill(0x5c);
    // Sealed as a member of that scope seals it: this device holds no key that opens it.
    Arrival on_stranger;
    vsync::testing::WriteAsMember(*l.ring, stranger, base::Key32{}, [&] {
      on_stranger = l.Change(l.rita.device, l.rita.user, vsync::ProfilesID(stranger), Part::kBody);
    });
    add("Rita on a document of a scope not held", {}, on_stranger, Verdict::kHold);

    const Arrival listing = ForgerListsForOlga();
    add("forger lists a device for Olga with her own key", {}, listing, Verdict::kAllow);
    const Arrival as_olga =
        lab_.Edit(l.manifest(), fake_, l.olga.user, vsync::kHomeManifestID,
                  [&](crdt::Doc& doc) {
                    Must(notedoc::SetNoteSignedElsewhere(doc, vsync::NoteHex(l.note), true));
                  },
                  {&listing});
    add("forger writes as Olga through it", {listing}, as_olga, Verdict::kHold);
    notedoc::Device fake = testing::DeviceRecord(scope_, fake_, l.forger);
    fake.user = l.olga.hex;
    const Arrival in_one = lab_.Edit(l.manifest(), fake_, l.olga.user, vsync::kHomeManifestID,
                                     [&](crdt::Doc& doc) { Must(notedoc::PutDevice(doc, fake)); });
    rows.push_back({"forger lists and writes as Olga in one pending batch",
                    {},
                    in_one,
                    Verdict::kHold,
                    {listing},
                    true});

    add("owner drops Remy's cutoff", {}, Manifest(l.owner, DropCutoffOf(l.remy.hex)),
        Verdict::kRefuse);
    // A claim beside the pinned one: a scope header of its own, concurrent with the genesis.
    const Arrival rival =
        lab_.Edit(crdt::Doc::New(), l.owner.device, l.owner.user, vsync::kHomeManifestID,
                  [&](crdt::Doc& doc) { Must(notedoc::SetFounder(doc, Pub(l.forger.keys))); });
    add("a new founder claim beside the pin", {}, rival, Verdict::kRefuse);
    add("the founder claim repeated", {},
        Manifest(l.owner,
                 [&](crdt::Doc& doc) {
                   const crdt::ObjId header =
                       notedoc::MapObjs(doc, crdt::kRootObjId, "scope").front();
                   doc.Put(header, "founder", crdt::NewBytes(Pub(l.olga.keys)));
                 }),
        Verdict::kAllow);

    // The joiner's own records (a member by Lou's link, a device), then a first change on them.
    const LabPerson& j = l.joiner;
    const notedoc::Member member =
        testing::Redeemed(l.home, testing::LinkID(1), j, l.olga, 4000, 3500);
    const notedoc::Device device = testing::DeviceRecord(scope_, j.device, j);
    const Arrival admitted =
        Manifest(j, [&](crdt::Doc& doc) { Must(notedoc::PutMember(doc, member)); });
    const Arrival listed =
        Manifest(j, [&](crdt::Doc& doc) { Must(notedoc::PutDevice(doc, device)); }, {&admitted});
    const notedoc::Device second = testing::DeviceRecord(scope_, testing::NewDevice(), j);
    const Arrival first = Manifest(
        j, [&](crdt::Doc& doc) { Must(notedoc::PutDevice(doc, second)); }, {&admitted, &listed});
    // A second person's first device names itself, provisional and uncertified, for an owner
    // to confirm: under its own key it lands; under another's key beside its id it waits.
    const LabPerson newcomer = testing::NewPerson();
    const notedoc::Device own_device = testing::DeviceRecord(scope_, newcomer.device, newcomer);
    for (const bool own_key : {true, false}) {
      notedoc::Member m{};
      m.id = newcomer.hex;
      m.sign_pub = Pub(own_key ? newcomer.keys : l.olga.keys);
      m.role = "owner";
      m.added_at = 3600;
      m.provisional = true;
      const Arrival named =
          Manifest(newcomer, [m](crdt::Doc& doc) { Must(notedoc::PutMember(doc, m)); });
      const Arrival device = Manifest(
          newcomer, [&](crdt::Doc& doc) { Must(notedoc::PutDevice(doc, own_device)); }, {&named});
      rows.push_back({own_key ? "a newcomer names itself provisionally"
                              : "a newcomer names itself under Olga's key",
                      {},
                      device,
                      own_key ? Verdict::kAllow : Verdict::kHold,
                      {named},
                      true});
    }
    // A new device of Olga's lists itself only after its first change, as a scope's founding
    // device lists itself last of the genesis it signs; her other devices judge it as her own.
    const testing::LabDevice late = testing::NewDevice();
    const notedoc::Device late_record = testing::DeviceRecord(scope_, late, l.olga);
    const Arrival unlisted = lab_.Edit(
        l.manifest(), late, l.olga.user, vsync::kHomeManifestID,
        [&](crdt::Doc& doc) { Must(notedoc::SetNoteSignedElsewhere(doc, "late", true)); });
    const Arrival lists_itself =
        lab_.Edit(l.manifest(), late, l.olga.user, vsync::kHomeManifestID,
                  [&](crdt::Doc& doc) { Must(notedoc::PutDevice(doc, late_record)); }, {&unlisted});
    rows.push_back({"Olga's device lists itself after its first change, in one batch",
                    {},
                    unlisted,
                    Verdict::kAllow,
                    {lists_itself},
                    true});
    rows.push_back({"the joiner's records and first change in one batch",
                    {},
                    first,
                    Verdict::kAllow,
                    {admitted, listed},
                    true});
    // Olga takes the joiner out, with a cutoff for a note only: a change of the joiner's her
    // removal builds on came before it; one her removal never saw is judged by the cutoff.
    for (const bool saw_first : {true, false}) {
      std::vector<const Arrival*> on = {&admitted, &listed};
      if (saw_first) on.push_back(&first);
      const Arrival cutoff = Manifest(
          l.olga,
          [&](crdt::Doc& doc) {
            Must(notedoc::SetCutoffBy(doc, j.hex, {{vsync::NoteHex(l.note), std::string(64, 'a')}},
                                      l.olga.hex, l.olga.keys.priv.span()));
          },
          on);
      on.push_back(&cutoff);
      const Arrival removal = Manifest(
          l.olga,
          [&](crdt::Doc& doc) {
            Must(notedoc::RemoveMemberBy(doc, j.hex, l.olga.hex, 9600, l.olga.keys.priv.span()));
          },
          on);
      rows.push_back({saw_first ? "the joiner's first change and a removal built on it in one batch"
                                : "the joiner's first change and a removal beside it in one batch",
                      {},
                      first,
                      saw_first ? Verdict::kAllow : Verdict::kRefuse,
                      {admitted, listed, cutoff, removal},
                      true});
    }
    return rows;
  }

 private:
  const AuthorityLab& lab_;
  const std::string scope_;
  testing::LabDevice fake_;
};

std::vector<std::pair<std::string, std::unique_ptr<LabJudge>>> Judges(const AuthorityLab& lab) {
  std::vector<std::pair<std::string, std::unique_ptr<LabJudge>>> out;
  out.emplace_back("Olga's device", lab.JudgeFor(&lab.olga));
  out.emplace_back("owner's device", lab.JudgeFor(&lab.owner));
  out.emplace_back("a fresh device", lab.JudgeFor(nullptr));
  return out;
}

// Every row on Olga's, owner's and a freshly paired device: what is refused or held leaves the
// document as it was, also once held changes are tried again.
TEST(ReservedTable, EveryReservedChangeIsJudgedByTheMembershipThatGovernsIt) {
  const AuthorityLab lab;
  const ReservedRows table(lab);
  for (const Row& row : table.Rows()) {
    for (auto& [judge_name, judge] : Judges(lab)) {
      SCOPED_TRACE(judge_name + ": " + row.name);
      for (const Arrival& a : row.before) (void)judge->Take(a);
      (void)judge->store().ingest().Requarantine();
      if (row.ask) {
        if (!row.pending.empty()) {
          EXPECT_STREQ(VerdictName(Ask(*judge, row.change, {})), VerdictName(Verdict::kHold))
              << "alone";
        }
        std::vector<const Arrival*> pending;
        for (const Arrival& p : row.pending) pending.push_back(&p);
        EXPECT_STREQ(VerdictName(Ask(*judge, row.change, pending)), VerdictName(row.want));
        continue;
      }
      const std::string before = judge->Text(row.change.key.note);
      EXPECT_STREQ(VerdictName(judge->Take(row.change)), VerdictName(row.want));
      if (row.want == Verdict::kAllow) continue;
      EXPECT_EQ(judge->Text(row.change.key.note), before);
      (void)judge->store().ingest().Requarantine();
      EXPECT_EQ(judge->Text(row.change.key.note), before);
    }
  }
}

// Logs the lines a refusal writes, for the rows that name what they take away.
class LogLines {
 public:
  LogLines() {
    base::SetLogSink([this](std::string_view line) { lines_ += std::string(line); });
  }
  ~LogLines() { base::SetLogSink({}); }
  const std::string& text() const { return lines_; }

 private:
  std::string lines_;
};

// A change that drops a cutoff is refused with the record it takes away named.
TEST(ReservedTable, ARefusalNamesWhatTheChangeTakesAway) {
  const AuthorityLab lab;
  const ReservedRows table(lab);
  std::unique_ptr<LabJudge> judge = lab.JudgeFor(&lab.olga);
  const Arrival drop = table.Manifest(lab.owner, DropCutoffOf(lab.remy.hex));
  LogLines log;
  EXPECT_EQ(judge->Take(drop), Verdict::kRefuse);
  EXPECT_NE(log.text().find("[identity] refusing a change to the membership of scope " +
                            base::Hex(lab.home) + " by " + lab.owner.hex +
                            ": it takes away the cutoff of " + lab.remy.hex),
            std::string::npos)
      << log.text();
}

// This person's own change waits for what it builds on, then lands; so does another's.
TEST(ReservedTable, AChangeWithAMissingParentWaitsForIt) {
  const AuthorityLab lab;
  const ReservedRows table(lab);
  const Arrival parent = table.Manifest(
      lab.olga, [&](crdt::Doc& doc) { Must(notedoc::SetNoteSignedElsewhere(doc, "p", true)); });
  const Arrival child = table.Manifest(
      lab.olga, [&](crdt::Doc& doc) { Must(notedoc::SetNoteSignedElsewhere(doc, "c", true)); },
      {&parent});
  for (auto& [judge_name, judge] : Judges(lab)) {
    SCOPED_TRACE(judge_name);
    EXPECT_EQ(judge->Take(child), Verdict::kHold);
    EXPECT_EQ(judge->Take(parent), Verdict::kAllow);
    (void)judge->store().ingest().Requarantine();
    EXPECT_TRUE(judge->store().questions().Holds(vsync::kHomeManifestID, {child.key.hash}));
  }
}

// At the debug level a held change says what it waits for: each held change it builds on
// misses a parent of its own, and the first three missing are explained, the other two counted;
// at the normal level nothing is worked out or written.
TEST(ReservedTable, AHeldChangeExplainsThreeMissingParentsAndCountsTheRest) {
  const AuthorityLab lab;
  const ReservedRows table(lab);
  const auto mark = [&](const std::string& name, const std::vector<const Arrival*>& on) {
    return table.Manifest(
        lab.olga, [&](crdt::Doc& doc) { Must(notedoc::SetNoteSignedElsewhere(doc, name, true)); },
        on);
  };
  std::vector<Arrival> parents, middles;
  parents.reserve(4);
  middles.reserve(4);
  std::vector<const Arrival*> under_child;
  for (int i = 0; i < 4; ++i) {
    parents.push_back(mark("p" + std::to_string(i), {}));
    middles.push_back(mark("m" + std::to_string(i), {&parents.back()}));
    under_child.push_back(&parents.back());
    under_child.push_back(&middles.back());
  }
  const Arrival child = mark("c", under_child);
  const auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  for (const vlog::Level level : {vlog::kInfo, vlog::kDebug}) {
    SCOPED_TRACE(vlog::LevelString(level));
    std::unique_ptr<LabJudge> judge = lab.JudgeFor(&lab.owner);
    for (const Arrival& m : middles) EXPECT_EQ(judge->Take(m), Verdict::kHold);
    vlog::SetLevel(level);
    LogLines log;
    EXPECT_EQ(judge->Take(child), Verdict::kHold);
    vlog::SetLevel(vlog::kInfo);
    const bool debug = level == vlog::kDebug;
    EXPECT_EQ(count(log.text(), ", which is not here yet: "), debug ? 3u : 0u) << log.text();
    EXPECT_EQ(count(log.text(), ": and 2 more it builds on are not here"), debug ? 1u : 0u)
        << log.text();
  }
}

// At the debug level a change through a device its author never boxed says so, with the record
// the document holds for it.
TEST(ReservedTable, AChangeThroughAnUnpublishedDeviceSaysSoAtTheDebugLevel) {
  const AuthorityLab lab;
  const ReservedRows table(lab);
  for (const Row& row : table.Rows()) {
    if (std::string(row.name) != "forger writes as Olga through it") continue;
    std::unique_ptr<LabJudge> judge = lab.JudgeFor(&lab.owner);
    for (const Arrival& a : row.before) (void)judge->Take(a);
    vlog::SetLevel(vlog::kDebug);
    LogLines log;
    EXPECT_EQ(Ask(*judge, row.change, {}), Verdict::kHold);
    vlog::SetLevel(vlog::kInfo);
    EXPECT_NE(log.text().find("is not published for user " + lab.olga.hex.substr(0, 8) +
                              " (known true, active true)"),
              std::string::npos)
        << log.text();
    return;
  }
  FAIL() << "no row of a forged listing";
}

}  // namespace
}  // namespace tavry::reconcile
