#include "tasks/tasks.h"
#include "vault/internal/board.h"
#include "vault/internal/link_index.h"

namespace tavry::vault::internal {

void LinkIndex::AddNote(const std::string& rel, std::string_view text, Memo* memo) {
  auto split = frontmatter::Split(text);
  if (split.block.present()) props_[rel] = split.block;
  std::string title = NoteTitle(split.body);
  if (!title.empty()) titles_[rel] = std::move(title);
  if (!IsWhiteboardText(split.body)) {
    TaskList list = tasks::Parse(split.body);
    if (!list.empty()) tasks_[rel] = std::move(list);
  }
  std::vector<std::string> targets;
  EachLink(*snap_, rel, IndexableText(split.body), memo,
           [&](const std::string& target, int64_t line, const std::string& fragment, bool embed) {
             by_target_[target].push_back(LinkSite{rel, line, fragment, embed});
             if (std::find(targets.begin(), targets.end(), target) == targets.end()) targets.push_back(target);
           });
  if (!targets.empty()) by_source_[rel] = std::move(targets);
}

void LinkIndex::RemoveNote(const std::string& rel) {
  if (auto it = by_source_.find(rel); it != by_source_.end()) {
    for (const auto& target : it->second) {
      auto sites = by_target_.find(target);
      if (sites == by_target_.end()) continue;
      std::erase_if(sites->second, [&](const LinkSite& s) { return s.rel == rel; });
      if (sites->second.empty()) by_target_.erase(sites);
    }
    by_source_.erase(it);
  }
  titles_.erase(rel);
  tasks_.erase(rel);
  props_.erase(rel);
}

const std::vector<LinkSite>* LinkIndex::SitesTo(const std::string& target) const {
  auto it = by_target_.find(target);
  return it == by_target_.end() ? nullptr : &it->second;
}

const std::vector<std::string>* LinkIndex::TargetsOf(const std::string& source) const {
  auto it = by_source_.find(source);
  return it == by_source_.end() ? nullptr : &it->second;
}

const std::string* LinkIndex::TitleOf(const std::string& rel) const {
  auto it = titles_.find(rel);
  return it == titles_.end() ? nullptr : &it->second;
}

}  // namespace tavry::vault::internal
