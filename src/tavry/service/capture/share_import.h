// Shared items taken into a vault: what waits in the share inbox (shareinbox/inbox.h), shown
// with a short description of each item, discarded, or brought into today's daily note, the
// quick-capture note or new notes. Addresses and texts become Markdown lines (share_text.h), PDFs
// document notes, Markdown and text files notes or blocks of text, other files attachments.
//
//   ShareInboxView waiting = PendingShares(svc, call);
//   auto r = ImportShare(svc, call, id, {"daily", ""});   // r->path: the daily note
//
// Which folder is the inbox is asked afresh on every use; on this desktop there is none, so
// nothing is ever shown. Tests hand in a folder with SetShareInboxHook.
//
// Thread safety: any thread; no lock of its own. The settings file changes under its lock.
#ifndef TAVRY_TAVRY_SERVICE_CAPTURE_SHARE_IMPORT_H_
#define TAVRY_TAVRY_SERVICE_CAPTURE_SHARE_IMPORT_H_

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "appshell/bindings.h"
#include "base/result.h"
#include "shareinbox/inbox.h"
#include "tavry/host/vault_service.h"

namespace tavry {

// The largest shared Markdown or text file read as text; a larger one becomes an attachment.
inline constexpr int64_t kMaxSharedNote = 1'048'576;

// The inbox folder, asked on every use: "" (none) unless a hook was set.
std::string PlatformShareInbox();
void SetShareInboxHook(std::function<std::string()> hook);

struct SharedItem {
  std::string kind, text, name;
};
struct PendingShare {
  std::string id;
  std::vector<SharedItem> items;
};
struct ShareInboxView {
  std::vector<PendingShare> shares;
  std::string last;           // the destination kind of the last import
  std::string capture_title;  // the title of the call's vault's quick-capture note
};
appshell::Json ToJson(const ShareInboxView& v);

struct ShareDestination {
  std::string kind;  // "daily", "capture" or "new"
  std::string dir;   // a vault folder
};
struct ShareResult {
  std::string path;  // the note the person should see
  std::vector<std::string> skipped;
};
appshell::Json ToJson(const ShareResult& r);

// "pdf" for content that sniffs as a PDF, "note" for a ".md", ".markdown" or ".txt" name, else
// (and for a file that does not open) "file".
std::string ClassifyShared(const shareinbox::Share& share, const shareinbox::Item& item);

// The waiting shares (the inbox swept first); shares without items are removed, not shown.
ShareInboxView PendingShares(VaultService& svc, const HostCall& call);
// "shareinbox: no such share" without an inbox.
base::Result<void> DiscardShare(const std::string& id);
// Brings the share into the call's vault at `local_now`. Errors: "that share is no longer
// waiting", "no vault is open", "this vault keeps no daily notes here", "no quick-capture note is
// set for this vault", "not a place for a share: %q", "you cannot add notes to %s", the
// coordinator's, the appends' and the new note's, "nothing in that share could be taken".
base::Result<ShareResult> ImportShare(VaultService& svc, const HostCall& call,
                                      const std::string& id, const ShareDestination& to,
                                      const std::tm& local_now);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_CAPTURE_SHARE_IMPORT_H_
