#include "reconcile/coordinator/device_roster.h"

#include "notedoc/containers.h"

namespace tavry::reconcile {

std::map<std::string, std::string> DeviceProtections(const crdt::Reader& doc) {
  std::map<std::string, std::string> out;
  for (crdt::ObjId devices : notedoc::MapObjs(doc, crdt::kRootObjId, "devices")) {
    for (const std::string& id : doc.Keys(devices)) {
      std::vector<crdt::ObjId> entries = notedoc::MapObjs(doc, devices, id);
      if (entries.empty()) continue;
      out.emplace(id, notedoc::RStr(doc, entries.front(), "protection"));
    }
  }
  return out;
}

base::Result<bool> SetDeviceProtection(crdt::Doc& doc, std::string_view device_hex,
                                       std::string_view mode) {
  auto devices = notedoc::MapObj(doc, crdt::kRootObjId, "devices", false);
  if (!devices.ok() || !devices->existed) return false;
  auto entry = notedoc::MapObj(doc, devices->obj, device_hex, false);
  if (!entry.ok() || !entry->existed) return false;
  if (notedoc::RStr(doc, entry->obj, "protection") == mode) return false;
  doc.Put(entry->obj, "protection", crdt::NewStr(std::string(mode)));
  doc.Commit("scope.membership", notedoc::CommitTime());
  return true;
}

}  // namespace tavry::reconcile
