/*
 * Forwards events to the current application, if there is one, and checks that a call's view still
 * names a window.
 */
#include "tavry/config/events.h"

#include "appshell/application.h"

namespace tavry {

void EmitEvent(const std::string& name, const appshell::Json& args) {
  if (appshell::Application* app = appshell::Application::Current()) app->Emit(name, args);
}

void EmitTo(appshell::ViewId id, const std::string& name, const appshell::Json& args) {
  if (appshell::Application* app = appshell::Application::Current()) app->EmitTo(id, name, args);
}

std::optional<appshell::ViewId> ViewFromContext(const appshell::CallContext& ctx) {
  appshell::Application* app = appshell::Application::Current();
  if (ctx.view == 0 || app == nullptr) return std::nullopt;
  bool known = false;
  // The lookup runs on the main thread; waiting for it keeps the reference to `known` valid and
  // its value ready.
  app->RunOnMainWait([&] { known = app->WindowById(ctx.view) != nullptr; });
  if (!known) return std::nullopt;
  return ctx.view;
}

}  // namespace tavry
