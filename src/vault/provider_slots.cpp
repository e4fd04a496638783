// The provider slots of a vault, filled and cleared by the engine that answers for it.
#include "vault/providers.h"
#include "vault/vault.h"

namespace tavry::vault {

void ProviderSlots::SetNoteTitles(std::shared_ptr<NoteTitles> p) {
  vault_.Set(&Providers::titles, std::move(p));
}
void ProviderSlots::SetNoteBacklinks(std::shared_ptr<NoteBacklinks> p) {
  vault_.Set(&Providers::backlinks, std::move(p));
}
void ProviderSlots::SetNoteBodies(std::shared_ptr<NoteBodies> p) {
  vault_.Set(&Providers::bodies, std::move(p));
}
void ProviderSlots::SetNoteTasks(std::shared_ptr<NoteTasks> p) {
  vault_.Set(&Providers::tasks, std::move(p));
}
void ProviderSlots::SetNoteMentions(std::shared_ptr<NoteMentions> p) {
  vault_.Set(&Providers::mentions, std::move(p));
}
void ProviderSlots::SetGraphSource(std::shared_ptr<GraphSource> p) {
  vault_.Set(&Providers::graph_src, std::move(p));
}
void ProviderSlots::SetPropsProvider(std::shared_ptr<PropsProvider> p) {
  vault_.Set(&Providers::props, std::move(p));
}
void ProviderSlots::SetNotePageText(std::shared_ptr<NotePageText> p) {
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

}  // namespace tavry::vault
