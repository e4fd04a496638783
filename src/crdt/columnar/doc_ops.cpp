#include "crdt/columnar/doc_ops.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>

#include "crdt/columnar/column_stream.h"
#include "crdt/columnar/value_meta.h"
#include "crdt/opset/compact_op.h"

namespace tavry::crdt::columnar {

using base::Error;
using base::Result;
using colstore::Fetched;
using types::OpId;

namespace {

const Error ErrLengthMismatch = Error::New("column length mismatch");

// What an op takes once made: a compact one at least, a full one with its successors more.
constexpr uint64_t kLeastOpBytes = sizeof(opset::CompactOp);
constexpr uint64_t kFullOpBytes = sizeof(Op);

template <typename T>
Result<void> loadInto(ColumnData<T>& into, const char* name, ByteView bytes, int64_t expected,
                      colstore::CursorOps<T> ops) {
  auto col = colstore::LoadColumnDataUnlessEmpty(bytes, expected, ops);
  if (!col.ok()) return Error::Wrap(std::string("loading ") + name + ": ", col.error());
  into = std::move(col).value();
  return base::Ok();
}

// The sum of a column's values, refused past `limit` (sums of claimed counts can wrap).
Result<int64_t> checkedSum(const ColumnData<uint64_t>& col, bool byte_lengths, uint64_t limit) {
  uint64_t sum = 0;
  bool over = false;
  // Run by run: a long history repeats the same metadata and successor count many times over.
  col.ForEachRun([&](int64_t count, const std::optional<uint64_t>& item) {
    uint64_t v = item.value_or(0);
    if (byte_lengths) v >>= 4;
    uint64_t n = static_cast<uint64_t>(std::max<int64_t>(count, 0));
    if (v != 0 && n > (limit - sum) / v) {
      over = true;
      return false;
    }
    sum += n * v;
    return true;
  });
  if (over) return ErrLengthMismatch;
  return static_cast<int64_t>(sum);
}

// The bytes the ops will copy out of a string column, one copy per item, refused past the budget
// before a single copy is made.
Result<void> spendStrings(const ColumnData<std::string>& col, budget::InputBudget& budget) {
  Result<void> spent = base::Ok();
  col.ForEachRun([&](int64_t count, const std::optional<std::string>& value) {
    if (!value || value->empty()) return true;
    const uint64_t n = static_cast<uint64_t>(count);
    spent = n > UINT64_MAX / value->size() ? budget.SpendStringBytes(UINT64_MAX)
                                           : budget.SpendStringBytes(n * value->size());
    return spent.ok();
  });
  return spent;
}

}  // namespace

Result<OpColumns> LoadOpColumns(const RawColumns& c) {
  budget::InputBudget budget(ColumnBytes(c));
  return LoadOpColumns(c, budget);
}

Result<OpColumns> LoadOpColumns(const RawColumns& c, budget::InputBudget& budget) {
  OpColumns o;
  auto ids = colstore::LoadColumnData(c.FindData(kIdActor), colstore::UIntCursorOps());
  if (!ids.ok()) return Error::Wrap("loading id_actor: ", ids.error());
  o.id_actor = std::move(ids).value();
  const int64_t n = o.Rows();
  TAVRY_RETURN_IF_ERROR(budget.SpendOps(static_cast<uint64_t>(n)));
  TAVRY_RETURN_IF_ERROR(budget.SpendMemory(static_cast<uint64_t>(n), kLeastOpBytes));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.id_ctr, "id_ctr", c.FindData(kIdCtr), n, colstore::DeltaCursorOps()));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.obj_actor, "obj_actor", c.FindData(kObjActor), n, colstore::UIntCursorOps()));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.obj_ctr, "obj_ctr", c.FindData(kObjCtr), n, colstore::UIntCursorOps()));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.key_actor, "key_actor", c.FindData(kKeyActor), n, colstore::UIntCursorOps()));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.key_ctr, "key_ctr", c.FindData(kKeyCtr), n, colstore::DeltaCursorOps()));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.key_str, "key_str", c.FindData(kKeyStr), n, colstore::StrCursorOps()));
  TAVRY_RETURN_IF_ERROR(spendStrings(o.key_str, budget));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.insert, "insert", c.FindData(kInsert), n, colstore::BoolCursorOps()));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.action, "action", c.FindData(kAction), n, colstore::UIntCursorOps()));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.mark_name, "mark_name", c.FindData(kMarkName), n, colstore::StrCursorOps()));
  TAVRY_RETURN_IF_ERROR(spendStrings(o.mark_name, budget));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.expand, "expand", c.FindData(kExpand), n, colstore::BoolCursorOps()));
  TAVRY_RETURN_IF_ERROR(loadInto(o.value_meta, "value_meta", c.FindData(kValueMeta), n,
                                 colstore::ValueMetaCursorOps()));
  o.value = c.FindData(kValue);
  auto value_len = checkedSum(o.value_meta, true, o.value.size());
  if (!value_len.ok() || static_cast<uint64_t>(*value_len) != o.value.size()) {
    return Error::Wrap("loading value: ", ErrLengthMismatch);
  }
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.succ_count, "succ_count", c.FindData(kSuccCount), n, colstore::UIntCursorOps()));
  auto succ_len = checkedSum(o.succ_count, false, colstore::kMaxColumnItems);
  if (!succ_len.ok()) return Error::Wrap("loading succ_actor: ", succ_len.error());
  TAVRY_RETURN_IF_ERROR(budget.SpendOps(static_cast<uint64_t>(*succ_len)));
  TAVRY_RETURN_IF_ERROR(loadInto(o.succ_actor, "succ_actor", c.FindData(kSuccActor), *succ_len,
                                 colstore::UIntCursorOps()));
  TAVRY_RETURN_IF_ERROR(loadInto(o.succ_ctr, "succ_ctr", c.FindData(kSuccCtr), *succ_len,
                                 colstore::DeltaCursorOps()));
  return o;
}

namespace {

// A document's ops read from its columns in one pass (see column_stream.h). Any fault of the
// columns, an op id with counter 0, or more than the budget allows, ends the ops early; the
// loader then reads the columns the checked way, which names the fault.
class OpStream {
 public:
  using Loaded = opset::OpSet::Loaded;

  OpStream(const RawColumns& c, const budget::InputBudget& budget)
      : no_rows_(c.FindData(kIdActor).empty()),
        id_actor_(c.FindData(kIdActor)),
        id_ctr_(c.FindData(kIdCtr)),
        obj_actor_(c.FindData(kObjActor)),
        obj_ctr_(c.FindData(kObjCtr)),
        key_actor_(c.FindData(kKeyActor)),
        key_ctr_(c.FindData(kKeyCtr)),
        key_str_(c.FindData(kKeyStr)),
        insert_(c.FindData(kInsert)),
        action_(c.FindData(kAction)),
        value_meta_(c.FindData(kValueMeta)),
        value_(c.FindData(kValue)),
        succ_count_(c.FindData(kSuccCount)),
        succ_actor_(c.FindData(kSuccActor)),
        succ_ctr_(c.FindData(kSuccCtr)),
        mark_name_(c.FindData(kMarkName)),
        expand_(c.FindData(kExpand)),
        strings_(budget),
        ops_left_(budget.OpsLeft()),
        memory_left_(budget.MemoryLeft()) {}

  // Makes `op` the next op, reusing its storage: a load reads every op through one Op. False at
  // the end or at a fault.
  bool Next(Op& op) {
    opset::CompactOp compact;
    Loaded got = Next(op, compact);
    if (got == Loaded::kCompact) opset::AssignOp(compact, op.obj, op);
    return got != Loaded::kEnd;
  }

  // The same, but an op the op set keeps compact is built straight into `compact`, with only
  // `op.obj` set: a text's ops never become a full Op on their way in.
  Loaded Next(Op& op, opset::CompactOp& compact) {
    if (bad_ || ended_) return Loaded::kEnd;
    const std::optional<uint64_t>* id_actor;
    Streamed s = no_rows_ ? Streamed::kEnd : id_actor_.Next(id_actor);
    if (s != Streamed::kItem) {
      ended_ = s == Streamed::kEnd;
      return fail();
    }
    std::optional<int64_t> id_ctr;
    if (!spendOps(1) || id_ctr_.Next(id_ctr) != Streamed::kItem) return fail();
    op.id = *id_actor && id_ctr
                ? OpId{static_cast<uint64_t>(*id_ctr), static_cast<uint32_t>(**id_actor)}
                : OpId{};
    if (op.id.counter == 0) return fail();
    const std::optional<uint64_t>* action;
    if (!take(action_, action)) return fail();
    op.action = static_cast<opset::Action>(static_cast<uint8_t>(action->value_or(0)));
    const std::optional<uint64_t>* obj_actor;
    const std::optional<uint64_t>* obj_ctr;
    if (!take(obj_actor_, obj_actor) || !take(obj_ctr_, obj_ctr)) return fail();
    op.obj = ObjIdFromColumns(obj_ctr->value_or(0), obj_actor->value_or(0));
    Value value;
    if (!readKey(op) || insert_.Next(op.insert) != Streamed::kItem || !readValue(value) ||
        !readSuccessors(op) || !readMark(op)) {
      return fail();
    }
    rows_++;
    if (compactOf(op, value, compact)) {
      return spendMemory(kLeastOpBytes) ? Loaded::kCompact : fail();
    }
    if (!spendMemory(kFullOpBytes + op.succ.size() * sizeof(OpId))) return fail();
    setValue(op, value);
    return Loaded::kFull;
  }
  // The ops ended because they would take more memory than the budget left.
  bool OverMemory() const { return over_memory_; }
  // After the last op: true when the columns were whole (each holding exactly the rows, the
  // values and the successors the ops read) and the ops were spent from `budget` as the checked
  // load spends them.
  bool Finish(budget::InputBudget& budget) {
    if (bad_ || !ended_) return false;
    bool whole = id_ctr_.EndsAt(rows_) && obj_actor_.EndsAt(rows_) && obj_ctr_.EndsAt(rows_) &&
                 key_actor_.EndsAt(rows_) && key_ctr_.EndsAt(rows_) && key_str_.EndsAt(rows_) &&
                 insert_.EndsAt(rows_) && action_.EndsAt(rows_) && mark_name_.EndsAt(rows_) &&
                 expand_.EndsAt(rows_) && value_meta_.EndsAt(rows_) && value_at_ == value_.size() &&
                 succ_count_.EndsAt(rows_) && succ_actor_.EndsAt(succs_) &&
                 succ_ctr_.EndsAt(succs_);
    return whole && budget.SpendOps(static_cast<uint64_t>(rows_)).ok() &&
           budget.SpendMemory(memory_used_).ok() && budget.SpendStringBytes(key_bytes_).ok() &&
           budget.SpendStringBytes(mark_bytes_).ok() &&
           budget.SpendOps(static_cast<uint64_t>(succs_)).ok();
  }

 private:
  // An op's value as stored: its metadata, when not null, and its bytes.
  struct Value {
    std::optional<uint64_t> meta;
    ByteView bytes;
  };

  template <typename Stream, typename Item>
  static bool take(Stream& stream, Item& item) {
    return stream.Next(item) == Streamed::kItem;
  }
  Loaded fail() {
    bad_ = bad_ || !ended_;
    return Loaded::kEnd;
  }
  // The ops made so far and their string copies against the memory budget; Finish spends the
  // copies as string bytes.
  bool spendMemory(uint64_t n) {
    uint64_t used = memory_used_ + key_bytes_ + mark_bytes_;
    if (used > memory_left_ || n > memory_left_ - used) {
      over_memory_ = true;
      return false;
    }
    memory_used_ += n;
    return true;
  }
  bool spendOps(uint64_t n) {
    if (n > ops_left_ - ops_used_) return false;
    ops_used_ += n;
    return true;
  }
  bool spendString(size_t n, uint64_t& total) {
    if (n == 0) return true;
    total += n;
    return strings_.SpendStringBytes(n).ok();
  }

  bool readKey(Op& op) {
    const std::optional<uint64_t>* key_actor;
    std::optional<int64_t> key_ctr;
    const std::optional<std::string>* key_str;
    if (!take(key_actor_, key_actor) || !take(key_ctr_, key_ctr) || !take(key_str_, key_str)) {
      return false;
    }
    // A present key string is a map key, the empty key included (see DecodeChangeOps).
    if (*key_str) {
      if (!spendString((*key_str)->size(), key_bytes_)) return false;
      setMapKey(op, **key_str);
    } else {
      op.key.SetSeq(
          ElemIdFromColumns(static_cast<uint64_t>(key_ctr.value_or(0)), key_actor->value_or(0)));
    }
    return true;
  }

  // Map keys, mark names and values other than a text's are rare in a long history: kept out of
  // the loop that reads a text.
  [[gnu::noinline]] static void setMapKey(Op& op, const std::string& key) {
    op.key = opset::Key::Map(key);
  }
  [[gnu::noinline]] static void setMarkName(Op& op, const std::string& name) {
    op.mark_name = name;
  }
  [[gnu::noinline]] static void setValue(Op& op, const Value& value) {
    op.value = value.meta ? DecodeValueFromMeta(*value.meta, value.bytes) : types::ScalarValue{};
  }

  bool readValue(Value& value) {
    const std::optional<uint64_t>* meta;
    if (!take(value_meta_, meta)) return false;
    if (!*meta) return true;
    uint64_t len = **meta >> 4;
    if (len > value_.size() - value_at_) return false;
    value = Value{**meta, value_.subspan(value_at_, len)};
    value_at_ += len;
    return true;
  }

  // The op as the compact form holds it into `c`, when IsCompactable takes it; decided from the
  // columns, without the value decoded. Anything unusual is left to the full op and IsCompactable.
  static bool compactOf(const Op& op, const Value& value, opset::CompactOp& c) {
    using opset::CompactOp;
    if (!op.key.IsSeq() || op.mark_name.has_value() || op.expand || op.succ.size() > 1 ||
        !CompactOp::Holds(op.id) || !CompactOp::Holds(op.key.ElemId()) ||
        (!op.succ.empty() && !CompactOp::Holds(op.succ[0]))) {
      return false;
    }
    uint32_t text = 0;
    if (op.insert) {
      text = value.meta ? packedString(*value.meta, value.bytes) : 0;
      if (op.action != opset::Action::kSet || text == 0) return false;
    } else if (op.action != opset::Action::kDelete || (value.meta && *value.meta != 0)) {
      return false;  // only a null without bytes is certain to read as the default
    }
    c = CompactOp(op.id, op.key.ElemId(), op.insert, /*has_pred=*/false, text);
    if (!op.succ.empty()) c.SetSucc(op.succ[0]);
    return true;
  }

  // PackedText of the string value `meta` gives `bytes`; 0 for any other value.
  static uint32_t packedString(uint64_t meta, ByteView bytes) {
    if (meta != StringValueMeta(bytes.size())) return 0;
    return opset::PackText(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  bool readSuccessors(Op& op) {
    op.succ.clear();
    const std::optional<uint64_t>* count;
    if (!take(succ_count_, count)) return false;
    uint64_t n = count->value_or(0);
    if (!spendOps(n)) return false;
    succs_ += static_cast<int64_t>(n);
    for (uint64_t i = 0; i < n; i++) {
      const std::optional<uint64_t>* actor;
      std::optional<int64_t> ctr;
      if (!take(succ_actor_, actor) || !take(succ_ctr_, ctr)) return false;
      op.succ.push_back(
          OpId{static_cast<uint64_t>(ctr.value_or(0)), static_cast<uint32_t>(actor->value_or(0))});
    }
    return true;
  }

  bool readMark(Op& op) {
    op.pred.clear();
    const std::optional<std::string>* name;
    if (!take(mark_name_, name)) return false;
    if (*name) {
      if (!spendString((*name)->size(), mark_bytes_)) return false;
      setMarkName(op, **name);
    } else {
      op.mark_name.reset();
    }
    return take(expand_, op.expand);
  }

  const bool no_rows_;  // no id_actor column: the document has no ops
  ColumnStream<colstore::UInt64Packer> id_actor_;
  DeltaStream id_ctr_;
  ColumnStream<colstore::UInt64Packer> obj_actor_, obj_ctr_, key_actor_;
  DeltaStream key_ctr_;
  ColumnStream<colstore::StrPacker> key_str_;
  BoolStream insert_;
  ColumnStream<colstore::UInt64Packer> action_;
  ColumnStream<colstore::ValueMetaPacker> value_meta_;
  ByteView value_;
  ColumnStream<colstore::UInt64Packer> succ_count_, succ_actor_;
  DeltaStream succ_ctr_;
  ColumnStream<colstore::StrPacker> mark_name_;
  BoolStream expand_;
  budget::InputBudget strings_;  // a scratch copy, for the string bytes alone
  const uint64_t ops_left_;
  uint64_t ops_used_ = 0;
  const uint64_t memory_left_;
  uint64_t memory_used_ = 0;
  bool over_memory_ = false;
  size_t value_at_ = 0;
  int64_t rows_ = 0;
  int64_t succs_ = 0;
  uint64_t key_bytes_ = 0, mark_bytes_ = 0;
  bool ended_ = false, bad_ = false;
};

// The error the checked load finds in columns the one-pass read refused.
Error checkedLoadError(const RawColumns& columns, budget::InputBudget& budget) {
  auto loaded = LoadOpColumns(columns, budget);
  if (!loaded.ok()) return Error::Wrap("loading op columns: ", loaded.error());
  colstore::ColumnDataIter<uint64_t> ids = loaded->id_actor.Iter();
  colstore::ColumnDataIter<int64_t> ctrs = loaded->id_ctr.Iter();
  for (int64_t row = 0; row < loaded->Rows(); row++) {
    Fetched<uint64_t> id = ids.Next();
    Fetched<int64_t> ctr = ctrs.Next();
    if (!id.item || !ctr.item || *ctr.item == 0) {
      return Error::Wrap(fmt::format("op {}: ", row), ErrZeroOpId);
    }
  }
  // Unreachable: the one-pass read refuses nothing that the checked load accepts.
  assert(false && "the one-pass read refused op columns that the checked load accepts");
  return Error::Wrap("loading op columns: ", ErrLengthMismatch);
}

}  // namespace

Result<opset::OpSet> DecodeOps(const RawColumns& columns, std::vector<types::ActorId> actors) {
  budget::InputBudget budget(ColumnBytes(columns));
  return DecodeOps(columns, std::move(actors), budget);
}

Result<opset::OpSet> DecodeOps(const RawColumns& columns, std::vector<types::ActorId> actors,
                               budget::InputBudget& budget) {
  const budget::InputBudget before = budget;
  // Rows past the ops left, or that would not fit in the memory budget even as compact ops, are
  // refused unread: the checked load names the first as reading them would.
  if (std::optional<uint64_t> rows = CountEntries(columns.FindData(kIdActor))) {
    budget::InputBudget probe = before;
    if (!probe.SpendOps(*rows).ok()) return checkedLoadError(columns, budget);
    TAVRY_RETURN_IF_ERROR(probe.SpendMemory(*rows, kLeastOpBytes));
  }
  opset::OpSet set;
  OpStream bulk(columns, before);
  bool distinct = set.LoadDistinctOpsOrCompact(
      [&](Op& op, opset::CompactOp& compact) { return bulk.Next(op, compact); });
  if (bulk.OverMemory()) return before.MemoryError();
  if (!bulk.Finish(budget)) {
    budget = before;
    return checkedLoadError(columns, budget);
  }
  if (distinct) {
    set.SetActors(std::move(actors));
  } else {
    // Repeated ids: only inserting op by op settles which of them is kept, and how.
    set = opset::OpSet();
    set.SetActors(std::move(actors));
    OpStream again(columns, before);
    Op op;
    while (again.Next(op)) set.InsertOp(op);
  }
  if (std::optional<OpId> unknown = set.UnknownSuccessor()) {
    return Error::Wrap(fmt::format("successor {}: ", unknown->String()), ErrUnknownSuccessor);
  }
  return set;
}

}  // namespace tavry::crdt::columnar
