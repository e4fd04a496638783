// The vault copied into one ZIP archive: every live note's text under its path, its comment
// threads beside it, the files of the "assets" folder and the files elsewhere its notes embed.
#include "reconcile/coordinator/files/vault_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/beneath_fs.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/resolve_links.h"
#include "base/time_layout.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "vault/assets.h"
#include "vault/attachment_names.h"
#include "wikilink/link.h"
#include "zipfile/sink.h"
#include "zipfile/zip_writer.h"

namespace tavry::reconcile {

namespace {

constexpr size_t kCopyBuffer = 1 << 20;

std::optional<vsync::NoteID> NoteIDFromHex(std::string_view hex) {
  auto bytes = base::FromHex(hex);
  if (!bytes || bytes->size() != vsync::NoteID{}.size()) return std::nullopt;
  vsync::NoteID id;
  std::copy(bytes->begin(), bytes->end(), id.begin());
  return id;
}

base::Result<std::string> Absolute(const std::string& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) return base::OsError("absolute", path, ec.value());
  return base::CleanPath(abs.string());
}

// Whether a file at `target` would land inside the vault, by the paths as written and by where
// their links lead: a link from outside into the vault must not carry the archive in.
bool InsideVault(const std::string& target, const std::string& root) {
  if (base::PathWithin(target, root)) return true;
  const std::string real_dir = base::ResolveLinks(base::DirPath(target));
  return base::PathWithin(real_dir, base::RealPath(root));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, with the error close reports.
  int Close() {
    int rc = close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// Adds to `out` the files outside "assets" that the note's embeds and links name, by path or by
// name as the page finds them.
void NamedElsewhere(vault::AttachmentNames& names, const std::string& rel, const std::string& text,
                    std::set<std::string>& out) {
  auto add = [&](std::string_view target) {
    std::optional<std::string> found = names.Find(rel, target);
    if (found && !found->starts_with("assets/")) out.insert(*found);
  };
  for (const wikilink::Link& link : wikilink::Parse(text)) {
    if (!link.tag) add(std::string_view(link.inner).substr(0, wikilink::AliasAt(link.inner)));
  }
  for (const std::string& target : vault::TargetsIn(text, vault::TargetPatterns::kMarkdownAndSvg)) {
    add(target);
  }
}

}  // namespace

void WriteJson(base::JsonWriter& w, const ExportResult& r) {
  w.BeginObject();
  w.Field("path", r.path).Field("notes", r.notes).Field("assets", r.assets);
  w.Field("bytes", r.bytes).Field("threads", r.threads);
  w.FieldUnlessEmpty("failed", r.failed);
  w.EndObject();
}

std::string ExportNameFor(const std::string& root, int64_t now_ms) {
  return base::BasePath(root) + " " +
         base::FormatTime("2006-01-02 1504", now_ms, base::Zone::kLocal) + ".zip";
}

std::string IsoMillis(int64_t unix_ms) {
  if (unix_ms == 0) return "";
  return base::FormatTime(base::kRFC3339, unix_ms);
}

std::string VaultExport::ExportName(int64_t now_ms) const {
  return ExportNameFor(cx_.root, now_ms);
}

base::Result<ExportResult> VaultExport::ExportZip(const std::string& target) {
  TAVRY_ASSIGN_OR_RETURN(std::string abs, Absolute(target));
  TAVRY_ASSIGN_OR_RETURN(std::string root, Absolute(cx_.root));
  if (InsideVault(abs, root)) return ErrExportInsideVault;
  const std::string dir = base::DirPath(abs);
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(dir, 0755));

  // mkstemps makes the file readable by its owner only, which the archive stays.
  std::string tmp = dir + "/.export-XXXXXX.zip";
  Fd fd(mkstemps(tmp.data(), 4));
  if (fd.get() < 0) return base::OsError("create", dir + "/.export-*.zip", errno);
  ExportResult result;
  base::Result<void> written = [&]() -> base::Result<void> {
    zipfile::FileSink sink(fd.get(), tmp);
    zipfile::Writer zip(sink);
    TAVRY_RETURN_IF_ERROR(WriteExport(zip, result));
    TAVRY_RETURN_IF_ERROR(zip.Finish());
    if (fsync(fd.get()) != 0) return base::OsError("sync", tmp, errno);
    if (fd.Close() != 0) return base::OsError("close", tmp, errno);
    if (rename(tmp.c_str(), abs.c_str()) != 0) return base::OsError2("rename", tmp, abs, errno);
    return {};
  }();
  if (!written.ok()) {
    unlink(tmp.c_str());
    return written.error();
  }
  (void)base::SyncDir(dir);
  result.path = abs;
  struct stat st;
  if (stat(abs.c_str(), &st) == 0) result.bytes = st.st_size;
  return result;
}

base::Result<ExportedArchive> VaultExport::ExportZipBytes() {
  ExportedArchive out;
  // The input limit bounds the archive; deflate grows no input by more than a small fraction,
  // so the sink's bound is only a backstop.
  zipfile::StringSink sink(kExportBytesLimit * 2);
  {
    zipfile::Writer zip(sink, kExportBytesLimit);
    base::Result<void> written = WriteExport(zip, out.result);
    if (written.ok()) written = zip.Finish();
    if (!written.ok()) {
      if (base::Is(written.error(), zipfile::ErrInputTooLarge) ||
          base::Is(written.error(), zipfile::ErrArchiveTooLarge)) {
        return ErrExportTooLarge;
      }
      return written.error();
    }
  }
  out.bytes = sink.Take();
  out.result.bytes = static_cast<int64_t>(out.bytes.size());
  return out;
}

base::Result<void> VaultExport::WriteExport(zipfile::Writer& zip, ExportResult& result) {
  std::vector<vault::NoteEntry> notes = *notes_.NoteList();
  vault::AttachmentNames names(cx_.root);
  std::set<std::string> elsewhere;
  std::sort(notes.begin(), notes.end(),
            [](const auto& a, const auto& b) { return a.rel_path < b.rel_path; });
  for (const vault::NoteEntry& entry : notes) {
    std::optional<vsync::NoteID> note = NoteIDFromHex(entry.id);
    base::Result<std::string> text =
        note ? notes_.NoteTextByID(*note) : base::Result<std::string>(base::ErrNotExist);
    if (!text.ok() || !zipfile::NameOK(entry.rel_path)) {
      result.failed.push_back(entry.rel_path);
      continue;
    }
    TAVRY_RETURN_IF_ERROR(zip.Add(entry.rel_path, *text));
    ++result.notes;
    NamedElsewhere(names, entry.rel_path, *text, elsewhere);
    TAVRY_RETURN_IF_ERROR(ExportComments(zip, entry.rel_path, *note, result));
  }
  return ExportAssets(zip, result, elsewhere);
}

base::Result<void> VaultExport::ExportAssets(zipfile::Writer& zip, ExportResult& result,
                                             const std::set<std::string>& elsewhere) {
  const std::string dir = cx_.root + "/assets";
  std::vector<std::string> files;
  // The folder itself may be a link too; the walk below never follows one.
  auto top = base::Lstat(dir);
  if (top.ok() && S_ISDIR(top->st_mode)) {
    (void)base::WalkTree(
        dir,
        [&](const std::string& rel, const struct stat& st) {
          if (S_ISREG(st.st_mode)) files.push_back("assets/" + rel);
          return S_ISDIR(st.st_mode);
        },
        base::WalkErrors::kSkip);
  }
  files.insert(files.end(), elsewhere.begin(), elsewhere.end());
  std::vector<char> buffer(kCopyBuffer);
  for (const std::string& name : files) {
    // A link swapped in after the walk is not followed either, nor a folder above it.
    auto fd = base::OpenFileBeneath(cx_.root, name);
    struct stat st;
    if (!fd.ok() || fstat(fd->get(), &st) != 0 || !zipfile::NameOK(name)) {
      result.failed.push_back(name);
      continue;
    }
    TAVRY_RETURN_IF_ERROR(zip.Begin(name, static_cast<uint64_t>(st.st_size)));
    while (true) {
      ssize_t n = read(fd->get(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return base::OsError("read", cx_.root + "/" + name, errno);
      if (n == 0) break;
      TAVRY_RETURN_IF_ERROR(zip.Write({buffer.data(), static_cast<size_t>(n)}));
    }
    TAVRY_RETURN_IF_ERROR(zip.End());
    ++result.assets;
  }
  return {};
}

}  // namespace tavry::reconcile
