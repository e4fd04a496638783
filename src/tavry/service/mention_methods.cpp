// The panels beside a note that look for links it could have: notes close in content, notes that
// mention its title without linking, and turning such a mention or a link's fragment into the
// link the user chose.
#include "base/os_error.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "tavry/config/app_config.h"
#include "tavry/config/settings.h"
#include "tavry/service/method_table.h"
#include "vault/vault.h"

namespace tavry {

namespace {

using appshell::Json;

// The most related notes the panel shows.
constexpr int kRelatedShown = 5;

// Only the first two arguments are vault paths and go through PathArg; the old and new link text
// are read as plain text and handed on as they are. The answer tells the page whether anything
// changed.
base::Result<Json> RepointLink(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string source, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string target, PathArg(m, rt, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string from, TextArg(m.args, 2));
  TAVRY_ASSIGN_OR_RETURN(std::string to, TextArg(m.args, 3));
  auto c = rt->Coordinator();
  if (c == nullptr) return ErrNotReady;
  // Both notes must be in the coordinator's index before any edit starts. The error begins with
  // the path that failed, so the page can tell which of the two is gone.
  for (const std::string& rel : {source, target}) {
    if (!c->notes().NoteIDForPath(rel)) return base::Error::Wrap(rel + ": ", base::ErrNotExist);
  }
  TAVRY_ASSIGN_OR_RETURN(bool changed, c->edits().RepointLinks(source, target, from, to));
  return Json(changed);
}

base::Result<Json> RelatedNotes(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto v, m.svc.Stored(m.call));
  TAVRY_ASSIGN_OR_RETURN(std::string rel, PagePathArg(m, *v, 0));
  return PageJson(v->mentions().RelatedNotes(rel, kRelatedShown));
}

base::Result<Json> UnlinkedReferences(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto v, m.svc.Stored(m.call));
  TAVRY_ASSIGN_OR_RETURN(std::string rel, PagePathArg(m, *v, 0));
  return PageJson(v->mentions().UnlinkedReferences(rel));
}

base::Result<Json> LinkUnlinkedReference(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto v, m.svc.Stored(m.call));
  TAVRY_ASSIGN_OR_RETURN(std::string source, PagePathArg(m, *v, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string target, PagePathArg(m, *v, 1));
  // An absent or null ordinal becomes -1 and is passed on to LinkMention as that.
  TAVRY_ASSIGN_OR_RETURN(int64_t ordinal, IntArg(m.args, 2, -1));
  TAVRY_ASSIGN_OR_RETURN(std::string line, TextArg(m.args, 3));
  auto c = m.svc.CoordinatorOf(m.call);
  if (c == nullptr) return ErrNotReady;
  // The extension is put on before the title lookup, so that MentionTitle, MentionLinkTarget and
  // LinkMention all work from the same path.
  target = vault::WithNoteExt(target);
  const std::string title = v->mentions().MentionTitle(target);
  // Without a title there is no text to look for, so the answer is false, not an error, and no
  // edit is made.
  if (title.empty()) return Json(false);
  TAVRY_ASSIGN_OR_RETURN(
      bool changed, c->edits().LinkMention(vault::WithNoteExt(source), target, title, ordinal, line,
                                           vault::MentionLinkTarget(target)));
  return Json(changed);
}

base::Result<Json> UnlinkedMentions(const MethodCall&) {
  // The setting is stored the other way round: no_unlinked_mentions set to true answers false. No
  // vault is needed.
  return Json(!LoadAppConfig().no_unlinked_mentions);
}

base::Result<Json> SetUnlinkedMentions(const MethodCall& m) {
  // A missing argument is refused here, so a call without one leaves the setting as it was.
  TAVRY_ASSIGN_OR_RETURN(const bool shown, BoolArg(m.args, 0));
  SetUnlinkedMentionsShown(shown);
  return Json();
}

// These lists only declare positions; the check itself happens where a method reads the argument
// with PathArg or PagePathArg. A method that gains a path argument needs both.
constexpr int kFirst[] = {0};
constexpr int kFirstTwo[] = {0, 1};

constexpr MethodEntry kMentionMethods[] = {
    {"RepointLink", RepointLink, kFirstTwo},
    {"RelatedNotes", RelatedNotes, kFirst},
    {"UnlinkedReferences", UnlinkedReferences, kFirst},
    {"LinkUnlinkedReference", LinkUnlinkedReference, kFirstTwo},
    {"UnlinkedMentions", UnlinkedMentions, {}},
    {"SetUnlinkedMentions", SetUnlinkedMentions, {}},
};

}  // namespace

std::span<const MethodEntry> MentionMethods() { return kMentionMethods; }

}  // namespace tavry
