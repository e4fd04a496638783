/*
 * Binds each area's methods to the shell, and holds the helpers with which those methods read
 * their arguments and find their runtime, coordinator or vault path. BindMethodTable walks
 * MethodAreas and binds one closure for each entry; when the page calls, the closure packs the
 * service, the caller and the arguments into a MethodCall and runs the entry's function. The
 * helpers that can refuse answer a base::Result, so a method can stop at the first refusal. The
 * closures hold the service by reference, so it must outlive the bindings.
 */
#include "tavry/service/method_table.h"

#include <fmt/format.h>

#include "app/shell.h"
#include "base/quote.h"
#include "membership/scopes/scope_ids.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "tavry/config/page_paths.h"
#include "tavry/host/errors.h"
#include "tavry/service/assist_methods.h"
#include "vsync/ids/note_ids.h"

namespace tavry {

using appshell::Json;

base::Result<std::string> TextArg(const Json& args, size_t i) {
  // The order matters: the element is looked at only once args is known to be an array that
  // reaches it. Positions count from 0 in code and from 1 in messages, so i = 1 gives "argument 2
  // is not text".
  if (!args.is_array() || i >= args.size() || !args[i].is_string()) {
    return base::Error::New(fmt::format("argument {} is not text", i + 1));
  }
  return args[i].get<std::string>();
}

base::Result<vsync::NoteID> NoteIDArg(const Json& args, size_t i) {
  TAVRY_ASSIGN_OR_RETURN(std::string text, TextArg(args, i));
  std::optional<vsync::NoteID> id = vsync::ParseNoteIDHex(text);
  if (!id) return base::Error::New("not a note id: " + base::Quote(text));
  return *id;
}

base::Result<vsync::ScopeID> ScopeIDArg(const Json& args, size_t i) {
  TAVRY_ASSIGN_OR_RETURN(std::string text, TextArg(args, i));
  std::optional<vsync::ScopeID> id = membership::ParseScope(text);
  if (!id) return base::Error::New("not a scope id: " + base::Quote(text));
  return *id;
}

base::Result<bool> BoolArg(const Json& args, size_t i) {
  // Nothing is converted: 0, 1 and "true" are refused, and so is an absent argument.
  if (!args.is_array() || i >= args.size() || !args[i].is_boolean()) {
    return base::Error::New(fmt::format("argument {} is not true or false", i + 1));
  }
  return args[i].get<bool>();
}

base::Result<int64_t> IntArg(const Json& args, size_t i, int64_t missing) {
  // Arguments that are no array at all also count as missing, so a caller that needs the number
  // must tell by the value it chose for `missing`.
  if (!args.is_array() || i >= args.size() || args[i].is_null()) return missing;
  if (args[i].is_number_integer()) return args[i].get<int64_t>();
  // The page's numbers are doubles; a whole one within range is taken as it is.
  if (args[i].is_number_float()) {
    double d = args[i].get<double>();
    if (d == static_cast<double>(static_cast<int64_t>(d)) && d > -9e15 && d < 9e15) {
      return static_cast<int64_t>(d);
    }
  }
  // Text, booleans and fractions such as 2.5 end here.
  return base::Error::New(fmt::format("argument {} is not a whole number", i + 1));
}

base::Result<RuntimePtr> CallRuntime(const MethodCall& call) {
  RuntimePtr rt = call.svc.Rt(call.call);
  if (rt == nullptr) return app::ErrNoVaultOpen;
  return rt;
}

std::function<void(const std::string&)> AssetReadyTo(VaultService& svc, const RuntimePtr& rt) {
  // The weak pointer keeps a stored callback from holding a closed runtime open; once the runtime
  // is gone, the event is dropped. The service is held by reference and must outlive the callback.
  return [&svc, weak = std::weak_ptr(rt)](const std::string& hex) {
    if (auto held = weak.lock())
      svc.EmitFor(held, "vault:assetReady", appshell::Json::array({hex}));
  };
}

base::Result<std::string> PathArg(const MethodCall& call, const RuntimePtr& rt, size_t i) {
  // rt must not be null: it is dereferenced without a check, so callers test it first.
  return PagePathArg(call, *rt->v, i);
}

base::Result<std::string> PagePathArg(const MethodCall& call, const vault::Vault& v, size_t i) {
  // The type is checked before the path, so a number is refused as "not text" and never reaches
  // PagePath.
  TAVRY_ASSIGN_OR_RETURN(std::string path, TextArg(call.args, i));
  return PagePath(v, path);
}

base::Result<std::shared_ptr<reconcile::Coordinator>> CallCoordinator(const MethodCall& call) {
  std::shared_ptr<reconcile::Coordinator> c = call.svc.CoordinatorOf(call.call);
  if (c == nullptr) return ErrNoDeviceSync;
  return c;
}

base::Result<CoordinatedPath> CoordinatorAndPath(const MethodCall& call, size_t i) {
  RuntimePtr rt = call.svc.Rt(call.call);
  // With no runtime there is no coordinator either, so both cases give ErrNoDeviceSync. This test
  // must stay ahead of PathArg, which dereferences rt.
  std::shared_ptr<reconcile::Coordinator> c = rt == nullptr ? nullptr : rt->Coordinator();
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(call, rt, i));
  return CoordinatedPath{std::move(c), std::move(path)};
}

base::Result<vsync::NoteID> NoteAtPath(reconcile::Coordinator& c, const std::string& path) {
  // The path is looked up as given, without PagePath; a path from the page has to be checked
  // before it comes here.
  std::optional<vsync::NoteID> note = c.notes().NoteIDForPath(path);
  if (!note) return base::Error::New("no such note: " + path);
  return *note;
}

std::vector<std::span<const MethodEntry>> MethodAreas() {
  // An area left out of this list is not bound, and the hostile-path test, which walks the same
  // list, does not see it. The spans copy no entries, so each area's array must have static
  // storage.
  return {NoteMethods(),
          LiveDocMethods(),
          SearchViewMethods(),
          ViewStateMethods(),
          TrashMethods(),
          LinkMethods(),
          AssetMethods(),
          NoteSettingsMethods(),
          MentionMethods(),
          TaskMethods(),
          TemplateSettingsMethods(),
          TemplateNoteMethods(),
          DailyMethods(),
          HistoryMethods(),
          PropertyMethods(),
          TagMethods(),
          GraphMethods(),
          NoteLinkMethods(),
          AccountMethods(),
          TelemetryMethods(),
          DictationMethods(),
          DesktopMethods(),
          ThreadMethods(),
          SuggestionMethods(),
          BoardMethods(),
          PresenceMethods(),
          QuoteMethods(),
          NoticeMethods(),
          PeopleMethods(),
          MemberMethods(),
          PermissionMethods(),
          VaultCopyMethods(),
          RealmVaultMethods(),
          RealmPeopleMethods(),
          RealmDirectoryMethods(),
          AgentMethods(),
          AgentRunMethods(),
          CaptureMethods(),
          DocumentMethods(),
          AttachmentMethods(),
          ShareMethods(),
          ScopeMethods(),
          ScopeShareMethods(),
          SharedMethods(),
          SharedAssetMethods(),
          ShareLinkMethods(),
          NameMethods(),
          AssistMethods(),
          AssistSettingsMethods(),
          AssistCheckMethods()};
}

void BindMethodTable(appshell::Bindings& bindings, VaultService& svc) {
  for (auto area : MethodAreas()) {
    for (const MethodEntry& e : area) {
      // The text pointer decides the kind of binding; a text method's `method` is null and must
      // not reach Bind below.
      if (e.text != nullptr) {
        bindings.BindText(std::string(e.name),
                          [&svc, m = e.text](const appshell::CallContext& ctx,
                                             const Json& args) -> base::Result<std::string> {
                            return m(MethodCall{svc, HostCall(ctx), args});
                          });
        continue;
      }
      bindings.Bind(std::string(e.name),
                    [&svc, m = e.method](const appshell::CallContext& ctx,
                                         const Json& args) -> base::Result<Json> {
                      // MethodCall refers to args rather than copying them, so a method that
                      // leaves work running after it returns must copy what that work needs.
                      return m(MethodCall{svc, HostCall(ctx), args});
                    });
    }
  }
}

}  // namespace tavry
