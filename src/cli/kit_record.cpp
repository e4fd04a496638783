/*
 * Turns the record of one host's setup into JSON and back, and keeps it in a file that only its
 * owner can read. Saving makes the folder, builds the text and replaces the file in one step.
 * Loading limits the size, then the nesting, then parses and checks the type of each member it
 * knows. One member of the wrong type rejects the whole record, while a missing or null one keeps
 * its default. Both ways build the path with the same function, so they must be given the same
 * host word.
 */
#include "cli/kit_record.h"

#include <nlohmann/json.hpp>

#include "atomicfile/atomicfile.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/json_depth.h"
#include "base/json_writer.h"
#include "base/path.h"
#include "base/sha256.h"

namespace tavry::cli {
namespace {

using Json = nlohmann::json;

// Each reader answers false when the member is there with another type; null counts as absent.
bool Text(const Json& o, const char* key, std::string& into) {
  auto it = o.find(key);
  // The target is left as it was, so a missing member reads as the field's default.
  if (it == o.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  into = it->get<std::string>();
  return true;
}

bool Texts(const Json& o, const char* key, std::vector<std::string>& into) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  for (const Json& v : *it) {
    // Words before the bad one stay in `into`; that does no harm because the caller drops the
    // whole record.
    if (!v.is_string()) return false;
    into.push_back(v.get<std::string>());
  }
  return true;
}

bool ReadStep(const Json& o, KitStep& s) {
  if (!o.is_object()) return false;
  // Read apart from the others because absent and empty differ: "" is a file that was empty,
  // absent a file setup made.
  if (auto it = o.find("before"); it != o.end() && !it->is_null()) {
    if (!it->is_string()) return false;
    s.before = it->get<std::string>();
  }
  return Text(o, "created", s.created) && Text(o, "file", s.file) &&
         Text(o, "afterHash", s.after_hash) && Texts(o, "ran", s.ran) && Texts(o, "undo", s.undo);
}

std::optional<KitRecord> ReadRecord(std::string_view text) {
  // A record nests three levels; anything much deeper is not one.
  if (!base::JsonDepthWithin(text, 8)) return std::nullopt;
  // With exceptions off, bad syntax gives a discarded value, which is not an object and so fails
  // the next check.
  Json o = Json::parse(text, nullptr, false);
  if (!o.is_object()) return std::nullopt;
  KitRecord r;
  if (!Text(o, "host", r.host) || !Text(o, "token", r.token)) return std::nullopt;
  if (auto it = o.find("at"); it != o.end() && !it->is_null()) {
    if (!it->is_number_integer()) return std::nullopt;
    r.at = it->get<int64_t>();
  }
  if (auto it = o.find("steps"); it != o.end() && !it->is_null()) {
    if (!it->is_array()) return std::nullopt;
    for (const Json& s : *it) {
      if (!ReadStep(s, r.steps.emplace_back())) return std::nullopt;
    }
  }
  return r;
}

}  // namespace

// Found by the writer's lookup beside KitStep.
void WriteJson(base::JsonWriter& w, const KitStep& s) {
  w.BeginObject();
  w.FieldUnlessEmpty("created", s.created).FieldUnlessEmpty("file", s.file);
  // Written even when empty; leaving "" out would turn an empty file into one that setup made.
  if (s.before) w.Field("before", *s.before);
  w.FieldUnlessEmpty("afterHash", s.after_hash)
      .FieldUnlessEmpty("ran", s.ran)
      .FieldUnlessEmpty("undo", s.undo);
  w.EndObject();
}

std::string HashOf(std::string_view text) {
  base::Sha256Digest d =
      base::Sha256Of({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  return base::Hex(d);
}

std::string RecordPath(const Env& env, std::string_view host) {
  return base::JoinPath({env.token_dir, "kit", std::string(host) + ".json"});
}

std::string RecordJson(const KitRecord& r) {
  base::JsonWriter w("  ");
  w.BeginObject();
  w.Field("host", r.host).Field("token", r.token).Field("at", r.at);
  w.Field("steps", base::NullIfEmpty(r.steps));
  w.EndObject();
  return w.Finish().value();  // no numbers but integers
}

std::optional<KitRecord> LoadRecord(std::string_view host, const Env& env) {
  // Asks for one byte over the limit: a file of exactly 64 MiB passes, and a longer one shows
  // itself by that extra byte without being read whole.
  auto text = base::ReadFileHead(RecordPath(env, host), kMaxRecordBytes + 1);
  if (!text.ok() || text->size() > kMaxRecordBytes) return std::nullopt;
  return ReadRecord(*text);
}

base::Result<void> SaveRecord(const KitRecord& record, const Env& env) {
  std::string dir = base::JoinPath(env.token_dir, "kit");
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(dir, 0700));
  TAVRY_RETURN_IF_ERROR(
      atomicfile::WriteFile(RecordPath(env, record.host), RecordJson(record), 0600));
  return {};
}

}  // namespace tavry::cli
