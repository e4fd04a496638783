/*
 * Turns positional JSON arguments from the page into stored settings and repainted title bars.
 * Small readers replace a missing or wrong-typed argument with none, false or empty text, and the
 * method behind them then picks a default or refuses. Methods that concern one vault find it
 * through the call's context and the service. A vault's hue is stored first and painted second,
 * because PaintViewsOf takes the hue and the dark flag from the settings, not from its caller.
 */
#include "tavry/shell/appearance.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/log.h"
#include "base/quote.h"
#include "base/trim_space.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/settings_doc.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "tavry/config/app_config.h"
#include "tavry/config/events.h"
#include "tavry/config/settings.h"
#include "tavry/shell/titlebar.h"
#include "theme/palette.h"
#include "wsconn/node_address.h"

namespace tavry {
namespace {

using appshell::CallContext;
using appshell::Json;

inline const base::Error ErrNoVault = base::Error::New(app::kNoVaultOpen);

// The argument at `i` as a number; none when missing or not a number.
std::optional<double> Number(const Json& a, size_t i) {
  if (i >= a.size() || !a[i].is_number()) return std::nullopt;
  double v = a[i].get<double>();
  // NaN counts as missing, since it would pass through std::clamp unchanged and has no defined
  // cast to int.
  if (std::isnan(v)) return std::nullopt;
  return v;
}

bool BoolField(const Json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

bool Flag(const Json& a, size_t i) { return i < a.size() && a[i].is_boolean() && a[i].get<bool>(); }

std::string Text(const Json& a, size_t i) {
  return i < a.size() && a[i].is_string() ? a[i].get<std::string>() : "";
}

// 0 is in and 360 is out, as both name the same point of the circle; none is out of range too.
bool InHueRange(std::optional<double> hue) { return hue && *hue >= 0 && *hue < 360; }

// A theme record as the page sends it; missing or wrong-typed fields count as no number/text.
ThemeSetting ThemeArg(const Json& a, size_t i) {
  ThemeSetting t;
  // NaN and empty text are values HeldTheme does not accept, so a field the page leaves out ends
  // as the default there: {"hue": 30} becomes hue 30, mode "system", tint 1.
  t.hue = std::nan("");
  t.mode = "";
  t.tint = std::nan("");
  if (i >= a.size() || !a[i].is_object()) return t;
  const Json& o = a[i];
  if (auto h = o.find("hue"); h != o.end() && h->is_number()) t.hue = h->get<double>();
  if (auto m = o.find("mode"); m != o.end() && m->is_string()) t.mode = m->get<std::string>();
  if (auto n = o.find("tint"); n != o.end() && n->is_number()) t.tint = n->get<double>();
  return t;
}

Json ToJson(const theme::FrameColours& v) {
  return {{"bg", v.bg}, {"accent", v.accent}, {"dark", v.dark}, {"overlay", v.overlay}};
}

// The values are held before both uses, so the settings and the native parts get the same hue.
// `dark` is taken as given, not derived from the mode.
void SetTheme(const ThemeSetting& asked, bool dark) {
  ThemeSetting t = HeldTheme(asked);
  SetThemePrefs(t.mode, dark, t.hue, t.tint);
  ApplyNativeTheme(dark, t.hue);
}

base::Result<Json> SetVaultHueOf(const VaultService& svc, const CallContext& ctx,
                                 std::optional<double> hue, bool own) {
  RuntimePtr rt = svc.Rt(HostCall(ctx));
  if (rt == nullptr) return ErrNoVault;
  // An unusable hue takes the vault's own hue away instead of failing the call: (-4, true) is
  // stored as not own.
  if (!InHueRange(hue)) own = false;
  SetVaultHue(rt->root, own, hue.value_or(kDefaultHue));
  PaintViewsOf(svc, rt);
  return Json();
}

void PaintFrameColours(const VaultService& svc, const CallContext& ctx, std::optional<double> hue,
                       bool own, bool dark, int ms) {
  SetFrameColoursShift(ms);
  RememberThemeDark(dark);
  // The native theme keeps the stored theme hue; the hue passed in colours the calling window
  // alone.
  ApplyNativeTheme(dark, ThemePrefs().hue);
  std::optional<appshell::ViewId> view = ViewFromContext(ctx);
  RuntimePtr rt = svc.Rt(HostCall(ctx));
  // Without a vault the window gets the default hue, whatever hue the page asked for.
  if (rt == nullptr) {
    if (view) ApplyWindowHue(*view, true, dark, kDefaultHue);
    return;
  }
  if (view) ApplyWindowHue(*view, own, dark, hue.value_or(kDefaultHue));
}

base::Result<Json> NoteSlashUsedMethod(const std::string& entry) {
  if (!IsInsertMenuEntry(entry)) {
    return base::Error::New("not an insert-menu entry: " + base::Quote(entry));
  }
  Json list = Json::array();
  for (const std::string& e : NoteSlashUsed(entry)) list.push_back(e);
  return list;
}

base::Result<Json> SetCloudUrlOf(const VaultService& svc, const CallContext& ctx,
                                 const std::string& asked) {
  std::string address(base::TrimSpace(asked));
  if (!wsconn::ValidNodeAddress(address)) {
    return reconcile::ErrBadNodeAddress;
  }
  // The address goes into the settings even with no vault open; with one, its records are given it
  // too.
  SetCloudUrl(address);
  if (auto coord = svc.CoordinatorOf(HostCall(ctx))) {
    // A failed record is logged, not returned: the sync gets the address directly and the call
    // still succeeds.
    if (auto recorded = coord->records().SetVaultCloudURL(address); !recorded.ok()) {
      base::Logf("[sync] recording the vault's cloud node: {}", recorded.error().Text());
      coord->sync().cloud().SetCloudURL(address);
    }
  }
  return Json();
}

}  // namespace

ThemeSetting HeldTheme(ThemeSetting t) {
  if (!InHueRange(std::isnan(t.hue) ? std::nullopt : std::optional<double>(t.hue))) t.hue = 260;
  if (t.mode != "light" && t.mode != "dark") t.mode = "system";
  // Written as a negated range so that NaN, for which both comparisons are false, also ends as 1.
  if (!(t.tint >= 0 && t.tint <= 2)) t.tint = 1;
  return t;
}

RuntimePtr ActiveRuntime(const VaultService& svc) {
  appshell::ViewId active = svc.Active();
  // 0 stands for no active window; an active window that has no runtime falls back to the primary
  // one as well.
  RuntimePtr rt = active != 0 ? svc.Rt(HostCall(active)) : nullptr;
  return rt != nullptr ? rt : svc.Primary();
}

bool IsActiveView(const VaultService& svc, appshell::ViewId id) {
  appshell::ViewId active = svc.Active();
  return active == 0 || active == id;
}

void PaintViewsOf(const VaultService& svc, const RuntimePtr& rt) {
  VaultHueChoice hue = VaultHue(rt->root);
  bool dark = ThemePrefs().dark;
  for (appshell::ViewId id : svc.ViewsOfRoot(rt->root)) ApplyWindowHue(id, hue.own, dark, hue.hue);
}

bool IsInsertMenuEntry(const std::string& entry) {
  if (entry.empty() || entry.size() > 64) return false;
  // Looks at single bytes against plain ASCII ranges, so an accented letter is refused and the
  // answer does not depend on the locale.
  for (char c : entry) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == ':' || c == '_' || c == '+' || c == '#' || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The handlers hold `svc` by reference, so it must outlive the calls made through `b`.
void BindAppearanceMethods(appshell::Bindings& b, VaultService& svc) {
  b.Bind("Theme", [](const CallContext&, const Json&) -> base::Result<Json> {
    ThemeChoice t = ThemePrefs();
    return Json{{"hue", t.hue}, {"mode", t.mode}, {"tint", LoadAppConfig().ThemeTint()}};
  });
  b.Bind("SetTheme", [](const CallContext&, const Json& a) -> base::Result<Json> {
    SetTheme(ThemeArg(a, 0), Flag(a, 1));
    return Json();
  });
  b.Bind("ThemeVodadi", [](const CallContext&, const Json& a) -> base::Result<Json> {
    ThemeSetting t = ThemeArg(a, 0);
    // Nothing is stored or painted here; a hue of -5 gives the colours of hue 260.
    return ToJson(theme::FrameColoursFor(Flag(a, 1), HeldTheme(t).hue));
  });
  b.Bind("VaultHue", [&svc](const CallContext& c, const Json&) -> base::Result<Json> {
    RuntimePtr rt = svc.Rt(HostCall(c));
    if (rt == nullptr) return ErrNoVault;
    VaultHueChoice h = VaultHue(rt->root);
    return Json{{"hue", h.hue}, {"own", h.own}};
  });
  b.Bind("SetVaultHue", [&svc](const CallContext& c, const Json& a) -> base::Result<Json> {
    return SetVaultHueOf(svc, c, Number(a, 0), Flag(a, 1));
  });
  b.Bind("PaintVodadi", [&svc](const CallContext& c, const Json& a) -> base::Result<Json> {
    // Clamped before the cast, as a double beyond the range of int has no defined conversion: 1e12
    // becomes 1000000000, 250.7 becomes 250 and a missing value 0.
    std::optional<double> ms = Number(a, 3);
    PaintFrameColours(svc, c, Number(a, 0), Flag(a, 1), Flag(a, 2),
                      ms ? static_cast<int>(std::clamp(*ms, -1e9, 1e9)) : 0);
    return Json();
  });
  b.Bind("Panes", [](const CallContext&, const Json&) -> base::Result<Json> {
    AppConfig c = LoadAppConfig();
    return Json{{"navCollapsed", c.nav_collapsed}, {"rightCollapsed", c.right_collapsed}};
  });
  b.Bind("SetPanes", [](const CallContext&, const Json& a) -> base::Result<Json> {
    const Json layout = a.empty() || !a[0].is_object() ? Json::object() : a[0];
    // Both flags are written on each call, so a field left out is stored as false, not kept as it
    // was.
    SetPaneLayout(BoolField(layout, "navCollapsed"), BoolField(layout, "rightCollapsed"));
    return Json();
  });
  b.Bind("TextZoom", [](const CallContext&, const Json&) -> base::Result<Json> {
    return Json(LoadAppConfig().TextZoom());
  });
  b.Bind("SetTextZoom", [](const CallContext&, const Json& a) -> base::Result<Json> {
    // A missing or non-numeric zoom becomes 0.5, the lower end, not 1; a zoom of 10 becomes 3.
    SetTextZoom(std::clamp(Number(a, 0).value_or(0.5), 0.5, 3.0));
    return Json();
  });
  b.Bind("Language", [](const CallContext&, const Json&) -> base::Result<Json> {
    return Json(LoadAppConfig().language);
  });
  b.Bind("SetLanguage", [](const CallContext&, const Json& a) -> base::Result<Json> {
    std::string language = Text(a, 0);
    if (language != "" && language != "system" && language != "de" && language != "en") {
      // An unknown language such as "fr" becomes empty without an error, and the second argument
      // is still passed on.
      language = "";
    }
    SetLanguagePrefs(language, Text(a, 1));
    return Json();
  });
  b.Bind("ToolbarSwipeSeen", [](const CallContext&, const Json&) -> base::Result<Json> {
    return Json(LoadAppConfig().toolbar_swipe_seen);
  });
  b.Bind("SetToolbarSwipeSeen", [](const CallContext&, const Json&) -> base::Result<Json> {
    SetToolbarSwipeSeen();
    return Json();
  });
  b.Bind("SlashMenuSettings", [](const CallContext&, const Json&) -> base::Result<Json> {
    AppConfig c = LoadAppConfig();
    Json recent = Json::array();
    for (const std::string& e : c.slash_recent) recent.push_back(e);
    return Json{{"on", !c.slash_menu_off}, {"recent", recent}};
  });
  b.Bind("SetSlashMenuOn", [](const CallContext&, const Json& a) -> base::Result<Json> {
    SetSlashMenuOn(Flag(a, 0));
    return Json();
  });
  b.Bind("NoteSlashUsed", [](const CallContext&, const Json& a) -> base::Result<Json> {
    return NoteSlashUsedMethod(Text(a, 0));
  });
  b.Bind("SetCloudURL", [&svc](const CallContext& c, const Json& a) -> base::Result<Json> {
    return SetCloudUrlOf(svc, c, Text(a, 0));
  });
  b.Bind("SetCloudWSPort", [&svc](const CallContext& c, const Json& a) -> base::Result<Json> {
    auto coord = svc.CoordinatorOf(HostCall(c));
    if (coord == nullptr) return ErrNoVault;
    std::optional<double> port = Number(a, 0);
    // This only guards the cast to int: 8443.5 is refused here, while 70000 passes and is left to
    // the records to judge.
    if (!port || *port != std::floor(*port) || *port < -1e9 || *port > 1e9) {
      return reconcile::ErrNotAPort;
    }
    TAVRY_RETURN_IF_ERROR(coord->records().SetVaultCloudWSPort(static_cast<int>(*port)));
    return Json();
  });
}

}  // namespace tavry
