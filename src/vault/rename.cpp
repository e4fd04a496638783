// Planning and committing moves and renames, and the renaming of a note together with the wiki
// links that point at it.
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "base/beneath_fs.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/quote.h"
#include "base/trim_space.h"
#include "frontmatter/block.h"
#include "notefile/notefile.h"
#include "vault/internal/link_index.h"
#include "vault/internal/link_rewrite.h"
#include "vault/internal/rel_of_abs.h"
#include "vault/moves.h"
#include "vault/vault.h"

namespace tavry::vault {

using base::Error;
using base::Result;

namespace {

constexpr size_t kRenameWriters = 8;

std::string TrimSlashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

std::string JoinRel(std::string_view folder, std::string_view name) {
  return folder.empty() ? std::string(name) : std::string(folder) + "/" + std::string(name);
}

bool OnDisk(const std::string& abs) {
  struct stat st;
  return lstat(abs.c_str(), &st) == 0;
}

Error NotExist(std::string_view path) {
  return Error::WrapText(base::ErrNotExist.Text() + ": " + std::string(path), base::ErrNotExist);
}

// A note read for a rewrite of its links: where its body starts, so that the front matter and the
// spacing after it are written back byte for byte.
struct ReadNoteText {
  std::string text;
  size_t body_at = 0;
};

std::optional<ReadNoteText> ReadForRewrite(const Vault& v, const std::string& note) {
  auto text = v.notes().ReadNote(note);
  if (!text.ok()) return std::nullopt;
  frontmatter::SplitResult split = frontmatter::Split(*text);
  // The body is what follows the block; a block closed at the very end leaves no body at all.
  size_t at = text->size() - split.body.size();
  return ReadNoteText{std::move(*text), at};
}

// The new body of the note that was at `rel` before the change; nullopt when no link changes.
// `walking` is true during the walk, false when a note edited since is rewritten again.
using BodyRewrite = std::function<std::optional<std::string>(const std::string& rel,
                                                             std::string_view body, bool walking)>;

std::optional<std::string> Rewritten(const BodyRewrite& rewrite, const std::string& rel,
                                     const ReadNoteText& note, bool walking) {
  auto body = rewrite(rel, std::string_view(note.text).substr(note.body_at), walking);
  if (!body) return std::nullopt;
  return note.text.substr(0, note.body_at) + *body;
}

struct Pending {
  std::string rel;  // before the change
  std::string original;
  std::string text;
};

// Every Markdown note whose links the change rewrites, read before it.
std::vector<Pending> CollectRewrites(const Vault& v, const BodyRewrite& rewrite) {
  std::vector<Pending> pending;
  if (!v.notes().KeepsFiles()) return pending;
  v.WalkNotes([&](const std::string& note, const FileInfo&) {
    if (!internal::IsProse(note)) return;  // boards keep their links in their drawing's text
    auto current = ReadForRewrite(v, note);
    if (!current) return;
    if (auto text = Rewritten(rewrite, note, *current, true))
      pending.push_back({note, current->text, std::move(*text)});
  });
  return pending;
}

// Writes the rewritten notes once the change is made, each at `now_at` of its path before it. A
// note edited since it was read is rewritten again from its current text, so that the edit is
// kept. The error names `done` (what stands) and how many notes failed.
Result<void> WriteRewrites(Vault& v, std::vector<Pending>& pending, const BodyRewrite& rewrite,
                           const std::function<std::string(const std::string&)>& now_at,
                           const std::string& done) {
  // Each write waits for its file to reach the disk; a few at once keep a change linked from many
  // notes from waiting for them one by one.
  std::vector<std::optional<Error>> errors(pending.size());
  std::atomic<size_t> next{0};
  auto write_some = [&] {
    for (size_t i = next++; i < pending.size(); i = next++) {
      Pending& p = pending[i];
      std::string at = now_at(p.rel);
      auto now = ReadForRewrite(v, at);
      if (!now) continue;  // gone since: nothing to rewrite, and nothing to bring back
      if (now->text != p.original) {
        auto again = Rewritten(rewrite, p.rel, *now, false);
        if (!again) continue;
        p.text = std::move(*again);
      }
      if (auto wrote = v.notes().WriteNote(at, p.text); !wrote.ok()) {
        errors[i] = Error::Wrap("links in " + base::Quote(at) + ": ", wrote.error());
      }
    }
  };
  {
    std::vector<std::jthread> writers;
    for (size_t w = 1; w < std::min(pending.size(), kRenameWriters); w++)
      writers.emplace_back(write_some);
    write_some();
  }
  std::optional<Error> failed;
  size_t failures = 0;
  for (auto& e : errors) {
    if (e && failures++ == 0) failed = std::move(e);
  }
  if (!failed) return base::Ok();
  return Error::Wrap(
      fmt::format("{}, but {} linking note(s) could not be rewritten: ", done, failures), *failed);
}

}  // namespace

Result<std::string> NoteMoves::PlanMove(std::string_view source,
                                        std::string_view dest_folder) const {
  std::string src = TrimSlashes(source), dest = TrimSlashes(dest_folder);
  if (src.empty()) return Error::New("cannot move the vault root");
  std::string name = base::BasePath(src);
  std::string target = JoinRel(dest, name);
  if (target == src) return src;
  // Abs would clamp ".." to the root; the plan must name the place the commit will use.
  TAVRY_RETURN_IF_ERROR(vault_.Confined(src));
  TAVRY_RETURN_IF_ERROR(vault_.Confined(target));
  if (dest == src || (dest + "/").starts_with(src + "/"))
    return Error::New("cannot move a folder into itself");
  TAVRY_ASSIGN_OR_RETURN(std::string src_abs, vault_.Abs(src));
  TAVRY_ASSIGN_OR_RETURN(std::string target_abs, vault_.Abs(target));
  auto listed_folder = [&](const std::string& path) {
    for (const auto& f : vault_.notes().ListFolders()) {
      if (TrimSlashes(f) == path) return true;
    }
    return false;
  };
  bool known = vault_.notes().KnowsNote(src) || listed_folder(src);
  if (vault_.notes().KeepsFiles()) {
    if (!known) TAVRY_RETURN_IF_ERROR(base::Lstat(src_abs));
  } else if (!known) {
    return NotExist(src);
  }
  if (OnDisk(target_abs) || vault_.notes().KnowsNote(target) || listed_folder(target)) {
    return Error::New(base::Quote(name) + " already exists in the destination");
  }
  return target;
}

Result<std::string> NoteMoves::Move(std::string_view source, std::string_view dest_folder) {
  TAVRY_ASSIGN_OR_RETURN(std::string planned, PlanMove(source, dest_folder));
  if (planned == source) return planned;
  TAVRY_RETURN_IF_ERROR(MoveKeepingLinks(TrimSlashes(source), planned));
  return planned;
}

Result<void> NoteMoves::MoveKeepingLinks(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> rename_lock(rename_mu_);
  // A link by name may name another note once the paths change: every link is resolved against
  // the paths before and after the move, and one whose target would change is written as the path
  // of the note it named.
  auto before = vault_.TakeSnapshot();
  internal::MovedLinks m{before.get(), nullptr, from, to};
  std::vector<std::string> after_paths;
  after_paths.reserve(before->paths.size());
  for (const auto& p : before->paths) after_paths.push_back(internal::MovedPath(m, p));
  std::sort(after_paths.begin(), after_paths.end());
  auto after = internal::SnapshotResolver::Of(after_paths);
  m.after = after.get();
  internal::Memo before_memo, after_memo;
  BodyRewrite rewrite = [&](const std::string& rel, std::string_view body, bool walking) {
    return internal::RetargetLinks(m, rel, internal::MovedPath(m, rel), body,
                                   walking ? &before_memo : nullptr,
                                   walking ? &after_memo : nullptr);
  };
  std::vector<Pending> pending = CollectRewrites(vault_, rewrite);
  TAVRY_RETURN_IF_ERROR(CommitMove(from, to));
  return WriteRewrites(
      vault_, pending, rewrite, [&](const std::string& rel) { return internal::MovedPath(m, rel); },
      "moved to " + base::Quote(to));
}

Result<std::string> NoteMoves::PlanRename(std::string_view path, std::string_view new_title) const {
  std::string rel = WithNoteExt(path);
  TAVRY_ASSIGN_OR_RETURN(std::string abs, vault_.Abs(rel));
  if (vault_.notes().KeepsFiles()) {
    if (!vault_.notes().KnowsNote(rel)) TAVRY_RETURN_IF_ERROR(base::Lstat(abs));
  } else if (!vault_.notes().KnowsNote(rel)) {
    return NotExist(rel);
  }
  size_t slash = rel.rfind('/');
  std::string folder = slash == std::string::npos ? "" : rel.substr(0, slash);
  std::string name = notefile::NameForTitle(base::TrimSpace(new_title));
  std::string target = JoinRel(folder, name + std::string(notefile::Ext(rel)));
  if (target == rel) return rel;
  TAVRY_ASSIGN_OR_RETURN(std::string target_abs, vault_.Abs(target));
  if (!OnDisk(target_abs) && !vault_.notes().KnowsNote(target)) return target;
  return Error::New("a note named " + base::Quote(name) + " already exists");
}

Result<void> NoteMoves::MoveNoteFile(std::string_view from, std::string_view to) {
  TAVRY_RETURN_IF_ERROR(vault_.Confined(from));
  TAVRY_RETURN_IF_ERROR(vault_.Confined(to));
  TAVRY_ASSIGN_OR_RETURN(std::string from_abs, vault_.Abs(from));
  TAVRY_ASSIGN_OR_RETURN(std::string to_abs, vault_.Abs(to));
  if (vault_.notes().KeepsFiles() && OnDisk(from_abs)) {
    // The plan found the target free; refusing to replace keeps a note made since from being lost.
    const std::string& root = vault_.Root();
    TAVRY_RETURN_IF_ERROR(base::RenameBeneath(root, internal::RelOfAbs(root, from_abs),
                                              internal::RelOfAbs(root, to_abs), true));
  }
  (void)vault_.settings().RenamePinned(from,
                                       to);  // the rename stands even when the pins cannot be saved
  vault_.links().InvalidateLinks();
  return base::Ok();
}

Result<std::string> NoteMoves::RenameNote(std::string_view path, std::string_view new_title) {
  std::lock_guard<std::mutex> rename_lock(rename_mu_);
  std::string rel = WithNoteExt(path);
  TAVRY_ASSIGN_OR_RETURN(std::string target, PlanRename(rel, new_title));
  if (target == rel) return target;

  // Links are resolved against the paths as they are before the move, before and after it alike.
  auto snap = vault_.TakeSnapshot();
  internal::RenameLinks r{snap.get(), rel, notefile::BaseName(rel), notefile::BaseName(target)};
  internal::Memo memo;
  BodyRewrite rewrite = [&](const std::string& note, std::string_view body, bool walking) {
    return internal::RewriteLinks(r, note, body, walking ? &memo : nullptr);
  };
  std::vector<Pending> pending = CollectRewrites(vault_, rewrite);
  TAVRY_RETURN_IF_ERROR(MoveNoteFile(rel, target));
  TAVRY_RETURN_IF_ERROR(WriteRewrites(
      vault_, pending, rewrite,
      [&](const std::string& note) { return note == rel ? target : note; },
      "renamed to " + base::Quote(target)));
  return target;
}

}  // namespace tavry::vault
