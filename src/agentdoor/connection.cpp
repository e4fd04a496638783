/*
 * Turns connection records into the store's JSON text and back, and into the operations layer's
 * grant. DecodeConnections parses the whole text and stops at the first member of a wrong kind, so
 * a caller gets the full list or an error. The key names stand in both ReadConnection and
 * WriteJson, and a new field has to be added to both. Folder keys pass through reading and writing
 * as plain text and are parsed only when a grant is made.
 */
#include "agentdoor/connection.h"

#include <cstring>

#include "base/crypto.h"
#include "base/json_fields.h"
#include "base/json_writer.h"

namespace tavry::agentdoor {
namespace {

namespace jf = base::jsonfields;

// A missing member gives an empty map, hence a grant without folders. Neither keys nor role names
// are checked here, so a key that does not parse survives a load and a save.
base::Result<std::map<std::string, std::string>> ReadFolders(const jf::Json& obj) {
  std::map<std::string, std::string> out;
  const jf::Json* folders = jf::Member(obj, "folders");
  if (folders == nullptr) return out;
  if (!folders->is_object()) return jf::NotA("folders", "an object");
  for (const auto& [key, role] : folders->items()) {
    if (!role.is_string()) return jf::NotA("folders", "an object of texts");
    out[key] = role.get<std::string>();
  }
  return out;
}

// Checks the JSON kind of each member, not its form or range: an id of the wrong length is
// accepted here. An empty object reads as a default Connection.
base::Result<Connection> ReadConnection(const jf::Json& obj) {
  if (!obj.is_object()) return base::Error::New("a connection is not an object");
  Connection c;
  TAVRY_ASSIGN_OR_RETURN(c.id, jf::ReadString(obj, "id"));
  TAVRY_ASSIGN_OR_RETURN(c.name, jf::ReadString(obj, "name"));
  TAVRY_ASSIGN_OR_RETURN(c.client, jf::ReadString(obj, "client"));
  TAVRY_ASSIGN_OR_RETURN(c.vault, jf::ReadString(obj, "vault"));
  TAVRY_ASSIGN_OR_RETURN(c.vault_name, jf::ReadString(obj, "vaultName"));
  TAVRY_ASSIGN_OR_RETURN(c.token_hash, jf::ReadString(obj, "tokenHash"));
  TAVRY_ASSIGN_OR_RETURN(c.folders, ReadFolders(obj));
  TAVRY_ASSIGN_OR_RETURN(c.trash, jf::ReadBool(obj, "trash"));
  TAVRY_ASSIGN_OR_RETURN(c.captured, jf::ReadBool(obj, "captured"));
  TAVRY_ASSIGN_OR_RETURN(c.created, jf::ReadInt(obj, "created"));
  TAVRY_ASSIGN_OR_RETURN(c.expires, jf::ReadInt(obj, "expires"));
  TAVRY_ASSIGN_OR_RETURN(c.hold_changed, jf::ReadInt(obj, "holdChanged"));
  TAVRY_ASSIGN_OR_RETURN(c.hold_trashed, jf::ReadInt(obj, "holdTrashed"));
  TAVRY_ASSIGN_OR_RETURN(c.paused, jf::ReadBool(obj, "paused"));
  TAVRY_ASSIGN_OR_RETURN(c.last_used, jf::ReadInt(obj, "lastUsed"));
  return c;
}

}  // namespace

// The fields left out when empty read back as zero, so nothing is lost. `expires` is written even
// at 0, which means never.
void WriteJson(base::JsonWriter& w, const Connection& c) {
  w.BeginObject();
  w.Field("id", c.id).Field("name", c.name);
  w.FieldUnlessEmpty("client", c.client);
  w.Field("vault", c.vault).Field("vaultName", c.vault_name).Field("tokenHash", c.token_hash);
  w.Field("folders", c.folders);
  w.FieldUnlessEmpty("trash", c.trash).FieldUnlessEmpty("captured", c.captured);
  w.Field("created", c.created).Field("expires", c.expires);
  w.FieldUnlessEmpty("holdChanged", c.hold_changed).FieldUnlessEmpty("holdTrashed", c.hold_trashed);
  w.FieldUnlessEmpty("paused", c.paused).FieldUnlessEmpty("lastUsed", c.last_used);
  w.EndObject();
}

app::Grant Connection::Grant() const {
  app::Grant g;
  for (const auto& [key, role] : folders) {
    // A key that does not parse costs only its own role. As ParseFolder gives nothing for it, and
    // not the zeroed id, it can't turn into a role on the whole vault.
    if (auto id = ParseFolder(key)) g.folders[*id] = role;
  }
  // `paused` is not carried over: a paused connection yields the same grant as a running one, so
  // callers ask LiveAt for that.
  g.trash = trash;
  g.captured = captured;
  g.expires = expires;
  return g;
}

std::optional<app::FolderID> ParseFolder(std::string_view key) {
  // The braces zero the id, and the zeroed id is what an empty key returns for the whole vault.
  app::FolderID id{};
  if (key.empty()) return id;
  auto bytes = base::FromHex(key);
  // The size check keeps the copy below within both buffers: 30 hex digits make 15 bytes and are
  // refused.
  if (!bytes || bytes->size() != id.size()) return std::nullopt;
  std::memcpy(id.data(), bytes->data(), id.size());
  return id;
}

base::Result<std::string> EncodeConnections(const std::vector<Connection>& list) {
  base::JsonWriter w("  ");
  w.BeginObject().Field("connections", list).EndObject();
  return w.Finish();
}

base::Result<std::vector<Connection>> DecodeConnections(std::string_view text) {
  TAVRY_ASSIGN_OR_RETURN(jf::Json obj, jf::Parse(text));
  std::vector<Connection> list;
  const jf::Json* conns = jf::Member(obj, "connections");
  // An object without the member is an empty store, not an error.
  if (conns == nullptr) return list;
  if (!conns->is_array()) return jf::NotA("connections", "an array");
  for (const jf::Json& item : *conns) {
    TAVRY_ASSIGN_OR_RETURN(Connection c, ReadConnection(item));
    list.push_back(std::move(c));
  }
  return list;
}

}  // namespace tavry::agentdoor
