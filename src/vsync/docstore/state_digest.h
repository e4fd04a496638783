// The digest of a document's visible state: what a reader of the note sees, whatever history
// produced it. A snapshot and the change log it stands for must give the same digest before the
// log may go.
//
//   Hash32 d = StateDigest(doc);
//
// The canonical text, written piece by piece into the digest and never held whole:
//   map or table  each key in ascending byte order whose value reads: "k" len ":" key "=" value
//   list          each element's value text, or "e" index ";" for one that does not read
//   text          "t" len ":" text ";" (an unreadable text as "t0:;")
//   object value  "o" type "{" its element text "}"
//   scalar value  "s" type ":" its text ";"
// so a root map {"body": text "hi", "n": int 3} reads "k4:body=o4{t2:hi;}k1:n=s4:3;".
#ifndef TAVRY_VSYNC_DOCSTORE_STATE_DIGEST_H_
#define TAVRY_VSYNC_DOCSTORE_STATE_DIGEST_H_

#include <absl/functional/function_ref.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/doc.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

// The text above for the document rooted at its root map, handed to `write` in pieces. `D` offers
// Keys, Length, Get and Text as crdt::Doc does. Objects nested in objects are walked with a stack
// of their own, so a deep document cannot exhaust the call stack.
template <typename D>
void WriteStateText(const D& doc, absl::FunctionRef<void(std::string_view)> write);

Hash32 StateDigest(const crdt::Doc& doc);

// ---- Implementation ----

namespace state_text_internal {

struct Frame {
  crdt::ObjId obj;
  bool list = false;
  std::vector<std::string> keys;  // of a map
  uint64_t length = 0;            // of a list
  uint64_t at = 0;
};

inline std::string ScalarText(const crdt::ScalarValue& s) {
  const auto code = s.Type() == crdt::types::ScalarType::kUnknown
                        ? int(s.UnknownCode())
                        : int(static_cast<uint8_t>(s.Type()));
  return "s" + std::to_string(code) + ":" + s.String() + ";";
}

}  // namespace state_text_internal

template <typename D>
void WriteStateText(const D& doc, absl::FunctionRef<void(std::string_view)> write) {
  using crdt::ObjType;
  using state_text_internal::Frame;
  std::vector<Frame> stack;
  // Opens `obj` of `type`: a text is written whole, a list or map becomes a frame to walk.
  auto open = [&](const crdt::ObjId& obj, ObjType type) {
    if (type == ObjType::kText) {
      auto text = doc.Text(obj);
      const std::string_view t = text.ok() ? std::string_view(*text) : std::string_view();
      write("t" + std::to_string(t.size()) + ":");
      write(t);
      write(";");
      return false;
    }
    Frame f{obj, type == ObjType::kList, {}, 0, 0};
    if (f.list) {
      f.length = doc.Length(obj);
    } else {
      f.keys = doc.Keys(obj);
      std::sort(f.keys.begin(), f.keys.end());
    }
    stack.push_back(std::move(f));
    return true;
  };
  open(crdt::kRootObjId, ObjType::kMap);
  while (!stack.empty()) {
    Frame& top = stack.back();
    const uint64_t end = top.list ? top.length : top.keys.size();
    if (top.at == end) {
      stack.pop_back();
      if (!stack.empty()) write("}");
      continue;
    }
    const uint64_t i = top.at++;
    auto got = top.list ? doc.Get(top.obj, crdt::SeqProp(i))
                        : doc.Get(top.obj, crdt::MapProp(top.keys[i]));
    if (!got.ok()) {
      if (top.list) write("e" + std::to_string(i) + ";");
      continue;
    }
    if (!top.list) write("k" + std::to_string(top.keys[i].size()) + ":" + top.keys[i] + "=");
    const crdt::Value& v = got->value;
    if (!v.is_object) {
      write(state_text_internal::ScalarText(v.scalar));
      continue;
    }
    const ObjType type =
        v.obj_type == ObjType::kList || v.obj_type == ObjType::kText ? v.obj_type : ObjType::kMap;
    write("o" + std::to_string(int(static_cast<uint8_t>(v.obj_type))) + "{");
    // `top` may move once a frame is pushed: nothing below reads it.
    if (!open(crdt::ObjId{crdt::OpId{got->id.counter, got->id.actor_idx}}, type)) write("}");
  }
}

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_STATE_DIGEST_H_
