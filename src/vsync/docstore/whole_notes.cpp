#include "vsync/docstore/whole_notes.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "vsync/docstore/docstore.h"

namespace tavry::vsync {
namespace {

bool HasPrefix(const NoteID& note, std::string_view tag) {
  std::array<uint8_t, 8> prefix = ScopeDocPrefix(tag);
  return std::equal(prefix.begin(), prefix.end(), note.begin());
}

}  // namespace

base::Result<void> WholeNotes::SetAsideNote(const NoteID& note, const std::string& dir) {
  TAVRY_RETURN_IF_ERROR(core_.blobs.SetAsideNote(note, dir));
  docs_.graph().Forget(note);
  core_.authors.Forget(note);
  core_.store.Touched(note);
  return {};
}

base::Result<void> WholeNotes::ReadmitNote(const NoteID& note, const std::string& dir) {
  docs_.graph().Forget(note);
  core_.authors.Forget(note);
  auto done = core_.blobs.ReadmitNote(note, dir);
  core_.store.Touched(note);
  return done;
}

base::Result<void> WholeNotes::DeleteNote(const NoteID& note) {
  docs_.graph().Forget(note);
  core_.authors.Forget(note);
  auto done = core_.blobs.DeleteNote(note);
  docs_.snapshots().ForgetCut(note);
  core_.store.Touched(note);
  return done;
}

base::Result<int> WholeNotes::DeleteRetired() {
  TAVRY_ASSIGN_OR_RETURN(std::vector<NoteID> notes, core_.blobs.ListNotes());
  int count = 0;
  for (const NoteID& note : notes) {
    if (!IsPersonDoc(note)) continue;
    TAVRY_RETURN_IF_ERROR(DeleteNote(note));
    ++count;
  }
  return count;
}

bool WholeNotes::Skipped(const NoteID& note) const {
  if (HasPrefix(note, "ENVL") || HasPrefix(note, "PERS")) return true;
  return skip_ && skip_(note);
}

}  // namespace tavry::vsync
