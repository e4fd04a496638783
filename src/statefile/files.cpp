// Reading and writing state files through the sealer.
#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "statefile/statefile.h"

namespace tavry::statefile {
namespace {

std::string_view AsText(base::ByteSpan bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

base::Result<std::vector<uint8_t>> Sealer::Read(const std::string& path,
                                                std::string_view label) const {
  TAVRY_ASSIGN_OR_RETURN(std::string data, base::ReadFile(path));
  auto contents = Open(label, base::Bytes(data));
  if (!contents.ok()) {
    // Where state files are sealed, a file without the seal is a damaged one or one put there in
    // its place; only Reseal takes a plain file in.
    if (contents.error() != ErrNotSealed) return contents.error();
    if (sealing_) return base::Error::WrapText(ErrMalformed.Text() + ": not sealed", ErrMalformed);
    return std::vector<uint8_t>(data.begin(), data.end());
  }
  return std::vector<uint8_t>(contents->begin(), contents->end());
}

base::Result<void> Sealer::Write(const std::string& path, std::string_view label,
                                 base::ByteSpan contents, uint32_t perm) const {
  if (!sealing_) return atomicfile::WriteFile(path, AsText(contents), perm);
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> sealed, Seal(label, contents));
  return atomicfile::WriteFile(path, AsText(sealed), perm);
}

base::Result<void> Sealer::Reseal(const std::string& path, std::string_view label,
                                  uint32_t perm) const {
  if (!sealing_) return base::Ok();
  auto data = base::ReadFile(path);
  if (!data.ok() || Sealed(base::Bytes(*data))) return base::Ok();
  return Write(path, label, base::Bytes(*data), perm);
}

}  // namespace tavry::statefile
