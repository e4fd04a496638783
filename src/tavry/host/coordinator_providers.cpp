/*
 * Answers the vault's questions about notes, folders, tasks, attachments and search from a running
 * coordinator, through two adapter objects that a single install call hands to the vault. An
 * answer starts by locking a weak pointer, which keeps the coordinator alive for that call, and
 * then reads the part of it that has the data. When the lock fails the answer is an empty value:
 * nullopt or a null pointer where the interface allows one, otherwise an empty container, an empty
 * graph or false. The adapters store nothing but the weak pointer, so they need no refresh when
 * notes change.
 */
#include "tavry/host/coordinator_providers.h"

#include "frontmatter/block.h"
#include "people/mention_people.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/assets/vault_documents.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/files/plain_file_mode.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/notices/comment_lists.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vectors/semantic_index.h"
#include "reconcile/docimport/page_text.h"
#include "vault/transclude.h"

namespace tavry {
namespace {

using reconcile::Coordinator;

// An override should lock once and use that one pointer to its end, since the coordinator may go
// between two locks. Holding it strongly here would let the vault, which is given this object,
// keep the coordinator alive after its runtime has let go of it.
class Providers : public vault::NoteTitles,
                  public vault::NoteBacklinks,
                  public vault::NoteBodies,
                  public vault::NoteBodyChanges,
                  public vault::NoteSealing,
                  public vault::NoteTasks,
                  public vault::NoteList,
                  public vault::NoteIdentity,
                  public vault::GraphSource,
                  public vault::PropsProvider,
                  public vault::AssetPaths,
                  public vault::PlainFiles,
                  public vault::NotePageText,
                  public vault::NoteMentions,
                  public vault::NoteComments {
 public:
  explicit Providers(std::weak_ptr<Coordinator> c) : c_(std::move(c)) {}

  // Copies the titles into an ordered map of the caller's own. An empty map means either that
  // there are no titles or that the coordinator is gone; a caller cannot tell the two apart.
  std::map<std::string, std::string> KnownTitles() override {
    auto c = c_.lock();
    if (!c) return {};
    auto titles = c->notes().KnownTitles();
    return {titles.begin(), titles.end()};
  }
  std::optional<std::string> NoteTitle(const std::string& path) override {
    auto c = c_.lock();
    return c ? c->notes().NoteTitle(path) : std::nullopt;
  }
  // Here nullopt stands for a coordinator that is gone, and a nullopt from the coordinator's own
  // lookup passes through unchanged; an empty list is an answer.
  std::optional<std::vector<std::string>> BacklinkSources(const std::string& path) override {
    auto c = c_.lock();
    return c ? c->notes().Backlinks(path) : std::nullopt;
  }
  // The engine's body, which is current even before an own write reaches the file.
  std::optional<std::string> NoteBody(const std::string& path) override {
    auto c = c_.lock();
    return c ? c->notes().NoteBody(path) : std::nullopt;
  }
  // False is also the answer once the coordinator is gone, so it does not prove that the note can
  // be read here.
  bool NoteSealedHere(const std::string& path) override {
    auto c = c_.lock();
    return c != nullptr && c->notes().NoteSealedHere(path);
  }
  std::vector<std::string> ChangedBodies() override {
    auto c = c_.lock();
    return c ? c->sync().ChangedBodies() : std::vector<std::string>{};
  }
  std::optional<std::map<std::string, vault::TaskList>> AllNoteTasks() override {
    auto c = c_.lock();
    if (!c) return std::nullopt;
    // Kept in a local so that begin and end belong to the same container; two separate calls could
    // give iterators of two different ones.
    auto all = c->notes().AllNoteTasks();
    return std::map<std::string, vault::TaskList>(all.begin(), all.end());
  }
  std::optional<vault::TaskList> NoteTaskList(const std::string& path) override {
    auto c = c_.lock();
    return c ? c->notes().NoteTaskList(path) : std::nullopt;
  }
  std::vector<std::string> ListFolders() override {
    auto c = c_.lock();
    return c ? c->folders().LiveFolders() : std::vector<std::string>{};
  }
  // A null result means no coordinator, which is not the same as a vault without notes, so callers
  // must check it before walking the entries.
  vault::NoteEntries ListNotes() override {
    auto c = c_.lock();
    return c ? c->notes().NoteList() : nullptr;
  }
  std::optional<std::string> IDForPath(const std::string& path) override {
    auto c = c_.lock();
    return c ? c->notes().IDForPath(path) : std::nullopt;
  }
  std::optional<std::string> PathForID(const std::string& id) override {
    auto c = c_.lock();
    return c ? c->notes().PathForID(id) : std::nullopt;
  }
  std::optional<graph::NoteID> GraphID(const std::string& path) override {
    auto c = c_.lock();
    return c ? c->notes().GraphID(path) : std::nullopt;
  }
  // Gives an empty snapshot, not a null pointer, when the coordinator is gone, so that case needs
  // no check by the reader.
  std::shared_ptr<const graph::Snapshot> GraphSnapshot(const std::string& daily) override {
    auto c = c_.lock();
    return c ? c->notes().GraphSnapshot(daily) : std::make_shared<const graph::Snapshot>();
  }
  // The records follow every write of the note's document, a property edit's too, where the
  // vault's own index of files would wait for a watcher event that own writes never give.
  std::optional<std::map<std::string, frontmatter::Block>> AllNoteProps() override {
    auto c = c_.lock();
    if (!c) return std::nullopt;
    return *c->notes().AllNoteProps();
  }
  std::optional<std::string> PathForAsset(const std::string& ref) override {
    auto c = c_.lock();
    return c ? c->assets().PathForAsset(ref) : std::nullopt;
  }
  // An imported document's text, OCR'd pages included, read from its page text indexes; the
  // vault's part is held for the read so that a close in between waits for it.
  std::optional<std::string> PageText(const std::string& path) override {
    auto c = c_.lock();
    if (!c) return std::nullopt;
    // Declared outside the callback to carry the text out of it; it stays nullopt unless the
    // callback sets it.
    std::optional<std::string> text;
    reconcile::VaultDocuments::With(*c, [&](reconcile::VaultDocuments& docs) {
      text = reconcile::docimport::NotePageText(docs, path);
    });
    return text;
  }
  std::optional<std::string> ImageText(const std::string& path) override {
    auto c = c_.lock();
    return c ? c->pictures().NoteImageText(path) : std::nullopt;
  }
  // Whom a mention word names and whom a note mentions, for the "mentions:" operator.
  std::vector<std::string> MentionTargets(const std::string& word) override {
    auto c = c_.lock();
    return c ? membership::MentionPeople(*c).MentionTargets(word) : std::vector<std::string>{};
  }
  std::vector<std::string> NoteMentionIDs(const std::string& path) override {
    auto c = c_.lock();
    return c ? membership::MentionPeople(*c).NoteMentionIDs(path) : std::vector<std::string>{};
  }
  // The search's filter on comments, from the notes' thread records; the lookup keeps the vault
  // open for the pass it serves.
  std::function<vault::CommentState(const std::string&)> NoteCommentStates() override {
    auto c = c_.lock();
    // Even without a coordinator the caller gets a function it can call, one that gives the
    // default state for whatever path it is asked about.
    if (!c) return [](const std::string&) { return vault::CommentState{}; };
    auto counts = reconcile::CommentLists::Of(*c).NoteCommentStates();
    // Unlike the adapter, this function captures the coordinator strongly. A copy kept after the
    // search pass would hold the coordinator past its close, so drop it when the pass ends.
    return [c, counts](const std::string& path) {
      const reconcile::CommentCounts n = counts(path);
      // Filled by position: open, resolved and mine must stay in the order the vault's type
      // expects.
      return vault::CommentState{n.open, n.resolved, n.mine};
    };
  }
  bool KeepsPlainFiles() override {
    auto c = c_.lock();
    return c != nullptr && c->plain_files().PlainFiles();
  }

 private:
  std::weak_ptr<Coordinator> c_;
};

// The semantic leg of the vault's search and its related notes, answered from the coordinator's
// vector cache; no leg at all once the coordinator is gone.
class SemanticProviders : public vault::NoteVectorSearch, public vault::NoteNeighborSearch {
 public:
  explicit SemanticProviders(std::weak_ptr<Coordinator> c) : c_(std::move(c)) {}

  // Keeps "no answer" apart from "no match": an unanswered search, or a coordinator that is gone,
  // gives nullopt, while an answered search with zero hits gives an empty vector.
  std::optional<std::vector<vault::VectorHit>> SearchVectors(const std::string& query,
                                                             int limit) override {
    std::optional<std::vector<vault::VectorHit>> hits;
    With([&](reconcile::SemanticIndex& vectors) {
      vecrank::SearchAnswer answer = vectors.SearchVectors(query, limit);
      if (answer.answered) hits = std::move(answer.hits);
    });
    return hits;
  }
  std::vector<std::string> LinksFrom(const std::string& path) override {
    std::vector<std::string> links;
    With([&](reconcile::SemanticIndex& vectors) { links = vectors.LinksFrom(path); });
    return links;
  }
  std::optional<std::vector<vault::VectorHit>> NoteNeighbors(const std::string& path,
                                                             int limit) override {
    std::optional<std::vector<vault::VectorHit>> hits;
    With([&](reconcile::SemanticIndex& vectors) { hits = vectors.NoteNeighbors(path, limit); });
    return hits;
  }

 private:
  // The coordinator's vector part, while it is open.
  void With(const std::function<void(reconcile::SemanticIndex&)>& fn) {
    // The locked pointer lives until the callback has returned, so a callback must copy out what
    // it needs and never keep the reference to the index. The callers above read their captured
    // locals right afterwards, which relies on the callback running within this call.
    if (auto c = c_.lock()) reconcile::SemanticIndex::With(*c, fn);
  }

  std::weak_ptr<Coordinator> c_;
};

}  // namespace

// Nothing is returned to keep: the adapters live on in the shared pointers given to the vault. One
// object serves the note interfaces and a second one both semantic interfaces.
void InstallCoordinatorProviders(vault::Vault& v, const std::shared_ptr<Coordinator>& coord) {
  auto p = std::make_shared<Providers>(coord);
  v.providers().SetNoteTitles(p);
  v.providers().SetNoteBacklinks(p);
  v.providers().SetNoteBodies(p);
  v.providers().SetNoteTasks(p);
  v.providers().SetNoteList(p);
  v.providers().SetPlainFiles(p);
  v.providers().SetAssetPaths(p);
  v.providers().SetGraphSource(p);
  v.providers().SetPropsProvider(p);
  // Note identities are registered with the vault's settings part, not with its providers like the
  // rest.
  v.settings().SetNoteIdentity(p);
  v.providers().SetNotePageText(p);
  v.providers().SetNoteMentions(p);
  auto semantic = std::make_shared<SemanticProviders>(coord);
  v.providers().SetNoteVectorSearch(semantic);
  v.providers().SetNoteNeighbors(semantic);
}

}  // namespace tavry
