// Quoting a marked passage of an imported document into the capture note, with a link back to
// the exact mark, and the text recognised in a picture a note shows.
#include "app/shell.h"
#include "base/clock.h"
#include "base/time_layout.h"
#include "reconcile/coordinator/assets/imported_docs.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "tavry/config/app_config.h"
#include "tavry/service/method_table.h"
#include "tavry/service/quotes.h"

namespace tavry {

namespace {

using appshell::Json;

// Appends the block to the note as its own paragraph: through the note's live document when the
// vault has one, else to its file. A note that does not exist yet is made with the block.
base::Result<void> AppendBlock(VaultRuntime& rt, const std::string& path,
                               const std::string& block) {
  auto joined = [&](std::string body) {
    if (!body.empty() && !body.ends_with('\n')) body += '\n';
    if (!body.empty()) body += '\n';
    return body + block + '\n';
  };
  if (auto c = rt.Coordinator()) {
    TAVRY_ASSIGN_OR_RETURN(reconcile::Opened opened, c->live().OpenDoc(path));
    if (!opened.handle.empty()) {
      auto pushed = c->live().PushEdit(opened.handle, opened.version, joined(opened.body));
      c->live().CloseDoc(opened.handle);
      if (!pushed.ok()) return pushed.error();
      return base::Ok();
    }
  }
  auto text = rt.v->notes().ReadNote(path);
  return rt.v->notes().WriteNote(path, joined(text.ok() ? *text : ""));
}

base::Result<RuntimePtr> CaptureRuntime(const MethodCall& m, const std::string& folder) {
  if (folder.empty()) return app::ErrNoVaultOpen;
  if (RuntimePtr rt = m.svc.RuntimeByRoot(folder); rt != nullptr && !rt->IsClosing()) return rt;
  return m.svc.opening().OpenPath(m.call, folder);
}

base::Result<Json> QuoteMark(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string mark, TextArg(m.args, 1));
  auto c = rt->Coordinator();
  if (c == nullptr) return app::ErrNoVaultOpen;
  TAVRY_ASSIGN_OR_RETURN(reconcile::Quote quote, c->documents().QuoteMark(path, mark));
  const AppConfig prefs = LoadAppConfig();
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr into, CaptureRuntime(m, prefs.capture_vault));
  const std::string note = prefs.CaptureTarget() == "daily"
                               ? into->v->daily().DailyNotePath(base::FormatTime(
                                     base::kDateOnly, base::NowUnixMillis(), base::Zone::kLocal))
                               : prefs.capture_note;
  const std::string block = QuoteBlock(quote.text, LinkTargetFor(path), quote.page, quote.mark);
  TAVRY_RETURN_IF_ERROR(AppendBlock(*into, note, block));
  return Json{{"vault", into->root}, {"rel", note}, {"text", quote.text}};
}

// The reference of the page text recognised in a picture the note shows, which the page reads
// itself; "" when none is recorded or no vault is open. A path out of the vault is refused all
// the same.
base::Result<Json> PictureText(const MethodCall& m) {
  auto rt = CallRuntime(m);
  if (!rt.ok()) return Json("");
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, *rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string picture, TextArg(m.args, 1));
  auto c = (*rt)->Coordinator();
  if (c == nullptr) return Json("");
  return Json(c->pictures().PictureText(path, picture).value_or(""));
}

constexpr int kFirst[] = {0};

constexpr MethodEntry kQuoteMethods[] = {
    {"QuoteMark", QuoteMark, kFirst},
    {"PictureText", PictureText, kFirst},
};

}  // namespace

std::span<const MethodEntry> QuoteMethods() { return kQuoteMethods; }

}  // namespace tavry
