// The front matter of a note as an agent reads it: JSON-ready values by key.
#include "app/app.h"
#include "base/trim_space.h"
#include "frontmatter/block.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry::app {

base::Result<std::optional<std::map<std::string, JsonReady>>> App::NoteProperties(
    const std::string& path, const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(Check("NoteProperties", Subject::Note(path), caller));
  reconcile::Coordinator* c = sh_.StoreCoordinator();
  if (c == nullptr) return std::optional<std::map<std::string, JsonReady>>();
  TAVRY_ASSIGN_OR_RETURN(const std::string text, c->NoteText(path));
  const frontmatter::SplitResult split = frontmatter::Split(text);
  std::map<std::string, JsonReady> props;
  split.block.VisitKeyed([&](const frontmatter::Entry& entry) {
    if (entry.key.empty() || entry.key == "id") return true;
    if (entry.opaque) {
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

}  // namespace tavry::app
