#include "pdfrender/interp/interpreter.h"
#include "pdfrender/text/text_string.h"

namespace tavry::pdfrender::interp {

bool Interpreter::OpenMark() {
  if (text::Depth(marks_) < kMaxMarkDepth) return true;
  unkept_marks_++;
  return false;
}

void Interpreter::BeginMarked(std::span<const content::Operand> args) {
  if (!OpenMark()) return;
  const xref::File& f = *svc_.file;
  obj::Object raw;  // the properties as written: a resource entry or the dictionary operand
  std::shared_ptr<obj::Dict> props;
  if (args.size() >= 2) {
    const content::Operand& last = args.back();
    if (last.kind == content::Kind::kName) {
      raw = ResourceRaw("Properties", *last.NameStr());
    } else if (last.kind == content::Kind::kDict) {
      raw = last.obj;
    }
    props = f.Resolve(raw).SharedDict();
  }
  bool raised = false;
  if (props != nullptr && args.front().kind == content::Kind::kName &&
      *args.front().NameStr() == "OC" && !OCVisible(raw)) {
    hidden_++;
    raised = true;
  }
  hidden_flags_.push_back(raised);

  text::Mark mark;
  if (props != nullptr) {
    // A dictionary written inline is a new one each time; a resource keeps its number, and the
    // file keeps it alive, so its address stays its identity.
    if (args.back().kind == content::Kind::kDict) {
      mark.id = ++mark_count_;
    } else {
      auto [it, added] = mark_ids_.try_emplace(props.get(), mark_count_ + 1);
      if (added) mark_count_++;
      mark.id = it->second;
    }
    if (auto [s, is_str] = f.Resolve(props->Get("ActualText")).Str(); is_str) {
      mark.actual_text = text::DecodeTextString(s);
      mark.has_actual = true;
    }
  }
  marks_ = text::Push(marks_, std::move(mark));
}

void Interpreter::EndMarked() {
  if (unkept_marks_ > 0) {
    unkept_marks_--;
    return;
  }
  if (marks_ != nullptr) marks_ = marks_->outer;
  if (hidden_flags_.empty()) return;
  if (hidden_flags_.back()) hidden_--;
  hidden_flags_.pop_back();
}

bool Interpreter::OCVisible(const obj::Object& oc) {
  if (oc_ == nullptr) oc_ = std::make_shared<OptionalContent>(*svc_.file);
  return oc_->Visible(oc);
}

}  // namespace tavry::pdfrender::interp
