// The link index and the path snapshot behind link resolution.
//
// A snapshot knows every note path of the vault, by exact path, by lower-cased name and by tag key;
// it never changes once built. The link index holds, for every note, the links that leave it and,
// for every target, the sites that point at it, with each note's title, tasks and front-matter.
//
// Thread safety: a snapshot is read without locks. A LinkIndex is guarded by the vault's idx_mu_.
#ifndef TAVRY_VAULT_INTERNAL_LINK_INDEX_H_
#define TAVRY_VAULT_INTERNAL_LINK_INDEX_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "frontmatter/block.h"
#include "vault/link_types.h"
#include "vault/providers.h"

namespace tavry::vault::internal {

// Whether path `a` comes before path `b` of the same name: fewer "/" first, then byte order.
bool NamePrecedes(std::string_view a, std::string_view b);

struct SnapshotResolver {
  std::unordered_set<std::string> paths;
  // Lists point into `paths`, whose entries never move.
  std::unordered_map<std::string, std::vector<const std::string*>>
      by_name;  // lower-cased note name
  std::unordered_map<std::string, std::vector<const std::string*>>
      by_tag;  // TagKey of the note name

  // Builds the snapshot of `paths` (in the order given; each list is then sorted by NamePrecedes).
  static std::shared_ptr<const SnapshotResolver> Of(const std::vector<std::string>& paths);

  // The note a name means as a path: the name itself when it is a note file name, else with ".md",
  // then ".svg"; ".." cannot climb above the root; case counts.
  std::optional<std::string> Exists(std::string_view name) const;
  std::optional<std::string> FirstByName(std::string_view name) const;
  // A leading "#" is allowed.
  std::optional<std::string> FirstByTag(std::string_view tag) const;
};

// Which (target, fragment) a link's inner text resolved to, per linking folder.
using Memo = std::unordered_map<std::string, std::pair<std::string, std::string>>;

// The note that `segments` name, seen from a note in `folder` ("" at the root).
std::optional<std::string> ResolveSegs(const SnapshotResolver& r, std::string_view folder,
                                       const std::vector<std::string>& segments);
// (target, fragment) of a link's inner text, seen from the note `from`: the whole target first,
// then its readings as name and fragment from the rightmost "#".
std::optional<std::pair<std::string, std::string>> ResolveLinkFragment(const SnapshotResolver& r,
                                                                       std::string_view from,
                                                                       std::string_view inner);
// ResolveLinkFragment through the memo, keyed by folder and the inner text up to its "|".
std::optional<std::pair<std::string, std::string>> ResolveMemo(const SnapshotResolver& r,
                                                               std::string_view folder,
                                                               std::string_view inner, Memo* memo);

using PlaceReader =
    std::function<std::optional<LinkPlace>(const std::string& rel, const std::string& fragment)>;
// The note and the place inside it: readings from the leftmost "#", a place winning over none.
LinkTarget ResolveLinkPlace(const SnapshotResolver& r, const PlaceReader& places,
                            std::string_view from, std::string_view inner);

// Whether a path is a Markdown note (".md" in any case).
bool IsProse(std::string_view rel);
using ContentReader = std::function<base::Result<std::string>(const std::string& rel)>;
std::optional<LinkPlace> PlaceFor(const std::string& rel, const std::string& fragment,
                                  const ContentReader& read);
std::optional<LinkPlace> HeadingPlace(const std::vector<wikilink::Heading>& headings,
                                      std::string_view fragment);

// One flag per line: inside a code fence, its opening and closing lines included.
std::vector<bool> FenceMask(const std::vector<std::string_view>& lines);
std::vector<std::string_view> SplitLines(std::string_view text);
// The title of a note's text: a board's title, else a level-1 heading on the first line.
std::string NoteTitle(std::string_view text);
// The text whose lines the link index counts: a board's searchable text, else the text.
std::string IndexableText(std::string_view text);

using LinkVisitor = std::function<void(const std::string& target, int64_t line,
                                       const std::string& fragment, bool embed)>;
// The wiki links and inline tags of `text` (a note at `rel`) that resolve to another note, outside
// code fences, in order; a repeat of the last link on its line is reported once (embeds always).
void EachLink(const SnapshotResolver& r, std::string_view rel, std::string_view text, Memo* memo,
              const LinkVisitor& visit);

// The last segment of a link's inner text (up to "|"), or "".
std::string FinalName(std::string_view inner);
// The inner text with its last segment replaced by `name`, the alias kept.
std::string ReplaceLinkName(std::string_view inner, std::string_view name);

// One link occurrence, stored under its target. Notes' lines past INT32_MAX are not recorded.
struct LinkSite {
  const std::string* rel;  // the linking note, interned by the index
  std::string fragment;
  int32_t line = 0;
  bool embed = false;
};

// Paths are interned once per index and everything refers to them by pointer, and tasks are kept
// in their compact form, so that the index stays a small multiple of the notes' text.
class LinkIndex {
 public:
  explicit LinkIndex(std::shared_ptr<const SnapshotResolver> snap) : snap_(std::move(snap)) {}

  // Enters one note's file text.
  void AddNote(const std::string& rel, std::string_view text, Memo* memo);
  // Drops everything the note entered.
  void RemoveNote(const std::string& rel);
  // Gives back the spare room of every list once a build is done.
  void Compact();

  const SnapshotResolver& Snap() const { return *snap_; }
  const std::vector<LinkSite>* SitesTo(const std::string& target) const;
  const std::string* TitleOf(const std::string& rel) const;
  const frontmatter::Block* PropsOf(const std::string& rel) const;
  std::map<std::string, frontmatter::Block> AllProps() const;
  std::map<std::string, TaskList> AllTasks() const;

 private:
  using Name = const std::string*;
  Name Intern(const std::string& s) { return &*names_.insert(s).first; }
  Name Find(const std::string& s) const;

  std::shared_ptr<const SnapshotResolver> snap_;
  std::unordered_set<std::string> names_;
  std::unordered_map<Name, std::vector<LinkSite>> by_target_;
  std::unordered_map<Name, std::vector<Name>> by_source_;
  std::unordered_map<Name, std::string> titles_;
  std::unordered_map<Name, std::vector<tasks::Stored>> tasks_;
  std::unordered_map<Name, frontmatter::Block> props_;
};

}  // namespace tavry::vault::internal

#endif  // TAVRY_VAULT_INTERNAL_LINK_INDEX_H_
