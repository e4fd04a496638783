// What the vault engine answers for an open vault: one small interface per question. Every slot
// of a Vault may be empty; readers then fall back to the note files on disk. ProviderSlots fills
// and clears the slots of one vault, and asks them:
//
//   vault->providers().SetNoteTitles(std::make_shared<EngineTitles>(engine));
//
// Thread safety: implementations are called from any thread, without a vault lock held.
#ifndef TAVRY_VAULT_PROVIDERS_H_
#define TAVRY_VAULT_PROVIDERS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontmatter/block.h"
#include "graph/graph.h"
#include "tasks/tasks.h"

namespace tavry::vault {

// One note of the note list.
struct NoteEntry {
  std::string rel_path;  // vault path with "/" separators
  std::string id;        // 32 lower-case hexadecimal digits
  std::string title;     // may be empty
  int64_t updated = 0;   // milliseconds since the Unix epoch
  int64_t size = 0;
};

// One semantic-search hit.
struct VectorHit {
  std::string rel_path;
  float score = 0;
  int64_t start = 0;
  int64_t end = 0;
};

using TaskList = std::vector<tasks::Task>;

class NoteTitles {
 public:
  virtual ~NoteTitles() = default;
  virtual std::map<std::string, std::string> KnownTitles() = 0;
  virtual std::optional<std::string> NoteTitle(const std::string& path) = 0;
};

class NoteBacklinks {
 public:
  virtual ~NoteBacklinks() = default;
  virtual std::optional<std::vector<std::string>> BacklinkSources(const std::string& path) = 0;
};

class NoteBodies {
 public:
  virtual ~NoteBodies() = default;
  virtual std::optional<std::string> NoteBody(const std::string& path) = 0;
};

class NoteTasks {
 public:
  virtual ~NoteTasks() = default;
  virtual std::optional<std::map<std::string, TaskList>> AllNoteTasks() = 0;
  virtual std::optional<TaskList> NoteTaskList(const std::string& path) = 0;
};

class NoteMentions {
 public:
  virtual ~NoteMentions() = default;
  virtual std::vector<std::string> MentionTargets(const std::string& word) = 0;
  virtual std::vector<std::string> NoteMentionIDs(const std::string& path) = 0;
};

// The engine's note graph (the coordinator builds it from its note records).
class GraphSource {
 public:
  virtual ~GraphSource() = default;
  virtual std::optional<graph::NoteID> GraphID(const std::string& path) = 0;
  // Never null.
  virtual std::shared_ptr<const graph::Snapshot> GraphSnapshot(const std::string& daily_folder) = 0;
};

class PropsProvider {
 public:
  virtual ~PropsProvider() = default;
  virtual std::optional<std::map<std::string, frontmatter::Block>> AllNoteProps() = 0;
};

class NotePageText {
 public:
  virtual ~NotePageText() = default;
  virtual std::optional<std::string> PageText(const std::string& path) = 0;
  // The text read from a note's images; providers without it answer nothing.
  virtual std::optional<std::string> ImageText(const std::string&) { return std::nullopt; }
};

// A note list as the engine saw it at one moment: shared, never changed once made.
using NoteEntries = std::shared_ptr<const std::vector<NoteEntry>>;

class NoteList {
 public:
  virtual ~NoteList() = default;
  virtual std::vector<std::string> ListFolders() = 0;
  // Null when the engine has none (it has closed).
  virtual NoteEntries ListNotes() = 0;
};

// How many passages the search box and the passage finder ask the semantic search for.
inline constexpr int kVectorLimit = 210;

class NoteVectorSearch {
 public:
  virtual ~NoteVectorSearch() = default;
  virtual std::optional<std::vector<VectorHit>> SearchVectors(const std::string& query,
                                                              int limit) = 0;
};

class NoteNeighborSearch {
 public:
  virtual ~NoteNeighborSearch() = default;
  virtual std::vector<std::string> LinksFrom(const std::string& path) = 0;
  virtual std::optional<std::vector<VectorHit>> NoteNeighbors(const std::string& path,
                                                              int limit) = 0;
};

class AssetPaths {
 public:
  virtual ~AssetPaths() = default;
  // The vault path of the attachment with this 64-digit identifier.
  virtual std::optional<std::string> PathForAsset(const std::string& ref) = 0;
};

class NoteIdentity {
 public:
  virtual ~NoteIdentity() = default;
  virtual std::optional<std::string> IDForPath(const std::string& path) = 0;
  virtual std::optional<std::string> PathForID(const std::string& id) = 0;
};

class PlainFiles {
 public:
  virtual ~PlainFiles() = default;
  virtual bool KeepsPlainFiles() = 0;
};

// Optional extensions: a provider may implement one beside its own interface; the vault asks the
// provider it holds for it (a provider without it counts as absent for that purpose).

// Of the bodies provider.
class NoteBodyChanges {
 public:
  virtual ~NoteBodyChanges() = default;
  // The notes whose bodies changed since the last call; the set is cleared by the call.
  virtual std::vector<std::string> ChangedBodies() = 0;
};

// Which agents edited which notes, for the "agent:" search operator.
class NoteAgents {
 public:
  virtual ~NoteAgents() = default;
  // A lookup from note path to the names of the agent clients that edited it.
  virtual std::function<std::vector<std::string>(const std::string& path)> NoteAgentEdits() = 0;
};

// A note's comment threads: open, resolved, and whether the user takes part in or is mentioned in
// an open one.
struct CommentState {
  int open = 0;
  int resolved = 0;
  bool mine = false;
};

// Of the mentions provider.
class NoteComments {
 public:
  virtual ~NoteComments() = default;
  virtual std::function<CommentState(const std::string& path)> NoteCommentStates() = 0;
};

// The provider slots of a Vault, each shared with the engine that set it.
struct Providers {
  std::shared_ptr<NoteTitles> titles;
  std::shared_ptr<NoteBacklinks> backlinks;
  std::shared_ptr<NoteBodies> bodies;
  std::shared_ptr<NoteTasks> tasks;
  std::shared_ptr<NoteMentions> mentions;
  std::shared_ptr<GraphSource> graph_src;
  std::shared_ptr<PropsProvider> props;
  std::shared_ptr<NotePageText> page_text;
  std::shared_ptr<NoteList> list;
  std::shared_ptr<NoteVectorSearch> vectors;
  std::shared_ptr<NoteNeighborSearch> neighbors;
  std::shared_ptr<AssetPaths> asset_paths;
  std::shared_ptr<NoteIdentity> identity;
  std::shared_ptr<PlainFiles> plain_files;
  std::shared_ptr<NoteAgents> agents;
};

class Vault;

// Each slot may be left empty; passing null clears it. Thread safety: any thread; the slots are
// changed under the vault's provider lock.
class ProviderSlots {
 public:
  // `vault` owns the slots and outlives them.
  explicit ProviderSlots(Vault& vault) : vault_(vault) {}
  ProviderSlots(const ProviderSlots&) = delete;
  ProviderSlots& operator=(const ProviderSlots&) = delete;

  void SetNoteTitles(std::shared_ptr<NoteTitles> p);
  void SetNoteBacklinks(std::shared_ptr<NoteBacklinks> p);
  void SetNoteBodies(std::shared_ptr<NoteBodies> p);
  void SetNoteTasks(std::shared_ptr<NoteTasks> p);
  void SetNoteMentions(std::shared_ptr<NoteMentions> p);
  void SetGraphSource(std::shared_ptr<GraphSource> p);
  void SetPropsProvider(std::shared_ptr<PropsProvider> p);
  void SetNotePageText(std::shared_ptr<vault::NotePageText> p);
  void SetNoteList(std::shared_ptr<NoteList> p);
  void SetNoteVectorSearch(std::shared_ptr<NoteVectorSearch> p);
  void SetNoteNeighbors(std::shared_ptr<NoteNeighborSearch> p);
  void SetAssetPaths(std::shared_ptr<AssetPaths> p);
  void SetPlainFiles(std::shared_ptr<PlainFiles> p);
  void SetNoteAgents(std::shared_ptr<NoteAgents> p);

  // What the slots answer; nullopt (or nothing) when the slot is empty.
  std::optional<std::string> NotePageText(std::string_view path) const;
  std::optional<std::string> NoteImageText(std::string_view path) const;
  // The provider's title, the file name without extension when it is empty.
  std::optional<std::string> TitleFromProvider(std::string_view path) const;
  // The note list's titles, each empty one the file name without extension.
  std::optional<std::map<std::string, std::string>> TitlesFromProvider() const;
  std::optional<std::vector<std::string>> BacklinkSourcesFromProvider(std::string_view path) const;
  std::optional<std::string> AssetPathFor(const std::string& id) const;
  // The bodies provider's changed notes since the last call; empty without NoteBodyChanges.
  std::vector<std::string> BodyChanges() const;
  std::optional<std::vector<VectorHit>> SearchVectors(const std::string& query, int limit) const;
  std::optional<std::map<std::string, TaskList>> AllTasksFromProvider() const;

 private:
  Vault& vault_;
};

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_PROVIDERS_H_
