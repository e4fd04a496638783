// What other people shared with this person: the notes and folders that reached this vault
// through scopes whose keys this device holds, this person's role on such a note, and what the
// page does with one: its file text, opening it for editing, writing an earlier body back, the
// names of its authors and new notes created inside a shared folder.
//
//   SharedWithMe shared(vault);
//   for (const SharedNote& n : shared.Notes()) ...          // no defined order
//   std::string role = shared.SharedRole(note);            // "" when not shared with this person
//   auto opened = shared.OpenSharedDoc(note);               // refused below "writer"
//
// A note is another vault's when its scope records an owner tag of 16 bytes for it that is not
// the tag over this vault's id; a note created in a shared folder carries the tag over the
// scope's id, so the founder of that scope lists it too. A member entry whose removal stands
// gives no role anywhere, and its scope's notes and folders are no longer listed: a removed
// writer editing on here would only have those edits refused by every other device.
//
// Thread safety: any thread while the vault is open; every call reads the documents as they are.
#ifndef TAVRY_SHARING_SHARED_WITH_ME_H_
#define TAVRY_SHARING_SHARED_WITH_ME_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"
#include "crdt/doc.h"
#include "notedoc/manifest/folder_tree.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/values.h"
#include "reconcile/engine/live_doc.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::sharing {

inline const base::Error ErrNotSharedHere =
    base::Error::New("reconcile: not a note shared with this vault");
inline const base::Error ErrSharedReadOnly =
    base::Error::New("reconcile: this note was shared read-only");
inline const base::Error ErrNoSigningKey =
    base::Error::New("this device's key file could not be read, so it has no signing key");
inline const base::Error ErrMayNotCreateInFolder =
    base::Error::New("this device may not create notes in this folder");

struct SharedNote {
  std::string id;  // 32 hex digits
  std::string title;
  std::string scope;  // 32 hex digits
  std::string scope_name;
  std::string role;    // "" when this person holds no current entry there
  std::string folder;  // the live shared folder it lies in; "" for none
  friend bool operator==(const SharedNote&, const SharedNote&) = default;
};
// {"id","title","scope","scopeName","role","folder"}, "folder" left out when empty.
void WriteJson(base::JsonWriter& w, const SharedNote& n);

struct SharedFolder {
  std::string id;
  std::string name;
  std::string parent;  // the nearest live folder above it in the same scope; "" for none
  std::string scope;   // 32 hex digits
  std::string role;
  friend bool operator==(const SharedFolder&, const SharedFolder&) = default;
};
// {"id","name","parent","scope","role"}, "parent" left out when empty.
void WriteJson(base::JsonWriter& w, const SharedFolder& f);

// The document's root "title"; "Untitled" when absent, not a string or empty.
std::string TitleOf(const crdt::Doc& doc);
// The folder the note lies in among the tree's live folders: its own recorded folder, else the
// one the scope records for it (`scope_folder`); "" when neither is live.
std::string FolderOf(const crdt::Doc& doc, const std::string& scope_folder,
                     const std::map<std::string, notedoc::TreeFolder>& tree);

// The display names of the people in a note's carrying scopes, by member id, and this person's
// member id among them ("" when a member of none).
struct SharedAuthors {
  std::map<std::string, std::string> names;
  std::string self;
};

class SharedWithMe {
 public:
  // REQUIRES: `vault` has this person, the scope registry and the shared scopes attached, and
  // outlives this value.
  explicit SharedWithMe(reconcile::Coordinator& vault) : vault_(vault) {}

  // The live folders of the scopes this person did not found and was not removed from, sorted
  // by name then id. Empty without an identity.
  std::vector<SharedFolder> Folders() const;
  // Another vault's notes carried by the held scopes this person was not removed from, each
  // once, deleted ones left out. Empty without an identity.
  std::vector<SharedNote> Notes() const;
  // Whether this person founded the scope.
  bool OwnsScope(const vsync::ScopeID& scope) const;
  // The highest role a current entry of this person holds in a scope that carries the note as
  // another vault's; "" for this vault's own notes, without an identity or without such an entry.
  std::string SharedRole(const vsync::NoteID& note) const;
  // ErrNotSharedHere for an empty role, ErrSharedReadOnly for "reader" and "commenter".
  base::Result<void> MayWrite(const vsync::NoteID& note) const;
  // The role of this person's current entry in the scope's membership document; nullopt without
  // an identity, an entry, or when its removal stands.
  std::optional<std::string> CurrentRole(const crdt::Doc& manifest,
                                         const vsync::ScopeID& scope) const;

  // The note's file text; the store's loading error unchanged.
  base::Result<std::string> SharedBody(const vsync::NoteID& note) const;
  // Behind MayWrite, the engine's entry points for notes held without a path.
  base::Result<reconcile::Opened> OpenSharedDoc(const vsync::NoteID& note) const;
  base::Result<reconcile::Opened> ReopenSharedDoc(std::string_view shown,
                                                  const vsync::NoteID& note) const;
  base::Result<void> RestoreSharedVersion(std::string_view body, const vsync::NoteID& note) const;
  SharedAuthors Authors(const vsync::NoteID& note) const;

  // A new note in the live folder `folder` of `scope`, owned by the scope: its document holds
  // "# " and the trimmed title and an empty line ("" for a blank title), under the file name the
  // title gives plus ".md". ErrNoSigningKey; the manifest's loading error; ErrMayNotCreateInFolder
  // unless this person holds a current entry that writes and the folder is live, with nothing
  // changed; the claim's and the store's errors (the scope keeps a claim whose note failed).
  base::Result<vsync::NoteID> CreateSharedNote(const std::string& folder, std::string_view title,
                                               const vsync::ScopeID& scope) const;

 private:
  bool HasIdentity() const;
  // This person's entry in the scope's membership document, removed or not.
  std::optional<notedoc::Member> OwnEntry(const crdt::Doc& manifest,
                                          const vsync::ScopeID& scope) const;
  // Whether this person's entry there stands removed.
  bool RemovedFrom(const crdt::Doc& manifest, const vsync::ScopeID& scope) const;
  // Whether the scope's owner tags hold one of 16 bytes for the note other than this vault's.
  bool Foreign(const std::map<std::string, notedoc::ByteString>& owners,
               const std::string& note_hex, const vsync::NoteID& note) const;

  reconcile::Coordinator& vault_;
};

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_SHARED_WITH_ME_H_
