#include "reconcile/plain_files_choice.h"

#include "base/log.h"

namespace tavry::reconcile {
namespace {

base::Result<void> PersistPlainFiles(const std::string& root, localsettings::Sealer* seal,
                                     bool value) {
  auto updated = localsettings::Update(
      root, seal, [value](localsettings::Settings& s) { s.plaintext_files = value; });
  if (!updated.ok()) return updated.error();
  return base::Ok();
}

}  // namespace

base::Result<std::optional<bool>> ReadPlainFiles(const std::string& root,
                                                 localsettings::Sealer* seal) {
  TAVRY_ASSIGN_OR_RETURN(localsettings::Settings settings, localsettings::Read(root, seal));
  return settings.plaintext_files;
}

bool DecidePlainFiles(const std::string& root, localsettings::Sealer* seal) {
  auto choice = ReadPlainFiles(root, seal);
  if (!choice.ok()) {
    base::Logf("[files] the plaintext-files choice could not be read: {}", choice.error().Text());
    return kPlainFilesDefault;
  }
  if (choice->has_value()) return **choice;
  auto recorded = PersistPlainFiles(root, seal, kPlainFilesDefault);
  if (!recorded.ok()) {
    base::Logf("[files] recording the plaintext-files choice: {}", recorded.error().Text());
  }
  return kPlainFilesDefault;
}

base::Result<void> RecordUndecidedPlainFiles(const std::string& root, localsettings::Sealer* seal) {
  auto choice = ReadPlainFiles(root, seal);
  if (!choice.ok()) {
    base::Logf("[files] the plaintext-files choice could not be read, so none was written: {}",
               choice.error().Text());
    return base::Ok();
  }
  if (choice->has_value()) return base::Ok();
  return PersistPlainFiles(root, seal, kPlainFilesDefault);
}

}  // namespace tavry::reconcile
