/*
 * Answers the catch-up's questions by passing them to the open vault: paths, revisions, heads and
 * versions go to the context, while history, titles and folders go to the coordinator. It keeps no
 * results of its own, so each call reads afresh. Where a read fails, titles and heads come back
 * empty, while histories and texts return the error.
 */
#include "reconcile/coordinator/catchup/vault_catchup_source.h"

#include "notedoc/assets.h"
#include "notedoc/board.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/engine/live_doc.h"
#include "reconcile/projection/projection.h"
#include "vsync/docstore/chunk_graph.h"

namespace tavry::reconcile {

std::optional<vsync::NoteID> VaultCatchupSource::NoteAt(const std::string& rel) {
  return cx_.index.IDForPath(rel);
}

void VaultCatchupSource::Checkpoint(const vsync::NoteID& note) {
  cx_.engine->absorbing().Checkpoint(note);
}

uint64_t VaultCatchupSource::Revision(const vsync::NoteID& note) {
  return cx_.docs->Revision(note);
}

std::string VaultCatchupSource::FrontierKey(const vsync::NoteID& note) {
  // Repeated here so that the heads do not depend on the caller having done it.
  Checkpoint(note);
  base::Result<vsync::Heads> heads = cx_.docs->HeadsOf(note);
  // A failed read and a note without heads look the same, and NothingSince takes both as unknown.
  return heads.ok() && !heads->empty() ? EncodeVersion(*heads) : "";
}

base::Result<std::vector<vsync::Version>> VaultCatchupSource::History(const vsync::NoteID& note) {
  return vault_.history().HistoryByID(note);
}

base::Result<std::vector<vsync::Version>> VaultCatchupSource::Versions(const vsync::NoteID& note) {
  return cx_.docs->versions().Versions(note);
}

std::string VaultCatchupSource::RecordedTitle(const std::string& rel) {
  return vault_.notes().NoteTitle(rel).value_or("");
}

std::string VaultCatchupSource::TitleAtVersion(const vsync::NoteID& note,
                                               const vsync::Hash32& version) {
  base::Result<crdt::Doc> doc = vault_.history().NoteAtHeads({version}, note);
  if (!doc.ok()) return "";
  base::Result<ContentOf> content = ContentOfDoc(*doc);
  if (!content.ok()) return "";
  // A board carries its title in its header; for other notes it is taken from the body.
  return content->board ? content->board->header.title : notedoc::ExtractTitle(content->body);
}

base::Result<std::vector<std::string>> VaultCatchupSource::WordsAtVersions(
    const vsync::NoteID& note, const std::vector<vsync::Hash32>& versions) {
  std::vector<std::string> words;
  base::Result<crdt::Doc> doc = cx_.docs->Load(note);
  // A whiteboard skips this and leaves `words` empty, so the second loop reads every version.
  if (doc.ok() && !notedoc::IsWhiteboard(*doc)) {
    for (const vsync::Hash32& v : versions) {
      base::Result<std::string> body = notedoc::BodyAt(*doc, {vsync::ToChangeHash(v)});
      // Stops instead of skipping, because words[i] must belong to versions[i]. If the second of
      // three fails, `words` holds one text and the loop below goes on from the second.
      if (!body.ok()) break;
      words.push_back(*std::move(body));
    }
  }
  // What one load could not answer is read version by version, fetching a thinned history.
  for (size_t i = words.size(); i < versions.size(); ++i) {
    // One failure here fails the whole call, so a successful result has exactly one text per
    // version.
    TAVRY_ASSIGN_OR_RETURN(std::string text, vault_.history().WordsAtVersion(note, versions[i]));
    words.push_back(std::move(text));
  }
  return words;
}

std::string VaultCatchupSource::FolderIDAt(const std::string& path) {
  return vault_.folders().FolderIDAt(path);
}

std::shared_ptr<const std::vector<vault::NoteEntry>> VaultCatchupSource::Notes() {
  return vault_.notes().NoteList();
}

}  // namespace tavry::reconcile
