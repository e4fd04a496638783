// The assets folder: new attachment files under free names, and the sweep of unused ones.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <sstream>

#include "base/clock.h"
#include "base/fs.h"
#include "base/open_beneath.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/resolve_links.h"
#include "base/trim_space.h"
#include "notefile/notefile.h"
#include "vault/assets.h"
#include "vault/internal/asset_patterns.h"
#include "vault/vault.h"

namespace tavry::vault {

using base::Error;
using base::Result;

namespace {

// Numbered names tried before giving up.
constexpr int kMaxAssetNames = 10000;

struct AssetName {
  std::string stem;
  std::string ext;  // with its dot, or ""
};

AssetName AssetFilename(std::string_view name) {
  std::string base = base::BasePath(base::TrimSpace(name));
  size_t dot = base.rfind('.');
  std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : base.substr(dot);
  std::erase_if(ext, [](char c) {
    return std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
  });
  if (ext == ".") ext.clear();
  return {notefile::NameForTitle(stem), ext};
}

// 0 when nothing is at `name` in the folder, else the errno that says why the name is taken or
// unknown. A link counts as taken, wherever it leads.
int Taken(int dir, const std::string& name) {
  struct stat st;
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return errno == ENOENT ? 0 : errno;
}

Result<void> CopyInto(int fd, std::istream& stream, const std::string& path) {
  char buf[65536];
  while (stream) {
    stream.read(buf, sizeof buf);
    std::string_view chunk(buf, static_cast<size_t>(stream.gcount()));
    while (!chunk.empty()) {
      ssize_t n = write(fd, chunk.data(), chunk.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return base::OsError("write", path, errno);
      }
      chunk.remove_prefix(static_cast<size_t>(n));
    }
  }
  if (stream.bad()) return Error::New("read " + path + ": the source stream failed");
  return base::Ok();
}

Result<std::string> WriteAssetAt(int dir, const std::string& real_root, std::string_view name,
                                 std::istream& stream) {
  if (!base::FdWithin(dir, real_root)) {
    return Error::WrapText("path escapes vault: assets", ErrEscapesVault);
  }
  AssetName n = AssetFilename(name);
  std::string file;
  int fd = -1;
  for (int i = 1; fd < 0; i++) {
    if (i > kMaxAssetNames) return Error::New("no free name in assets for " + n.stem + n.ext);
    file = i == 1 ? n.stem + n.ext : n.stem + " " + std::to_string(i) + n.ext;
    const int taken = Taken(dir, file);
    if (taken == EEXIST) continue;
    if (taken != 0) return base::OsError("lstat", "assets/" + file, taken);
    fd = openat(dir, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // Another writer took the name in between: the next one is tried.
    if (fd < 0 && errno != EEXIST) return base::OsError("open", "assets/" + file, errno);
  }
  const std::string rel = "assets/" + file;
  auto copied = CopyInto(fd, stream, rel);
  if (close(fd) != 0 && copied.ok()) copied = base::OsError("close", rel, errno);
  if (!copied.ok()) {
    unlinkat(dir, file.c_str(), 0);
    return copied.error();
  }
  return rel;
}

}  // namespace

Result<std::string> WriteAssetInto(const std::string& root, std::string_view name,
                                   std::istream& stream) {
  // The attachments folder may be a link: what it leads to must lie inside the vault. The file
  // is made through the folder's descriptor, checked once open, and never through a link, so a
  // link swapped in after the check leads nothing out of the vault.
  const std::string folder = base::JoinPath(root, "assets");
  const std::string real_root = base::RealPath(root);
  if (!base::PathWithin(base::ResolveLinks(folder), real_root)) {
    return Error::WrapText("path escapes vault: assets", ErrEscapesVault);
  }
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(folder, 0755));
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return base::OsError("open", folder, errno);
  auto written = WriteAssetAt(dir, real_root, name, stream);
  close(dir);
  return written;
}

Result<std::string> Attachments::WriteAssetFrom(std::string_view name, std::istream& stream) {
  return WriteAssetInto(vault_.Root(), name, stream);
}

Result<std::string> Attachments::WriteAsset(std::string_view name, std::string_view bytes) {
  std::istringstream stream{std::string(bytes)};
  return WriteAssetInto(vault_.Root(), name, stream);
}

Attachments::Attachments(Vault& vault) : vault_(vault), names_(vault.Root()) {}

Result<std::string> Attachments::ReadAsset(std::string_view path) const {
  TAVRY_ASSIGN_OR_RETURN(std::string rel, vault_.Confined(path));
  if (!rel.starts_with("assets/") && !IsAttachmentPath(rel)) {
    return Error::New("not an asset path: " + std::string(path));
  }
  // Opened step by step from the vault's folder, so that no link on the way, whenever it was
  // made, leads the read out of the attachments; non-blocking, so a pipe in a file's place cannot
  // hold the reader up.
  TAVRY_ASSIGN_OR_RETURN(base::Fd dir, base::OpenFolder(vault_.Root()));
  TAVRY_ASSIGN_OR_RETURN(base::Fd fd, base::OpenBeneath(dir.get(), rel, O_RDONLY | O_NONBLOCK));
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return Error::New("not an asset path: " + std::string(path));
  }
  return base::ReadToEnd(fd.get(), rel);
}

Result<std::string> Attachments::AssetPath(std::string_view path) const {
  TAVRY_ASSIGN_OR_RETURN(std::string abs, vault_.Abs(path));
  TAVRY_ASSIGN_OR_RETURN(std::string assets, vault_.Abs("assets"));
  if (abs.starts_with(assets + "/")) return abs;
  TAVRY_ASSIGN_OR_RETURN(std::string rel, vault_.Confined(path));
  // The attachments folder itself is none.
  if (rel == "assets" || !IsAttachmentPath(rel)) {
    return Error::New("not an asset path: " + std::string(path));
  }
  return abs;
}

namespace {

// Every use of attachments in the notes: what resolves to a file under "assets", by path or by
// reference, and the references this device cannot place.
class UseCounter {
 public:
  UseCounter(const Vault& v) : v_(v) {}

  void Count(const std::string& note, std::string_view text) {
    for (const RE2* re : {&internal::MarkdownTarget(), &internal::SvgTarget(), &HtmlSource()}) {
      for (const auto& m : internal::Matches(text, *re)) Target(note, text.substr(m.start, m.size));
    }
    // Wiki embeds and links may name a file by its path or only by its name.
    for (const auto& m : internal::Matches(text, WikiTarget())) {
      std::string_view inner = base::TrimSpace(text.substr(m.start, m.size));
      Target(note, inner);
      names_.insert(base::BasePath(inner));
    }
    // Any other mention of a path under "assets" (a front-matter value, a reference in plain
    // text): counted too, since a file kept by mistake costs nothing and one moved does.
    for (const auto& m : internal::Matches(text, BarePath())) {
      used_.insert(base::CleanPath(text.substr(m.start, m.size)));
    }
  }

  bool Used(const std::string& rel) const {
    return used_.contains(rel) || names_.contains(base::BasePath(rel));
  }
  const std::vector<std::string>& Unplaced() const { return unplaced_; }

 private:
  static const RE2& HtmlSource() {
    static const RE2 re(R"re(\bsrc=["']([^"']*)["'])re");
    return re;
  }
  static const RE2& WikiTarget() {
    static const RE2 re(R"(\[\[([^\[\]|#]+))");
    return re;
  }
  static const RE2& BarePath() {
    static const RE2 re(R"re((assets/[^\s"'()<>\[\]|]+))re");
    return re;
  }

  void Target(const std::string& note, std::string_view target) {
    std::string asset = ResolveAssetRef(note, target);
    if (!asset.empty()) {
      used_.insert(asset);
      return;
    }
    auto id = ParseAssetRef(target);
    if (!id) return;
    if (auto path = v_.providers().AssetPathFor(*id)) {
      used_.insert(*path);
    } else {
      unplaced_.push_back(*id);
    }
  }

  const Vault& v_;
  std::set<std::string> used_;
  std::set<std::string> names_;
  std::vector<std::string> unplaced_;
};

}  // namespace

std::pair<std::vector<std::string>, std::optional<Error>> Attachments::SweepAssets() {
  if (!vault_.notes().KeepsFiles()) return {{}, std::nullopt};
  // File times come from the system clock, so the start does too.
  int64_t started = base::NowUnixMillis();
  UseCounter uses(vault_);
  // The whole file where there is one, so that front matter counts as a use as well.
  auto count = [&](const std::string& rel) {
    auto text = vault_.notes().ReadNote(rel);
    if (!text.ok()) text = vault_.notes().NoteContent(rel);
    if (text.ok()) uses.Count(rel, *text);
  };
  if (auto notes = vault_.notes().ListNotes()) {
    for (const auto& n : *notes) count(n.rel_path);
  } else {
    vault_.WalkNotes([&](const std::string& rel, const FileInfo&) { count(rel); });
  }
  if (!uses.Unplaced().empty()) {
    size_t n = uses.Unplaced().size();
    return {{},
            Error::WrapText(ErrUnplacedAssets.Text() + ": " + std::to_string(n) + " embedded " +
                                (n == 1 ? "file" : "files") + " cannot be placed on this device (" +
                                uses.Unplaced()[0].substr(0, 8) + "\u2026)",
                            ErrUnplacedAssets)};
  }
  std::vector<std::string> candidates;
  auto assets = vault_.Abs("assets");
  if (!assets.ok()) return {{}, assets.error()};
  auto walked = base::WalkTree(
      *assets,
      [&](const std::string& rel, const struct stat& st) {
        if (S_ISDIR(st.st_mode)) return true;
        // A file written after the sweep began may belong to a note being saved right now.
        int64_t mod = base::ModTimeMillis(st);
        std::string asset = "assets/" + rel;
        if (!uses.Used(asset) && mod < started) candidates.push_back(std::move(asset));
        return false;
      },
      base::WalkErrors::kStop);
  if (!walked.ok()) return {{}, walked.error()};
  std::vector<std::string> moved;
  for (const auto& rel : candidates) {
    if (auto trashed = vault_.moves().MoveToTrash(rel); !trashed.ok())
      return {moved, trashed.error()};
    moved.push_back(rel);
  }
  return {moved, std::nullopt};
}

}  // namespace tavry::vault
