// The people directory of an organisation this person manages, from the page: reading a
// directory (CSV text or a Nextcloud server) or the one the connector published, the setup the
// last pass left, a pass previewed or carried out, the connector and its settings, and the
// manager's decisions for it (held removals released, proposed directory users admitted).
//
// A directory's password serves the one read: it is never logged, and the page clears its field
// once the read returns.
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json_writer.h"
#include "orgs/directory_connector.h"
#include "orgs/directory_pass.h"
#include "orgs/directory_setup.h"
#include "orgs/front_entries.h"
#include "tavry/host/realm_vaults_follow.h"
#include "tavry/service/host_method_args.h"
#include "tavry/service/method_table.h"
#include "tavry/service/realm_logged.h"

namespace tavry {
namespace {

using appshell::Json;

std::string Dir(const MethodCall& m) { return orgs::PersonDir(*m.svc.person()); }

// The fields of a record argument; a field of another type reads as empty, false or 0.
std::string Field(const Json& o, const char* key) {
  return o.is_object() && o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : "";
}
int64_t IntField(const Json& o, const char* key) {
  return o.is_object() && o.contains(key) && o[key].is_number_integer() ? o[key].get<int64_t>() : 0;
}

const Json& At(const Json& args, size_t i) {
  static const Json kNone;
  return args.is_array() && i < args.size() ? args[i] : kNone;
}

orgs::DirectorySource SourceArg(const Json& args, size_t i) {
  const Json& o = At(args, i);
  return {Field(o, "kind"), Field(o, "csv"), Field(o, "url"), Field(o, "user"),
          Field(o, "password")};
}

orgs::DirectoryRules RulesArg(const Json& args, size_t i) {
  const Json& o = At(args, i);
  orgs::DirectoryRules rules;
  rules.scope = Field(o, "scope");
  if (o.is_object() && o.contains("groups") && o["groups"].is_object()) {
    for (const auto& [id, name] : o["groups"].items()) {
      if (name.is_string()) rules.groups.emplace(id, name.get<std::string>());
    }
  }
  rules.removals = o.is_object() && o.contains("removals") && o["removals"].is_boolean() &&
                   o["removals"].get<bool>();
  return rules;
}

std::vector<orgs::DirectoryBinding> BindingsArg(const Json& args, size_t i) {
  std::vector<orgs::DirectoryBinding> out;
  const Json& list = At(args, i);
  if (!list.is_array()) return out;
  for (const Json& b : list) out.push_back({Field(b, "person"), Field(b, "directory")});
  return out;
}

// The readings and the outcomes are answered as JSON text: a directory may hold many thousand
// people, and a JSON value of them costs more than writing them.
template <typename T>
base::Result<std::string> PageText(const T& record) {
  base::JsonWriter w;
  w.Value(record);
  return w.Finish();
}

// Argument: the source {kind, csv, url, user, password}.
base::Result<std::string> ReadRealmDirectoryText(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(orgs::DirectoryRead read,
                         orgs::ReadRealmDirectory(base::Context{}, SourceArg(m.args, 0)));
  return PageText(read);
}

base::Result<std::string> ReadPublishedDirectoryText(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string org, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(orgs::DirectoryRead read,
                         orgs::ReadPublishedDirectory(*m.svc.person(), Dir(m), org));
  return PageText(read);
}

base::Result<Json> RealmDirectorySetupMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string org, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(orgs::RealmDirectorySetup setup,
                         orgs::RealmDirectorySetupOf(*m.svc.person(), Dir(m), org));
  return PageJson(setup);
}

// Arguments: organisation, read token, source, rules, bindings, exempt people, preview.
base::Result<std::string> ApplyRealmDirectoryText(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string org, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string token, TextArg(m.args, 1));
  const orgs::DirectoryRequest req{SourceArg(m.args, 2), RulesArg(m.args, 3),
                                   BindingsArg(m.args, 4), host_args::Texts(m.args, 5)};
  const bool preview = host_args::Flag(m.args, 6);
  TAVRY_ASSIGN_OR_RETURN(
      orgs::DirectoryOutcome out,
      orgs::ApplyRealmDirectory(*m.svc.person(), Dir(m), org, token, req, preview));
  // The pass saw whether a review is due; recording it reads the document again and decides
  // afresh.
  if (preview && out.review_due) {
    auto reviewed = orgs::MarkDirectoryReviewed(*m.svc.person(), Dir(m), org);
    if (!reviewed.ok()) {
      (void)LoggedRealmFailure("recording the review of the directory pass", reviewed.error());
    }
  } else if (!preview) {
    // Vault grants follow the new people and groups now rather than at the paced upkeep.
    SettleVaultsOfRealm(m.svc, org);
  }
  return PageText(out);
}

base::Result<Json> DirectoryConnectorMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string org, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(orgs::DirectoryConnectorView view,
                         orgs::DirectoryConnectorOf(*m.svc.person(), Dir(m), org));
  return PageJson(view);
}

// Arguments: organisation, the connector's name.
base::Result<Json> AddDirectoryConnectorMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string org, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string link, orgs::AddDirectoryConnector(*m.svc.person(), Dir(m), org,
                                                                       host_args::Text(m.args, 1)));
  return Json(link);
}

// Arguments: organisation, the connector's person (empty: none), {every, admissions,
// holdPeople, holdPercent}.
base::Result<Json> SetDirectoryConnectorMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string org, TextArg(m.args, 0));
  const Json& s = At(m.args, 2);
  const orgs::ConnectorSettings settings{IntField(s, "every"), Field(s, "admissions"),
                                         IntField(s, "holdPeople"), IntField(s, "holdPercent")};
  TAVRY_RETURN_IF_ERROR(orgs::SetDirectoryConnector(*m.svc.person(), Dir(m), org,
                                                    host_args::Text(m.args, 1), settings));
  return Json();
}

// Arguments: organisation, the digest of the held removals as they were shown.
base::Result<Json> ApproveHeldRemovalsMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string org, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string digest, TextArg(m.args, 1));
  TAVRY_RETURN_IF_ERROR(orgs::ApproveHeldRemovals(*m.svc.person(), Dir(m), org, digest));
  return Json();
}

// Arguments: organisation, the directory ids admitted.
base::Result<Json> AdmitDirectoryUsersMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string org, TextArg(m.args, 0));
  TAVRY_RETURN_IF_ERROR(
      orgs::AdmitDirectoryUsers(*m.svc.person(), Dir(m), org, host_args::Texts(m.args, 1)));
  return Json();
}

constexpr MethodEntry kRealmDirectoryMethods[] = {
    {"ReadRealmDirectory", nullptr, {}, ReadRealmDirectoryText},
    {"ReadPublishedDirectory", nullptr, {}, ReadPublishedDirectoryText},
    {"RealmDirectorySetup", RealmDirectorySetupMethod, {}},
    {"ApplyRealmDirectory", nullptr, {}, ApplyRealmDirectoryText},
    {"DirectoryConnector", DirectoryConnectorMethod, {}},
    {"AddDirectoryConnector", AddDirectoryConnectorMethod, {}},
    {"SetDirectoryConnector", SetDirectoryConnectorMethod, {}},
    {"ApproveHeldRemovals", ApproveHeldRemovalsMethod, {}},
    {"AdmitDirectoryUsers", AdmitDirectoryUsersMethod, {}},
};

}  // namespace

std::span<const MethodEntry> RealmDirectoryMethods() { return kRealmDirectoryMethods; }

}  // namespace tavry
