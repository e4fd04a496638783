// An edit made against past heads and applied to the document as it is now: what a copy at
// those heads edited and merged back would give, without building the copy. A writer whose base
// fell behind the document is thus answered in the time of the edit and one walk of the text,
// not of a rebuild of the document from its history.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/utf8.h"
#include "crdt/doc.h"
#include "crdt/doc_state.h"
#include "crdt/errors.h"
#include "crdt/storage/change_chunk.h"
#include "crdt/storage/chunk.h"

namespace tavry::crdt {

using opset::Action;
using opset::Key;
using opset::Op;

namespace {

// The text as it stood at the heads, as the elements the splices have left so far: those
// before the last splice, then the elements of the heads not yet passed. Splices in ascending
// order (as a diff gives them) thus cost one pass over the text between them; one that goes
// back settles the whole text first, and costs a pass of its own.
class PastText {
 public:
  PastText(std::vector<opset::ElemIds> elements, uint32_t author, uint64_t next)
      : rest_(std::move(elements)), author_(author), next_(next) {}

  // The ops of one splice, as SpliceText makes them on a document at the heads: the deletes,
  // then one insert per code point, each after the one before.
  base::Result<void> Splice(ObjId obj, const TextSplice& s, std::vector<Op>& ops) {
    const uint64_t len = done_.size() + (rest_.size() - passed_);
    if (s.del > len || s.index > len - s.del) {
      unsigned __int128 end = static_cast<unsigned __int128>(s.index) + s.del;
      return base::Error::New(
          fmt::format("splice [{},{}) out of range (len={})", s.index, end, len));
    }
    if (s.index < done_.size()) Pass(rest_.size() - passed_);
    Pass(std::min<uint64_t>(s.index - std::min<uint64_t>(s.index, done_.size()),
                            rest_.size() - passed_));
    // Now the splice starts at the end of done_ or inside it (after a step back).
    std::vector<opset::ElemIds> doomed;
    if (s.index == done_.size()) {
      doomed.assign(rest_.begin() + static_cast<std::ptrdiff_t>(passed_),
                    rest_.begin() + static_cast<std::ptrdiff_t>(passed_ + s.del));
      passed_ += s.del;
    } else {
      const auto at = done_.begin() + static_cast<std::ptrdiff_t>(s.index);
      doomed.assign(at, at + static_cast<std::ptrdiff_t>(s.del));
      done_.erase(at, at + static_cast<std::ptrdiff_t>(s.del));
    }
    OpId after = s.index > 0 ? done_[s.index - 1].elem : kHeadElemId;
    Op op{.obj = obj, .key = Key::Seq({}), .action = Action::kDelete};
    for (const opset::ElemIds& e : doomed) {
      op.id = NextId();
      op.key = Key::Seq(e.elem);
      op.pred.assign(1, e.winner);
      ops.push_back(op);
    }
    std::vector<opset::ElemIds> made;
    op.action = Action::kSet;
    op.insert = true;
    op.pred.clear();
    std::string rune;
    for (size_t pos = 0; pos < s.text.size();) {
      base::DecodedRune r = base::DecodeRune(s.text, pos);
      pos += r.width;
      rune.clear();
      base::AppendRune(rune, r.rune);
      op.id = NextId();
      op.key = Key::Seq(after);
      op.value = NewStr(rune);
      ops.push_back(op);
      made.push_back({op.id, op.id});
      after = op.id;
    }
    done_.insert(done_.begin() + static_cast<std::ptrdiff_t>(s.index), made.begin(), made.end());
    return base::Ok();
  }

  OpId NextId() { return OpId{next_++, author_}; }

 private:
  // Moves the next `n` elements of the heads behind the splices made.
  void Pass(uint64_t n) {
    const auto from = rest_.begin() + static_cast<std::ptrdiff_t>(passed_);
    done_.insert(done_.end(), from, from + static_cast<std::ptrdiff_t>(n));
    passed_ += n;
  }

  std::vector<opset::ElemIds> done_;
  std::vector<opset::ElemIds> rest_;
  size_t passed_ = 0;  // elements of rest_ already moved or deleted
  uint32_t author_;
  uint64_t next_;
};

}  // namespace

base::Result<ChangeHash> Doc::CommitAt(const std::vector<ChangeHash>& heads, const ActorId& actor,
                                       ObjId obj, std::span<const TextSplice> splices, ObjId map,
                                       std::span<const std::pair<std::string, ScalarValue>> puts,
                                       std::string_view message, int64_t time) {
  for (const ChangeHash& h : heads) {
    if (!HasChangeHash(h)) {
      return base::Error::WrapText(
          fmt::format("crdt: edit at heads: head {} is not held", h.String()), ErrNotFound);
    }
  }
  if (std::find(s_->actors.begin(), s_->actors.end(), actor) != s_->actors.end()) {
    return base::Error::WrapText(fmt::format("{}: {}", ErrActorAlreadyPresent.Text(), actor.Hex()),
                                 ErrActorAlreadyPresent);
  }
  TAVRY_ASSIGN_OR_RETURN(opset::Clock clock, ClockAt(heads));
  uint64_t max_op = 0;
  for (uint64_t c : clock.MaxCounters()) max_op = std::max(max_op, c);
  const auto author = static_cast<uint32_t>(s_->actors.size());

  std::vector<opset::ElemIds> elements;
  for (const opset::ListElement& e : s_->op_set.VisibleListElementsAt(obj, clock)) {
    elements.push_back({e.elem_id, e.op->id});
  }
  PastText text(std::move(elements), author, max_op + 1);
  std::vector<Op> ops;
  for (const TextSplice& s : splices) TAVRY_RETURN_IF_ERROR(text.Splice(obj, s, ops));
  for (const auto& [key, value] : puts) {
    Op op{.id = text.NextId(), .obj = map, .key = Key::Map(key), .value = value};
    for (const opset::OpValue& seen : s_->op_set.GetAllAt(map, MapProp(key), clock)) {
      op.pred.push_back(seen.id);
    }
    ops.push_back(std::move(op));
  }
  if (ops.empty()) return base::Error::New("crdt: edit at heads: nothing to change");

  ChangeEncoder encoder;
  encoder.Start(author);
  for (Op& op : ops) encoder.Add(op);
  std::vector<ActorId> actors = s_->actors;
  actors.push_back(actor);
  ByteView body = encoder.Finish(actors, heads, 1, max_op + 1, time, message);
  const ChangeHash hash = storage::ComputeHash(storage::ChunkType::kChange, body);
  Commit("", 0);
  const std::array<Bytes, 1> change{Bytes(body.begin(), body.end())};
  TAVRY_RETURN_IF_ERROR(ApplyChanges(change, {.own_document = true}));
  return hash;
}

}  // namespace tavry::crdt
