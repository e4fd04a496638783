// `tavry doctor` as a person meets it: the built program run on copies of a vault the engine
// wrote, damaged as a user's vault gets damaged, its output held against golden texts (TZ=UTC).
#include "cli/doctor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "base/fs.h"
#include "cli/child_test_util.h"
#include "cli/doctor_print.h"
#include "cli/usage.h"
#include "doctor/doctor_test_util.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/salvage.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/vaultdir/state_seal.h"
#include "reconcile/vaultdir/vault_lock.h"

namespace tavry::cli {
namespace {

namespace fs = std::filesystem;

// Two notes of the sample vault that the tests damage or set aside.
constexpr char kNote[] = "Linking notes.md";
constexpr char kWelcome[] = "Welcome to Tavry.md";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // Stepping past the inserted text keeps it from being searched again; without that, a `to`
  // containing `from` would never end the loop.
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

void Append(const std::string& path, const std::string& text) {
  // The stream is a temporary, so the file is closed at the end of the statement and the program
  // started next sees the new bytes.
  std::ofstream(path, std::ios::app | std::ios::binary) << text;
}

// Gives each test its own fresh copy of the sample vault. A test may damage it freely, and steps
// within one test build on the state that earlier steps left.
class DoctorCommand : public ::testing::Test {
 protected:
  DoctorCommand() : root_(folder_.path() + "/vault") { doctor::CopySampleVault(root_); }

  // Hides the function of the same name: this one starts the built program with "doctor" as its
  // first word and `input` as its standard input, and returns its exit code and both outputs.
  Ran Doctor(std::vector<std::string> words, const std::string& input = "") {
    words.insert(words.begin(), "doctor");
    return RunTavry(words, folder_.Environment(), input);
  }
  // `golden` with the vault's folder put in for "@ROOT@".
  std::string Golden(const std::string& golden) const { return Replace(golden, "@ROOT@", root_); }
  // The note's id in hex, which is the form that --recover takes and --salvaged prints.
  std::string Hex(const std::string& rel) const {
    return vsync::NoteHex(doctor::IdOfFile(root_ + "/" + rel));
  }

  // Must stay declared before root_, which is built from its path; members are initialised in the
  // order of declaration.
  TestFolder folder_;
  const std::string root_;
};

// Damage is added in steps to a single vault, so the later report still contains the earlier
// finding.
TEST_F(DoctorCommand, ReportsAgainstTheirGoldenTexts) {
  Ran clean = Doctor({root_});
  EXPECT_EQ(clean.code, 0);
  EXPECT_EQ(clean.out, Golden("Checked @ROOT@\n"
                              "  20 note file(s), 20 document(s)\n"
                              "\n"
                              "Everything agrees. Nothing to do.\n"));
  EXPECT_EQ(clean.err, "");

  // "twelve bytes" is itself 12 bytes long, which is the number the expected detail names.
  Append(root_ + "/" + kNote, "twelve bytes");
  Ran one = Doctor({root_});
  EXPECT_EQ(one.code, 1);
  EXPECT_EQ(one.out,
            Golden("Checked @ROOT@\n"
                   "  20 note file(s), 20 document(s)\n"
                   "\n"
                   "1 problem:\n"
                   "\n"
                   "  1 note where the saved history does not match the file (repairable)\n"
                   "    Linking notes.md                         the document is 12 bytes "
                   "behind the file\n"
                   "\n"
                   "1 of these can be repaired:\n"
                   "  tavry doctor @ROOT@ --repair\n"));

  // One file goes and two come, so 20 files become 21, while the history documents remain 20.
  fs::remove(root_ + "/" + kWelcome);
  std::ofstream(root_ + "/Loose.md") << "# Loose\n";
  std::ofstream(root_ + "/Also loose.md") << "# Also loose\n";
  // Four findings, of which three can be repaired: the mismatch and the two files without history.
  // The removed file has no repair. The two loose files also show that findings of one kind share
  // a headline that counts them.
  Ran several = Doctor({root_});
  EXPECT_EQ(several.code, 1);
  const std::string untracked =
      "this note has no document, so it has no history and does not sync\n";
  EXPECT_EQ(several.out,
            Golden("Checked @ROOT@\n"
                   "  21 note file(s), 20 document(s)\n"
                   "\n"
                   "4 problems:\n"
                   "\n"
                   "  1 note where the saved history does not match the file (repairable)\n"
                   "    Linking notes.md                         the document is 12 bytes behind "
                   "the file\n"
                   "\n"
                   "  1 note with history but no file; look in the trash, or restore from a "
                   "backup\n"
                   "    Welcome to Tavry.md                      the document expects a file here "
                   "and there is none\n"
                   "\n"
                   "  2 files with no history yet — no versions, and no syncing (repairable)\n"
                   "    Also loose.md                            " +
                   untracked + "    Loose.md                                 " + untracked +
                   "\n"
                   "3 of these can be repaired:\n"
                   "  tavry doctor @ROOT@ --repair\n"));
}

// An incomplete check is told by the exit code in text, but by "checked" and "error" in JSON,
// where the code is 0 because the report was written.
TEST_F(DoctorCommand, AFolderThatIsNoVaultIsNotCheckedAndJsonSaysSo) {
  const std::string none = folder_.path() + "/plain";
  fs::create_directories(none);
  Ran printed = Doctor({none});
  EXPECT_EQ(printed.code, 2);
  EXPECT_EQ(printed.out, "Could not check " + none + ": not a Tavry vault: no .tavry directory\n");
  Ran json = Doctor({none, "--json"});
  EXPECT_EQ(json.code, 0);
  // The empty list of findings is written as null, not as [].
  EXPECT_EQ(json.out,
            "{\n"
            "  \"root\": \"" +
                none +
                "\",\n"
                "  \"notes\": 0,\n"
                "  \"files\": 0,\n"
                "  \"findings\": null,\n"
                "  \"checked\": false,\n"
                "  \"error\": \"not a Tavry vault: no .tavry directory\",\n"
                "  \"plainFiles\": false,\n"
                "  \"nodeAudited\": false\n"
                "}\n");
  // --repair prints an incomplete check as text, also with --json.
  Ran repair = Doctor({none, "--repair", "--json", "--yes"});
  EXPECT_EQ(repair.code, 2);
  EXPECT_EQ(repair.out, printed.out);
}

// Sets the note aside as a prune elsewhere would, with a record of a fixed time and size.
void SetAside(const std::string& root, const std::string& rel, int64_t at, int64_t bytes) {
  // Read first, while the note is still in its place in the vault.
  const vsync::NoteID id = doctor::IdOfFile(root + "/" + rel);
  {
    // The inner block ends the coordinator's life before the record is edited below, so that
    // nothing has the vault open then or when the program is run afterwards.
    auto vault = reconcile::Coordinator::Open(root, reconcile::Fast());
    // A failed ASSERT leaves this helper, not the test that called it; such assertions also
    // require the function to return void.
    ASSERT_TRUE(vault.ok()) << vault.error().Text();
    ASSERT_TRUE((*vault)->salvage().SetAside("purged elsewhere", id).ok());
    ASSERT_TRUE((*vault)->Close().ok());
  }
  // The stored record is sealed, so it has to be read and written back through the seal under the
  // same name. A plain edit of the file would not do.
  reconcile::StateSeal seal(root + "/.tavry");
  const std::string record = root + "/.tavry/salvage/" + vsync::NoteHex(id) + "/note.json";
  auto bytes_read = seal.Read(record, "salvage/note.json");
  ASSERT_TRUE(bytes_read.ok()) << bytes_read.error().Text();
  std::optional<reconcile::Salvaged> s = reconcile::ParseSalvaged(*bytes_read);
  ASSERT_TRUE(s.has_value());
  // Fixed values replace the real time and size, which would otherwise change the expected listing
  // from run to run.
  s->at = at;
  s->bytes = bytes;
  ASSERT_TRUE(seal.Write(record, "salvage/note.json", reconcile::SalvagedJson(*s), 0600).ok());
}

// A salvage folder with no record, as a device without the sealing keys sees one.
void Unlabelled(const std::string& root, const std::string& hex, int64_t at_seconds) {
  // The folder's name is the only thing that identifies the note here, which is why the listing
  // can show its id but neither title nor reason.
  const std::string dir = root + "/.tavry/salvage/" + hex;
  fs::create_directories(dir + "/chunks");
  // The size listed for such a folder comes from what it holds: 1500 bytes print as 1.5 kB.
  std::ofstream(dir + "/chunks/x.chunk") << std::string(1500, 'x');
  // Without a record the folder's modification time is the date shown. It is set last because
  // creating "chunks" inside the folder changes it.
  const struct timespec times[2] = {{at_seconds, 0}, {at_seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
}

// The rows run in order on one vault and depend on it: the listing rows need the notes that an
// earlier row set aside, and the recover rows take them away again. Moving a row can break the
// ones after it.
TEST_F(DoctorCommand, EdgeCases) {
  // Milliseconds, as the record stores them; Unlabelled() takes seconds.
  constexpr int64_t kMar7 = 1772874300000;  // 7 Mar 2026 09:05 UTC
  // A well-formed id that no note of the sample vault uses. It first stands for a note that was
  // not set aside, and later names the folder without a record.
  const std::string bare(32, 'a');
  // `before` prepares the vault for its row and is null where nothing is needed. The expected
  // texts, ids included, are built before the first row runs.
  struct Case {
    const char* name;
    std::function<void()> before;
    std::vector<std::string> words;
    int code;
    std::string out;
  } cases[] = {
      {"no path", nullptr, {"--json"}, 2, "doctor needs the path to a vault\n" + DoctorUsage()},
      {"two paths",
       nullptr,
       {root_, "--json", "other"},
       2,
       "doctor takes one vault path, got \"" + root_ + "\" and \"other\"\n" + DoctorUsage()},
      {"help", nullptr, {"--help"}, 2, DoctorUsage()},
      {"unknown flag",
       nullptr,
       {root_, "--fix"},
       2,
       "flag provided but not defined: -fix\n" + DoctorUsage()},
      {"after --",
       nullptr,
       {root_, "--", "--json"},
       2,
       "unexpected argument \"--json\"\n\n" + DoctorUsage()},
      {"repair as JSON without yes",
       nullptr,
       {root_, "--repair", "--json"},
       2,
       "doctor: --repair with --json changes the vault without asking; add --yes\n" +
           DoctorUsage()},
      {"nothing set aside",
       nullptr,
       {root_, "--salvaged"},
       0,
       "Nothing has been set aside in this vault.\n"},
      {"nothing set aside, JSON", nullptr, {"-salvaged", "-json", root_}, 0, "[]\n"},
      {"nothing to compact", nullptr, {root_, "--compact"}, 0, "Nothing to reclaim.\n"},
      {"recover what is not there",
       nullptr,
       {root_, "--recover", bare},
       2,
       "recover failed: nothing set aside under " + bare + "\n"},
      {"set aside, labelled and not",
       [&] {
         // March is later than January, so this note must be listed first. Its 2345 bytes print as
         // 2.3 kB. The row passes the vault as "ROOT/." to show that the suggested command repeats
         // the path as typed.
         SetAside(root_, kNote, kMar7, 2345);
         Unlabelled(root_, bare, 1767364200);  // 2 Jan 2026 14:30 UTC
       },
       {root_ + "/.", "--salvaged"},
       0,
       "2 note(s) set aside rather than destroyed:\n"
       "\n"
       "  " +
           Hex(kNote) +
           "  Linking notes\n"
           "      purged elsewhere, 7 Mar 2026 09:05, 2.3 kB\n"
           "  " +
           bare +
           "  (no title)\n"
           "      , 2 Jan 2026 14:30, 1.5 kB\n"
           "\n"
           "Put one back with:  tavry doctor " +
           root_ +
           "/. --recover <id>\n"
           "1 of them could not be labelled: the record is missing, or sealed to keys this device "
           "does not hold.\n"
           "Whether it can be read again depends on whether this vault still holds its key.\n"},
      {"set aside, JSON",
       nullptr,
       {root_, "--salvaged", "--json"},
       0,
       "[\n"
       "  {\n"
       "    \"note\": \"" +
           Hex(kNote) +
           "\",\n"
           "    \"why\": \"purged elsewhere\",\n"
           "    \"path\": \"Linking notes.md\",\n"
           "    \"title\": \"Linking notes\",\n"
           "    \"at\": 1772874300000,\n"
           "    \"bytes\": 2345\n"
           "  },\n"
           "  {\n"
           "    \"note\": \"" +
           bare +
           "\",\n"
           "    \"why\": \"\",\n"
           "    \"at\": 1767364200000,\n"
           "    \"bytes\": 1500\n"
           "  }\n"
           "]\n"},
      {"recover, the id a word of its own",
       nullptr,
       {root_, "--recover", Hex(kNote)},
       0,
       "Put back. Open the vault to see it; it is rebuilt from its history there.\n"},
      {"recover, the id after =",
       [&] { SetAside(root_, kWelcome, kMar7, 10); },
       {"--recover=" + Hex(kWelcome), root_},
       0,
       "Put back. Open the vault to see it; it is rebuilt from its history there.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty std::function is false; calling it would throw.
    if (c.before) c.before();
    Ran ran = Doctor(c.words);
    EXPECT_EQ(ran.code, c.code);
    EXPECT_EQ(ran.out, c.out);
    // Errors go to standard output like everything else, so this holds for the failing rows too.
    EXPECT_EQ(ran.err, "");
  }
  // Two notes from the vault and one bare folder were set aside; the two were recovered, and the
  // bare folder remains.
  EXPECT_EQ(reconcile::SalvagedIn(root_).size(), 1u) << "the put back notes are listed no more";
}

// Walks the ways of agreeing and declining on one vault. Declined runs must leave it as it was, so
// that the first yes still finds the same damage.
TEST_F(DoctorCommand, RepairsOnlyOnAYes) {
  Append(root_ + "/" + kNote, "twelve bytes");
  // A snapshot taken after the damage; comparing against it shows that a run changed nothing.
  const auto damaged = doctor::Tree(root_);
  const std::string asked = Golden(
      "Checked @ROOT@\n"
      "  20 note file(s), 20 document(s)\n"
      "\n"
      "1 problem:\n"
      "\n"
      "  1 note where the saved history does not match the file (repairable)\n"
      "    Linking notes.md                         the document is 12 bytes behind the file\n"
      "\n"
      "1 of these can be repaired:\n"
      "  tavry doctor @ROOT@ --repair\n"
      "\n"
      "Repair will act on 1 of the problems above.\n"
      "Most of them are a history document rewritten from the file on disk: the files\n"
      "themselves are not touched, note identity, version history and device pairing\n"
      "are preserved, and the corrected text is added as a new version on top. A record\n"
      "belonging to no note is put in the trash, where you can read it and decide; a\n"
      "membership statement nobody believes is signed again, unchanged, where this\n"
      "device is the one entitled to say it. Nothing here deletes anything.\n"
      "\n"
      "Back up first:  cp -a @ROOT@/.tavry @ROOT@/.tavry.backup\n"
      "\n"
      "Proceed? [y/N] ");
  // A bare return, a no, the end of input and a sentence that merely starts with "yes" all
  // decline. The answer has to be "y" or "yes" and nothing more.
  for (const char* answer : {"\n", "no\n", "", "yes please\n"}) {
    SCOPED_TRACE(testing::PrintToString(answer));
    Ran declined = Doctor({root_, "--repair"}, answer);
    EXPECT_EQ(declined.code, 1);
    EXPECT_EQ(declined.out, asked + "Nothing was changed.\n");
    EXPECT_EQ(doctor::Tree(root_), damaged) << "the vault was changed";
  }
  // Refused as a usage error before the vault is looked at, since the JSON form has no place for
  // the question.
  Ran json_unasked = Doctor({root_, "--repair", "--json"});
  EXPECT_EQ(json_unasked.code, 2);
  EXPECT_EQ(doctor::Tree(root_), damaged) << "the vault was changed";

  const std::string repaired =
      "Repaired. 1 problem before, nothing reported now.\n"
      "\n"
      "1 of 1 note rebuilt from the file on disk.\n"
      "  ok  Linking notes.md\n";
  // Blanks around the word and capitals do not matter.
  Ran yes = Doctor({root_, "--repair"}, "  YES \n");
  EXPECT_EQ(yes.code, 0);
  EXPECT_EQ(yes.out, asked + repaired);
  // A fresh check finds nothing, so the repair reached the disk and was not just reported.
  EXPECT_EQ(Doctor({root_}).code, 0);

  // New damage is needed, because the repair above left nothing to do.
  Append(root_ + "/" + kNote, "more");
  Ran told = Doctor({root_, "--repair", "--yes"});
  EXPECT_EQ(told.code, 0);
  // No report and no question come before the result when --yes is given.
  EXPECT_EQ(told.out, repaired);

  Append(root_ + "/" + kNote, "and more");
  Ran json = Doctor({root_, "--repair", "--json", "--yes"});
  EXPECT_EQ(json.code, 0);
  // The result replaces the report entirely; empty lists appear as null.
  EXPECT_EQ(json.out,
            "{\n"
            "  \"attempted\": [\n"
            "    \"Linking notes.md\"\n"
            "  ],\n"
            "  \"repaired\": [\n"
            "    \"Linking notes.md\"\n"
            "  ],\n"
            "  \"failed\": null,\n"
            "  \"remaining\": null\n"
            "}\n");

  // The vault is whole again. No question is asked and the code is 0, although --repair was given
  // without --yes and without any input.
  Ran nothing = Doctor({root_, "--repair"});
  EXPECT_EQ(nothing.code, 0);
  EXPECT_EQ(nothing.out, Golden("Checked @ROOT@\n"
                                "  20 note file(s), 20 document(s)\n"
                                "\n"
                                "Everything agrees. Nothing to do.\n"
                                "\n"
                                "Nothing here can be repaired.\n"));
}

// Repairing and recovering need the vault's lock for themselves. While it is held they must stop
// with code 2 and leave the files alone.
TEST_F(DoctorCommand, ARepairOrRecoveryWhileTheProgramHoldsTheVaultFails) {
  // Done before the lock is taken, because it opens the vault itself.
  SetAside(root_, kWelcome, 1772874300000, 10);
  Append(root_ + "/" + kNote, "twelve bytes");
  const auto damaged = doctor::Tree(root_);
  // The test process plays the running program: the lock it holds is seen by the separate doctor
  // process.
  auto held = reconcile::LockVault(root_ + "/.tavry");
  ASSERT_TRUE(held.ok()) << held.error().Text();
  Ran refused = Doctor({root_, "--repair", "--yes"});
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(refused.out, "repair failed: reconcile: the vault is open in another process\n");
  Ran kept = Doctor({root_, "--recover", Hex(kWelcome)});
  EXPECT_EQ(kept.code, 2);
  EXPECT_EQ(kept.out, "recover failed: reconcile: the vault is open in another process\n");
  (*held)->Release();
  // Compared once the lock is released, so neither the two refused runs nor the locking itself may
  // leave a difference behind.
  EXPECT_EQ(doctor::Tree(root_), damaged);
  // The same command now succeeds, so the lock was what stopped it and the refused attempt did not
  // lose the note.
  EXPECT_EQ(Doctor({root_, "--recover", Hex(kWelcome)}).code, 0)
      << "put back once the program let go";
}

// A finished report with fixed counts, which lets the printing be tested without a vault.
doctor::Report Checked(std::vector<doctor::Finding> findings) {
  doctor::Report r;
  r.root = "/home/me/Notes";
  r.checked = true;
  r.notes = r.files = 3;
  r.findings = std::move(findings);
  return r;
}

std::string Printed(const doctor::Report& r) {
  std::ostringstream out;
  PrintReport(out, r);
  return out.str();
}

TEST(DoctorPrint, GroupsInTheFixedOrderUnknownKindsLast) {
  const std::string id(32, 'c');
  // The input is deliberately out of order, with the unknown kind first and the two untracked
  // files apart. Within a group the given order is kept, so "Zoë’s plan.md" stays ahead of "a.md".
  const doctor::Report r = Checked({
      {"from-a-later-version", "b.md", "", "what a later build finds", false, false},
      {"untracked-file", "Zoë’s plan.md", "", "no history", true, false},
      {"reserved-document", "", id, "unreadable", false, false},
      {"missing-file", std::string(45, 'm') + ".md", id, "gone", false, false},
      {"untracked-file", "a.md", "", "no history", true, false},
  });
  // The widths show three cases of the 40-wide column: a name of 48 characters gets just the
  // separating blank, one of 13 code points gets 27 blanks and the separator, and an id of 32
  // stands in for a missing path with 8 and the separator. The last lines count the two findings
  // marked repairable.
  EXPECT_EQ(Printed(r),
            "Checked /home/me/Notes\n"
            "  3 note file(s), 3 document(s)\n"
            "\n"
            "5 problems:\n"
            "\n"
            "  1 note with history but no file; look in the trash, or restore from a backup\n"
            "    " +
                std::string(45, 'm') +
                ".md gone\n"
                "\n"
                "  2 files with no history yet — no versions, and no syncing (repairable)\n"
                "    Zoë’s plan.md" +
                std::string(28, ' ') +
                "no history\n"
                "    a.md                                     no history\n"
                "\n"
                "  vault-level records that could not be read\n"
                "    " +
                id +
                "         unreadable\n"
                "\n"
                "  from-a-later-version\n"
                "    b.md                                     what a later build finds\n"
                "\n"
                "2 of these can be repaired:\n"
                "  tavry doctor /home/me/Notes --repair\n");
  // The noun may be more than one word and still takes its singular at 1.
  EXPECT_EQ(Headline("unverified-membership", 1),
            "1 membership statement no device believes — read as though never made");
  EXPECT_EQ(Plural(0, "problem", "problems"), "0 problems");
}

TEST(DoctorPrint, CompactionInKilobytesOfAThousandBytes) {
  // Bytes come first and notes second. Dividing 2048 by 1024 would also print 2.0, so it is the
  // 100 bytes and the label that fix the format for small amounts.
  for (const auto& [done, line] : std::vector<std::pair<doctor::Compacted, std::string>>{
           {{2048, 3}, "Reclaimed 2.0 kB from 3 notes.\n"},
           {{100, 1}, "Reclaimed 0.1 kB from 1 note.\n"},
           {{0, 0}, "Nothing to reclaim.\n"}}) {
    std::ostringstream out;
    PrintCompacted(out, done);
    EXPECT_EQ(out.str(), line);
  }
}

// Covers both printers, because file names and details can contain control characters in either.
TEST(DoctorPrint, TextFromTheVaultCannotDriveTheTerminal) {
  const std::string printed = Printed(Checked({
      {"untracked-file", "\x1b[2J.md", "", "line\nbreak\tand tab", true, false},
  }));
  // The escape and the line feed become visible text while the tab is kept. The escaped name is 10
  // characters long, so 30 blanks and the separator follow it.
  EXPECT_NE(printed.find("    \\x1b[2J.md" + std::string(31, ' ') + "line\\x0abreak\tand tab\n"),
            std::string::npos)
      << printed;
  doctor::RepairResult result;
  // `repaired` stays empty, so both of these notes must appear as still reported.
  result.attempted = {"\x1b[2J.md", "b.md"};
  // The second failure has no path and must print without a leading colon.
  result.failed = {{"\x1b[2J.md", "no\x07"}, {"", "the store"}};
  result.remaining = Checked({{"untracked-file", "b.md", "", "", true, false}}).findings;
  std::ostringstream out;
  // The two default findings matter for their number alone: 2 before and 1 remaining select the
  // "still reported" sentence.
  PrintRepair(out, Checked({{}, {}}), result);
  EXPECT_EQ(out.str(),
            "2 problems before, 1 problem still reported.\n"
            "\n"
            "0 of 2 notes rebuilt from the file on disk.\n"
            "\n"
            "Still reported after repairing:\n"
            "  --  \\x1b[2J.md\n"
            "  --  b.md\n"
            "\n"
            "Could not repair:\n"
            "  --  \\x1b[2J.md: no\\x07\n"
            "  --  the store\n"
            "\n"
            "Run the check again for what is left.\n");
  // JSON keeps the text as it is, escaped as JSON escapes it.
  std::ostringstream json;
  // JSON is read by programs, so the terminal escaping is not applied; a parser gets the original
  // bytes back.
  EXPECT_EQ(EmitJSON(json, result.failed), 0);
  EXPECT_NE(json.str().find("\"path\": \"\\u001b[2J.md\""), std::string::npos) << json.str();
}

}  // namespace
}  // namespace tavry::cli
