// One open vault folder: the rules between vault paths and file paths, its titles and its state
// files. Each concept is a facet with a header of its own, reached from the vault: settings()
// (settings.h), templates(), daily(), notes() (note_files.h), links(), search(), moves(),
// folders(), assets(), providers(), views() (saved_views.h), mentions(), passages(), recent(),
// embeds() (transclude.h), graph() (graph_views.h) and filters() (note_filters.h); the other
// headers bear their facet's name.
//
//   TAVRY_ASSIGN_OR_RETURN(auto v, vault::Vault::Open("/home/me/Notes"));
//   auto [rel, found] = v->links().ResolveLink("Projects/plan.md", "Goals#Q3");
//   auto sources = v->links().Backlinks("Projects/plan.md");
//
// Vault paths are relative to the root, "/"-separated, the root itself "". Abs is the only way from
// one to a file path: it keeps the result inside the vault, lexically and through symbolic links.
//
// Thread safety: a Vault is shared by every task of the open vault. Three locks guard its state:
// `mu_` the settings and the state files; `idx_mu_` the link and text indexes; `titles_mu_` the
// provider slots.
// Lock order: mu_ or idx_mu_ before titles_mu_, never the other way; providers are copied out under
// titles_mu_ and called with no vault lock held.
#ifndef TAVRY_VAULT_VAULT_H_
#define TAVRY_VAULT_VAULT_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/json_writer.h"
#include "base/mutex.h"
#include "base/result.h"
#include "localsettings/localsettings.h"
#include "textindex/index.h"
#include "vault/assets.h"
#include "vault/daily.h"
#include "vault/folders.h"
#include "vault/graph_views.h"
#include "vault/link_types.h"
#include "vault/links.h"
#include "vault/mentions.h"
#include "vault/moves.h"
#include "vault/note_files.h"
#include "vault/note_filters.h"
#include "vault/passages.h"
#include "vault/providers.h"
#include "vault/recent.h"
#include "vault/saved_views.h"
#include "vault/search.h"
#include "vault/settings.h"
#include "vault/templates.h"
#include "vault/transclude.h"
#include "vaultsearch/query.h"
#include "vaultsearch/task_filter.h"

namespace tavry::vault {

// The file path of a vault path under `root` (whose links resolve to `real_root`), as Vault::Abs
// gives it, for code that keeps no open Vault.
base::Result<std::string> AbsUnder(const std::string& root, const std::string& real_root,
                                   std::string_view path);
// The vault path cleaned as Vault::Confined gives it, for code that keeps no open Vault.
base::Result<std::string> ConfinedPath(std::string_view path);

// The program's own folder in every vault: the keys, the store and the state files.
inline constexpr std::string_view kStateFolder = ".tavry";
// Whether any element of the path is the program's own folder, in any letter case (a vault on a
// file system that ignores case finds the folder under every spelling). Every vault path from
// outside the program is refused when this holds: Abs, Confined, AbsUnder and ConfinedPath do.
bool NamesStateFolder(std::string_view path);

namespace internal {
class LinkIndex;
struct SearchFrame;
struct SnapshotResolver;
}  // namespace internal

class SearchRun;

// How the vault's state files are read and written; the engine's adapter seals them with the
// device's key when there is one.
using StateSealer = localsettings::Sealer;

// What a note was indexed at in the text index.
struct TextStamp {
  int64_t updated = 0;
  int64_t size = 0;
};

// The folders and note files on disk, for searching a vault without a note list: the folders of
// the tree, parents first, and each note's path and modification time in walk order.
struct DiskListing {
  std::vector<std::string> folders;
  std::vector<std::pair<std::string, int64_t>> notes;
};

// What the walk of the note files reports for one file (the entry itself, links not followed).
struct FileInfo {
  int64_t size = 0;
  int64_t mod_time = 0;  // milliseconds since the Unix epoch
};

// Identity of the refusal of a vault path outside the vault ("path escapes vault: <path>").
inline const base::Error ErrEscapesVault = base::Error::New("path escapes vault");

class Vault {
 public:
  using Option = std::function<void(Vault&)>;

  // Opens an existing folder: fails with the system's error, or "vault path is not a directory:
  // <root>" for a file. Makes '.tavry/trash', reseals the state files and loads the settings. A
  // folder that cannot be written still opens: the trash and the settings file are then left
  // unmade (logged), and a later settings change reports that it could not be saved.
  static base::Result<std::shared_ptr<Vault>> Open(const std::string& root,
                                                   const std::vector<Option>& options = {});
  // Creates the folder with its parents (0755) when missing, then opens it.
  static base::Result<std::shared_ptr<Vault>> Create(const std::string& root,
                                                     const std::vector<Option>& options = {});
  static Option WithStateSealer(std::shared_ptr<StateSealer> sealer);
  static Option WithPlainFiles(std::function<bool()> plain_files_at);
  static Option WithClock(std::function<int64_t()> clock);
  // Opening removes what interrupted writes of an earlier run left (SweepStaleTemps); with this
  // option it leaves that to the caller's sweep, which walks the whole store and vault folder,
  // so that a caller can run it beside the rest of its open instead of before it.
  static Option WithSweepLater();

  Vault(const Vault&) = delete;
  Vault& operator=(const Vault&) = delete;
  ~Vault();

  const std::string& Root() const { return root_; }
  // vault::SweepStaleTemps (vault/stale_temps.h) without the store's text: what interrupted
  // writes of earlier runs left. Safe beside the vault's own writes, whose files are younger.
  void SweepStaleTemps() const;
  // The folder's own name.
  std::string Name() const;
  // Now, in milliseconds since the Unix epoch, from the vault's clock.
  int64_t Now() const;

  // ---- Settings, pinned notes and note references (settings.h) ----
  // The sealer of the folder's state files, null when it has none; lives as long as the vault.
  StateSealer* state_sealer() const { return seal_.get(); }
  VaultSettings& settings() { return settings_; }
  const VaultSettings& settings() const { return settings_; }

  // ---- Templates (templates.h) ----
  const NoteTemplates& templates() const { return templates_; }

  // ---- Providers: their slots and what they answer (providers.h) ----
  ProviderSlots& providers() { return providers_slots_; }
  const ProviderSlots& providers() const { return providers_slots_; }

  // ---- Paths ----
  // The file path of a vault path: "/" put in front and cleaned (so ".." cannot climb out), joined
  // to the root. Fails with "path escapes vault: <path>" when the result, or the file it resolves
  // to through symbolic links, lies outside the vault or in its own folder (NamesStateFolder), or
  // when the path holds a NUL.
  base::Result<std::string> Abs(std::string_view path) const;
  // `path` cleaned, refused with "path escapes vault: <path>" when it climbs above the root with
  // "..", names the vault's own folder or holds a NUL: for operations that name a new place by a
  // vault path, where Abs's clamping would put it somewhere other than the path the caller keeps.
  base::Result<std::string> Confined(std::string_view path) const;
  // The vault path of a file path below the root.
  base::Result<std::string> Rel(const std::string& abs) const;
  // Whether a vault path names a folder (on disk, else in the note list's folders).
  bool IsDir(std::string_view path) const;
  // Whether the vault has a folder at `rel`: in the note list's folders when there is a note
  // list, else on disk inside the vault.
  bool HasFolder(std::string_view rel) const;
  // Every note file under the root in byte order, depth first; hidden files and folders, entries
  // that cannot be read and symbolic links to folders are passed over. Never fails.
  void WalkNotes(
      const std::function<void(const std::string& rel, const FileInfo& info)>& visit) const;

  // ---- Notes: the note list, reading, writing and new notes (note_files.h) ----
  NoteFiles& notes() { return notes_; }
  const NoteFiles& notes() const { return notes_; }

  // ---- Moves, renames and the trash (moves.h) ----
  NoteMoves& moves() { return moves_; }
  const NoteMoves& moves() const { return moves_; }

  // ---- Link index, resolution and backlinks (links.h) ----
  NoteLinks& links() { return links_; }
  const NoteLinks& links() const { return links_; }
  // Whole-text pages and images appended to the indexable text of a note.
  std::string IndexableTextOf(std::string_view rel, std::string_view text) const;
  // Every note's front matter: the props provider's, else the link index's.
  std::map<std::string, frontmatter::Block> AllNoteProps() const;
  // The tasks panel: every note's tasks outside the templates folder, grouped by note.
  std::vector<vaultsearch::NoteTaskGroup> Tasks() const;

  // ---- Titles ----
  std::string Title(std::string_view rel) const;
  std::map<std::string, std::string> Titles() const;

  // ---- Daily notes (daily.h) ----
  const DailyNotes& daily() const { return daily_; }

  // ---- Attachments (assets.h) ----
  Attachments& assets() { return assets_; }
  const Attachments& assets() const { return assets_; }

  // ---- Unlinked mentions and related notes (mentions.h) ----
  const Mentions& mentions() const { return mentions_; }

  // ---- Graph views (graph_views.h) ----
  const GraphViews& graph() const { return graph_; }

  // ---- Note filters of the query operators (note_filters.h) ----
  const NoteFilters& filters() const { return filters_; }

  // ---- Text index, note-text cache and search (search.h) ----
  NoteSearch& search() { return search_; }
  const NoteSearch& search() const { return search_; }

  // ---- Passages for the assistant (passages.h) ----
  const AssistantPassages& passages() const { return passages_; }

  // ---- Recent notes and statistics (recent.h) ----
  const RecentActivity& recent() const { return recent_; }

  // ---- Transclusion (transclude.h) ----
  const Embeds& embeds() const { return embeds_; }

  // ---- Folders and the folder tree (folders.h) ----
  Folders& folders() { return folders_; }
  const Folders& folders() const { return folders_; }

  // ---- Saved views and view state (saved_views.h) ----
  ViewStore& views() { return views_; }
  const ViewStore& views() const { return views_; }

  // ---- State files ----
  // '<root>/.tavry/<name>'; ErrEscapesVault when links along it lead anywhere else on disk.
  base::Result<std::string> StatePath(std::string_view name) const;
  base::Result<std::string> ReadState(std::string_view name) const;
  base::Result<void> WriteState(std::string_view name, std::string_view data, mode_t mode) const;

  // ---- Package-internal ----
  Providers CopyProviders() const;
  std::shared_ptr<const internal::SnapshotResolver> PathSnapshot() const;
  std::shared_ptr<const internal::SnapshotResolver> TakeSnapshot() const;
  std::unique_ptr<internal::LinkIndex> BuildLinkIndex() const;
  // The link index, built when absent.
  internal::LinkIndex& IndexLocked() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(idx_mu_);
  base::Mutex& IndexMutex() const ABSL_LOCK_RETURNED(idx_mu_) { return idx_mu_; }
  // The text index, built when absent; shared so that it outlives a concurrent invalidation.
  std::shared_ptr<textindex::Index> TextIndex() const;

 private:
  friend class SearchRun;  // the search box's steps, which read the index and the providers
  // The facets, which read the provider slots and the indexes as the vault's own files do.
  friend class Embeds;
  friend class Mentions;
  friend class ViewStore;
  friend class NoteSearch;
  friend class NoteLinks;
  friend class NoteMoves;
  friend class ProviderSlots;
  friend class NoteFiles;
  friend class VaultSettings;
  explicit Vault(std::string root);

  template <typename T>
  void Set(std::shared_ptr<T> Providers::*slot, std::shared_ptr<T> p) {
    base::WriterLock lock(titles_mu_);
    providers_.*slot = std::move(p);
  }
  template <typename T>
  std::shared_ptr<T> Get(std::shared_ptr<T> Providers::*slot) const {
    base::ReaderLock lock(titles_mu_);
    return providers_.*slot;
  }
  void ResealState() const;
  // The disk listing, walked when absent; fails with the folder tree's error.
  base::Result<std::shared_ptr<const DiskListing>> DiskListingOf() const;
  // The title of each note in `rels`, in order, as Titles() gives it, else "": looked up one by
  // one under one lock rather than made into a map of every note.
  std::vector<std::string> TitlesOf(const std::vector<const std::string*>& rels) const;
  // The search box's frame of `notes`: the one made before while the list and the folders are
  // the same; without a list, one of the folder on disk, made afresh.
  base::Result<std::shared_ptr<const internal::SearchFrame>> SearchFrameOf(
      const NoteEntries& notes) const;
  // The listed note's time read again from disk.
  void TouchListedLocked(const std::string& rel) const ABSL_EXCLUSIVE_LOCKS_REQUIRED(idx_mu_);
  void BuildTextIndexLocked() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(idx_mu_);
  void SyncIndexToListLocked(const NoteEntries& notes) const ABSL_EXCLUSIVE_LOCKS_REQUIRED(idx_mu_);
  // ContentIndex with the note list already taken.
  std::shared_ptr<textindex::Index> ContentIndexOf(const NoteEntries& notes) const;

  const std::string root_;  // absolute and clean; fixed at Open
  std::string real_root_;   // root_ with symbolic links resolved; fixed at Open

  mutable base::SharedMutex mu_;  // the state files and the settings
  VaultSettings settings_{*this, mu_};
  NoteTemplates templates_{*this};
  DailyNotes daily_{*this};
  NoteFiles notes_{*this};

  mutable base::Mutex idx_mu_;
  mutable std::unique_ptr<internal::LinkIndex> idx_ ABSL_GUARDED_BY(idx_mu_);
  mutable std::shared_ptr<textindex::Index> txt_ ABSL_GUARDED_BY(idx_mu_);
  mutable std::unordered_map<std::string, TextStamp> txt_stamp_ ABSL_GUARDED_BY(idx_mu_);
  mutable bool txt_dirty_ ABSL_GUARDED_BY(idx_mu_) = false;
  // The note list txt_ was last brought up to, and nothing changed it since: the engine's list is
  // replaced, never changed, so the same list needs no second look at every note's stamp.
  mutable std::weak_ptr<const std::vector<NoteEntry>> txt_synced_ ABSL_GUARDED_BY(idx_mu_);
  mutable std::shared_ptr<const internal::SnapshotResolver> snap_cache_ ABSL_GUARDED_BY(idx_mu_);
  mutable std::shared_ptr<const DiskListing> disk_listing_ ABSL_GUARDED_BY(idx_mu_);
  mutable uint64_t listing_generation_ ABSL_GUARDED_BY(idx_mu_) = 0;  // counts InvalidateLinks

  std::shared_ptr<StateSealer> seal_;

  // The last search frame made from a note list, with the folders it was made with.
  mutable base::Mutex frame_mu_;
  mutable std::shared_ptr<const internal::SearchFrame> frame_ ABSL_GUARDED_BY(frame_mu_);
  mutable std::vector<std::string> frame_folders_ ABSL_GUARDED_BY(frame_mu_);

  mutable base::SharedMutex titles_mu_;
  Providers providers_ ABSL_GUARDED_BY(titles_mu_);

  std::function<bool()> plain_files_at_;
  bool sweep_at_open_ = true;  // fixed before Open returns
  std::function<int64_t()> clock_;
  GraphViews graph_{*this};
  NoteFilters filters_{*this};
  Embeds embeds_{*this};
  RecentActivity recent_{*this};
  AssistantPassages passages_{*this};
  Mentions mentions_{*this};
  ViewStore views_{*this};
  NoteSearch search_{*this};
  NoteLinks links_{*this};
  NoteMoves moves_{*this};
  Attachments assets_{*this};
  Folders folders_{*this};
  ProviderSlots providers_slots_{*this};
};

// True when the name's first character is ".".
bool IsHidden(std::string_view name);
// A Markdown note or whiteboard file name (".md" or ".svg", any case).
bool IsNoteFile(std::string_view name);
// The link text of a note path: ".md" dropped (exact case, paths longer than two bytes), the
// parts joined with " › ": "Projects/Plan.md" gives "Projects › Plan".
std::string MentionLinkTarget(std::string_view rel);
// The vault path with ".md" appended when it is not a note file name.
std::string WithNoteExt(std::string_view rel);

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_VAULT_H_
