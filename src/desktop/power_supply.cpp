/*
 * Decides in one pass over the supply folders whether background work may run. An external supply
 * that is online settles it at once, while a discharging battery is only noted, since such a
 * supply may still follow in the listing. ReadSys turns a failed read into an empty text, which
 * matches none of the words compared.
 */
#include "desktop/power_supply.h"

#include "base/fs.h"
#include "base/path.h"
#include "base/trim_space.h"

namespace tavry::desktop {
namespace {

// A supply file holds one short word; anything longer is not one we know.
constexpr size_t kSysFileLimit = 4096;

bool IsExternal(const std::string& type) {
  return type == "Mains" || type == "USB" || type == "USB_C" || type == "USB_PD";
}

}  // namespace

std::string ReadSys(const std::string& path) {
  auto text = base::ReadFileHead(path, kSysFileLimit);
  if (!text.ok()) return "";
  return std::string(base::TrimSpace(*text));
}

bool MainsPowered(const std::string& root) {
  auto names = base::ReadDirNames(root);
  if (!names.ok()) return true;
  bool discharging = false;
  for (const std::string& name : *names) {
    std::string supply = base::JoinPath(root, name);
    std::string type = ReadSys(base::JoinPath(supply, "type"));
    if (IsExternal(type)) {
      if (ReadSys(base::JoinPath(supply, "online")) == "1") return true;
    } else if (type == "Battery" && ReadSys(base::JoinPath(supply, "status")) == "Discharging") {
      discharging = true;
    }
  }
  return !discharging;
}

}  // namespace tavry::desktop
