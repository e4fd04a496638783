// The provider slots of a vault, filled and cleared by the engine that answers for it, and what
// they answer.
#include "notefile/notefile.h"
#include "vault/providers.h"
#include "vault/vault.h"

namespace tavry::vault {

// The member pointer tells Vault::Set which slot to replace, so the setters differ only in type
// and member. A new slot needs a member in Providers and a setter of this shape.
void ProviderSlots::SetNoteTitles(std::shared_ptr<NoteTitles> p) {
  vault_.Set(&Providers::titles, std::move(p));
}
void ProviderSlots::SetNoteBacklinks(std::shared_ptr<NoteBacklinks> p) {
  vault_.Set(&Providers::backlinks, std::move(p));
}
// This slot also decides what BodyChanges reports, since the provider set here is the one asked
// for NoteBodyChanges.
void ProviderSlots::SetNoteBodies(std::shared_ptr<NoteBodies> p) {
  vault_.Set(&Providers::bodies, std::move(p));
}
void ProviderSlots::SetNoteTasks(std::shared_ptr<NoteTasks> p) {
  vault_.Set(&Providers::tasks, std::move(p));
}
void ProviderSlots::SetNoteMentions(std::shared_ptr<NoteMentions> p) {
  vault_.Set(&Providers::mentions, std::move(p));
}
void ProviderSlots::SetNoteAgents(std::shared_ptr<NoteAgents> p) {
  vault_.Set(&Providers::agents, std::move(p));
}
void ProviderSlots::SetGraphSource(std::shared_ptr<GraphSource> p) {
  vault_.Set(&Providers::graph_src, std::move(p));
}
void ProviderSlots::SetPropsProvider(std::shared_ptr<PropsProvider> p) {
  vault_.Set(&Providers::props, std::move(p));
}
// The parameter type is qualified because, inside ProviderSlots, the plain name NotePageText finds
// the method below.
void ProviderSlots::SetNotePageText(std::shared_ptr<vault::NotePageText> p) {
  vault_.Set(&Providers::page_text, std::move(p));
}
void ProviderSlots::SetNoteList(std::shared_ptr<NoteList> p) {
  vault_.Set(&Providers::list, std::move(p));
}
void ProviderSlots::SetNoteVectorSearch(std::shared_ptr<NoteVectorSearch> p) {
  vault_.Set(&Providers::vectors, std::move(p));
}
void ProviderSlots::SetNoteNeighbors(std::shared_ptr<NoteNeighborSearch> p) {
  vault_.Set(&Providers::neighbors, std::move(p));
}
void ProviderSlots::SetAssetPaths(std::shared_ptr<AssetPaths> p) {
  vault_.Set(&Providers::asset_paths, std::move(p));
}
void ProviderSlots::SetPlainFiles(std::shared_ptr<PlainFiles> p) {
  vault_.Set(&Providers::plain_files, std::move(p));
}

// `p` is a shared pointer of its own, so the provider stays alive during the call even if another
// thread clears the slot. The getters below rely on the same pattern.
std::optional<std::string> ProviderSlots::NotePageText(std::string_view path) const {
  auto p = vault_.Get(&Providers::page_text);
  if (!p) return std::nullopt;
  return p->PageText(std::string(path));
}

// Shares the page-text slot. A nullopt can mean an empty slot or a provider that does not override
// ImageText.
std::optional<std::string> ProviderSlots::NoteImageText(std::string_view path) const {
  auto p = vault_.Get(&Providers::page_text);
  if (!p) return std::nullopt;
  return p->ImageText(std::string(path));
}

// Tells an unknown note from an untitled one: nullopt from the provider is passed on, while an
// empty title becomes the file name, "t" for "T/t.md".
std::optional<std::string> ProviderSlots::TitleFromProvider(std::string_view path) const {
  auto p = vault_.Get(&Providers::titles);
  if (!p) return std::nullopt;
  auto title = p->NoteTitle(std::string(path));
  if (!title) return std::nullopt;
  if (title->empty()) return notefile::BaseName(path);
  return title;
}

// Reads the note list through the vault's notes, not from a slot directly. A null list gives
// nullopt, but a list with no notes gives an empty map, so callers can tell the two apart. If a
// path occurs twice, the later entry wins.
std::optional<std::map<std::string, std::string>> ProviderSlots::TitlesFromProvider() const {
  auto notes = vault_.notes().ListNotes();
  if (!notes) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto& n : *notes)
    out[n.rel_path] = n.title.empty() ? notefile::BaseName(n.rel_path) : n.title;
  return out;
}

// An empty vector means the provider knows of no sources; nullopt means there is no answer, from
// the slot or from the provider.
std::optional<std::vector<std::string>> ProviderSlots::BacklinkSourcesFromProvider(
    std::string_view path) const {
  auto p = vault_.Get(&Providers::backlinks);
  if (!p) return std::nullopt;
  return p->BacklinkSources(std::string(path));
}

std::optional<std::string> ProviderSlots::AssetPathFor(const std::string& id) const {
  auto p = vault_.Get(&Providers::asset_paths);
  if (!p) return std::nullopt;
  return p->PathForAsset(id);
}

// The cast looks at the object's runtime type, as NoteBodies and NoteBodyChanges are unrelated
// classes. It gives null for an empty slot as well as for a provider without the extension. Asking
// uses the changes up, so two readers would each see just a part of them.
std::vector<std::string> ProviderSlots::BodyChanges() const {
  auto changes = std::dynamic_pointer_cast<NoteBodyChanges>(vault_.Get(&Providers::bodies));
  return changes ? changes->ChangedBodies() : std::vector<std::string>{};
}

// nullopt differs from an empty list of hits: Passages skips its span step on nullopt and carries
// on with words alone.
std::optional<std::vector<VectorHit>> ProviderSlots::SearchVectors(const std::string& query,
                                                                   int limit) const {
  auto p = vault_.Get(&Providers::vectors);
  if (!p) return std::nullopt;
  return p->SearchVectors(query, limit);
}

std::optional<std::map<std::string, TaskList>> ProviderSlots::AllTasksFromProvider() const {
  auto p = vault_.Get(&Providers::tasks);
  if (!p) return std::nullopt;
  return p->AllNoteTasks();
}

}  // namespace tavry::vault
