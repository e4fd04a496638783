/*
 * Reads one board out of the several copies of the canvas map that concurrent devices can leave.
 * CopiesOf lists the object ids, and the header and element readers walk those lists in order, so
 * that order decides whose value is kept. Props fill gaps copy by copy, whereas the deletion and
 * restore stamps are taken as maxima over all copies and weighed once the last has been read.
 * Values that cannot be read come out empty rather than as errors.
 */
#include "notedoc/board_fold.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "base/json_writer.h"

namespace tavry::notedoc::internal {

using crdt::MapProp;

CanvasCopies CopiesOf(const Reader& r) {
  CanvasCopies out;
  out.canvases = MapObjs(r, kRootObjId, "canvas");
  for (ObjId c : out.canvases) {
    for (ObjId e : MapObjs(r, c, "els")) out.els.push_back(e);
  }
  return out;
}

canvas::Doc HeaderOf(const Reader& r, const std::vector<ObjId>& canvases) {
  canvas::Doc header;
  for (ObjId c : canvases) {
    if (header.title.empty()) header.title = RStr(r, c, "title");
    if (header.kind.empty()) header.kind = RStr(r, c, "dk");
    if (header.source.empty()) header.source = RStr(r, c, "ds");
  }
  return header;
}

canvas::Doc FullHeaderOf(const Reader& r, const std::vector<ObjId>& canvases) {
  canvas::Doc header = HeaderOf(r, canvases);
  std::string extra;
  for (ObjId c : canvases) {
    if (header.defs.empty()) header.defs = RStr(r, c, "dd");
    if (extra.empty()) extra = RStr(r, c, "dx");
  }
  // Parsed after the loop from one copy's text, so attributes of two copies never mix; a first
  // text that does not parse is not replaced by a later one.
  header.extra = ExtraFrom(extra);
  return header;
}

base::Result<std::string> ExtraText(const canvas::Props& extra) {
  if (extra.empty()) return std::string();
  base::JsonWriter w;
  w.Value(extra);
  return w.Finish();
}

canvas::Props ExtraFrom(std::string_view text) {
  if (text.empty()) return {};
  // Exceptions are off: unparsable text gives a discarded value, which the is_object check
  // rejects.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return {};
  canvas::Props extra;
  for (const auto& [name, value] : j.items()) {
    // One value that is not a string drops the whole object: {"a":"x","b":1} reads as empty.
    if (!value.is_string()) return {};
    extra.insert_or_assign(name, value.get<std::string>());
  }
  return extra;
}

namespace {

// A prop's text: a text object's text, a string scalar's string; "" for anything else.
std::string PropValue(const Reader& r, const crdt::ValueWithId& got) {
  if (!got.value.is_object) {
    const crdt::ScalarValue& s = got.value.scalar;
    return std::string(s.Str());
  }
  if (got.value.obj_type != crdt::ObjType::kText) return "";
  base::Result<std::string> text = r.Text(ObjOf(got.id));
  return text.ok() ? *std::move(text) : "";
}

canvas::Element ReadElement(const Reader& r, ObjId copy, std::string_view id) {
  canvas::Element e;
  e.id = id;
  for (const std::string& key : r.Keys(copy)) {
    if (key == "k") {
      e.kind = RStr(r, copy, key);
    } else if (key == "z") {
      e.z = RStr(r, copy, key);
    } else if (!IsOwnField(key)) {
      base::Result<crdt::ValueWithId> got = r.Get(copy, MapProp(key));
      if (got.ok()) e.Set(key, PropValue(r, *got));
    }
  }
  return e;
}

// Folding p "3,3" and s "2,2" into a copy with p "1,1" gives p "1,1" and s "2,2".
void FoldInto(canvas::Element& stored, canvas::Element&& later) {
  if (stored.kind.empty()) stored.kind = std::move(later.kind);
  if (stored.z.empty()) stored.z = std::move(later.z);
  for (auto& [key, value] : later.props) {
    // Props are never stored empty, so a key the stored copy lacks is the only gap.
    stored.props.try_emplace(key, std::move(value));
  }
}

// The largest of the concurrent stamps under `key`: two devices deleting (or restoring) one
// element at once leave two values, and the later action must count whichever value wins the key.
int64_t LatestStamp(const Reader& r, ObjId copy, std::string_view key) {
  int64_t best = 0;
  for (const crdt::ScalarValue& v : Vals(r, copy, key)) best = std::max(best, v.Int());
  return best;
}

}  // namespace

std::optional<canvas::Element> FoldElement(const Reader& r, const std::vector<ObjId>& els,
                                           std::string_view id) {
  std::optional<canvas::Element> out;
  int64_t del = 0;
  int64_t res = 0;
  for (ObjId e : els) {
    for (ObjId copy : MapObjs(r, e, id)) {
      del = std::max(del, LatestStamp(r, copy, "del"));
      res = std::max(res, LatestStamp(r, copy, "res"));
      canvas::Element got = ReadElement(r, copy, id);
      if (out) {
        FoldInto(*out, std::move(got));
      } else {
        out = std::move(got);
      }
    }
  }
  // Equal stamps leave the element live: del 500 with res 500 does not set out->del, while del 700
  // with res 600 sets it to 700.
  if (out && del > 0 && res < del) out->del = del;
  return out;
}

}  // namespace tavry::notedoc::internal
