// Small pieces of the desktop shell: the log level with its environment override and its
// setting, the device's label, the cache folder, the first vault's name, the network's metered
// state, handing freed memory back to the system, and the bound methods only the desktop answers
// this way (LogLevel, SetLogLevel, Tick, OpenExternal, CopySecret).
//
//   ApplyLogLevel();                                   // at start: TAVRY_LOG, else "logLevel"
//   BindDesktopMethods(bindings, [&](auto& f) { app.RunOnMainWait(f); });
//
// Thread safety: every function may be called from any thread.
#ifndef TAVRY_TAVRY_CONFIG_DESKTOP_UTILS_H_
#define TAVRY_TAVRY_CONFIG_DESKTOP_UTILS_H_

#include <functional>
#include <optional>
#include <string>

#include "appshell/bindings.h"
#include "base/result.h"

namespace tavry {

// The level of TAVRY_LOG when it names one, else of the setting "logLevel", else normal.
void ApplyLogLevel();

struct LogLevelPrefs {
  std::string level;   // "debug" or "info"
  bool fixed = false;  // TAVRY_LOG names a level, so the setting has no effect
};
LogLevelPrefs LogLevel();
// Stores "debug" or "info" (a text that names no level is "info"); takes effect at once unless
// TAVRY_LOG pins the level.
void SetLogLevel(const std::string& text);

struct DeviceLabelResult {
  std::string label;  // the host name; "a device" when it is empty or cannot be read
  std::optional<base::Error> error;
};
DeviceLabelResult DeviceLabel();

// The settings folder name inside XDG_CACHE_HOME, else inside HOME's ".cache".
base::Result<std::string> PlatformCacheDir();

// "My Vault" in the interface language.
std::string FirstVaultName();

// What the metered-network watch reaches when the state changes.
struct MeteredHooks {
  // Sends the dictation controller's wake signal without waiting; none when there is none.
  std::function<void()> wake_dictation;
  // Passes the state to every open vault's coordinator.
  std::function<void(bool metered)> follow_network;
};
// Records the state; a change from metered to not metered wakes dictation, any change is
// followed by the vaults; the same state twice changes nothing.
void SetNetworkMetered(const MeteredHooks& hooks, bool metered);
bool NetworkMetered();
// Starts the process's one metered-network watch, its reports recorded and passed to
// SetNetworkMetered with `hooks`; waits up to 2 s for the first answer. Later calls do nothing.
void WatchMeteredNetwork(MeteredHooks hooks);

// Hands memory freed inside the process back to the system; replaceable (the model code trims
// its own heap first).
void ReclaimMemory();
void SetReclaimMemory(std::function<void()> reclaim);

// Runs a function on the toolkit's main thread and returns once it has run.
using MainWaiter = std::function<void(const std::function<void()>&)>;
void BindDesktopMethods(appshell::Bindings& bindings, MainWaiter on_main);

}  // namespace tavry

#endif  // TAVRY_TAVRY_CONFIG_DESKTOP_UTILS_H_
