// The share inbox from the page: what waits there, dropping a share, and taking one into the
// vault.
#include "tavry/service/capture/quick_capture.h"
#include "tavry/service/capture/share_import.h"
#include "tavry/service/method_table.h"

namespace tavry {
namespace {

using appshell::Json;

base::Result<Json> PendingSharesMethod(const MethodCall& m) {
  return ToJson(PendingShares(m.svc, m.call));
}

base::Result<Json> DiscardShareMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string id, TextArg(m.args, 0));
  TAVRY_RETURN_IF_ERROR(DiscardShare(id));
  return Json();
}

// The destination as the page writes it: {"kind", "dir"}.
base::Result<ShareDestination> DestinationArg(const Json& args, size_t i) {
  // The index counts from 0 but the text from 1, so a bad value at `i` = 1 reads "argument 2 is
  // not a destination".
  const auto bad = base::Error::New("argument " + std::to_string(i + 1) + " is not a destination");
  // The bounds test has to come before `args[i]`, which must not be read past the end.
  if (!args.is_array() || i >= args.size() || !args[i].is_object()) return bad;
  ShareDestination to;
  // An absent or null key leaves its field as `ShareDestination` starts it, so `{}` is accepted; a
  // value of another type refuses the whole argument. Other keys are ignored.
  for (auto [key, into] : {std::pair{"kind", &to.kind}, std::pair{"dir", &to.dir}}) {
    auto it = args[i].find(key);
    if (it == args[i].end() || it->is_null()) continue;
    if (!it->is_string()) return bad;
    *into = it->get<std::string>();
  }
  return to;
}

base::Result<Json> ImportShareMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string id, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(ShareDestination to, DestinationArg(m.args, 1));
  // Reached only once both arguments have parsed, so a malformed destination imports nothing.
  TAVRY_ASSIGN_OR_RETURN(ShareResult r, ImportShare(m.svc, m.call, id, to, LocalNow()));
  return ToJson(r);
}

constexpr MethodEntry kShareMethods[] = {
    {"PendingShares", PendingSharesMethod, {}},
    {"DiscardShare", DiscardShareMethod, {}},
    {"ImportShare", ImportShareMethod, {}},
};

}  // namespace

// The span views a table of static storage, so it stays valid after the return.
std::span<const MethodEntry> ShareMethods() { return kShareMethods; }

}  // namespace tavry
