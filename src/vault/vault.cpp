/*
 * Opens vault folders, translates between vault paths and file paths, and reads and writes the
 * program's state files. Open fixes the root and its link-resolved form first, then applies the
 * options, since the trash, sweep, reseal and settings steps after it depend on them. Vault paths
 * go through AbsUnder or ConfinedPath, which refuse the state folder; state files therefore take
 * their own way through StatePath.
 */
#include "vault/vault.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "atomicfile/atomicfile.h"
#include "base/clock.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/resolve_links.h"
#include "base/unicode_class.h"
#include "notefile/notefile.h"
#include "vault/internal/link_index.h"

namespace tavry::vault {

using base::Error;
using base::Result;

bool IsHidden(std::string_view name) { return !name.empty() && name[0] == '.'; }

bool IsNoteFile(std::string_view name) { return notefile::IsNote(name); }

// "Plan" becomes "Plan.md" and "notes.markdown" becomes "notes.markdown.md", while "Board.SVG" is
// already a note file name and stays as it is.
std::string WithNoteExt(std::string_view rel) {
  std::string out(rel);
  if (!IsNoteFile(out)) out += ".md";
  return out;
}

Vault::Vault(std::string root) : root_(std::move(root)) {}
// Defined here because the header only forward-declares LinkIndex, and destroying the unique_ptr
// that holds it needs the complete type.
Vault::~Vault() = default;

Vault::Option Vault::WithStateSealer(std::shared_ptr<StateSealer> sealer) {
  return [sealer](Vault& v) { v.seal_ = sealer; };
}

Vault::Option Vault::WithPlainFiles(std::function<bool()> plain_files_at) {
  return [plain_files_at](Vault& v) { v.plain_files_at_ = plain_files_at; };
}

Vault::Option Vault::WithClock(std::function<int64_t()> clock) {
  return [clock](Vault& v) { v.clock_ = clock; };
}

Vault::Option Vault::WithSweepLater() {
  return [](Vault& v) { v.sweep_at_open_ = false; };
}

namespace {

// A refusal to write into a folder that can be read: no permission, or a read-only file system.
bool CannotWrite(const Error& err) {
  // An error that carries no system error gives null here, and so counts as a real failure.
  const auto* os = base::As<base::OsErrorNode>(err);
  return os != nullptr &&
         (os->errno_value() == EACCES || os->errno_value() == EPERM || os->errno_value() == EROFS);
}

}  // namespace

Result<std::shared_ptr<Vault>> Vault::Open(const std::string& root,
                                           const std::vector<Option>& options) {
  struct stat st;
  if (stat(root.c_str(), &st) != 0) return base::OsError("stat", root, errno);
  if (!S_ISDIR(st.st_mode)) return Error::New("vault path is not a directory: " + root);
  std::error_code ec;
  // Made absolute so that a later change of the working directory cannot move the vault; `ec` is
  // looked at just below, before the result is used.
  std::string abs = base::CleanPath(std::filesystem::absolute(root, ec).string());
  if (ec) return Error::New("vault: " + ec.message() + ": " + root);
  // The constructor is private, so std::make_shared could not call it.
  std::shared_ptr<Vault> v(new Vault(abs));
  // AbsUnder compares resolved paths with this one. If the root is itself a link to /data/Notes,
  // its files resolve to places under /data/Notes, and a comparison with root_ would refuse them
  // all.
  v->real_root_ = base::RealPath(abs);
  for (const auto& option : options) option(*v);
  // A vault folder from an archive, a shared drive or a repository may carry links at its own
  // folders; the program's state and trash must lie where they seem to.
  TAVRY_ASSIGN_OR_RETURN(std::string trash_dir, v->StatePath("trash"));
  auto trash = base::MakeDirs(trash_dir, 0755);
  if (!trash.ok()) {
    // A folder that can only be read still opens, without its trash; other errors end the open.
    if (!CannotWrite(trash.error())) return trash.error();
    base::Logf("[vault] the trash folder could not be made: {}", trash.error().Text());
  }
  if (v->sweep_at_open_) v->SweepStaleTemps();
  v->ResealState();
  TAVRY_RETURN_IF_ERROR(v->settings_.LoadSettings());
  return v;
}

Result<std::shared_ptr<Vault>> Vault::Create(const std::string& root,
                                             const std::vector<Option>& options) {
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(root, 0755));
  return Open(root, options);
}

// Each file stands alone: a refused path or a failed reseal is logged and the loop goes on, so
// neither keeps the vault from opening.
void Vault::ResealState() const {
  if (!seal_) return;
  for (const char* name : {"settings.json", "viewstate.json", "savedviews.json"}) {
    auto path = StatePath(name);
    auto resealed = path.ok() ? seal_->Reseal(*path, name, 0600) : path.error();
    if (!resealed.ok())
      base::Logf("[vault] {} could not be sealed: {}", name, resealed.error().Text());
  }
}

Result<std::string> Vault::StatePath(std::string_view name) const {
  std::string path = base::JoinPath({root_, ".tavry", name});
  if (!base::NoLinksAlong(root_, base::JoinPath(".tavry", name))) {
    // Wrapping keeps ErrEscapesVault recognisable to callers while the text names the path.
    return Error::WrapText("path escapes vault: " + base::JoinPath(".tavry", name),
                           ErrEscapesVault);
  }
  return path;
}

Result<std::string> Vault::ReadState(std::string_view name) const {
  TAVRY_ASSIGN_OR_RETURN(std::string path, StatePath(name));
  if (!seal_) return base::ReadFile(path);
  return seal_->Read(path, name);
}

Result<void> Vault::WriteState(std::string_view name, std::string_view data, mode_t mode) const {
  TAVRY_ASSIGN_OR_RETURN(std::string path, StatePath(name));
  if (!seal_) return atomicfile::WriteFile(path, data, mode);
  return seal_->Write(path, name, data, mode);
}

std::string Vault::Name() const { return base::BasePath(root_); }

int64_t Vault::Now() const { return clock_ ? clock_() : base::NowUnixMillis(); }

// The copy shares ownership of the providers, so a caller can go on using them after the lock is
// released, even if a slot is replaced meanwhile.
Providers Vault::CopyProviders() const {
  base::ReaderLock lock(titles_mu_);
  return providers_;
}

namespace {

Error Escapes(std::string_view path) {
  return Error::WrapText("path escapes vault: " + std::string(path), ErrEscapesVault);
}

}  // namespace

bool NamesStateFolder(std::string_view path) {
  return base::AnyPathElement(
      path, [](std::string_view element) { return base::EqualFold(element, kStateFolder); });
}

Result<std::string> AbsUnder(const std::string& root, const std::string& real_root,
                             std::string_view path) {
  // The system ends a path at a NUL: what follows one would slip past every check here.
  if (path.find('\0') != std::string_view::npos) return Escapes(path);
  // The leading "/" makes ".." stop at the root: "a/../../x" becomes "/x", not a path above the
  // vault.
  std::string cleaned = base::CleanPath(std::string("/").append(path));
  // Checked after cleaning, so "a/../.tavry/x" is refused as "/.tavry/x".
  if (NamesStateFolder(cleaned)) return Escapes(path);
  std::string joined = base::JoinPath(root, cleaned);
  if (!base::PathWithin(joined, root)) return Escapes(path);
  // A symbolic link inside the vault may point anywhere; what it leads to must stay inside too,
  // and out of the vault's own folder.
  std::string resolved = base::ResolveLinks(joined);
  // The order matters: substr may cut off the root's length only once the path is known to lie
  // under it. Cutting it also lets a vault open files when a folder above it happens to be called
  // ".tavry".
  if (!base::PathWithin(resolved, real_root) ||
      NamesStateFolder(std::string_view(resolved).substr(real_root.size()))) {
    return Escapes(path);
  }
  // The unresolved path is returned, so links inside the vault remain part of it.
  return joined;
}

Result<std::string> Vault::Abs(std::string_view path) const {
  return AbsUnder(root_, real_root_, path);
}

// Unlike AbsUnder it does not clamp: "a/../../x" cleans to "../x" and is refused, while "a/../b"
// gives "b". It never looks at the disk, so links are not considered.
Result<std::string> ConfinedPath(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return Escapes(path);
  std::string clean = base::CleanPath(path);
  if (clean == ".." || clean.starts_with("../") || NamesStateFolder(clean)) return Escapes(path);
  return clean == "." ? "" : clean;
}

Result<std::string> Vault::Confined(std::string_view path) const { return ConfinedPath(path); }

// Works on the text of the paths alone. The root itself gives ".", not "", and a path beside it
// gives one starting with "..", so pass a path below the root.
Result<std::string> Vault::Rel(const std::string& abs) const {
  std::filesystem::path rel = std::filesystem::path(abs).lexically_relative(root_);
  if (rel.empty()) return Error::New("Rel: can't make " + abs + " relative to " + root_);
  return rel.generic_string();
}

bool Vault::IsDir(std::string_view path) const {
  auto abs = Abs(path);
  if (!abs.ok()) return false;
  struct stat st;
  // When plain files are kept and the entry exists, the disk decides; otherwise the note list's
  // folders are searched.
  if (notes().KeepsFiles() && stat(abs->c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // Without an answer from the disk, the root is not reported as a folder.
  if (path.empty()) return false;
  for (const auto& folder : notes().ListFolders()) {
    if (folder == path) return true;
  }
  return false;
}

bool Vault::HasFolder(std::string_view rel) const {
  // A note list provider decides alone here: a folder found only on disk does not count, unlike in
  // IsDir.
  if (Get(&Providers::list)) {
    auto folders = notes().ListFolders();
    return std::find(folders.begin(), folders.end(), rel) != folders.end();
  }
  auto abs = Abs(rel);
  struct stat st;
  return abs.ok() && stat(abs->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void Vault::WalkNotes(
    const std::function<void(const std::string& rel, const FileInfo& info)>& visit) const {
  (void)base::WalkTree(
      root_,
      [&](const std::string& rel, const struct stat& st) {
        std::string name = base::BasePath(rel);
        // For a folder the result says whether to enter it. Refusing ".hidden" skips everything
        // below, so for a file its own name is enough to test.
        if (S_ISDIR(st.st_mode)) return !IsHidden(name);
        if (!IsHidden(name) && IsNoteFile(name)) {
          visit(rel, FileInfo{static_cast<int64_t>(st.st_size), base::ModTimeMillis(st)});
        }
        return false;
      },
      base::WalkErrors::kSkip);
}

}  // namespace tavry::vault
