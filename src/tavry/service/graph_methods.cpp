// The note panel's small graph around the open note and the notes it could be connected to:
// reading both, turning a suggestion into a link and dismissing one.
#include "app/app.h"
#include "notefile/notefile.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/notices/notices.h"
#include "tavry/config/feature_marks.h"
#include "tavry/config/page_paths.h"
#include "tavry/service/method_table.h"
#include "tavry/service/ui_shell.h"

namespace tavry {

namespace {

using appshell::Json;

// How many nodes a graph may hold: this limit applies unless the page's options carry "full" as
// true, which picks the next one.
constexpr int64_t kGraphNodes = 60;
constexpr int64_t kFullGraphNodes = 200;
constexpr int64_t kPossibleLimit = 15;

// A path that neither check accepts gets ".md" appended, so a page link such as "Plan" is looked
// up as "Plan.md", while a whiteboard keeps its own ending.
std::string NotePath(std::string path) {
  if (!notefile::IsNote(path) && !notefile::IsWhiteboard(path)) path += ".md";
  return path;
}

base::Result<std::string> NoteArg(const MethodCall& m, const vault::Vault& v, size_t i) {
  TAVRY_ASSIGN_OR_RETURN(std::string path, PagePathArg(m, v, i));
  return NotePath(std::move(path));
}

// Reads as true only for a JSON true: a missing key, 1 or "true" all give false. The type is
// tested before the value is taken, so an odd value from the page cannot make the read fail.
bool Flag(const Json& options, const char* key) {
  auto it = options.find(key);
  return it != options.end() && it->is_boolean() && it->get<bool>();
}

base::Result<Json> LocalGraph(const MethodCall& m) {
  MarkUsed("graph");
  TAVRY_ASSIGN_OR_RETURN(auto v, m.svc.Stored(m.call));
  TAVRY_ASSIGN_OR_RETURN(std::string path, NoteArg(m, *v, 0));
  TAVRY_ASSIGN_OR_RETURN(int64_t depth, IntArg(m.args, 1, 1));
  // A third argument that is missing or not an object becomes an empty object, so each flag below
  // reads false and the limit is 60.
  const Json options = m.args.size() > 2 && m.args[2].is_object() ? m.args[2] : Json::object();
  vault::GraphQuery q;
  // The panel offers one to three links; anything else is the nearest ring.
  q.depth = depth == 2 || depth == 3 ? depth : 1;
  q.properties = Flag(options, "properties");
  q.tags = Flag(options, "tags");
  q.mentions = Flag(options, "mentions");
  q.related = Flag(options, "related");
  q.daily = Flag(options, "daily");
  q.limit = Flag(options, "full") ? kFullGraphNodes : kGraphNodes;
  return PageJson(v->graph().LocalGraphOf(path, q));
}

// Reads the stored vault, so suggestions are still given when the call has no runtime or
// coordinator; what is lost then is the filter over dismissed pairs, because `skip` stays empty.
base::Result<Json> PossibleConnections(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto v, m.svc.Stored(m.call));
  TAVRY_ASSIGN_OR_RETURN(std::string path, NoteArg(m, *v, 0));
  graph::Skip skip;
  if (RuntimePtr rt = m.svc.Rt(m.call)) {
    if (std::shared_ptr<reconcile::Coordinator> c = rt->Coordinator()) {
      // The lambda holds `c` by value to keep the coordinator alive for as long as `skip` exists,
      // since `notices` is a reference obtained from it.
      skip = [c, &notices = reconcile::Notices::Of(*c)](const graph::NoteID& a,
                                                        const graph::NoteID& b) {
        return notices.Dismissed(a, b);
      };
    }
  }
  return PageJson(v->graph().PossibleConnections(path, nullptr, skip, kPossibleLimit));
}

// Arguments by position: the open note, the other note, the kind, then 3 and 4 (ordinal and line)
// for a mention, or 5 (a key) for the related link made otherwise.
base::Result<Json> LinkPossible(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string note, NoteArg(m, *rt->v, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string other, NoteArg(m, *rt->v, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string kind, TextArg(m.args, 2));
  if (kind == "mention") {
    // The other note holds the mention of this one: the unlinked reference's own link step.
    TAVRY_ASSIGN_OR_RETURN(int64_t ordinal, IntArg(m.args, 3, -1));
    TAVRY_ASSIGN_OR_RETURN(std::string line, TextArg(m.args, 4));
    // The two notes change places here: the linking method gets the note that holds the mention
    // first and the note it should point to second. The ordinal and line pass through as the page
    // sent them.
    const Json args = {other, note, ordinal, line};
    for (const MethodEntry& e : MentionMethods()) {
      if (e.name == "LinkUnlinkedReference") return e.method(MethodCall{m.svc, m.call, args});
    }
  }
  // The key is optional: when it is absent or not text, an empty one is handed on and the call
  // goes ahead.
  const std::string key =
      m.args.size() > 5 && m.args[5].is_string() ? m.args[5].get<std::string>() : std::string();
  UIShell shell(m.svc, WithRuntime(m.call, rt));
  TAVRY_RETURN_IF_ERROR(app::App(shell).AddRelatedLink(note, other, key, app::UICaller()));
  return Json(true);
}

// Stores the choice under note ids, the same kind of key that the filter in PossibleConnections
// asks about. Both paths must resolve to an id before anything is recorded; one unknown note fails
// the call.
base::Result<Json> DismissPossible(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string note, NoteArg(m, *rt->v, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string other, NoteArg(m, *rt->v, 1));
  TAVRY_ASSIGN_OR_RETURN(const bool dismissed, BoolArg(m.args, 2));
  auto c = rt->Coordinator();
  if (c == nullptr) return ErrNotReady;
  std::optional<vsync::NoteID> a = c->notes().NoteIDForPath(note);
  std::optional<vsync::NoteID> b = c->notes().NoteIDForPath(other);
  if (!a || !b) return base::Error::New("no such note");
  // The flag is passed on negated: true from the page arrives as false.
  reconcile::Notices::Of(*c).DismissConnection(!dismissed, *a, *b);
  return Json();
}

// Positions of the arguments that are note paths. Keep them in step with the indexes each method
// gives to NoteArg: LinkPossible and DismissPossible read paths at 0 and 1, the other two at 0.
constexpr int kFirst[] = {0};
constexpr int kFirstTwo[] = {0, 1};

constexpr MethodEntry kGraphMethods[] = {
    {"LocalGraph", LocalGraph, kFirst},
    {"PossibleConnections", PossibleConnections, kFirst},
    {"LinkPossible", LinkPossible, kFirstTwo},
    {"DismissPossible", DismissPossible, kFirstTwo},
};

}  // namespace

std::span<const MethodEntry> GraphMethods() { return kGraphMethods; }

}  // namespace tavry
