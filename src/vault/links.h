// NoteLinks: the link side of one vault: the link index over its notes, the resolution of link and
// tag text to notes and places in them, and the backlinks and tag sources with their lines.
//
//   auto [rel, found] = vault->links().ResolveLink("Projects/plan.md", "Goals#Q3");
//   auto sources = vault->links().Backlinks("Projects/plan.md");
//
// The index is built on first use and dropped by every move, trash and new note. Thread safety:
// any thread; the index is read and changed under the vault's index lock, providers are called
// with no vault lock held.
#ifndef TAVRY_VAULT_LINKS_H_
#define TAVRY_VAULT_LINKS_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "vault/link_types.h"
#include "vault/providers.h"
#include "wikilink/heading.h"

namespace tavry::vault {

class Vault;

class NoteLinks {
 public:
  // `vault` owns the links and outlives them.
  explicit NoteLinks(Vault& vault) : vault_(vault) {}
  NoteLinks(const NoteLinks&) = delete;
  NoteLinks& operator=(const NoteLinks&) = delete;

  // Drops the link index, the text index, the path snapshot and the disk listing; the next use
  // builds them again.
  void InvalidateLinks();
  bool Indexed(std::string_view rel) const;
  void WarmLinks();
  base::Result<void> ReindexNoteFromDisk(std::string_view rel);
  // Re-enters one note with its file text (the note writer's call after writing an existing note).
  void ReindexNote(std::string_view rel, std::string_view text);
  // The note a link's inner text names, seen from the note `from` ("" for the vault root).
  std::pair<std::string, bool> ResolveLink(std::string_view from, std::string_view target) const;
  LinkTarget ResolveLinkPlace(std::string_view from, std::string_view target) const;
  std::pair<std::string, bool> ResolveTag(std::string_view tag) const;
  base::Result<std::vector<wikilink::Heading>> NoteHeadings(std::string_view rel) const;
  // The place a fragment names inside a note, read through NoteContent.
  std::optional<LinkPlace> PlaceIn(std::string_view rel, std::string_view fragment) const;
  // Every note's task list: the provider's, else the link index's.
  std::map<std::string, TaskList> AllTaskLists() const;
  std::vector<BacklinkSource> Backlinks(std::string_view rel) const;
  std::vector<BacklinkSource> TagSources(const std::vector<std::string>& rels,
                                         std::string_view tag) const;

 private:
  Vault& vault_;
};

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_LINKS_H_
