/*
 * Asks the user for a destination through a replaceable dialog callback, then has bytes, a
 * descriptor's content or an export written there. SaveFileCopy wraps its descriptor as a byte
 * source for SaveBytesCopy, while SaveExport hands the chosen path to its caller's writer; both
 * paths go through ChooseSavePath. An empty path means the user cancelled, and nothing is written
 * then.
 */
#include "tavry/host/save_copy.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

#include "i18n/i18n.h"

namespace tavry {

namespace {

// Held by shared pointer so that a dialog already running keeps its function alive while
// SetSaveCopyDialog swaps in another.
std::atomic<std::shared_ptr<const DialogRunner>> g_dialog;

// A copy the user keeps outside the vault: readable by others as a file saved by hand is.
constexpr mode_t kCopyMode = 0644;
constexpr size_t kCopyPiece = 1 << 20;

}  // namespace

void SetSaveCopyDialog(DialogRunner run) {
  g_dialog.store(std::make_shared<const DialogRunner>(std::move(run)));
}

appshell::DialogOptions SaveCopyDialogOptions(const std::string& suggested_name) {
  appshell::DialogOptions o;
  o.kind = appshell::DialogKind::kSave;
  o.title = i18n::Tr("Save a copy");
  o.accept_label = i18n::Tr("_Save");
  o.suggested_name = suggested_name;
  o.create_folders = true;
  return o;
}

base::Result<std::string> ChooseSavePath(const appshell::DialogOptions& options) {
  auto run = g_dialog.load();
  // Null before the first SetSaveCopyDialog; an empty function may also have been stored, and
  // calling that would throw.
  if (run == nullptr || !*run) return base::Error::New("saving a copy needs a window");
  return (*run)(options);
}

base::Result<std::string> SaveBytesCopy(const std::string& name, const atomicfile::Source& next) {
  TAVRY_ASSIGN_OR_RETURN(std::string chosen, ChooseSavePath(SaveCopyDialogOptions(name)));
  if (chosen.empty()) return chosen;
  TAVRY_RETURN_IF_ERROR(atomicfile::WriteFileFrom(chosen, next, kCopyMode));
  return chosen;
}

base::Result<reconcile::ExportResult> SaveExport(const std::string& name,
                                                 const ExportWriter& write) {
  appshell::DialogOptions o = SaveCopyDialogOptions(name);
  o.title = i18n::Tr("Save a copy of my notes");
  TAVRY_ASSIGN_OR_RETURN(std::string chosen, ChooseSavePath(o));
  if (chosen.empty()) return reconcile::ExportResult{};
  return write(chosen);
}

base::Result<std::string> SaveFileCopy(int fd, const std::string& name) {
  std::vector<char> buf(kCopyPiece);
  // The view points into buf, which the next call overwrites, so each piece must be used before
  // another is asked for. At end of file the view is empty.
  return SaveBytesCopy(name, [&]() -> base::Result<std::string_view> {
    ssize_t got;
    do {
      got = read(fd, buf.data(), buf.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) return base::Error::New("read " + name + ": the file cannot be read");
    return std::string_view(buf.data(), static_cast<size_t>(got));
  });
}

}  // namespace tavry
