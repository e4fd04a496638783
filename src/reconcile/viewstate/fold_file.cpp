/*
 * Turns a FoldFile into indented JSON text and back. Encoding walks the note and folder maps and
 * leaves out empty fields, so decoding can let a missing field stand for its default. Decoding
 * fills a fresh FoldFile through Take, which checks the JSON type of a field before storing it.
 * Entries that are not shaped like a view are skipped, while one field of the wrong type fails the
 * whole text. No state is kept between calls.
 */
#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "base/json_writer.h"
#include "reconcile/viewstate/view_state.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

using nlohmann::json;

void WriteNoteView(base::JsonWriter& w, const NoteView& v) {
  w.BeginObject();
  if (!v.collapsed.empty()) w.Field("collapsed", v.collapsed);
  w.FieldUnlessEmpty("selAnchor", v.sel_anchor)
      .FieldUnlessEmpty("selHead", v.sel_head)
      .FieldUnlessEmpty("scroll", v.scroll)
      .FieldUnlessEmpty("panX", v.pan_x)
      .FieldUnlessEmpty("panY", v.pan_y)
      .FieldUnlessEmpty("zoom", v.zoom)
      .FieldUnlessEmpty("seen", v.seen)
      .FieldUnlessEmpty("seenAt", v.seen_at)
      .FieldUnlessEmpty("seenThrough", v.seen_through)
      .FieldUnlessEmpty("seenHeads", v.seen_heads)
      .FieldUnlessEmpty("shown", v.shown)
      .FieldUnlessEmpty("shownDay", v.shown_day)
      .EndObject();
}

void WriteFolderView(base::JsonWriter& w, const FolderView& v) {
  w.BeginObject()
      .FieldUnlessEmpty("seenAt", v.seen_at)
      .FieldUnlessEmpty("shownAt", v.shown_at)
      .FieldUnlessEmpty("shownDay", v.shown_day)
      .EndObject();
}

// Reads the field when present; false when it is of the wrong kind, which makes the whole text
// something other than this file.
template <typename T>
bool Take(const json& obj, const char* key, T* out) {
  auto it = obj.find(key);
  // An explicit null counts as absent, so *out keeps the default it came in with.
  if (it == obj.end() || it->is_null()) return true;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return false;
    *out = it->get<std::string>();
  } else if constexpr (std::is_same_v<T, double>) {
    // Whole numbers pass here too: a zoom written as 1 reads as 1.0. The integer branch below is
    // stricter and refuses 1.0.
    if (!it->is_number()) return false;
    *out = it->get<double>();
  } else {
    if (!it->is_number_integer()) return false;
    *out = it->get<int64_t>();
  }
  return true;
}

// The key names must match those of WriteNoteView, or a saved field silently comes back as its
// default. On false the view may be half filled, so the caller has to discard it.
bool ReadNoteView(const json& j, NoteView* v) {
  if (auto it = j.find("collapsed"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) return false;
    for (const json& c : *it) {
      if (!c.is_string()) return false;
      v->collapsed.push_back(c.get<std::string>());
    }
  }
  return Take(j, "selAnchor", &v->sel_anchor) && Take(j, "selHead", &v->sel_head) &&
         Take(j, "scroll", &v->scroll) && Take(j, "panX", &v->pan_x) &&
         Take(j, "panY", &v->pan_y) && Take(j, "zoom", &v->zoom) && Take(j, "seen", &v->seen) &&
         Take(j, "seenAt", &v->seen_at) && Take(j, "seenThrough", &v->seen_through) &&
         Take(j, "seenHeads", &v->seen_heads) && Take(j, "shown", &v->shown) &&
         Take(j, "shownDay", &v->shown_day);
}

bool ReadFolderView(const json& j, FolderView* f) {
  return Take(j, "seenAt", &f->seen_at) && Take(j, "shownAt", &f->shown_at) &&
         Take(j, "shownDay", &f->shown_day);
}

const base::Error kWrongKind = base::Error::New("the view state holds a field of the wrong kind");

}  // namespace

std::string EncodeFoldFile(const FoldFile& file) {
  base::JsonWriter w("  ");
  w.BeginObject().Field("version", 1).Key("notes").BeginObject();
  for (const auto& [id, view] : file.notes) {
    w.Key(vsync::NoteHex(id));
    WriteNoteView(w, view);
  }
  w.EndObject();
  if (!file.folders.empty()) {
    w.Key("folders").BeginObject();
    for (const auto& [id, view] : file.folders) {
      w.Key(id);
      WriteFolderView(w, view);
    }
    w.EndObject();
  }
  w.EndObject();
  return w.Finish().value();
}

base::Result<FoldFile> DecodeFoldFile(std::string_view text) {
  // With exceptions turned off, malformed text gives a discarded value, which is not an object and
  // so fails the next check.
  const json j = json::parse(text, nullptr, false);
  if (!j.is_object()) return base::Error::New("the view state is not a JSON object");
  FoldFile out;
  if (auto notes = j.find("notes"); notes != j.end() && notes->is_object()) {
    for (const auto& [key, view] : notes->items()) {
      auto id = key.size() == 32 ? base::FromHex(key) : std::nullopt;
      // The decoded length is checked before the copy because the copy writes as many bytes as
      // were decoded: 32 digits give the 16 bytes of a note ID.
      if (!id || id->size() != 16 || !view.is_object()) continue;
      vsync::NoteID note;
      std::copy(id->begin(), id->end(), note.begin());
      if (!ReadNoteView(view, &out.notes[note])) return kWrongKind;
    }
  }
  if (auto folders = j.find("folders"); folders != j.end() && folders->is_object()) {
    for (const auto& [key, view] : folders->items()) {
      // The object test comes first so that a skipped entry never reaches operator[], which would
      // add an empty folder.
      if (view.is_object() && !ReadFolderView(view, &out.folders[key])) return kWrongKind;
    }
  }
  return out;
}

}  // namespace tavry::reconcile
