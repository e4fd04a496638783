/*
 * Syncs two device folders through a relay node and reports whether they end up with the same
 * notes. Run makes the devices if needed, writes new notes into A's store, runs a round for A and
 * then one for B, and compares the bodies note by note. Differences are collected in the Report,
 * while failures to open, write or sync end the run with an error. Describe turns the Report into
 * text.
 */
#include "twodev/twodev.h"

#include <fmt/format.h>

#include <memory>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/path.h"
#include "notedoc/note.h"
#include "reconcile/bucketpeer/armed_buckets.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "twodev/device.h"
#include "vsync/bucketsync/bucket_sync.h"

namespace tavry::twodev {

namespace {

// A body of about `size` bytes whose first line names the note.
std::string BodyOf(int number, size_t size) {
  std::string body = fmt::format("# Note {}\n", number);
  // Whole lines are added until the size is reached, so the body may run over by part of a line.
  // Note 3 with size 20 starts at 9 bytes, and one line of 18 brings it to 27. Size 0 leaves the
  // heading alone.
  for (size_t line = 0; body.size() < size; ++line) {
    body += fmt::format("Line {} of note {}.\n", line, number);
  }
  return body;
}

// Each note gets a random id, so the number shows only in its title and text. Commit and Flush
// both finish before the next note is begun.
base::Result<void> WriteNotes(vsync::DocStore& store, int first, int count, size_t size) {
  for (int i = first; i < first + count; ++i) {
    TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, notedoc::New(notedoc::RandomActor(), BodyOf(i, size),
                                                       fmt::format("Note {}.md", i), ""));
    vsync::NoteID note;
    base::RandomBytes(note);
    TAVRY_RETURN_IF_ERROR(store.Commit(doc, note));
    TAVRY_RETURN_IF_ERROR(store.Flush(note));
  }
  return base::Ok();
}

// Reserved ids are dropped, which keeps them out of both the numbering and the comparison.
base::Result<std::vector<vsync::NoteID>> NotesOf(vsync::DocStore& store) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::NoteID> all, store.Notes());
  std::erase_if(all, [](const vsync::NoteID& note) { return vsync::IsReserved(note); });
  return all;
}

base::Result<std::string> BodyIn(vsync::DocStore& store, const vsync::NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, store.Load(note));
  return notedoc::Body(doc);
}

// Where two bodies first part, as a line of the report.
std::string Difference(const std::string& a, const std::string& b) {
  // Counts from zero: "abc" and "abd" part at byte 2. If one body is the start of the other, this
  // is the shorter one's length.
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return fmt::format("A has {} bytes, B has {}; they part at byte {}", a.size(), b.size(), at);
}

// Dials anew for each round and closes the peer before looking at the result, so a failed round
// doesn't leave it open.
base::Result<vsync::RoundResult> RoundOf(Device& device, const std::string& node,
                                         const char* name) {
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<reconcile::CloudBlobPeer> peer,
                         reconcile::DialHomeBucket(node, device.Arming()));
  vsync::BucketSync sync(device.store());
  vsync::RoundResult round = sync.SyncBlobs(*peer);
  (void)peer->Close();
  if (!round.ok()) return base::Error::Wrap(fmt::format("{}'s round: ", name), *round.error);
  return round;
}

}  // namespace

base::Result<Report> Run(const Options& options) {
  const std::string a_dir = base::JoinPath(options.dir, "a");
  const std::string b_dir = base::JoinPath(options.dir, "b");
  // A readable keyring in A's folder means the devices were made by an earlier run, and they are
  // then used again.
  if (!base::ReadFile(base::JoinPath({a_dir, ".tavry", "keyring.json"})).ok()) {
    TAVRY_RETURN_IF_ERROR(MakeTwoDevices(a_dir, b_dir));
  }
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<Device> a, Device::Open(a_dir, {b_dir}));
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<Device> b, Device::Open(b_dir, {a_dir}));

  Report report;
  // Numbering goes on from what A already holds: with five notes there, the next is "Note 5.md".
  TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::NoteID> before, NotesOf(a->store()));
  TAVRY_RETURN_IF_ERROR(
      WriteNotes(a->store(), static_cast<int>(before.size()), options.notes, options.size));
  report.written = options.notes;
  // A's round must finish before B's starts, since B can only fetch what is already at the node.
  TAVRY_ASSIGN_OR_RETURN(vsync::RoundResult pushed, RoundOf(*a, options.node, "A"));
  // Counts the entries that landed in A's round, the same measure as for B, and Describe words it
  // as taken in.
  report.pushed_by_a = pushed.landed.size();
  TAVRY_ASSIGN_OR_RETURN(vsync::RoundResult pulled, RoundOf(*b, options.node, "B"));
  report.landed_on_b = pulled.landed.size();

  // Listed again after the rounds, so notes from earlier runs are compared along with the new
  // ones.
  TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::NoteID> notes, NotesOf(a->store()));
  for (const vsync::NoteID& note : notes) {
    ++report.compared;
    const std::string tag = vsync::ShortHex(note);
    TAVRY_ASSIGN_OR_RETURN(std::string mine, BodyIn(a->store(), note));
    base::Result<std::string> theirs = BodyIn(b->store(), note);
    // A note B can't read is recorded as a difference and the loop goes on, whereas a failed read
    // on A ends the run.
    if (!theirs.ok()) {
      report.differing.push_back(
          fmt::format("note {}: B cannot read it: {}", tag, theirs.error().Text()));
    } else if (*theirs != mine) {
      report.differing.push_back(fmt::format("note {}: {}", tag, Difference(mine, *theirs)));
    }
  }
  return report;
}

std::string Describe(const Report& report) {
  std::string out = fmt::format(
      "wrote {} note(s) on A; A's round took in {}, B's round took in {}; {} of {} note(s) "
      "differ on B\n",
      report.written, report.pushed_by_a, report.landed_on_b, report.differing.size(),
      report.compared);
  for (const std::string& line : report.differing) out += line + "\n";
  return out;
}

}  // namespace tavry::twodev
