/*
 * Lists the shares waiting in the inbox and brings a chosen one into the vault of the call.
 * ImportShare settles the folder and the target note first, lets ShareImport go through the items
 * in order, and gives what was gathered to WriteOut. The target must be known before the first
 * item is taken, because it decides whether a shared text file becomes a note at once or is held
 * back as text for the target. PDFs and attachments are stored during that pass; the lines that
 * refer to them are written afterwards. The share is removed only once WriteOut has succeeded, so
 * an error before that leaves it waiting. The inbox hook, under hook_mu, is the one piece of state
 * kept in memory between calls.
 */
#include "tavry/service/capture/share_import.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <istream>
#include <streambuf>

#include "app/app.h"
#include "base/log.h"
#include "base/mutex.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "mediasniff/sniff.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "tavry/config/app_config.h"
#include "tavry/config/page_paths.h"
#include "tavry/host/asset_import.h"
#include "tavry/service/capture/capture_text.h"
#include "tavry/service/capture/document_import.h"
#include "tavry/service/capture/quick_capture.h"
#include "tavry/service/capture/share_text.h"
#include "tavry/service/template_methods.h"
#include "tavry/service/ui_shell.h"

namespace tavry {
namespace {

using appshell::Json;

const base::Error ErrNotWaiting = base::Error::New("that share is no longer waiting");
const base::Error ErrNothingTaken = base::Error::New("nothing in that share could be taken");

base::Mutex hook_mu;
std::function<std::string()> inbox_hook ABSL_GUARDED_BY(hook_mu);

// An opened share file read as a stream, never past the size that was checked when it opened.
class FileStream : public std::streambuf {
 public:
  // Borrows the descriptor: its owner must outlive the stream.
  FileStream(int fd, int64_t size) : fd_(fd), left_(size) {}
  // A stream buffer can only report the end of its input, so a failed read looks like a short
  // file. The caller has to ask here once it has read everything.
  int error() const { return error_; }

 protected:
  // Refills the buffer once it is used up. A file of 100000 bytes comes in as 65536 and then at
  // most 34464, after which left_ is 0 and the stream ends, even if the file has grown since it
  // was opened.
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (left_ <= 0) return traits_type::eof();
    ssize_t n;
    // A read interrupted by a signal is repeated, not taken for a failure.
    do {
      n = read(fd_, buf_, static_cast<size_t>(std::min<int64_t>(sizeof buf_, left_)));
    } while (n < 0 && errno == EINTR);
    if (n < 0) error_ = errno;
    if (n <= 0) return traits_type::eof();
    left_ -= n;
    setg(buf_, buf_, buf_ + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  int fd_;
  int64_t left_;
  int error_ = 0;
  // Part of the object, so every FileStream puts 64 KiB on the stack of the function that holds
  // it.
  char buf_[1 << 16];
};

// Undoes the offsets of std::tm: a tm_year of 125, tm_mon of 0 and tm_mday of 2 give "2025-01-02".
std::string DayText(const std::tm& t) {
  return fmt::format("{:04}-{:02}-{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

std::string LowerExtension(const std::string& name) {
  std::string ext(base::ExtPath(name));
  // std::tolower is undefined for negative values, so bytes above 127 must pass as unsigned char.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

std::string FolderOf(const std::string& path) {
  // The vault's top folder is written "" throughout, so a path without a slash is answered before
  // DirPath is asked.
  return path.find('/') == std::string::npos ? "" : base::DirPath(path);
}

bool MayWrite(const RuntimePtr& rt, const std::string& folder) {
  auto c = rt->Coordinator();
  // Without a coordinator there is nothing that restricts writing.
  return c == nullptr || c->MayWriteFolder(folder);
}

// The vault's quick-capture note, when the capture settings name one in this vault.
std::string CaptureNoteIn(const RuntimePtr& rt) {
  const CapturePrefs p = ReadCapturePrefs();
  // The capture settings are shared by all vaults, while the note's path is relative to one.
  // Without the comparison of roots the path could name a different note in this vault.
  if (p.target != "note" || p.note.empty() || p.vault != rt->root) return "";
  return p.note;
}

// The kinds without a file are answered first, since ClassifyShared reads the item's file. A text
// that is just a web address is shown as a link, though the import still takes it as text.
SharedItem Describe(const shareinbox::Share& share, const shareinbox::Item& it) {
  if (it.kind == "text") return {IsWebLink(it.text) ? "link" : "text", it.text, it.title};
  if (it.kind == "url") return {"link", it.text, it.title};
  if (it.kind == "skipped") return {"skipped", "", it.name};
  std::string kind = ClassifyShared(share, it);
  // The classification only says "file" here; the name then gives the finer kind to show.
  if (kind == "file") kind = EmbedKind(it.name);
  return {kind, "", it.name};
}

// What one import gathers as it goes through the items.
struct Gathered {
  ShareBody body;
  std::vector<std::string> made;        // notes the import made
  std::vector<std::string> note_texts;  // texts of shared files, for a target note
  std::vector<std::string> skipped;
};

class ShareImport {
 public:
  ShareImport(VaultService& svc, const HostCall& call, RuntimePtr rt, const shareinbox::Share& s,
              std::string folder, std::string target, std::shared_ptr<reconcile::Coordinator> c)
      : svc_(svc),
        call_(WithRuntime(call, rt)),
        rt_(std::move(rt)),
        share_(s),
        folder_(std::move(folder)),
        target_(std::move(target)),
        coord_(std::move(c)) {}

  // Moves the result out, so an object is good for one run.
  Gathered Run() {
    for (const shareinbox::Item& it : share_.items) Take(it);
    return std::move(g_);
  }

 private:
  void Take(const shareinbox::Item& it) {
    if (it.kind == "url") {
      g_.body.parts.push_back(SharePart::Address(it.text, it.title));
    } else if (it.kind == "text") {
      g_.body.parts.push_back(SharePart::Text(it.text, it.title));
    } else if (it.kind == "skipped") {
      g_.skipped.push_back(it.name);
    } else if (it.kind == "file") {
      const std::string kind = ClassifyShared(share_, it);
      // A PDF becomes a document note only with a coordinator. Without one it falls through to the
      // next branch and is stored as an attachment, as is a text file that TakeNote turns down.
      if (kind == "pdf" && coord_ != nullptr) {
        TakePDF(it);
      } else if (kind != "note" || !TakeNote(it)) {
        TakeAttachment(it);
      }
    }
  }

  // One item that fails does not stop the others: its name goes back to the page, the reason only
  // to the log.
  void Skip(const shareinbox::Item& it, const base::Error& err) {
    base::Logf("[share] {}: {}", it.name, err.Text());
    g_.skipped.push_back(it.name);
  }

  // Recorded twice: made gives WriteOut a path to answer, and the part lets the written text refer
  // to the note.
  void Made(const std::string& path) {
    g_.made.push_back(path);
    g_.body.parts.push_back(SharePart::Note(path));
  }

  // A PDF that cannot be read within kMaxDocument is skipped; unlike a text file, it does not
  // become an attachment.
  void TakePDF(const shareinbox::Item& it) {
    auto pdf = shareinbox::ReadItem(share_, it, kMaxDocument);
    if (!pdf.ok()) {
      g_.skipped.push_back(it.name);
      return;
    }
    // Makes a note of its own even when the share has a target, which then gets a part naming that
    // note.
    auto note = ImportPdfNote(svc_, rt_, folder_, it.name, *std::move(pdf));
    if (!note.ok()) return Skip(it, note.error());
    Made(*note);
  }

  // False when the file is to be taken as an attachment instead.
  bool TakeNote(const shareinbox::Item& it) {
    auto bytes = shareinbox::ReadItem(share_, it, kMaxSharedNote);
    // Covers a file above kMaxSharedNote, one that cannot be read and one that is not UTF-8 text.
    if (!bytes.ok() || !base::ValidUTF8(*bytes)) return false;
    const std::string text = SharedNoteText(*bytes);
    // With a target no note is made: the text waits for WriteOut. An empty file counts as taken
    // and adds nothing.
    if (!target_.empty()) {
      if (!text.empty()) g_.note_texts.push_back(text);
      return true;
    }
    const TitledText t = SharedNoteTitle(text, it.name);
    UIShell shell(svc_, call_);
    auto made = app::App(shell).CreateNoteIn(folder_, t.title, app::UICaller());
    if (!made.ok()) {
      Skip(it, made.error());
      // Still true: the item is already listed as skipped, and false would store it as an
      // attachment as well.
      return true;
    }
    if (!t.body.empty()) {
      if (auto done = AppendToNote(svc_, rt_, made->path, t.body); !done.ok()) {
        Skip(it, done.error());
        return true;
      }
    }
    Made(made->path);
    return true;
  }

  void TakeAttachment(const shareinbox::Item& it) {
    auto opened = shareinbox::OpenItem(share_, it);
    if (!opened.ok()) return Skip(it, opened.error());
    // opened owns the descriptor and has to live until StoreAsset has read the whole stream.
    FileStream buf(opened->fd.get(), opened->size);
    std::istream in(&buf);
    auto stored = StoreAsset(*rt_->v, coord_.get(), it.name, in);
    // Checked before the result of StoreAsset, which may have stored a cut-off file as if it were
    // whole, since the read error looked like the end. No embed is made for it.
    if (buf.error() != 0) return Skip(it, base::OsError("read", share_.Path(it), buf.error()));
    if (!stored.ok()) return Skip(it, stored.error());
    g_.body.parts.push_back(SharePart::Embed(stored->target, it.name));
  }

  VaultService& svc_;
  // Must stay declared before rt_: members are initialised in this order, and call_ is built from
  // the constructor's rt before that is moved away.
  const HostCall call_;
  const RuntimePtr rt_;
  // A reference, so the share must outlive the import.
  const shareinbox::Share& share_;
  const std::string folder_, target_;
  const std::shared_ptr<reconcile::Coordinator> coord_;
  Gathered g_;
};

// The blocks as one, a blank line between them.
std::string JoinBlocks(const std::vector<std::string>& blocks) {
  std::string joined;
  for (const std::string& b : blocks) {
    if (!joined.empty()) joined += "\n\n";
    joined += b;
  }
  return joined;
}

// The blocks appended one after the other to the day's note (made from the daily template when
// missing) as one edit.
base::Result<void> AppendToDaily(VaultService& svc, const HostCall& call, const RuntimePtr& rt,
                                 const std::string& path, const std::vector<std::string>& blocks) {
  auto daily = OpenDailyNote(svc, call, rt, path, false);
  // Without a document store the note is a file, which the plain append reads (or makes) itself.
  if (!daily.ok() || daily->opened.handle.empty()) {
    return AppendToNote(svc, rt, path, JoinBlocks(blocks));
  }
  const reconcile::Opened& opened = daily->opened;
  std::string text = opened.body;
  // All blocks are joined in memory and pushed once, so AppendBlock judges each joint by the text
  // before it.
  for (const std::string& b : blocks) text = AppendBlock(text, b);
  UIShell shell(svc, WithRuntime(call, rt));
  auto pushed =
      app::App(shell).PushEdit(opened.handle, text, opened.version, -1, -1, app::UICaller());
  // Closed before the result is looked at, so a failed push does not leave the document open.
  if (reconcile::Coordinator* c = shell.Coordinator()) c->live().CloseDoc(opened.handle);
  if (!pushed.ok()) return pushed.error();
  return base::Ok();
}

// The note the share goes into: "" for new notes.
base::Result<std::string> TargetNote(const RuntimePtr& rt, const std::string& kind,
                                     const std::tm& local_now) {
  if (kind == "daily") {
    const std::string path = rt->v->daily().DailyNotePath(DayText(local_now));
    // Refused here, before any item is taken, so a share that cannot go in leaves no stray notes
    // or attachments behind.
    if (!MayWrite(rt, FolderOf(path))) {
      return base::Error::New("this vault keeps no daily notes here");
    }
    return path;
  }
  if (kind == "capture") {
    std::string note = CaptureNoteIn(rt);
    if (note.empty()) return base::Error::New("no quick-capture note is set for this vault");
    return note;
  }
  if (kind == "new") return std::string();
  return base::Error::New("not a place for a share: " + base::Quote(kind));
}

// Writes what was gathered: into the target note, else a note of its own unless every part is
// a note the import made. The path the person should see.
base::Result<std::string> WriteOut(VaultService& svc, const HostCall& call, const RuntimePtr& rt,
                                   const std::string& kind, const std::string& target,
                                   const std::string& folder, const Gathered& g,
                                   const std::tm& local_now) {
  const auto& parts = g.body.parts;
  if (!target.empty()) {
    std::vector<std::string> blocks;
    // Without parts no bullet is written, as it would hold nothing but the time. The texts of
    // shared files follow it as blocks of their own.
    if (!parts.empty()) blocks.push_back(g.body.Bullet(local_now, target));
    blocks.insert(blocks.end(), g.note_texts.begin(), g.note_texts.end());
    if (blocks.empty()) return std::string();
    if (kind == "daily") {
      TAVRY_RETURN_IF_ERROR(AppendToDaily(svc, call, rt, target, blocks));
    } else {
      TAVRY_RETURN_IF_ERROR(AppendToNote(svc, rt, target, JoinBlocks(blocks)));
    }
    return target;
  }
  // Has to come before the next test: all_of is true for an empty list, and made.front() needs an
  // element. Past this line every note part stands for an entry in made.
  if (parts.empty()) return std::string();
  if (std::all_of(parts.begin(), parts.end(), [](const SharePart& p) { return !p.note.empty(); })) {
    return g.made.front();
  }
  // The first part with a title names the note: an address without one followed by a text titled
  // "Trip" gives "Trip". With none, the empty title is passed on.
  std::string title;
  for (const SharePart& p : parts) {
    if (!p.title.empty()) {
      title = p.title;
      break;
    }
  }
  UIShell shell(svc, WithRuntime(call, rt));
  TAVRY_ASSIGN_OR_RETURN(app::NewNote made,
                         app::App(shell).CreateNoteIn(folder, title, app::UICaller()));
  // The text is made only now, because Markdown needs the path the new note was given.
  TAVRY_RETURN_IF_ERROR(AppendToNote(svc, rt, made.path, g.body.Markdown(made.path)));
  return made.path;
}

timespec RealNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

}  // namespace

std::string PlatformShareInbox() {
  base::MutexLock lock(hook_mu);
  // The hook runs with the lock held, so it must not call SetShareInboxHook itself.
  return inbox_hook ? inbox_hook() : std::string();
}

void SetShareInboxHook(std::function<std::string()> hook) {
  base::MutexLock lock(hook_mu);
  inbox_hook = std::move(hook);
}

Json ToJson(const ShareInboxView& v) {
  Json shares = Json::array();
  for (const PendingShare& s : v.shares) {
    Json items = Json::array();
    for (const SharedItem& it : s.items) {
      // The kind is always sent; text and name are left out when empty, so the page must expect
      // them to be missing.
      Json item{{"kind", it.kind}};
      if (!it.text.empty()) item["text"] = it.text;
      if (!it.name.empty()) item["name"] = it.name;
      items.push_back(std::move(item));
    }
    shares.push_back({{"id", s.id}, {"items", std::move(items)}});
  }
  return Json{{"shares", std::move(shares)}, {"last", v.last}, {"captureTitle", v.capture_title}};
}

Json ToJson(const ShareResult& r) {
  Json out{{"path", r.path}};
  if (!r.skipped.empty()) out["skipped"] = r.skipped;
  return out;
}

std::string ClassifyShared(const shareinbox::Share& share, const shareinbox::Item& item) {
  // The content is judged before the name, so a PDF called "notes.txt" is still "pdf". The first
  // 512 bytes are enough for the sniffing.
  auto head = shareinbox::ReadItemHead(share, item, 512);
  if (!head.ok()) return "file";
  if (mediasniff::Sniff(*head) == "application/pdf") return "pdf";
  const std::string ext = LowerExtension(item.name);
  if (ext == ".md" || ext == ".markdown" || ext == ".txt") return "note";
  return "file";
}

ShareInboxView PendingShares(VaultService& svc, const HostCall& call) {
  ShareInboxView view;
  // Read before the inbox is asked for, so the page learns the last destination even when there is
  // no inbox.
  view.last = LoadAppConfig().share_target;
  const std::string inbox = PlatformShareInbox();
  if (inbox.empty()) return view;
  shareinbox::Sweep(inbox, RealNow());
  auto listed = shareinbox::List(inbox);
  // A failed listing is logged and shown as no shares; the capture title is still filled in.
  if (!listed.ok()) base::Logf("[share] the inbox: {}", listed.error().Text());
  for (const shareinbox::Share& s : listed.ok() ? *listed : std::vector<shareinbox::Share>{}) {
    if (s.items.empty()) {
      (void)shareinbox::Remove(inbox, s.id);
      continue;
    }
    PendingShare p{s.id, {}};
    for (const shareinbox::Item& it : s.items) p.items.push_back(Describe(s, it));
    view.shares.push_back(std::move(p));
  }
  if (RuntimePtr rt = svc.Rt(call)) {
    if (const std::string note = CaptureNoteIn(rt); !note.empty()) {
      view.capture_title = rt->v->Title(note);
    }
  }
  return view;
}

base::Result<void> DiscardShare(const std::string& id) {
  return shareinbox::Remove(PlatformShareInbox(), id);
}

base::Result<ShareResult> ImportShare(VaultService& svc, const HostCall& call,
                                      const std::string& id, const ShareDestination& to,
                                      const std::tm& local_now) {
  // Asked once, so the share is read from and removed from the same folder even if the hook
  // changes meanwhile.
  const std::string inbox = PlatformShareInbox();
  auto share = shareinbox::Get(inbox, id);
  if (!share.ok()) return ErrNotWaiting;
  RuntimePtr rt = svc.Rt(call);
  if (rt == nullptr) return app::ErrNoVaultOpen;
  // Slashes at both ends are cut before the path is checked: "/Projects/" becomes "Projects", and
  // "/" the top folder.
  std::string_view dir = to.dir;
  while (!dir.empty() && dir.front() == '/') dir.remove_prefix(1);
  while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
  TAVRY_ASSIGN_OR_RETURN(std::string folder, PagePath(*rt->v, dir));
  TAVRY_ASSIGN_OR_RETURN(std::string target, TargetNote(rt, to.kind, local_now));
  // A folder closed to writing matters only for new notes. With a target, the notes made along the
  // way go into the target's folder instead.
  if (!MayWrite(rt, folder)) {
    if (target.empty()) {
      return base::Error::New("you cannot add notes to " +
                              (folder.empty() ? VaultNameOf(rt->root) : folder));
    }
    folder = FolderOf(target);
  }
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<reconcile::Coordinator> c,
                         svc.AssetCoordinator(WithRuntime(call, rt)));
  Gathered g = ShareImport(svc, call, rt, *share, folder, target, std::move(c)).Run();
  ShareResult r;
  // An error returns from here, before the share is removed and before the destination is
  // remembered.
  TAVRY_ASSIGN_OR_RETURN(r.path, WriteOut(svc, call, rt, to.kind, target, folder, g, local_now));
  r.skipped = std::move(g.skipped);
  (void)shareinbox::Remove(inbox, id);
  // Reached after the removal, so such a share does not come back. An empty path with nothing
  // skipped is no error: an empty text file sent to a target gives just that.
  if (r.path.empty() && !r.skipped.empty()) return ErrNothingTaken;
  // Answers false when the kind is the stored one, as there is nothing to change. TargetNote has
  // already refused unknown kinds, so only "daily", "capture" or "new" can be stored.
  UpdateAppConfig([&](AppConfig& cfg) {
    if (cfg.share_target == to.kind) return false;
    cfg.share_target = to.kind;
    return true;
  });
  return r;
}

}  // namespace tavry
