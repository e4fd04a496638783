/*
 * Reads the file at most once and refuses to write once it was found present but unreadable, which
 * is why the owner must call Load before the first Save.
 */
#include "reconcile/coordinator/notices/sealed_state_file.h"

#include <filesystem>
#include <system_error>

#include "base/os_error.h"
#include "statefile/statefile.h"
#include "vlog/vlog.h"

namespace tavry::reconcile {

std::optional<std::string> SealedStateFile::Load() {
  if (loaded_ || path_.empty()) return std::nullopt;
  // Set before reading, so a failed read is not tried again.
  loaded_ = true;
  base::Result<std::string> text = seal_->Read(path_, label_);
  if (text.ok()) return *std::move(text);
  std::error_code ec;
  // A missing file is not locked, so the first Save may create it.
  if (base::Is(text.error(), base::ErrNotExist) || !std::filesystem::exists(path_, ec)) {
    return std::nullopt;
  }
  locked_ = true;
  if (!base::Is(text.error(), statefile::ErrNoDeviceKey)) {
    vlog::Debugf(fmt::runtime(read_line_), text.error().Text());
  }
  return std::nullopt;
}

void SealedStateFile::Save(std::string_view text) {
  if (locked_ || path_.empty()) return;
  const std::filesystem::path dir = std::filesystem::path(path_).parent_path();
  std::error_code ec;
  // True only when a folder was made, so the mode of an existing one is left alone.
  if (std::filesystem::create_directories(dir, ec)) {
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
  }
  if (ec) return;
  if (auto written = seal_->Write(path_, label_, text, 0600); !written.ok()) {
    vlog::Debugf(fmt::runtime(write_line_), written.error().Text());
  }
}

}  // namespace tavry::reconcile
