// The front matter of a note as an agent reads it, JSON-ready values by key, and as it writes it,
// one property at a time under its provenance.
#include "app/agent_steps.h"
#include "app/app.h"
#include "base/trim_space.h"
#include "frontmatter/block.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"

namespace tavry::app {

// Returns the properties by key, or nullopt when there is no coordinator or nothing to show. A
// note whose front matter holds only an id therefore looks the same as one without front matter.
base::Result<std::optional<std::map<std::string, JsonReady>>> App::NoteProperties(
    const std::string& path, const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(Check("NoteProperties", Subject::Note(path), caller));
  reconcile::Coordinator* c = sh_.StoreCoordinator();
  if (c == nullptr) return std::optional<std::map<std::string, JsonReady>>();
  TAVRY_ASSIGN_OR_RETURN(const std::string text, c->notes().NoteText(path));
  const frontmatter::SplitResult split = frontmatter::Split(text);
  std::map<std::string, JsonReady> props;
  split.block.VisitKeyed([&](const frontmatter::Entry& entry) {
    // The id is left out of the answer, just as SetProperty and RemoveProperty refuse to write it.
    if (entry.key.empty() || entry.key == "id") return true;
    if (entry.opaque) {
      // An opaque entry is handed over as its raw text after the first colon, so "key: a: b" gives
      // "a: b". Without a colon the value is an empty string.
      const size_t colon = entry.raw.find(':');
      JsonReady raw;
      raw.kind = JsonReady::Kind::kString;
      if (colon != std::string::npos) {
        raw.text = std::string(base::TrimSpace(std::string_view(entry.raw).substr(colon + 1)));
      }
      props[entry.key] = std::move(raw);
    } else {
      props[entry.key] = JsonValue(entry.value);
    }
    return true;
  });
  if (props.empty()) return std::optional<std::map<std::string, JsonReady>>();
  return std::optional(std::move(props));
}

// The frame shared by setting and removing: it gates the note, takes its version before and after,
// and leaves the change itself to `edit`. That callback returns whether anything changed and may
// fill in the sanitizing counts.
base::Result<Written> App::PropWrite(std::string_view op, std::string_view reference,
                                     const PropEdit& edit, const Caller& caller) const {
  TAVRY_ASSIGN_OR_RETURN(auto note, AgentNote(op, reference, caller));
  if (Protected(note.second, caller)) return ErrTemplatesFolder;
  reconcile::Coordinator& c = *note.first;
  Written w;
  w.path = note.second;
  w.id = NoteIDText(c, w.path);
  TAVRY_RETURN_IF_ERROR(WriteAs(
      c, w.path,
      [&]() -> base::Result<void> {
        // Read inside the WriteAs callback, right before the edit, so that `before` is the version
        // the edit starts from.
        TAVRY_ASSIGN_OR_RETURN(Versioned now, NoteSnapshot(c, w.path));
        w.before = std::move(now.version);
        TAVRY_ASSIGN_OR_RETURN(const bool changed, edit(c, w.path, w.sanitized));
        if (!changed) {
          // With nothing changed, both versions are equal and no second snapshot is needed.
          w.version = w.before;
          w.unchanged = true;
          return base::Ok();
        }
        TAVRY_ASSIGN_OR_RETURN(Versioned after, NoteSnapshot(c, w.path));
        w.version = std::move(after.version);
        return base::Ok();
      },
      caller));
  return w;
}

// The key and value are checked inside the callback, which runs after the gates of PropWrite. A
// bad key on a note the caller can't reach thus reports the note's error, not the key's.
base::Result<Written> App::SetProperty(std::string_view reference, std::string_view key,
                                       const nlohmann::json& value, const Caller& caller) const {
  const std::string name(base::TrimSpace(key));
  return PropWrite(
      "SetProperty", reference,
      [&](reconcile::Coordinator& c, const std::string& path,
          Sanitized& counts) -> base::Result<bool> {
        if (!frontmatter::KeyOK(name)) return ErrProperty;
        TAVRY_ASSIGN_OR_RETURN(auto typed, PropertyValue(value));
        counts = typed.second;
        return c.edits().SetNoteProp(path, name, typed.first);
      },
      caller);
}

// Removing checks less than setting: only an empty key and "id" are refused, with no call to
// KeyOK. A key the note doesn't have is no error; the answer is marked unchanged.
base::Result<Written> App::RemoveProperty(std::string_view reference, std::string_view key,
                                          const Caller& caller) const {
  const std::string name(base::TrimSpace(key));
  return PropWrite(
      "RemoveProperty", reference,
      [&](reconcile::Coordinator& c, const std::string& path, Sanitized&) -> base::Result<bool> {
        if (name.empty() || name == "id") return ErrProperty;
        return c.edits().RemoveNoteProp(path, name);
      },
      caller);
}

}  // namespace tavry::app
