// The front-end service's note methods as one table: each method's name, and the call that takes
// the page's JSON arguments and answers JSON. The shell binds the table without knowing any
// method; tests and benchmarks call through it exactly as the page does.
//
//   BindMethodTable(bindings, svc);
//   const Method* m = bindings.Find("ReadNote");
//   auto text = (*m)(ctx, Json::array({"Plan.md"}));
//
// Arguments are positional, as the page passes them; a missing or mistyped argument is an error
// naming its position. Every path argument passes PagePath before use.
//
// Thread safety: the table is fixed; calls may run at once from any thread.
#ifndef TAVRY_TAVRY_SERVICE_METHOD_TABLE_H_
#define TAVRY_TAVRY_SERVICE_METHOD_TABLE_H_

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "appshell/bindings.h"
#include "base/json_writer.h"
#include "base/result.h"
#include "tavry/host/vault_service.h"
#include "vsync/ids/ids.h"

namespace tavry {

// One call of a table method.
struct MethodCall {
  VaultService& svc;
  HostCall call;
  const appshell::Json& args;
};

using TableMethod = base::Result<appshell::Json> (*)(const MethodCall& call);
// A method whose answer is written as JSON text directly (see appshell::TextMethod).
using TableTextMethod = base::Result<std::string> (*)(const MethodCall& call);

struct MethodEntry {
  std::string_view name;
  TableMethod method;  // null for a text method
  // Where the method takes vault paths: the argument positions checked by PagePath (the tests'
  // hostile-path table is driven by these).
  std::span<const int> path_args;
  TableTextMethod text = nullptr;
};

// Each area's methods; the table is their union.
std::span<const MethodEntry> NoteMethods();
std::span<const MethodEntry> LiveDocMethods();
std::span<const MethodEntry> SearchViewMethods();
std::span<const MethodEntry> ViewStateMethods();
std::span<const MethodEntry> TrashMethods();
std::span<const MethodEntry> LinkMethods();
std::span<const MethodEntry> AssetMethods();
std::span<const MethodEntry> NoteSettingsMethods();
std::span<const MethodEntry> MentionMethods();
std::span<const MethodEntry> TaskMethods();
std::span<const MethodEntry> TemplateSettingsMethods();
std::span<const MethodEntry> TemplateNoteMethods();
std::span<const MethodEntry> DailyMethods();
std::span<const MethodEntry> HistoryMethods();
std::span<const MethodEntry> PropertyMethods();
std::span<const MethodEntry> TagMethods();
std::span<const MethodEntry> GraphMethods();
std::span<const MethodEntry> NoteLinkMethods();
std::span<const MethodEntry> AccountMethods();
std::span<const MethodEntry> TelemetryMethods();
std::span<const MethodEntry> DictationMethods();
std::span<const MethodEntry> DesktopMethods();
std::span<const MethodEntry> ThreadMethods();
std::span<const MethodEntry> SuggestionMethods();
std::span<const MethodEntry> BoardMethods();
std::span<const MethodEntry> PresenceMethods();
std::span<const MethodEntry> QuoteMethods();
std::span<const MethodEntry> NoticeMethods();
std::span<const MethodEntry> PeopleMethods();
std::span<const MethodEntry> MemberMethods();
std::span<const MethodEntry> PermissionMethods();
std::span<const MethodEntry> VaultCopyMethods();
std::span<const MethodEntry> RealmVaultMethods();
std::span<const MethodEntry> RealmPeopleMethods();
std::span<const MethodEntry> RealmDirectoryMethods();
std::span<const MethodEntry> AgentMethods();
std::span<const MethodEntry> AgentRunMethods();
std::span<const MethodEntry> CaptureMethods();
std::span<const MethodEntry> DocumentMethods();
std::span<const MethodEntry> AttachmentMethods();
std::span<const MethodEntry> ShareMethods();
std::span<const MethodEntry> ScopeMethods();
std::span<const MethodEntry> ScopeShareMethods();
std::span<const MethodEntry> SharedMethods();
std::span<const MethodEntry> SharedAssetMethods();
std::span<const MethodEntry> ShareLinkMethods();
std::span<const MethodEntry> NameMethods();
// Every area's methods, in the order they are bound.
std::vector<std::span<const MethodEntry>> MethodAreas();

void BindMethodTable(appshell::Bindings& bindings, VaultService& svc);

// ---- Reading arguments; errors name the position ("argument 2 is not text") ----
base::Result<std::string> TextArg(const appshell::Json& args, size_t i);
base::Result<bool> BoolArg(const appshell::Json& args, size_t i);
// A note's 32 hexadecimal digits; "not a note id: %q" for other text.
base::Result<vsync::NoteID> NoteIDArg(const appshell::Json& args, size_t i);
// A scope's 32 hexadecimal digits; "not a scope id: %q" for other text.
base::Result<vsync::ScopeID> ScopeIDArg(const appshell::Json& args, size_t i);
// A whole number, or `missing` when the argument is absent or null.
base::Result<int64_t> IntArg(const appshell::Json& args, size_t i, int64_t missing);
// The runtime of the call, or app::kNoVaultOpen.
base::Result<RuntimePtr> CallRuntime(const MethodCall& call);
// The record as the page reads it: its WriteJson form (as text for a text method); the writer's
// error for a number JSON cannot hold.
template <typename T>
base::Result<std::string> PageText(const T& record) {
  base::JsonWriter w;
  w.Value(record);
  return w.Finish();
}
template <typename T>
base::Result<appshell::Json> PageJson(const T& record) {
  TAVRY_ASSIGN_OR_RETURN(std::string text, PageText(record));
  return appshell::Json::parse(text);
}
// The call's coordinator, without waiting for one still opening; "device sync is not available"
// without one.
base::Result<std::shared_ptr<reconcile::Coordinator>> CallCoordinator(const MethodCall& call);
// The call's coordinator and the vault path of argument `i`: "device sync is not available"
// without a coordinator, then the path's refusal.
struct CoordinatedPath {
  std::shared_ptr<reconcile::Coordinator> c;
  std::string path;
};
base::Result<CoordinatedPath> CoordinatorAndPath(const MethodCall& call, size_t i);
// The id the coordinator's index records for the note at `path`; "no such note: %s".
base::Result<vsync::NoteID> NoteAtPath(reconcile::Coordinator& c, const std::string& path);
// TextArg through PagePath against the call's vault.
base::Result<std::string> PathArg(const MethodCall& call, const RuntimePtr& rt, size_t i);
base::Result<std::string> PagePathArg(const MethodCall& call, const vault::Vault& v, size_t i);

// Tells the windows of the runtime's vault, with "vault:assetReady", of each attachment that
// arrives, while the runtime stays open; the page draws what waited for it.
std::function<void(const std::string&)> AssetReadyTo(VaultService& svc, const RuntimePtr& rt);

// Replaces the note's text as SaveNote does: through its document, else (a plain-files vault
// without one) its file.
base::Result<void> SaveNoteText(VaultRuntime& rt, const std::string& path, const std::string& text);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_METHOD_TABLE_H_
