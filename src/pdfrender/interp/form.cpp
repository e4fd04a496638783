/*
 * Draws named XObjects: images go on to ImageXObject, and forms are run as content streams of
 * their own. Form sets the caller's path, state, floor and form matrix aside, runs the decoded
 * content, then puts them back in the reverse nesting. Whatever it opens, such as the hidden
 * count, the saved state and the group bracket, must be closed on the way out. FormContent
 * supplies the bytes and keeps them for repeated drawings.
 */
#include <utility>
#include <vector>

#include "pdfrender/interp/interpreter.h"
#include "pdfrender/interp/open_path.h"

namespace tavry::pdfrender::interp {

namespace {

// The Matrix entry when it is six numbers.
std::optional<geom::Matrix> FormMatrix(const xref::File& f, const obj::Dict* d) {
  auto [arr, ok] = f.Resolve(obj::Get(d, "Matrix")).Array();
  if (!ok || arr.size() != 6) return std::nullopt;
  double v[6];
  for (size_t i = 0; i < 6; i++) {
    obj::Object e = f.Resolve(arr[i]);
    // One element that is not a number rejects the whole matrix, and Form then leaves the ctm as
    // it is.
    if (e.kind() != obj::Kind::kInt && e.kind() != obj::Kind::kReal) return std::nullopt;
    v[i] = e.Number().first;
  }
  return geom::Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

// The BBox entry when it has four elements; elements that are not numbers count as 0.
std::optional<geom::Rect> FormBBox(const xref::File& f, const obj::Dict* d) {
  auto [arr, ok] = f.Resolve(obj::Get(d, "BBox")).Array();
  if (!ok || arr.size() != 4) return std::nullopt;
  double v[4];
  for (size_t i = 0; i < 4; i++) v[i] = f.Resolve(arr[i]).Number().first;
  return geom::Rect{v[0], v[1], v[2], v[3]}.Normalize();
}

}  // namespace

void Interpreter::XObject(std::string_view name, int depth) {
  obj::Object x = Resource("XObject", name);
  auto [stream, is_stream] = x.Stream();
  if (!is_stream) return;
  auto [subtype, is_name] = obj::Get(stream->dict.get(), "Subtype").Name();
  if (!is_name) return;
  // Forms are run even while hidden_ is above 0; images are skipped here.
  if (subtype == "Form") {
    Form(*stream, depth);
  } else if (subtype == "Image" && hidden_ == 0) {
    obj::Object oc = obj::Get(stream->dict.get(), "OC");
    if (!svc_.file->Resolve(oc).IsNull() && !OCVisible(oc)) return;
    ImageXObject(ResourceRaw("XObject", name), x.SharedStream());
  }
}

void Interpreter::Form(const obj::Stream& stream, int depth) {
  // Ends a form that draws itself, directly or through others, since each level runs with depth +
  // 1.
  if (depth >= kMaxFormDepth) return;
  const obj::Dict* d = stream.dict.get();
  const xref::File& f = *svc_.file;

  // Remembers that hidden_ was raised by this call, so that both later exits lower it exactly
  // once.
  bool raised = false;
  if (obj::Object oc = obj::Get(d, "OC"); !f.Resolve(oc).IsNull() && !OCVisible(oc)) {
    hidden_++;
    raised = true;
  }
  bool is_group = false, isolated = false;
  if (auto [g, ok] = f.Resolve(obj::Get(d, "Group")).Dict(); ok) {
    auto [s, s_name] = f.Resolve(g->Get("S")).Name();
    if (s_name && s == "Transparency") {
      is_group = true;
      auto [i, i_bool] = f.Resolve(g->Get("I")).Bool();
      isolated = i_bool && i;
    }
  }
  std::shared_ptr<const std::string> content = FormContent(stream);
  // Tested before any state is set aside, so this exit has only the hidden count to undo.
  if (content == nullptr || saved_.size() >= kMaxSaved) {
    if (raised) hidden_--;
    return;
  }

  // Taken before FormGroup and the form's own marks add to the list.
  const OpenPath caller_path(out_.list, path_);
  const size_t caller_floor = floor_;
  const geom::Matrix caller_form_matrix = form_matrix_;
  const int caller_form_id = form_id_;

  // Reads the caller's alpha, blend and mask, so it comes before they are reset below.
  const bool began = FormGroup(is_group, isolated);
  path_ = {};
  // The copy is pushed before the resets, so the caller's values come back when it is unwound.
  saved_.push_back(gstate_);
  gstate_.clip_depth = 0;
  if (is_group) {
    gstate_.fill.alpha = gstate_.stroke.alpha = 1;
    gstate_.blend = display::Blend::kNormal;
    gstate_.smask = 0;
  }
  // Counts the state just pushed. With 2 states saved before, the floor is 3: Unwind(3) deals with
  // those the form left open, and Unwind(2) with the caller's own.
  floor_ = saved_.size();
  // Comes before the BBox clip, whose corners are given in form space and placed by the new ctm.
  if (auto m = FormMatrix(f, d)) gstate_.ctm = geom::Mul(*m, gstate_.ctm);
  // The count only rises here, so two drawings of one form get different ids.
  form_id_ = ++form_count_;
  form_matrix_ = gstate_.ctm;

  if (auto box = FormBBox(f, d); box && Room(1, 9)) {
    display::PathBuilder pb;
    pb.Begin(out_.list);
    pb.MoveTo({box->x0, box->y0});
    pb.LineTo({box->x1, box->y0});
    pb.LineTo({box->x1, box->y1});
    pb.LineTo({box->x0, box->y1});
    pb.Close();
    PushClip(pb.Ref(), out_.list.AddMatrix(gstate_.ctm), display::Rule::kNonZero);
  }

  // Held here so that a direct resource dictionary lives while the form runs.
  obj::Object res = f.Resolve(obj::Get(d, "Resources"));
  auto [res_dict, res_ok] = res.Dict();
  // A form without a resource dictionary of its own uses the caller's.
  RunStream(*content, res_ok ? res_dict : resources_, depth + 1);

  path_ = {};
  Unwind(floor_);
  Unwind(floor_ - 1);
  // If putting the path back needs room the list no longer has, the caller's path is dropped and
  // left empty.
  path_ = caller_path.Moves(out_.list) && !Room(0, caller_path.Size())
              ? display::PathBuilder{}
              : caller_path.Restore(out_.list);
  floor_ = caller_floor;
  form_matrix_ = caller_form_matrix;
  form_id_ = caller_form_id;
  // Closed after the unwinding, so that the group's end follows whatever was opened inside it.
  if (began) EndFormGroup();
  if (raised) hidden_--;
}

std::shared_ptr<const std::string> Interpreter::FormContent(const obj::Stream& stream) {
  // A stream whose object number is 0 has no identity to look it up by, so it is decoded on each
  // call.
  const bool keyed = stream.ref.num != 0;
  if (keyed) {
    if (auto it = form_cache_.find(stream.ref); it != form_cache_.end()) return it->second;
  }
  filter::Decoded dec = svc_.file->Decode(stream);
  if (dec.error && base::Is(*dec.error, filter::ErrUnknownFilter)) {
    Miss("form: unsupported filter (" + dec.error->Text() + ")");
    return nullptr;
  }
  // Data that failed partway is still drawn as far as it decoded; only an empty result gives up.
  if (dec.error && dec.bytes.empty()) return nullptr;
  auto content = std::make_shared<const std::string>(std::move(dec.bytes));
  // A form drawn many times is decoded once; the cache stays within its budget for the page.
  const auto size = static_cast<int64_t>(content->size());
  // Content that would pass the budget is returned but not kept: with 70 of 100 bytes used, 40
  // more are not cached, while a later 20 still fit.
  if (keyed && form_cache_bytes_ + size <= opt_.limits.form_cache_bytes) {
    form_cache_bytes_ += size;
    form_cache_.emplace(stream.ref, content);
  }
  return content;
}

}  // namespace tavry::pdfrender::interp
