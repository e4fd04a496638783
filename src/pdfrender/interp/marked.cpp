#include "pdfrender/interp/interpreter.h"
#include "pdfrender/text/text_string.h"

namespace tavry::pdfrender::interp {

void Interpreter::BeginMarked(std::span<const content::Operand> args) {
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

  Mark mark;
  if (props != nullptr) {
    auto [it, added] =
        mark_ids_.try_emplace(props.get(), static_cast<int32_t>(mark_ids_.size() + 1));
    if (added) mark_dicts_.push_back(props);
    mark.id = it->second;
    if (auto [s, is_str] = f.Resolve(props->Get("ActualText")).Str(); is_str) {
      mark.actual_text = text::DecodeTextString(s);
      mark.has_actual = true;
    }
  }
  marks_.push_back(std::move(mark));
}

void Interpreter::EndMarked() {
  if (!marks_.empty()) marks_.pop_back();
  if (hidden_flags_.empty()) return;
  if (hidden_flags_.back()) hidden_--;
  hidden_flags_.pop_back();
}

bool Interpreter::OCVisible(const obj::Object& oc) {
  // Visibility of optional content comes with its configuration reader; until then everything
  // is drawn and the page says that hidden content may show.
  (void)oc;
  Miss("optional content");
  return true;
}

}  // namespace tavry::pdfrender::interp
