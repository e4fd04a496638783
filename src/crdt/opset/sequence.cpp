// Lists and texts: the cached sequence of each object, kept right op by op, and the reads over
// it.
#include <fmt/format.h>

#include <cstdlib>

#include "base/panic.h"
#include "crdt/opset/op_set.h"
#include "crdt/opset/op_tree.h"
#include "crdt/opset/seq_walk.h"

namespace tavry::crdt::opset {
namespace {

// Read once, before main: the switch holds for the life of the process.
const bool kSeqAudit = [] {
  const char* value = std::getenv("CRDT_SEQ_AUDIT");
  return value != nullptr && *value != '\0';
}();

std::string SeqText(const std::vector<SeqEntry>& elements) {
  std::string out;
  for (const SeqEntry& e : elements) {
    if (e.winner != nullptr && !IsMake(e.winner->action) &&
        e.winner->value.typ == types::ScalarType::kString) {
      out += e.winner->value.str_val;
    }
  }
  return out;
}

std::vector<SeqEntry> CachedVisible(const SeqIndex& seq) {
  std::vector<SeqEntry> out;
  out.reserve(seq.VisibleSize());
  seq.ForEachVisibleFrom(0, [&](const SeqEntry& e) {
    out.push_back(e);
    return true;
  });
  return out;
}

// Stops the program when the cache differs from a rebuild, in element ids or in winners.
void Audit(ObjId obj, const OpTree& tree) {
  std::vector<SeqEntry> cached = CachedVisible(*tree.seq);
  std::vector<SeqEntry> fresh = VisibleOf(WalkSequence(tree, nullptr).elements);
  bool same =
      cached.size() == fresh.size() && std::equal(cached.begin(), cached.end(), fresh.begin(),
                                                  [](const SeqEntry& a, const SeqEntry& b) {
                                                    return a.elem == b.elem && a.winner == b.winner;
                                                  });
  if (!same) {
    throw base::Panic(fmt::format("seqCache for {} disagrees with a rebuild: cached {}, fresh {}",
                                  obj.String(), SeqText(cached), SeqText(fresh)));
  }
}

ListElement ToListElement(const SeqEntry& e) { return ListElement{e.elem, e.winner}; }

}  // namespace

bool SeqAuditEnabled() { return kSeqAudit; }

const SeqIndex* OpSet::SeqOf(ObjId obj) const {
  OpTree* tree = FindTree(obj);
  if (tree == nullptr) return nullptr;
  if (tree->seq != nullptr) {
    if (kSeqAudit) Audit(obj, *tree);
    return tree->seq.get();
  }
  SeqWalk walk = WalkSequence(*tree, nullptr);
  tree->seq = std::make_unique<SeqIndex>();
  for (const SeqEntry& e : walk.elements) tree->seq->Append(e);
  tree->seq_irregular = !walk.regular;
  return tree->seq.get();
}

const Op* OpSet::WinnerIn(const OpTree& tree, ObjId obj, OpId elem) const {
  const Op* winner = nullptr;
  auto consider = [&](const Op& op) {
    if (op.IsVisible() && (winner == nullptr || winner->id < op.id)) winner = &op;
  };
  if (const Op* inserted = FindOp(elem);
      inserted != nullptr && inserted->obj == obj && inserted->insert) {
    consider(*inserted);
  }
  tree.ForEachWithSeqKey(elem, [&](const Op& op) {
    if (!op.insert) consider(op);
  });
  return winner;
}

const Op* OpSet::ElemWinner(ObjId obj, OpId elem) const {
  const OpTree* tree = FindTree(obj);
  return tree == nullptr ? nullptr : WinnerIn(*tree, obj, elem);
}

void OpSet::SeqOpInserted(OpTree& tree, const Op& op, bool replaced, bool newest) {
  if (tree.seq == nullptr || !op.key.IsSeq()) return;
  SeqIndex& seq = *tree.seq;
  if (op.insert) {
    OpId after = op.key.elem_id;
    bool regular = !tree.seq_irregular && seq.Contains(op.id) == replaced &&
                   (after.IsZero() || (seq.Contains(after) && after < op.id));
    if (!regular) {
      tree.seq_irregular = true;
      tree.seq.reset();
      return;
    }
    // While the cache is regular every op keyed at an element came after it, so an op newer
    // than all others is its element's only candidate.
    const Op* winner = newest ? (op.IsVisible() ? &op : nullptr) : WinnerIn(tree, op.obj, op.id);
    if (replaced) {
      seq.SetWinner(op.id, winner);
    } else {
      seq.Integrate(after, SeqEntry{op.id, winner});
    }
    return;
  }
  OpId elem = op.key.elem_id;
  if (elem.IsZero()) return;  // a mark opening at the head: no element's candidate
  if (tree.seq_irregular || seq.Contains(op.id) || !seq.Contains(elem)) {
    tree.seq_irregular = true;
    tree.seq.reset();
  } else {
    seq.SetWinner(elem, WinnerIn(tree, op.obj, elem));
  }
}

void OpSet::SeqSuccAdded(OpTree& tree, const Op& op) {
  if (tree.seq == nullptr || !op.key.IsSeq()) return;
  if (tree.seq_irregular) {
    tree.seq.reset();
    return;
  }
  OpId elem = op.insert ? op.id : op.key.elem_id;
  if (tree.seq->Contains(elem) && tree.seq->WinnerOf(elem) == &op) {
    tree.seq->SetWinner(elem, WinnerIn(tree, op.obj, elem));
  }
}

void OpSet::InvalidateSeq(ObjId obj) {
  if (OpTree* tree = FindTree(obj)) tree->seq.reset();
}

std::vector<ListElement> OpSet::VisibleListElements(ObjId obj) const {
  std::vector<ListElement> out;
  const SeqIndex* seq = SeqOf(obj);
  if (seq == nullptr) return out;
  out.reserve(seq->VisibleSize());
  seq->ForEachVisibleFrom(0, [&](const SeqEntry& e) {
    out.push_back(ToListElement(e));
    return true;
  });
  return out;
}

uint64_t OpSet::ListLen(ObjId obj) const {
  const SeqIndex* seq = SeqOf(obj);
  return seq == nullptr ? 0 : seq->VisibleSize();
}

std::optional<ListElement> OpSet::ListElementAt(ObjId obj, uint64_t index) const {
  const SeqIndex* seq = SeqOf(obj);
  if (seq == nullptr || index >= seq->VisibleSize()) return std::nullopt;
  return ToListElement(seq->VisibleAt(index));
}

std::optional<OpValue> OpSet::ListGet(ObjId obj, uint64_t index) const {
  std::optional<ListElement> element = ListElementAt(obj, index);
  if (!element) return std::nullopt;
  return OpValue{element->op->ToValue(), element->op->id};
}

void OpSet::ForEachListElement(ObjId obj, uint64_t from,
                               absl::FunctionRef<bool(const ListElement&)> visit) const {
  const SeqIndex* seq = SeqOf(obj);
  if (seq == nullptr) return;
  seq->ForEachVisibleFrom(from, [&](const SeqEntry& e) { return visit(ToListElement(e)); });
}

std::string OpSet::Text(ObjId obj) const {
  std::string out;
  if (const SeqIndex* seq = SeqOf(obj)) seq->AppendText(out);
  return out;
}

std::optional<uint64_t> OpSet::VisibleIndexOf(ObjId obj, OpId elem) const {
  const SeqIndex* seq = SeqOf(obj);
  if (seq == nullptr || seq->WinnerOf(elem) == nullptr) return std::nullopt;
  return seq->VisibleBefore(elem);
}

std::vector<ListElement> OpSet::ComputeVisibleListElements(ObjId obj) const {
  std::vector<ListElement> out;
  const OpTree* tree = FindTree(obj);
  if (tree == nullptr) return out;
  for (const SeqEntry& e : VisibleOf(WalkSequence(*tree, nullptr).elements)) {
    out.push_back(ToListElement(e));
  }
  return out;
}

std::vector<SeqPlace> OpSet::SeqPlaces(ObjId obj, std::span<const OpId> elems) const {
  std::vector<SeqPlace> out(elems.size());
  if (elems.empty()) return out;
  const SeqIndex* seq = SeqOf(obj);
  if (seq == nullptr) return out;
  for (size_t i = 0; i < elems.size(); i++) {
    if (!seq->Contains(elems[i])) continue;
    out[i] = SeqPlace{.before = seq->VisibleBefore(elems[i]),
                      .visible = seq->WinnerOf(elems[i]) != nullptr,
                      .found = true};
  }
  return out;
}

}  // namespace tavry::crdt::opset
