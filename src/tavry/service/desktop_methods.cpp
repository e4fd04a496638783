// The page's methods for the application icon's face and the device load level.
#include <limits>

#include "tavry/host/device_load.h"
#include "tavry/service/icon_face.h"
#include "tavry/service/method_table.h"

namespace tavry {
namespace {

using appshell::Json;

bool Flag(const Json& a, size_t i) { return i < a.size() && a[i].is_boolean() && a[i].get<bool>(); }

// A missing or mistyped hue is no hue at all, which the face turns into the neutral one.
double Hue(const Json& a, size_t i) {
  if (i < a.size() && a[i].is_number()) return a[i].get<double>();
  return std::numeric_limits<double>::quiet_NaN();
}

base::Result<Json> IconFaceMethod(const MethodCall& m) {
  return PageJson(AppIconFaceFor(Hue(m.args, 0), Flag(m.args, 1), Flag(m.args, 2)));
}

base::Result<Json> DeviceLoadMethod(const MethodCall&) {
  return PageJson(DeviceLoadPrefs{.level = CurrentDeviceLoad()});
}

base::Result<Json> SetDeviceLoadMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string level, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(bool changed, StoreDeviceLoad(level));
  if (changed) m.svc.passes().ApplyDeviceLoad();
  return Json();
}

constexpr MethodEntry kDesktopMethods[] = {
    {"AppIconFace", IconFaceMethod, {}},
    {"DeviceLoad", DeviceLoadMethod, {}},
    {"SetDeviceLoad", SetDeviceLoadMethod, {}},
};

}  // namespace

std::span<const MethodEntry> DesktopMethods() { return kDesktopMethods; }

}  // namespace tavry
