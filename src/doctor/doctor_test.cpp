/*
 * Damages copies of a sample vault in known ways and holds Check to the exact findings, their
 * wording and their order. The table cases share one path: copy the vault, damage it, take its
 * tree as bytes, check it, and compare the tree again to show that nothing was written. Writer and
 * HeavyHistory put documents straight into the vault's store, without a coordinator, to reach
 * states that an ordinary edit would not leave. The remaining tests cover a vault that is open,
 * one without plain files, one that cannot be checked, the repair of a heavy history, and the
 * helpers that word and serialize a report.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "base/fs.h"
#include "base/sanitizer.h"
#include "doctor/check.h"
#include "doctor/doctor_test_util.h"
#include "doctor/note_check.h"
#include "doctor/repair.h"
#include "doctor/walk.h"
#include "frontmatter/block.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/plain_files_choice.h"
#include "reconcile/vaultdir/key_files.h"
#include "reconcile/vaultdir/state_seal.h"
#include "samplevault/sample_files.h"
#include "vsync/blobstore/blobstore.h"
#include "vsync/fsys/fsys.h"

namespace tavry::doctor {
namespace {

namespace fs = std::filesystem;

// The sample note that the cases damaging an existing note work on; its file carries an id, which
// IdOfFile needs.
constexpr char kNote[] = "Linking notes.md";

// The text below the front matter. It is copied out within the one expression, while the temporary
// string holding the whole file is still alive.
std::string BodyOf(const std::string& file) {
  return std::string(frontmatter::Split(base::ReadFile(file).value()).body);
}

// Leaves the front matter alone, so the file keeps its id and only its body grows. The temporary
// stream closes at the end of the statement, so the bytes are written before a check reads them.
void Append(const std::string& file, const std::string& bytes) {
  std::ofstream(file, std::ios::app) << bytes;
}

// The entries that differ between two trees.
std::vector<std::string> Changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
  // An empty answer means the trees are equal. A removed entry and an altered one are both listed
  // by their bare name.
  std::vector<std::string> out;
  for (const auto& [name, entry] : before) {
    auto it = after.find(name);
    if (it == after.end() || it->second != entry) out.push_back(name);
  }
  // The first pass sees only names that were there before, so entries that were added need a pass
  // of their own.
  for (const auto& [name, entry] : after) {
    if (!before.contains(name)) out.push_back(name + " (new)");
  }
  return out;
}

// One row of the damage table. The name also becomes part of the test's name, so two rows must
// still differ once their punctuation is replaced.
struct Case {
  const char* name;
  // Damages the vault at the root; answers the findings the check must make, in order.
  std::function<std::vector<Finding>(const std::string& root)> damage;
  int added_notes = 0;  // notes placed beyond the sample's
  bool heavy = false;   // builds a history past the weight threshold
};

// A history past the weight threshold takes minutes to build and load under the sanitizer, as long
// as the rest of this program together; the g++ run walks it.
constexpr char kHeavyUnderSanitizer[] = "a heavy history is walked by the unsanitized run";

// Reads the id out of the note's file, so a case that removes the file has to call this first.
std::string Hex(const std::string& root, const std::string& path) {
  return vsync::NoteHex(IdOfFile(root + "/" + path));
}

// The vault's store opened as its own device, to write documents another build might have left.
struct Writer {
  explicit Writer(const std::string& root)
      : blobs(root + "/.tavry/sync"),
        ring(ReadKeyringOnly(root + "/.tavry").value()),
        signer(Signer(root, *ring)),
        store(blobs, vsync::OsFs(), *ring, &signer, nullptr) {}

  // Static, because it runs in the initializer list before the Writer is complete; it uses only
  // what it is handed.
  static vsync::DeviceSigner Signer(const std::string& root, const vsync::Keyring& ring) {
    auto pair = reconcile::ReadDeviceFile(root + "/.tavry").value().SigningKey().value();
    // The keyring answers its device id by value: one copy for both ends of the range.
    const vsync::DeviceID device = ring.device_id();
    // The user id is filled from the device id, so it must be at least as long as the device id
    // for the copy to fit.
    vsync::UserID16 user{};
    std::copy(device.begin(), device.end(), user.begin());
    return vsync::DeviceSigner(device, user, vident::DeviceKey{pair.pub, pair.priv});
  }

  // A new document at `path` ("" for none) holding `body`; its id.
  vsync::NoteID Add(const std::string& path, const std::string& body) {
    vsync::NoteID id{};
    // Gives ids that differ and rise within one Writer: the first starts 5a 5b 5c, the second 5b
    // 5c 5d. The expected order of findings for two documents on one path rests on this. A second
    // Writer starts again at the same ids.
    for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(0x5a + i + next);
    ++next;
    crdt::Doc doc = notedoc::New(notedoc::RandomActor(), body, path, "").value();
    auto made = store.Commit(doc, id);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this method must answer an
    // id.
    EXPECT_TRUE(made.ok()) << made.error().Text();
    return id;
  }

  // Members are initialized in the order they are declared, whatever the constructor's list says.
  // The store is built from the three above it, so it has to stay below them.
  vsync::FSBlobStore blobs;
  vsync::KeyringPtr ring;
  vsync::DeviceSigner signer;
  vsync::DocStore store;
  int next = 0;
};

// The detail expected for documents a test commits through Writer, since a commit alone leaves no
// projection behind.
constexpr char kNoProjection[] =
    "no projection stored; the note is read from its history until one is written";

// A note whose saved history holds 450,000 bytes of text it no longer has, its file the `keep`
// bytes left; the findings of a history heavy over 20 times that text.
std::vector<Finding> HeavyHistory(const std::string& root, size_t keep) {
  Writer w(root);
  // The generator has a fixed seed, so the text is the same on every run. Its 64 characters, '0'
  // to 'o', carry about six bits each, so 450,000 of them pack to roughly 337,500 bytes, inside
  // the bounds checked below. Repetitive text would pack far smaller and miss the threshold.
  std::string text;
  uint32_t x = 1;
  while (text.size() < 450000) {
    x = x * 1103515245 + 12345;
    text += static_cast<char>('0' + (x >> 16) % 64);
  }
  crdt::Doc doc = notedoc::New(notedoc::RandomActor(), text, "heavy.md", "").value();
  // A fixed id, its other bytes zero; the repair test looks for the same id in the salvage folder.
  const vsync::NoteID id{0x4e, 0x61};
  // The full text is committed before the cut, so the saved history holds it although the current
  // text does not.
  EXPECT_TRUE(w.store.Commit(doc, id).ok());
  // Deletes everything after the first `keep` bytes and inserts nothing.
  EXPECT_TRUE(doc.SpliceText(notedoc::BodyObj(doc).value(), keep, text.size() - keep, "").ok());
  doc.Commit("cut", 0);
  EXPECT_TRUE(w.store.Commit(doc, id).ok());
  // The weight read next is the snapshot's, so the snapshot has to be written first.
  EXPECT_TRUE(w.store.snapshots().Snapshot(id).ok());
  const int64_t weight = w.store.cuts().SnapshotWeight(id);
  // The lower bound is the threshold, the upper one 20 times 20,000. Between them the same history
  // is heavy against 10,000 bytes, whose limit is 200,000, and not against 20,000, whose limit is
  // 400,000.
  EXPECT_GT(weight, 262144);
  EXPECT_LT(weight, 400000);
  // The file holds exactly the text the document kept, so no body mismatch joins the findings.
  std::ofstream(root + "/heavy.md") << text.substr(0, keep);
  const std::string hex = vsync::NoteHex(id);
  std::vector<Finding> out;
  // Both sizes are divided as integers, so 10,000 bytes read as 9 kB in the message.
  if (weight > 20 * int64_t(keep)) {
    out.push_back({"history-heavy", "heavy.md", hex,
                   "this note's saved history weighs " + std::to_string(weight / 1024) +
                       " kB against " + std::to_string(keep / 1024) +
                       " kB of text, and is loaded whole every time a change reaches it; the "
                       "repair begins the history again at the current text, and every earlier "
                       "version leaves the history",
                   true, false});
  }
  out.push_back({"projection-stale", "heavy.md", hex, kNoProjection, true, false});
  return out;
}

// Findings are compared as a list, so each row states them in the order the check reports them.
// Ids and sizes that depend on the generated sample are worked out while the damage is done.
const Case kDamage[] = {
    {"healthy", [](const std::string&) { return std::vector<Finding>{}; }},
    {"twelve bytes appended",
     [](const std::string& root) {
       // The appended text is itself twelve bytes long, and the document stays a prefix of the
       // file, which is what "behind" describes.
       Append(root + "/" + kNote, "twelve bytes");
       return std::vector<Finding>{{"body-mismatch", kNote, Hex(root, kNote),
                                    "the document is 12 bytes behind the file", true, false}};
     }},
    {"most of the note missing from the document",
     [](const std::string& root) {
       const std::string body = BodyOf(root + "/" + kNote);
       // The body now stands three times in the file and once in the document, so two thirds are
       // missing and the wording changes from "behind" to "most of the note".
       Append(root + "/" + kNote, body + body);
       const auto d = std::to_string(body.size()), f = std::to_string(3 * body.size());
       return std::vector<Finding>{{"body-mismatch", kNote, Hex(root, kNote),
                                    "the document holds " + d + " bytes against the file's " + f +
                                        " — most of the note is missing from it",
                                    true, false}};
     }},
    {"a deleted file",
     [](const std::string& root) {
       // The id has to be read before the file that carries it is gone.
       const std::string hex = Hex(root, kNote);
       fs::remove(root + "/" + kNote);
       return std::vector<Finding>{{"missing-file", kNote, hex,
                                    "the document expects a file here and there is none", false,
                                    false}};
     }},
    {"untracked files, as the walk counts them",
     [](const std::string& root) {
       // Two of the five count: the extension matches in either case, and an assets folder is
       // walked when it lies below another folder. The assets folder at the root, the hidden
       // folder and the .txt file are passed over.
       for (const char* rel :
            {"Notes/x.MD", "assets/y.md", ".hidden/z.md", "Notes/assets/y.md", "Notes/n.txt"}) {
         fs::create_directories(fs::path(root + "/" + rel).parent_path());
         std::ofstream(root + "/" + rel) << "# untracked\n";
       }
       // A link to a folder adds neither a finding nor a note to what is expected.
       fs::create_symlink(root + "/Projects", root + "/Linked");
       const std::string detail =
           "this note has no document, so it has no history and does not sync";
       return std::vector<Finding>{{"untracked-file", "Notes/assets/y.md", "", detail, true, false},
                                   {"untracked-file", "Notes/x.MD", "", detail, true, false}};
     }},
    {"a deleted projection",
     [](const std::string& root) {
       const vsync::NoteID note = IdOfFile(root + "/" + kNote);
       vsync::FSBlobStore blobs(root + "/.tavry/sync");
       // Only the projection goes; the history stays, so the note is still counted and the finding
       // can be repaired.
       EXPECT_TRUE(blobs.DeleteProjection(note).ok());
       return std::vector<Finding>{
           {"projection-stale", kNote, vsync::NoteHex(note),
            "no projection stored; the note is read from its history until one is written", true,
            false}};
     }},
    {"an empty document against 40 bytes",
     [](const std::string& root) {
       Writer w(root);
       const vsync::NoteID id = w.Add("empty.md", "");
       // 39 characters and a newline make the 40 bytes. There is no front matter, so the whole
       // file is body.
       std::ofstream(root + "/empty.md") << std::string(39, 'x') << "\n";
       const std::string hex = vsync::NoteHex(id);
       return std::vector<Finding>{
           {"body-mismatch", "empty.md", hex, "the document is empty; the file holds 40 bytes",
            true, false},
           {"projection-stale", "empty.md", hex, kNoProjection, true, false}};
     },
     1},
    {"two documents claiming a.md",
     [](const std::string& root) {
       Writer w(root);
       const std::string a = vsync::NoteHex(w.Add("a.md", "# a\n"));
       const std::string b = vsync::NoteHex(w.Add("a.md", "# a\n"));
       // The file matches both documents, so neither gets a body mismatch. Both still count as
       // notes, and each lacks a projection of its own.
       std::ofstream(root + "/a.md") << "# a\n";
       return std::vector<Finding>{{"duplicate-path", "a.md", a,
                                    "2 documents claim this path (" + a + ", " + b +
                                        "); one of them is a second identity for the same note",
                                    false, false},
                                   {"projection-stale", "a.md", a, kNoProjection, true, false},
                                   {"projection-stale", "a.md", b, kNoProjection, true, false}};
     },
     2},
    {"a stored id with chunks and no base",
     [](const std::string& root) {
       Writer w(root);
       // Without a path the document is not counted as a note, so added_notes stays 0, and no
       // missing projection is reported for it.
       const std::string hex = vsync::NoteHex(w.Add("", "no place\n"));
       return std::vector<Finding>{
           {"unreachable-document", "", hex,
            "this document records no path, so it is neither a note nor in the trash; it can be "
            "put in the trash, where you can read it and decide",
            true, false}};
     }},
    {"a stored id with a base",
     [](const std::string& root) {
       Writer w(root);
       const vsync::NoteID id = w.Add("", "no place\n");
       // The one step beyond the case above: with a base stored, the same pathless document is
       // reported as base-not-read instead of unreachable.
       auto base = w.store.cuts().ScopeBase(id);
       EXPECT_TRUE(base.ok()) << base.error().Text();
       return std::vector<Finding>{
           {"base-not-read", "", vsync::NoteHex(id),
            "this note's beginning is stored here and is not read, so it shows no path and no "
            "text; a repair reads it again",
            true, false}};
     }},
    {"a projection with wrong title and recorded path",
     [](const std::string& root) {
       const vsync::NoteID note = IdOfFile(root + "/" + kNote);
       // The projection still decodes and still claims the current version, so it is reported as
       // wrong and not as stale.
       MisstateProjection(root, note);
       return std::vector<Finding>{
           {"projection-wrong", kNote, vsync::NoteHex(note),
            "the projection claims this note's current version but its title and recorded path "
            "does not match the document",
            true, false}};
     }},
    {"a flipped byte in the stored projection's chunk",
     [](const std::string& root) {
       const std::string hex = Hex(root, kNote);
       const std::string chunk = root + "/.tavry/sync/proj/" + hex + ".chunk";
       std::string bytes = base::ReadFile(chunk).value();
       // Flips the lowest bit of the middle byte and keeps the length, so the chunk is found by
       // its authentication and not by its size. An unreadable projection counts as stale, because
       // it can be written again from the history.
       bytes[bytes.size() / 2] ^= 0x01;
       std::ofstream(chunk, std::ios::binary | std::ios::trunc) << bytes;
       return std::vector<Finding>{
           {"projection-stale", kNote, hex,
            "the projection could not be read (vsync: malformed chunk: message authentication "
            "failed); it will be written again",
            true, false}};
     }},
    {"a history heavy against 10,000 bytes of text",
     [](const std::string& root) { return HeavyHistory(root, 10000); }, 1, true},
    {"the same history against 20,000 bytes, not heavy",
     [](const std::string& root) { return HeavyHistory(root, 20000); }, 1, true},
};

class DamageTable : public testing::TestWithParam<Case> {};

TEST_P(DamageTable, FindsExactlyTheDamageAndLeavesTheTreeAsItWas) {
  // Skips before the vault is copied, so a heavy row costs nothing under the sanitizer.
  if (GetParam().heavy && base::kUnderAddressSanitizer) GTEST_SKIP() << kHeavyUnderSanitizer;
  CaseDir dir;
  const std::string root = dir.path() + "/vault";
  CopySampleVault(root);
  const std::vector<Finding> want = GetParam().damage(root);
  // Taken after the damage, so that only what Check itself writes can show up as a change.
  const auto before = Tree(root);
  const Report r = Check(root);
  // Compared before the ASSERT below, so a write is reported even when the check did not complete.
  EXPECT_EQ(Changed(before, Tree(root)), std::vector<std::string>{});
  ASSERT_TRUE(r.checked) << r.error;
  EXPECT_TRUE(r.plain_files);
  EXPECT_EQ(r.notes, samplevault::kMinNotes + GetParam().added_notes);
  EXPECT_EQ(r.findings, want);
  EXPECT_EQ(r.Healthy(), want.empty());
  const std::string json = ReportJson(r);
  EXPECT_TRUE(PythonReadsJson(json)) << json;
  // A report without findings gives null in the JSON, not an empty list.
  if (want.empty()) {
    EXPECT_NE(json.find("\"findings\": null"), std::string::npos) << json;
  }
}

INSTANTIATE_TEST_SUITE_P(Vaults, DamageTable, testing::ValuesIn(kDamage), [](const auto& info) {
  std::string n = info.param.name;
  // GoogleTest accepts only letters, digits and underscores here, so "a deleted file" becomes
  // "a_deleted_file". The cast keeps isalnum defined for bytes above 127.
  for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return n;
});

TEST(Check, BesideTheOpenVaultFindsTheDamageAndWritesNothing) {
  CaseDir dir;
  const std::string root = dir.path() + "/vault";
  CopySampleVault(root);
  auto vault = reconcile::Coordinator::Open(root, reconcile::Fast());
  ASSERT_TRUE(vault.ok()) << vault.error().Text();
  // The vault's own pending work has to be finished before the tree is taken, or its writes would
  // look like the check's.
  ASSERT_TRUE((*vault)->WaitSettled());
  (*vault)->Checkpoint();
  const vsync::NoteID note = IdOfFile(root + "/" + kNote);
  // A second store over the same folder removes the projection behind the open vault's back.
  vsync::FSBlobStore blobs(root + "/.tavry/sync");
  ASSERT_TRUE(blobs.DeleteProjection(note).ok());
  const auto before = Tree(root);
  const Report r = Check(root);
  EXPECT_EQ(Changed(before, Tree(root)), std::vector<std::string>{});
  ASSERT_TRUE(r.checked) << r.error;
  ASSERT_EQ(r.findings.size(), 1u) << ReportJson(r);
  EXPECT_EQ(r.findings[0].kind, "projection-stale");
  // Closed last, so that anything closing writes falls outside the two trees compared.
  EXPECT_TRUE((*vault)->Close().ok());
}

TEST(Check, WithoutPlainFilesNoFileIsLookedAt) {
  CaseDir dir;
  const std::string root = dir.path() + "/vault";
  CopySampleVault(root);
  reconcile::StateSeal seal(root + "/.tavry");
  // The setting has to be stored before the check, which reads it from the vault.
  auto off = reconcile::PersistPlainFiles(root, &seal, false);
  ASSERT_TRUE(off.ok()) << off.error().Text();
  // An untracked file and an appended body are both findings in the table above; here neither may
  // be reported. The notes are still counted, since they come from the documents.
  std::ofstream(root + "/untracked.md") << "# untracked\n";
  Append(root + "/" + kNote, "twelve bytes");
  const Report r = Check(root);
  ASSERT_TRUE(r.checked) << r.error;
  EXPECT_FALSE(r.plain_files);
  EXPECT_EQ(r.files, 0);
  EXPECT_EQ(r.notes, samplevault::kMinNotes);
  EXPECT_TRUE(r.Healthy()) << ReportJson(r);
}

TEST(Check, AVaultThatCannotBeCheckedSaysWhy) {
  CaseDir dir;
  const Report none = Check(dir.path());
  EXPECT_FALSE(none.checked);
  EXPECT_EQ(none.error, "not a Tavry vault: no .tavry directory");
  const std::string json = ReportJson(none);
  EXPECT_TRUE(PythonReadsJson(json));
  // A report that was not checked still serializes in full, with zero counts and null findings.
  EXPECT_NE(json.find("\"notes\": 0,\n  \"files\": 0,\n  \"findings\": null"), std::string::npos)
      << json;

  const std::string root = dir.path() + "/vault";
  CopySampleVault(root);
  fs::remove(root + "/.tavry/device.json");
  const Report keys = Check(root);
  EXPECT_FALSE(keys.checked);
  // rfind from position 0 tests for a prefix, which leaves the system's own wording of the error
  // open.
  EXPECT_EQ(keys.error.rfind("cannot read the vault keys: open " + root + "/.tavry/device.json", 0),
            0u)
      << keys.error;
}

TEST(Repair, AHeavyHistoryWithoutANodeIsCutAtOnceAndTheNextCheckIsClean) {
  if (base::kUnderAddressSanitizer) GTEST_SKIP() << kHeavyUnderSanitizer;
  CaseDir dir;
  const std::string root = dir.path() + "/vault";
  CopySampleVault(root);
  ASSERT_EQ(HeavyHistory(root, 10000).front().kind, "history-heavy");
  const Report r = Check(root);
  // The two are the heavy history and the projection that was never written.
  ASSERT_EQ(r.Repairable(), 2) << ReportJson(r);
  auto result = Repair(root, r);
  ASSERT_TRUE(result.ok()) << result.error().Text();
  EXPECT_TRUE(result->failed.empty());
  EXPECT_TRUE(result->remaining.empty()) << RepairResultJson(*result);
  EXPECT_FALSE(fs::exists(root + "/.tavry/state/owedcuts.json")) << "nothing is owed";
  // The repair leaves an entry in the salvage folder under the note's id, besides cutting the
  // history.
  EXPECT_TRUE(fs::exists(root + "/.tavry/salvage/" + vsync::NoteHex({0x4e, 0x61})));
}

TEST(DescribeMismatch, SaysHowTheTextsDiffer) {
  const std::string hundred(100, 'a');
  // Rows give the file first and the document second. The length comparisons apply only while the
  // document is a prefix of the file: 60 bytes of another letter against 100 is a disagreement,
  // not a shortfall.
  struct Row {
    std::string file, doc, want;
  } rows[] = {
      {std::string(40, 'a'), "", "the document is empty; the file holds 40 bytes"},
      {hundred, std::string(30, 'a'),
       "the document holds 30 bytes against the file's 100 — most of the note is missing from it"},
      {hundred + "twelve bytes", hundred, "the document is 12 bytes behind the file"},
      {hundred, std::string(60, 'b'), "the document and the file disagree (60 bytes against 100)"},
      {std::string(60, 'b'), hundred, "the document and the file disagree (100 bytes against 60)"},
  };
  for (const Row& row : rows) EXPECT_EQ(DescribeMismatch(row.file, row.doc), row.want);
}

// Both limits are strict and both must be passed: 300,000 exceeds 20 times 10,000 but not 20 times
// 20,000. With no text at all, the threshold alone decides.
TEST(HistoryHeavy, OnlyPastTheThresholdAndTwentyTimesTheText) {
  EXPECT_EQ(HistoryHeavyThreshold(), 262144);
  EXPECT_TRUE(HistoryHeavy(300000, 10000, false));
  EXPECT_FALSE(HistoryHeavy(300000, 20000, false));  // not over 400,000
  EXPECT_FALSE(HistoryHeavy(262144, 0, false));      // exactly the threshold
  EXPECT_TRUE(HistoryHeavy(262145, 0, false));
  EXPECT_FALSE(HistoryHeavy(300000, 10000, true));  // a whiteboard held as elements
}

// The report is built by hand, so no vault is needed. The empty note id and the false keepable
// flag leave no key in the finding, while the report's own false flags are written out. The whole
// string is compared, which also fixes key order and indentation.
TEST(Report, JsonLeavesOutEmptyTextsAndEscapesMarkup) {
  Report r;
  r.root = "/v/<a&b>";
  r.checked = true;
  r.files = 2;
  r.findings.push_back({"untracked-file", "a.md", "", "x", true, false});
  EXPECT_EQ(r.Repairable(), 1);
  EXPECT_FALSE(r.Healthy());
  EXPECT_EQ(ReportJson(r),
            "{\n  \"root\": \"/v/\\u003ca\\u0026b\\u003e\",\n  \"notes\": 0,\n  \"files\": 2,\n"
            "  \"findings\": [\n    {\n      \"kind\": \"untracked-file\",\n      \"path\": "
            "\"a.md\",\n      \"detail\": \"x\",\n      \"repairable\": true\n    }\n  ],\n"
            "  \"checked\": true,\n  \"plainFiles\": false,\n  \"nodeAudited\": false\n}\n");
}

}  // namespace
}  // namespace tavry::doctor
