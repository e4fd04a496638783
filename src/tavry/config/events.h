// Named events from the program to the page: to every window, or to one. An event's arguments
// become its data on the page: none for no argument, the argument itself for one, the list for
// more.
//
//   EmitEvent("vaults:changed", {});
//   EmitTo(id, "capture:open", {"Inbox.md"});
//
// Both do nothing while the application does not exist, and neither waits for the delivery.
// Thread safety: every function may be called from any thread.
#ifndef TAVRY_TAVRY_CONFIG_EVENTS_H_
#define TAVRY_TAVRY_CONFIG_EVENTS_H_

#include <optional>
#include <string>

#include "appshell/bindings.h"

namespace tavry {

// `args` is a JSON array of the event's arguments.
void EmitEvent(const std::string& name, const appshell::Json& args);
// Nothing when the shell knows no window of that id.
void EmitTo(appshell::ViewId id, const std::string& name, const appshell::Json& args);

// The window a call came from, when it is a window of the shell; none for a call the program
// made itself or a window that is gone.
std::optional<appshell::ViewId> ViewFromContext(const appshell::CallContext& ctx);

}  // namespace tavry

#endif  // TAVRY_TAVRY_CONFIG_EVENTS_H_
