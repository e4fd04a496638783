/*
 * Answers whether a group, a membership dictionary or a visibility expression is shown. Visible
 * starts a question with a full budget in left_ and hands it to GroupVisible or Membership, which
 * may recurse through Expression and Operand down to single groups. GroupState decides one group
 * from its own entries first and then from the configuration that Init loads once. Raw values are
 * passed along beside the resolved ones, because caches and group lists identify an object by its
 * reference.
 */
#include "pdfrender/interp/optional_content.h"

#include <string>

namespace tavry::pdfrender::interp {

bool OptionalContent::Visible(const obj::Object& oc) {
  const obj::Object x = f_.Resolve(oc);
  auto [d, is_dict] = x.Dict();
  if (!is_dict) return true;
  left_ = kMaxOCEvaluations;
  // A dictionary without a Type counts as a group. The raw oc is passed on, since the resolved x
  // no longer carries the reference.
  if (NameOr(d, "Type", "OCG") == "OCG") return GroupVisible(oc);
  auto [ref, is_ref] = oc.Ref();
  if (!is_ref) return Membership(*d);
  if (auto it = member_cache_.find(ref); it != member_cache_.end()) return it->second;
  const bool v = Membership(*d);
  // A negative left_ means the budget ran out during this question, so the answer may be wrong for
  // a later one and is not kept.
  if (left_ >= 0) member_cache_.emplace(ref, v);
  return v;
}

// A VE array, even an empty one, overrides P and OCGs. Otherwise the loop returns as soon as one
// group settles the policy.
bool OptionalContent::Membership(const obj::Dict& d) {
  const obj::Object ve = d.Get("VE");
  if (f_.Resolve(ve).Array().second) return Expression(ve, 0);
  const std::string p = NameOr(&d, "P", "AnyOn");
  const obj::Object ocgs_raw = d.Get("OCGs");
  const obj::Object ocgs = f_.Resolve(ocgs_raw);
  if (ocgs.Dict().second) return GroupVisible(ocgs_raw);
  auto [list, is_arr] = ocgs.Array();
  if (!is_arr) return true;
  bool met = false;
  for (const obj::Object& g : list) {
    if (!f_.Resolve(g).Dict().second) continue;
    met = true;
    const bool v = GroupVisible(g);
    if ((p == "AnyOn" && v) || (p == "AnyOff" && !v)) return true;
    if ((p == "AllOn" && !v) || (p == "AllOff" && v)) return false;
  }
  // Reaching the end means no group decided: with two hidden groups AnyOn gives false and AllOff
  // true. A list without any dictionary is visible.
  return !met || p == "AllOn" || p == "AllOff";
}

bool OptionalContent::GroupVisible(const obj::Object& x) {
  const obj::Object g = f_.Resolve(x);
  auto [d, is_dict] = g.Dict();
  if (!is_dict) return false;
  auto [ref, is_ref] = x.Ref();
  if (is_ref) {
    if (auto it = group_cache_.find(ref); it != group_cache_.end()) return it->second;
  }
  // Cached answers cost nothing. With 65536 evaluations allowed, the last one leaves left_ at 0,
  // and the next is refused as hidden without being cached.
  if (--left_ < 0) return false;
  const bool v = GroupState(x, *d);
  if (is_ref) group_cache_.emplace(ref, v);
  return v;
}

// Later sources override earlier ones: the base state and ON list, OFF over both, then matching AS
// entries in order, the last with a View dictionary winning. A group's own ViewState returns
// before any of these.
bool OptionalContent::GroupState(const obj::Object& x, const obj::Dict& d) {
  if (!HasIntent(&d, "View", "View")) return true;
  const obj::Object usage = f_.Resolve(d.Get("Usage"));
  const obj::Object view = f_.Resolve(obj::Get(usage.Dict().first, "View"));
  if (auto [v, has_view] = view.Dict(); has_view && v->Has("ViewState")) {
    return NameOr(v, "ViewState", "") != "OFF";
  }
  Init();
  auto [config, has_config] = config_.Dict();
  if (!has_config || !Contains(groups_, x)) return true;
  bool state = false;
  if (!Contains(Get(config, "OFF"), x)) {
    state = NameOr(config, "BaseState", "ON") != "OFF" || Contains(Get(config, "ON"), x);
  }
  const obj::Object as = Get(config, "AS");
  for (const obj::Object& e : as.Array().first) {
    const obj::Object entry = f_.Resolve(e);
    auto [ad, is_dict] = entry.Dict();
    if (!is_dict || NameOr(ad, "Event", "View") != "View" || !Contains(Get(ad, "OCGs"), x)) {
      continue;
    }
    const obj::Object event_view = Get(ad, "View");
    if (auto [ev, has_ev] = event_view.Dict(); has_ev) {
      state = NameOr(ev, "ViewState", "ON") != "OFF";
    }
  }
  return state;
}

// Depth is part of the cache key because the same array can give different answers: near the limit
// its inner expressions count as hidden, higher up they are evaluated.
bool OptionalContent::Expression(const obj::Object& raw, int depth) {
  auto [ref, is_ref] = raw.Ref();
  if (is_ref) {
    if (auto it = expr_cache_.find({ref, depth}); it != expr_cache_.end()) return it->second;
  }
  const obj::Object expr = f_.Resolve(raw);
  auto [elems, is_arr] = expr.Array();
  bool v = false;
  if (depth <= kMaxOCDepth && is_arr && !elems.empty() && --left_ >= 0) {
    const std::string_view op = f_.Resolve(elems[0]).Name().first;
    if (op == "Not" && elems.size() >= 2) {
      // Only a group or an expression has an opposite; anything else is hidden.
      const obj::Object second = f_.Resolve(elems[1]);
      v = (second.Dict().second || second.Array().second) && !Operand(elems[1], depth);
    } else if (op == "And" || op == "Or") {
      const bool is_and = op == "And";
      for (size_t i = 1; i < elems.size(); i++) {
        if (f_.Resolve(elems[i]).IsNull()) continue;
        const bool o = Operand(elems[i], depth);
        // The operand at index 1 sets v and later ones combine with it. A null there leaves v
        // false, so And stays false while Or can still become true.
        v = i == 1 ? o : (is_and ? v && o : v || o);
      }
    }
  }
  // Past the budget the answer is not the expression's: it is not remembered.
  if (is_ref && left_ >= 0) expr_cache_.emplace(std::pair(ref, depth), v);
  return v;
}

bool OptionalContent::Operand(const obj::Object& raw, int depth) {
  const obj::Object o = f_.Resolve(raw);
  if (o.Dict().second) return GroupVisible(raw);
  if (o.Array().second) return Expression(raw, depth + 1);
  return false;
}

void OptionalContent::Init() {
  if (ready_) return;
  // Set before the lookups, so a document without usable properties is not searched again.
  ready_ = true;
  const obj::Object root = Get(f_.Trailer(), "Root");
  const obj::Object props = Get(root.Dict().first, "OCProperties");
  auto [pd, ok] = props.Dict();
  if (!ok) return;
  if (obj::Object g = Get(pd, "OCGs"); g.Array().second) groups_ = g;
  if (obj::Object d = Get(pd, "D"); d.Dict().second) config_ = d;
  const obj::Object configs = Get(pd, "Configs");
  for (const obj::Object& c : configs.Array().first) {
    obj::Object cd = f_.Resolve(c);
    // The empty default makes a configuration without Intent fail here. The first one meant for
    // viewing replaces D.
    if (cd.Dict().second && HasIntent(cd.Dict().first, "View", "")) {
      config_ = cd;
      return;
    }
  }
}

// Compares references, not contents, so a group written inline is never found in a list.
bool OptionalContent::Contains(const obj::Object& list, const obj::Object& x) {
  auto [ref, is_ref] = x.Ref();
  if (!is_ref) return false;
  for (const obj::Object& e : list.Array().first) {
    if (auto [r, ok] = e.Ref(); ok && r == ref) return true;
  }
  return false;
}

obj::Object OptionalContent::Get(const obj::Dict* d, std::string_view key) const {
  return f_.Resolve(obj::Get(d, key));
}

std::string OptionalContent::NameOr(const obj::Dict* d, std::string_view key,
                                    std::string_view def) const {
  const obj::Object v = Get(d, key);
  auto [name, is_name] = v.Name();
  return std::string(is_name ? name : def);
}

// def matters only when Intent is null; an empty array matches nothing.
bool OptionalContent::HasIntent(const obj::Dict* d, std::string_view want,
                                std::string_view def) const {
  const obj::Object intent = Get(d, "Intent");
  if (intent.IsNull()) return want == def;
  if (auto [elems, is_arr] = intent.Array(); is_arr) {
    for (const obj::Object& e : elems) {
      const std::string_view n = f_.Resolve(e).Name().first;
      if (n == "All" || n == want) return true;
    }
    return false;
  }
  const std::string_view n = intent.Name().first;
  return n == "All" || n == want;
}

}  // namespace tavry::pdfrender::interp
