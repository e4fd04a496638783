/*
 * Backs small desktop services with process-wide state: the logger's level, an atomic metered
 * flag, and a replaceable memory hook behind a mutex. The log functions read TAVRY_LOG afresh on
 * each call and let it win over the stored setting. Reports from the network watch pass through
 * SetNetworkMetered, which turns changes of state into hook calls. BindDesktopMethods gives the
 * page its way in, and the methods that take a text check it before acting.
 */
#include "tavry/config/desktop_utils.h"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "appshell/dialogs.h"
#include "base/mutex.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/user_dirs.h"
#include "desktop/metered.h"
#include "i18n/i18n.h"
#include "secretclip/secretclip.h"
#include "tavry/config/app_config.h"
#include "tavry/config/identity.h"
#include "vlog/vlog.h"

namespace tavry {
namespace {

using appshell::CallContext;
using appshell::Json;

vlog::ParsedLevel EnvLevel() {
  const char* v = std::getenv("TAVRY_LOG");
  return vlog::ParseLevel(v != nullptr ? v : "");
}

std::atomic<bool> g_metered{false};

base::Mutex g_reclaim_mu;
std::function<void()> g_reclaim ABSL_GUARDED_BY(g_reclaim_mu);  // none means the default

// Exactly one string is accepted, so extra arguments are refused like missing ones; `what` becomes
// the whole error text.
base::Result<std::string> TextArg(const Json& args, const char* what) {
  if (args.size() != 1 || !args[0].is_string()) return base::Error::New(std::string(what));
  return args[0].get<std::string>();
}

}  // namespace

void ApplyLogLevel() {
  vlog::ParsedLevel env = EnvLevel();
  if (env.known) {
    vlog::SetLevel(env.level);
    return;
  }
  vlog::ParsedLevel stored = vlog::ParseLevel(LoadAppConfig().log_level);
  vlog::SetLevel(stored.known ? stored.level : vlog::kInfo);
}

// Reports the level in force, not the stored one, so the two can differ while TAVRY_LOG names a
// level.
LogLevelPrefs LogLevel() { return {vlog::Debugging() ? "debug" : "info", EnvLevel().known}; }

void SetLogLevel(const std::string& text) {
  vlog::Level level = vlog::ParseLevel(text).level;
  // The parsed level's own word is stored rather than the caller's text, so "trace" is kept as
  // "debug".
  std::string word = vlog::LevelString(level);
  UpdateAppConfig([&](AppConfig& c) {
    c.log_level = word;
    return true;
  });
  if (!EnvLevel().known) vlog::SetLevel(level);
}

DeviceLabelResult DeviceLabel() {
  char name[HOST_NAME_MAX + 1] = {};
  // POSIX does not promise a terminator when the name is cut short. Holding back the last byte,
  // already zero, ends the string in that case too.
  if (::gethostname(name, sizeof name - 1) != 0) {
    return {"a device", base::OsError("gethostname", "", errno)};
  }
  if (name[0] == '\0') return {"a device", std::nullopt};
  return {name, std::nullopt};
}

base::Result<std::string> PlatformCacheDir() {
  TAVRY_ASSIGN_OR_RETURN(std::string dir, base::UserCacheDir());
  return base::JoinPath(dir, Identity().config_dir_name);
}

std::string FirstVaultName() { return i18n::Tr("My Vault"); }

void SetNetworkMetered(const MeteredHooks& hooks, bool metered) {
  // The exchange yields the old state in one atomic step, so when two threads report the same
  // change, just one of them sees a difference and calls the hooks.
  bool was = g_metered.exchange(metered);
  if (was && !metered && hooks.wake_dictation) hooks.wake_dictation();
  if (was != metered && hooks.follow_network) hooks.follow_network(metered);
}

bool NetworkMetered() { return g_metered.load(); }

void WatchMeteredNetwork(MeteredHooks hooks) {
  desktop::WatchNetworkMetered(
      [hooks = std::move(hooks)](bool metered) { SetNetworkMetered(hooks, metered); });
}

void ReclaimMemory() {
  std::function<void()> reclaim;
  {
    base::MutexLock lock(g_reclaim_mu);
    // Copied here and run after the lock is released, so a hook that calls SetReclaimMemory does
    // not wait for a lock its own thread holds.
    reclaim = g_reclaim;
  }
  if (reclaim) {
    reclaim();
  } else {
    ::malloc_trim(0);
  }
}

void SetReclaimMemory(std::function<void()> reclaim) {
  base::MutexLock lock(g_reclaim_mu);
  g_reclaim = std::move(reclaim);
}

void BindDesktopMethods(appshell::Bindings& b, MainWaiter on_main) {
  b.Bind("LogLevel", [](const CallContext&, const Json&) -> base::Result<Json> {
    LogLevelPrefs p = LogLevel();
    return Json{{"level", p.level}, {"fixed", p.fixed}};
  });
  b.Bind("SetLogLevel", [](const CallContext&, const Json& a) -> base::Result<Json> {
    TAVRY_ASSIGN_OR_RETURN(std::string text, TextArg(a, "a log level is needed"));
    SetLogLevel(text);
    return Json();
  });
  // The desktop has no haptics.
  b.Bind("Tick", [](const CallContext&, const Json&) -> base::Result<Json> { return Json(false); });
  b.Bind("OpenExternal", [](const CallContext&, const Json& a) -> base::Result<Json> {
    TAVRY_ASSIGN_OR_RETURN(std::string url, TextArg(a, "a web address is needed"));
    TAVRY_RETURN_IF_ERROR(appshell::OpenExternal(url));
    return Json();
  });
  // `on_main` is captured by value because the handler is called after this function has returned.
  b.Bind("CopySecret", [on_main](const CallContext&, const Json& a) -> base::Result<Json> {
    TAVRY_ASSIGN_OR_RETURN(std::string secret, TextArg(a, "a text to copy is needed"));
    TAVRY_RETURN_IF_ERROR(secretclip::Copy(secret, on_main));
    return Json(true);
  });
}

}  // namespace tavry
