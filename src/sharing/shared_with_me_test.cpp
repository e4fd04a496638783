#include "sharing/shared_with_me.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/crypto.h"
#include "notedoc/board.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/put_scope_notes.h"
#include "notedoc/manifest/safeguards.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "notedoc/manifest/scope_notes.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "sharing/note_sharing.h"
#include "sharing/scope_founding.h"
#include "sharing/shared_note_ops.h"
#include "sharing/sharing_vault_test_util.h"
#include "vsync/keys/key_wraps.h"

namespace tavry::sharing {
namespace {

using Fold = std::function<base::Result<bool>(crdt::Doc&)>;

// A device holding scopes of another person's vault; the notes they carry are held here only as
// documents, as notes of another vault are.
class SharedTest : public ::testing::Test {
 protected:
  SharedTest() { elsewhere[0] = 0xee; }

  // A scope of the other vault founded by its host, in which this person holds `role` ("" for
  // no entry).
  vsync::ScopeID Hold(const std::string& role) {
    const vsync::ScopeID s = d.HoldScopeFoundedBy(host, elsewhere);
    if (!role.empty()) d.CertifyInScope(s, host, d.Me(s), role);
    return s;
  }
  void Edit(const vsync::ScopeID& s, const Fold& fn) {
    ASSERT_TRUE(d.registry->EditScope(s, fn).ok());
  }
  // A live folder of the scope's tree (retired when `live` is false); its id.
  std::string Folder(const vsync::ScopeID& s, const std::string& name,
                     const notedoc::FolderChain& chain = {}, bool live = true) {
    vsync::NoteID raw{};
    base::RandomBytes(raw);
    const std::string id = base::Hex(raw);
    Edit(s, [&](crdt::Doc& doc) { return notedoc::SetTreeFolder(doc, id, name, chain, 1000); });
    if (!live) Edit(s, [&](crdt::Doc& doc) { return notedoc::RetireTreeFolder(doc, id, 2000); });
    return id;
  }
  // `note` carried by `s` with the owner tag over `owner`, shown in `folder`.
  void Carry(const vsync::ScopeID& s, const vsync::NoteID& note,
             const std::array<uint8_t, 16>& owner, const std::string& folder = "") {
    const std::array<uint8_t, 16> tag = vsync::NoteOwnerTag(owner, note);
    notedoc::ScopeNoteEntry entry{.note_hex = base::Hex(note),
                                  .reason = "direct",
                                  .owner = {tag.begin(), tag.end()},
                                  .base = {},
                                  .keys = {}};
    Edit(s, [&](crdt::Doc& doc) -> base::Result<bool> {
      TAVRY_RETURN_IF_ERROR(notedoc::PutScopeNotes(doc, {entry}, 1500));
      if (!folder.empty()) {
        TAVRY_RETURN_IF_ERROR(notedoc::SetScopeNoteFolders(doc, {{entry.note_hex, folder}}, 1500));
      }
      return true;
    });
  }
  // A note of the first of `scopes`, stored here without a path, then carried by the others
  // too (a later claim never moves a note this device holds).
  vsync::NoteID Shared(const std::vector<vsync::ScopeID>& scopes, const std::string& body,
                       const std::string& name = "Plan.md", const std::string& folder = "") {
    vsync::NoteID note{};
    base::RandomBytes(note);
    Carry(scopes.front(), note, scopes.front(), folder);
    Owned(note, scopes.front());
    EXPECT_TRUE(d.vault->edits().CreateByID(note, body, name, folder).ok());
    for (size_t i = 1; i < scopes.size(); ++i) Carry(scopes[i], note, scopes.front(), folder);
    return note;
  }
  // Waits until the keyring takes `s` for the note's owner: a note stored before that would be
  // held under the home, and no later claim moves it.
  void Owned(const vsync::NoteID& note, const vsync::ScopeID& s) {
    ASSERT_TRUE(reconcile::Eventually([&] {
      d.registry->RefreshScopes();
      return d.Ring()->ScopeOf(note) == s;
    }));
  }
  // Whether a refresh comes to set the note aside: no chunk of it left in the store, nor the
  // note in the index.
  bool SetAside(const vsync::NoteID& note) {
    return reconcile::Eventually([&] {
      d.registry->RefreshScopes();
      auto chunks = reconcile::ScopeStore::Of(*d.vault).ChunkKeysOf(note);
      return chunks.ok() && chunks->empty() && !d.vault->notes().PathForID(base::Hex(note));
    });
  }
  void RemoveMe(const vsync::ScopeID& s) {
    Edit(s, [&](crdt::Doc& doc) {
      return notedoc::RemoveMemberBy(doc, d.Me(s).id, host.id, 2000, host.key.priv.span());
    });
  }
  crdt::Doc Doc(const vsync::NoteID& note) {
    return reconcile::ScopeStore::Of(*d.vault).Load(note).value();
  }
  std::string Body(const vsync::NoteID& note) { return notedoc::Body(Doc(note)).value(); }
  std::string PathOf(const vsync::NoteID& note) { return notedoc::ScalarStr(Doc(note), "path"); }
  std::vector<crdt::ChangeHash> Heads(const vsync::ScopeID& s) {
    return d.vault->records().PeekScopeManifest(s).value()->Heads();
  }
  SharedWithMe shared() { return SharedWithMe(*d.vault); }
  SharedNoteOps ops() { return SharedNoteOps(*d.vault); }

  SharingDevice d;
  const HomeMember host = NewPerson();
  vsync::VaultID elsewhere{};
};

std::string Said(const base::Result<void>& r) { return r.ok() ? "" : r.error().Text(); }
template <class T>
std::string Said(const base::Result<T>& r) {
  return r.ok() ? "" : r.error().Text();
}

// Every operation a role gates, against each kind of entry this person may hold.
TEST_F(SharedTest, RoleTable) {
  const std::string shared_here = ErrNotSharedHere.Text(), read_only = ErrSharedReadOnly.Text();
  const std::string no_create = ErrMayNotCreateInFolder.Text();
  struct Row {
    std::string name;
    std::vector<std::string> roles;  // one scope each; "-" for a writer removed again
    std::string gate;                // "" when allowed
    std::string role;                // SharedRole's answer
    bool swept = false;              // nothing lets this person reach the note
  };
  const std::vector<Row> rows = {
      {"reader", {"reader"}, read_only, "reader"},
      {"commenter", {"commenter"}, read_only, "commenter"},
      {"writer", {"writer"}, "", "writer"},
      {"admin", {"admin"}, "", "admin"},
      {"removed writer", {"-"}, shared_here, "", true},
      {"no entry", {""}, shared_here, ""},
      {"reader in one scope, writer in another", {"reader", "writer"}, "", "writer"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<vsync::ScopeID> scopes;
    for (const std::string& role : row.roles) {
      scopes.push_back(Hold(role == "-" ? "writer" : role));
      if (role == "-") RemoveMe(scopes.back());
    }
    const vsync::ScopeID last = scopes.back();
    const std::string target = Folder(last, "Target");
    const vsync::NoteID note = Shared(scopes, "# Plan\n\nText\n", "Plan.md");
    // The refresh's sweep sets such a note aside whenever it runs next: the gates are asked once
    // it has, so that none of them meets it halfway.
    if (row.swept) {
      ASSERT_TRUE(SetAside(note));
    }
    EXPECT_EQ(shared().SharedRole(note), row.role);

    auto opened = shared().OpenSharedDoc(note);
    EXPECT_EQ(Said(opened), row.gate);
    if (opened.ok()) {
      EXPECT_EQ(opened->body, "# Plan\n\nText\n");
      d.vault->live().CloseDoc(opened->handle);
    }
    auto reopened = shared().ReopenSharedDoc("# Plan\n\nText\n", note);
    EXPECT_EQ(Said(reopened), row.gate);
    if (reopened.ok()) d.vault->live().CloseDoc(reopened->handle);
    EXPECT_EQ(Said(shared().RestoreSharedVersion("# Plan\n\nOlder\n", note)), row.gate);
    EXPECT_EQ(Said(ops().RenameSharedNote("Renamed", note)), row.gate);
    EXPECT_EQ(Said(ops().MoveSharedNote(target, note)), row.gate);
    EXPECT_EQ(Said(shared().CreateSharedNote(target, "New", last)),
              row.gate.empty() ? "" : no_create);
    EXPECT_EQ(Said(ops().TrashSharedNote(note)), row.gate);

    if (row.swept) continue;
    auto stored = reconcile::ScopeStore::Of(*d.vault).Load(note);
    ASSERT_TRUE(stored.ok()) << stored.error().Text();
    const crdt::Doc& doc = *stored;
    if (row.gate.empty()) {
      EXPECT_EQ(notedoc::Body(doc).value(), "# Renamed\n\nOlder\n");
      EXPECT_EQ(notedoc::ScalarStr(doc, "path"), "Renamed.md");
      EXPECT_EQ(notedoc::Folder(doc), target);
      EXPECT_GT(notedoc::DeletedAt(doc), 0);
    } else {
      EXPECT_EQ(notedoc::Body(doc).value(), "# Plan\n\nText\n");
      EXPECT_EQ(notedoc::ScalarStr(doc, "path"), "Plan.md");
      EXPECT_EQ(notedoc::DeletedAt(doc), 0);
    }
  }
}

TEST(WithTitle, Table) {
  struct Row {
    std::string body, want;
  };
  const std::vector<Row> rows = {
      {"# Old\nmore\n\n", "# New\nmore\n\n"},             // the rest kept byte for byte
      {"# Old\r\n  x\t\n", "# New\n  x\t\n"},             // the whole first line replaced
      {" \t#\tOld", "# New"},                             // blanks, "#", tab and the old title
      {"#", "# New"},                                     // "#" alone
      {"  #  \nrest", "# New\nrest"},                     // "#" alone among blanks
      {"#\n\nbody", "# New\n\nbody"},                     // "#" alone, then the rest
      {"plain\n# Later\n", "# New\n\nplain\n# Later\n"},  // no heading on the first line
      {"", "# New\n\n"},                                  // empty
      {"## Sub\n", "# New\n\n## Sub\n"},                  // two number signs
      {"#Word\n", "# New\n\n#Word\n"},                    // a number sign right before a letter
      {"\n# Old", "# New\n\n\n# Old"},                    // an empty first line
  };
  for (const Row& row : rows) EXPECT_EQ(WithTitle(row.body, "New"), row.want) << row.body;
}

TEST_F(SharedTest, RenameTitlesAndNames) {
  const vsync::ScopeID s = Hold("writer");
  struct Row {
    std::string name, body, title, want_body, want_path;
  };
  const std::vector<Row> rows = {
      {"Old.md", "# Old\n\nText", "  New  ", "# New\n\nText", "New.md"},  // trimmed
      {"Notes", "Text", "New", "# New\n\nText", "New.md"},                // ".md" when none
      {"Old.txt", "# Old", "A/B: c?", "# A/B: c?", "AB c.txt"},           // extension kept
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const vsync::NoteID note = Shared({s}, row.body, row.name);
    ASSERT_TRUE(ops().RenameSharedNote(row.title, note).ok());
    EXPECT_EQ(Body(note), row.want_body);
    EXPECT_EQ(PathOf(note), row.want_path);
  }

  // Already so titled and named: nothing is written.
  const vsync::NoteID same = Shared({s}, "# Same\n\nText", "Same.md");
  const std::vector<crdt::ChangeHash> before = Doc(same).Heads();
  ASSERT_TRUE(ops().RenameSharedNote("Same", same).ok());
  EXPECT_EQ(Doc(same).Heads(), before);

  EXPECT_EQ(Said(ops().RenameSharedNote(" \t ", same)), ErrNoteNeedsName.Text());
}

// A whiteboard stored with its SVG body and no canvas map yet: the board's title and the file
// name change, and its body never gets a Markdown heading.
TEST_F(SharedTest, RenameRetitlesAWhiteboardThroughItsCanvas) {
  const vsync::ScopeID s = Hold("writer");
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" data-v=\"1\"><title>Board</title>"
      "<rect data-v-id=\"a\" data-v-z=\"i\" x=\"1\" y=\"2\" width=\"30\" height=\"20\"/></svg>";
  const vsync::NoteID note = Shared({s}, svg, "Board.svg");
  ASSERT_TRUE(ops().RenameSharedNote("Plan B", note).ok());
  const crdt::Doc doc = Doc(note);
  EXPECT_TRUE(notedoc::IsWhiteboard(doc));
  EXPECT_EQ(notedoc::ScalarStr(doc, "path"), "Plan B.svg");
  EXPECT_EQ(notedoc::ScalarStr(doc, "title"), "Plan B");
  const std::string file = notedoc::FileText(doc).value();
  EXPECT_TRUE(file.starts_with("<svg")) << file;
  EXPECT_NE(file.find("<title>Plan B</title>"), std::string::npos) << file;
}

TEST_F(SharedTest, MoveOnlyIntoALiveFolderOfAWritingShare) {
  const vsync::ScopeID s = Hold("writer");
  const vsync::ScopeID commenting = Hold("commenter");
  const std::string from = Folder(s, "From"), to = Folder(s, "To");
  const std::string retired = Folder(s, "Old", {}, false);
  const std::string theirs = Folder(commenting, "Theirs");
  const vsync::NoteID note = Shared({s, commenting}, "# Plan\n", "Plan.md", from);
  const std::string hex = base::Hex(note);

  const std::vector<crdt::ChangeHash> before = Heads(s);
  for (const std::string& folder :
       {retired, theirs, std::string("no-such-folder"), std::string()}) {
    EXPECT_EQ(Said(ops().MoveSharedNote(folder, note)), ErrNotSharedFolder.Text()) << folder;
  }
  EXPECT_EQ(Heads(s), before);
  EXPECT_EQ(notedoc::Folder(Doc(note)), from);

  ASSERT_TRUE(ops().MoveSharedNote(to, note).ok());
  EXPECT_EQ(notedoc::Folder(Doc(note)), to);
  auto manifest = d.vault->records().PeekScopeManifest(s).value();
  EXPECT_EQ(notedoc::ScopeNotes(*manifest).at(hex).folder, to);
  // Where it already is: the scope's document is not written again.
  const std::vector<crdt::ChangeHash> moved = Heads(s);
  ASSERT_TRUE(ops().MoveSharedNote(to, note).ok());
  EXPECT_EQ(Heads(s), moved);
}

// No entry for this person in a scope makes none of its folders a move target, even one the
// scope shows live.
TEST_F(SharedTest, AScopeWithoutThisPersonIsNoMoveTarget) {
  const vsync::ScopeID mine = Hold("writer");
  const vsync::ScopeID without = Hold("");
  const std::string there = Folder(without, "There");
  const vsync::NoteID note = Shared({mine, without}, "# Plan\n");
  EXPECT_FALSE(ops().GrantShowing(there, note).has_value());
  EXPECT_EQ(Said(ops().MoveSharedNote(there, note)), ErrNotSharedFolder.Text());
}

TEST_F(SharedTest, ListingTable) {
  EXPECT_TRUE(shared().Notes().empty());
  EXPECT_TRUE(shared().Folders().empty());

  // This vault's own note shared into a scope it founded: neither listed nor given a role.
  const vsync::ScopeID mine = *ScopeFounding(*d.vault).CreateScope("Mine");
  const vsync::NoteID own = d.Note("Own.md", "# Own\n");
  ASSERT_TRUE(NoteSharing(*d.vault).ShareNoteVia("direct", own, mine).ok());
  EXPECT_EQ(shared().SharedRole(own), "");
  // A note another member created in a folder of that scope carries the scope's tag.
  const std::string mine_folder = Folder(mine, "Mine folder");
  const vsync::NoteID created = Shared({mine}, "# Theirs\n", "Theirs.md", mine_folder);

  const vsync::ScopeID s = Hold("writer"), t = Hold("reader");
  const std::string top = Folder(s, "Plans");
  Folder(s, "Plans");
  const std::string gone = Folder(s, "Gone", {top}, false);
  const std::string deep = Folder(s, "Deep", {"not-shared", top, gone});
  Folder(t, "Lone", {"not-shared"});
  const vsync::NoteID twice = Shared({s, t}, "# Twice\n", "Twice.md", gone);
  const vsync::NoteID blank = Shared({t}, "", "Blank.md");
  // Its own recorded folder is live, so that one wins over the scope's; where its own is not
  // live, the scope's stands.
  vsync::NoteID placed{}, fallback{};
  base::RandomBytes(placed);
  base::RandomBytes(fallback);
  Carry(s, placed, s, top);
  Carry(s, fallback, s, top);
  Owned(placed, s);
  Owned(fallback, s);
  ASSERT_TRUE(d.vault->edits().CreateByID(placed, "# Placed\n", "Placed.md", deep).ok());
  ASSERT_TRUE(d.vault->edits().CreateByID(fallback, "# Fallback\n", "Fallback.md", gone).ok());
  const vsync::NoteID removed = Shared({s}, "# Removed\n", "Removed.md");
  Edit(s, [&](crdt::Doc& doc) -> base::Result<bool> {
    TAVRY_ASSIGN_OR_RETURN(notedoc::Withdrawal w,
                           notedoc::RemoveScopeNoteVia(doc, base::Hex(removed), "direct", 3000));
    return w.changed;
  });
  const vsync::NoteID trashed = Shared({s}, "# Trashed\n", "Trashed.md");
  ASSERT_TRUE(ops().TrashSharedNote(trashed).ok());

  std::map<std::string, SharedNote> listed;
  for (const SharedNote& n : shared().Notes()) {
    EXPECT_TRUE(listed.emplace(n.id, n).second) << "listed twice: " << n.id;
  }
  EXPECT_EQ(listed.size(), 5u);
  EXPECT_FALSE(listed.contains(base::Hex(own)));
  EXPECT_FALSE(listed.contains(base::Hex(removed)));
  EXPECT_FALSE(listed.contains(base::Hex(trashed)));
  ASSERT_TRUE(listed.contains(base::Hex(created)));
  EXPECT_EQ(listed[base::Hex(created)].scope, base::Hex(mine));
  EXPECT_EQ(listed[base::Hex(created)].scope_name, "Mine");
  EXPECT_EQ(listed[base::Hex(created)].folder, mine_folder);
  EXPECT_EQ(listed[base::Hex(created)].title, "Theirs");
  const SharedNote& two = listed[base::Hex(twice)];
  EXPECT_EQ(two.role, two.scope == base::Hex(s) ? "writer" : "reader");
  EXPECT_EQ(two.folder, "");  // neither its own folder nor the scope's is live
  EXPECT_EQ(listed[base::Hex(blank)].title, "Untitled");
  EXPECT_EQ(listed[base::Hex(placed)].folder, deep);
  EXPECT_EQ(listed[base::Hex(fallback)].folder, top);

  // The folders of scopes this person did not found, by name then id.
  const std::vector<SharedFolder> folders = shared().Folders();
  std::vector<std::string> names, parents;
  for (const SharedFolder& f : folders) {
    names.push_back(f.name);
    parents.push_back(f.parent);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Deep", "Lone", "Plans", "Plans"}));
  EXPECT_EQ(parents, (std::vector<std::string>{top, "", "", ""}));
  EXPECT_LT(folders[2].id, folders[3].id);
  EXPECT_EQ(folders[1].role, "reader");
  EXPECT_EQ(folders[1].scope, base::Hex(t));
}

// Once removed, the share leaves "Shared with me" on this person's copy; another scope that
// still carries them stays listed.
TEST_F(SharedTest, ARemovedMemberNoLongerListsTheShare) {
  const vsync::ScopeID s = Hold("writer"), kept = Hold("reader");
  const std::string folder = Folder(s, "Plans");
  Folder(kept, "Kept");
  const vsync::NoteID note = Shared({s}, "# Plan\n", "Plan.md", folder);
  const vsync::NoteID other = Shared({kept}, "# Other\n", "Other.md");
  ASSERT_EQ(shared().Notes().size(), 2u);
  ASSERT_EQ(shared().Folders().size(), 2u);
  RemoveMe(s);
  const std::vector<SharedNote> notes = shared().Notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].id, base::Hex(other));
  const std::vector<SharedFolder> folders = shared().Folders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].name, "Kept");
  EXPECT_EQ(shared().SharedRole(note), "");
}

TEST_F(SharedTest, CreateInASharedFolder) {
  const vsync::ScopeID s = Hold("writer");
  const std::string folder = Folder(s, "Plans");
  struct Row {
    std::string title, body, path;
  };
  for (const Row& row :
       std::vector<Row>{{"  Plan ", "# Plan\n\n", "Plan.md"}, {" \t ", "", "Untitled.md"}}) {
    SCOPED_TRACE(row.title);
    auto made = shared().CreateSharedNote(folder, row.title, s);
    ASSERT_TRUE(made.ok()) << made.error().Text();
    const crdt::Doc doc = Doc(*made);
    EXPECT_EQ(notedoc::Body(doc).value(), row.body);
    EXPECT_EQ(notedoc::ScalarStr(doc, "path"), row.path);
    EXPECT_EQ(notedoc::Folder(doc), folder);
    auto manifest = d.vault->records().PeekScopeManifest(s).value();
    const notedoc::ScopeNote entry = notedoc::ScopeNotes(*manifest).at(base::Hex(*made));
    EXPECT_TRUE(entry.LiveVia(notedoc::kCreatedReason));
    EXPECT_EQ(entry.folder, folder);
    const std::array<uint8_t, 16> tag = vsync::NoteOwnerTag(s, *made);
    EXPECT_EQ(notedoc::NoteOwners(*manifest).at(base::Hex(*made)),
              notedoc::ByteString(tag.begin(), tag.end()));
    EXPECT_EQ(shared().SharedRole(*made), "writer");
  }

  // A folder whose live flag is off, or one the tree never held: refused, nothing written.
  const std::string retired = Folder(s, "Old", {}, false);
  const std::vector<crdt::ChangeHash> before = Heads(s);
  for (const std::string& f : {retired, std::string("no-such-folder")}) {
    EXPECT_EQ(Said(shared().CreateSharedNote(f, "Plan", s)), ErrMayNotCreateInFolder.Text());
  }
  EXPECT_EQ(Heads(s), before);
}

TEST_F(SharedTest, JsonKeys) {
  struct Row {
    std::string got, want;
  };
  auto json = [](const auto& v) {
    base::JsonWriter w;
    w.Value(v);
    return w.Finish().value();
  };
  const SharedNote note{
      .id = "n", .title = "T", .scope = "s", .scope_name = "S", .role = "", .folder = ""};
  SharedNote in_folder = note;
  in_folder.folder = "f";
  const SharedFolder top{.id = "f", .name = "N", .parent = "", .scope = "s", .role = "reader"};
  SharedFolder below = top;
  below.parent = "p";
  for (const Row& row : std::vector<Row>{
           {json(note), R"({"id":"n","title":"T","scope":"s","scopeName":"S","role":""})"},
           {json(in_folder),
            R"({"id":"n","title":"T","scope":"s","scopeName":"S","role":"","folder":"f"})"},
           {json(top), R"({"id":"f","name":"N","scope":"s","role":"reader"})"},
           {json(below), R"({"id":"f","name":"N","parent":"p","scope":"s","role":"reader"})"},
           {json(std::vector<SharedNote>{}), "[]"},
       }) {
    EXPECT_EQ(row.got, row.want);
  }
}

// Without an identity the lists are empty and creating refuses.
TEST(SharedWithoutIdentity, ListsEmptyCreateRefused) {
  SharingDevice d(false);
  SharedWithMe shared(*d.vault);
  EXPECT_TRUE(shared.Notes().empty());
  EXPECT_TRUE(shared.Folders().empty());
  vsync::ScopeID s{};
  base::RandomBytes(s);
  EXPECT_EQ(Said(shared.CreateSharedNote("f", "Plan", s)), ErrNoSigningKey.Text());
  EXPECT_TRUE(shared.Authors(vsync::NoteID{}).names.empty());
}

}  // namespace
}  // namespace tavry::sharing
