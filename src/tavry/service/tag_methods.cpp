// A tag's page: found, its sources listed, and opened for editing, as a ghost stored only once the
// person types into it when the tag has no page yet; and the vault's tags with their counts.
#include <algorithm>
#include <map>
#include <set>

#include "app/app.h"
#include "base/path.h"
#include "base/unicode_class.h"
#include "graph/graph.h"
#include "notefile/notefile.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "tavry/config/page_paths.h"
#include "tavry/service/method_table.h"
#include "tavry/service/template_methods.h"
#include "tavry/service/ui_shell.h"
#include "wikilink/tag.h"

namespace tavry {

namespace {

using appshell::Json;

// The tag's page, and whether it has one; none for a text that is not a tag.
std::pair<std::string, bool> PageOf(const vault::Vault& v, const std::string& tag) {
  if (!wikilink::IsTagName(tag)) return {"", false};
  return v.links().ResolveTag(tag);
}

base::Result<Json> ResolveTag(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string tag, TextArg(m.args, 0));
  auto [rel, found] = PageOf(*rt->v, tag);
  return Json{{"rel", rel}, {"found", found}};
}

// `sources` with the notes that carry the tag in their front matter added, as the tag counts
// count them, the page itself aside; by name as the sources come.
std::vector<vault::BacklinkSource> WithFrontMatterTags(const vault::Vault& v,
                                                       std::vector<vault::BacklinkSource> sources,
                                                       const std::string& tag,
                                                       const std::string& page) {
  auto g = v.graph().Graph();
  if (!g) return sources;
  const std::string key = wikilink::TagKey(tag);
  std::set<std::string> listed{page};
  for (const vault::BacklinkSource& s : sources) listed.insert(s.rel_path);
  for (const auto& [id, node] : g->Nodes()) {
    const std::vector<std::string>& tags = g->Tags(id);
    if (!std::binary_search(tags.begin(), tags.end(), key) || !listed.insert(node.path).second) {
      continue;
    }
    std::string name = node.title.empty() ? notefile::BaseName(node.path) : node.title;
    sources.push_back(vault::BacklinkSource{node.path, std::move(name), {}, {}, {}, false});
  }
  std::stable_sort(sources.begin(), sources.end(), [](const auto& a, const auto& b) {
    return base::ToLower(a.name) < base::ToLower(b.name);
  });
  return sources;
}

base::Result<Json> TagSources(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string tag, TextArg(m.args, 0));
  if (!wikilink::IsTagName(tag)) return Json::array();
  TAVRY_ASSIGN_OR_RETURN(auto v, m.svc.Stored(m.call));
  if (auto [rel, found] = v->links().ResolveTag(tag); found) {
    return PageJson(WithFrontMatterTags(*v, v->links().Backlinks(rel), tag, rel));
  }
  auto c = m.svc.CoordinatorOf(m.call);
  if (c == nullptr) return PageJson(WithFrontMatterTags(*v, {}, tag, ""));
  return PageJson(
      WithFrontMatterTags(*v, v->links().TagSources(c->notes().TagWaiters(tag), tag), tag, ""));
}

base::Result<Json> OpenTagDoc(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string tag, TextArg(m.args, 0));
  const HostCall call = WithRuntime(m.call, rt);
  UIShell shell(m.svc, call);
  auto open = [&](const std::string& rel) -> base::Result<Json> {
    TAVRY_ASSIGN_OR_RETURN(reconcile::Opened opened, app::App(shell).OpenDoc(rel, app::UICaller()));
    Json doc = LiveDocJson(opened);
    doc["rel"] = rel;
    doc["ghost"] = false;
    return doc;
  };
  if (auto [rel, found] = PageOf(*rt->v, tag); found) return open(rel);
  const std::string title = wikilink::IsTagName(tag) ? wikilink::TitleOfTag(tag) : "";
  if (title.empty()) return base::Error::New("not a tag");
  // The title comes from the page's text, so it is checked as a page path is.
  const std::string wanted = title + ".md";
  TAVRY_ASSIGN_OR_RETURN(std::string rel, PagePath(*rt->v, wanted));
  auto c = m.svc.StoreCoordinator(call);
  if (c == nullptr) return open(rel);
  TAVRY_ASSIGN_OR_RETURN(reconcile::Opened opened,
                         c->live().OpenDocOrGhost(rel, "# " + title + "\n"));
  Json doc = LiveDocJson(opened);
  doc["rel"] = rel;
  doc["ghost"] = opened.ghost;
  return doc;
}

// Every tag of the vault's notes (templates aside) by its key, with how many notes carry it, most
// used first, then in byte order: the tags pane. Read from the note graph, which the vault keeps
// for the local graph and suggested connections.
base::Result<Json> TagCounts(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto v, m.svc.Stored(m.call));
  std::map<std::string, int64_t> counts;
  if (auto g = v->graph().Graph()) {
    for (const auto& [id, node] : g->Nodes()) {
      for (const std::string& key : g->Tags(id)) ++counts[key];
    }
  }
  std::vector<std::pair<std::string, int64_t>> sorted(counts.begin(), counts.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  Json out = Json::array();
  for (const auto& [key, count] : sorted) out.push_back({{"tag", "#" + key}, {"count", count}});
  return out;
}

constexpr MethodEntry kTagMethods[] = {
    {"ResolveTag", ResolveTag, {}},
    {"TagSources", TagSources, {}},
    {"OpenTagDoc", OpenTagDoc, {}},
    {"TagCounts", TagCounts, {}},
};

}  // namespace

std::span<const MethodEntry> TagMethods() { return kTagMethods; }

}  // namespace tavry
