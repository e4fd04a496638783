/*
 * Adds at most one finding to a vault report, listing the active devices that may undo its
 * rejections. The report is left as it was while no rejection is recorded, or while no active
 * device declares a level below 1.
 */
#include "doctor/honors_audit.h"

#include <algorithm>
#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/rejections.h"
#include "vsync/ids/note_ids.h"

namespace tavry::doctor {
namespace {

// An id under eight characters comes back whole, so neither substr starts past its end;
// "abcd12340000" gives "abcd 1234".
std::string ShortID(const std::string& id) {
  return id.size() < 8 ? id : id.substr(0, 4) + " " + id.substr(4, 4);
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

void AuditHonors(Report& r, const crdt::Reader& home) {
  if (notedoc::Rejections(home).empty()) return;
  std::vector<std::string> names;
  for (const auto& [id, d] : notedoc::Devices(home)) {
    if (!d.Active() || d.honors >= 1) continue;
    names.push_back(d.name.empty() ? ShortID(id) : d.name);
  }
  if (names.empty()) return;
  // Sorted by the names as shown, so the text does not follow the order of the device ids.
  std::sort(names.begin(), names.end());
  r.findings.push_back(
      {kRejectionsNotHonored, "", vsync::NoteHex(vsync::kHomeManifestID),
       i18n::Tr("%d device(s) on a build that does not honor the vault's rejections (%s): each "
                "may push a rejected record back. Update Tavry there, or revoke the device if it "
                "is gone.",
                {static_cast<int64_t>(names.size()), Joined(names)}),
       false, false});
}

}  // namespace tavry::doctor
