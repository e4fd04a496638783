#include "crdt/columnar/doc_ops.h"

#include <fmt/format.h>

#include <algorithm>

#include "crdt/columnar/value_meta.h"

namespace tavry::crdt::columnar {

using base::Error;
using base::Result;
using types::OpId;
using vuvuri::Fetched;

namespace {

const Error ErrLengthMismatch = Error::New("column length mismatch");

template <typename T>
Result<void> loadInto(ColumnData<T>& into, const char* name, ByteView bytes, int64_t expected,
                      vuvuri::CursorOps<T> ops) {
  auto col = vuvuri::LoadColumnDataUnlessEmpty(bytes, expected, ops);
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
Result<void> spendStrings(const ColumnData<std::string>& col, InputBudget& budget) {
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
  InputBudget budget(ColumnBytes(c));
  return LoadOpColumns(c, budget);
}

Result<OpColumns> LoadOpColumns(const RawColumns& c, InputBudget& budget) {
  OpColumns o;
  auto ids = vuvuri::LoadColumnData(c.FindData(kIdActor), vuvuri::UIntCursorOps());
  if (!ids.ok()) return Error::Wrap("loading id_actor: ", ids.error());
  o.id_actor = std::move(ids).value();
  const int64_t n = o.Rows();
  TAVRY_RETURN_IF_ERROR(budget.SpendOps(static_cast<uint64_t>(n)));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.id_ctr, "id_ctr", c.FindData(kIdCtr), n, vuvuri::DeltaCursorOps()));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.obj_actor, "obj_actor", c.FindData(kObjActor), n, vuvuri::UIntCursorOps()));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.obj_ctr, "obj_ctr", c.FindData(kObjCtr), n, vuvuri::UIntCursorOps()));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.key_actor, "key_actor", c.FindData(kKeyActor), n, vuvuri::UIntCursorOps()));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.key_ctr, "key_ctr", c.FindData(kKeyCtr), n, vuvuri::DeltaCursorOps()));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.key_str, "key_str", c.FindData(kKeyStr), n, vuvuri::StrCursorOps()));
  TAVRY_RETURN_IF_ERROR(spendStrings(o.key_str, budget));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.insert, "insert", c.FindData(kInsert), n, vuvuri::BoolCursorOps()));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.action, "action", c.FindData(kAction), n, vuvuri::UIntCursorOps()));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.mark_name, "mark_name", c.FindData(kMarkName), n, vuvuri::StrCursorOps()));
  TAVRY_RETURN_IF_ERROR(spendStrings(o.mark_name, budget));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.expand, "expand", c.FindData(kExpand), n, vuvuri::BoolCursorOps()));
  TAVRY_RETURN_IF_ERROR(loadInto(o.value_meta, "value_meta", c.FindData(kValueMeta), n,
                                 vuvuri::ValueMetaCursorOps()));
  o.value = c.FindData(kValue);
  auto value_len = checkedSum(o.value_meta, true, o.value.size());
  if (!value_len.ok() || static_cast<uint64_t>(*value_len) != o.value.size()) {
    return Error::Wrap("loading value: ", ErrLengthMismatch);
  }
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.succ_count, "succ_count", c.FindData(kSuccCount), n, vuvuri::UIntCursorOps()));
  auto succ_len = checkedSum(o.succ_count, false, vuvuri::kMaxColumnItems);
  if (!succ_len.ok()) return Error::Wrap("loading succ_actor: ", succ_len.error());
  TAVRY_RETURN_IF_ERROR(budget.SpendOps(static_cast<uint64_t>(*succ_len)));
  TAVRY_RETURN_IF_ERROR(loadInto(o.succ_actor, "succ_actor", c.FindData(kSuccActor), *succ_len,
                                 vuvuri::UIntCursorOps()));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.succ_ctr, "succ_ctr", c.FindData(kSuccCtr), *succ_len, vuvuri::DeltaCursorOps()));
  return o;
}

namespace {

template <typename T>
std::optional<T> take(vuvuri::ColumnDataIter<T>& it) {
  Fetched<T> f = it.Next();
  return f.ok ? f.item : std::nullopt;
}

class OpIter {
 public:
  explicit OpIter(const OpColumns& c)
      : c_(c),
        id_actor_(c.id_actor.Iter()),
        id_ctr_(c.id_ctr.Iter()),
        obj_actor_(c.obj_actor.Iter()),
        obj_ctr_(c.obj_ctr.Iter()),
        key_actor_(c.key_actor.Iter()),
        key_ctr_(c.key_ctr.Iter()),
        key_str_(c.key_str.Iter()),
        insert_(c.insert.Iter()),
        action_(c.action.Iter()),
        value_meta_(c.value_meta.Iter()),
        succ_count_(c.succ_count.Iter()),
        succ_actor_(c.succ_actor.Iter()),
        succ_ctr_(c.succ_ctr.Iter()),
        mark_name_(c.mark_name.Iter()),
        expand_(c.expand.Iter()) {}

  // Makes `op` the next op, reusing its storage: a load reads every op through one Op. False at
  // the end, or at an op whose id has counter 0 (ZeroIdRow()).
  bool Next(Op& op) {
    Fetched<uint64_t> action = action_.Next();
    if (!action.ok) return false;
    op.action = static_cast<opset::Action>(static_cast<uint8_t>(action.item.value_or(0)));
    auto id_actor = take(id_actor_);
    auto id_ctr = take(id_ctr_);
    op.id = id_actor && id_ctr
                ? OpId{static_cast<uint64_t>(*id_ctr), static_cast<uint32_t>(*id_actor)}
                : OpId{};
    if (op.id.counter == 0) {
      zero_id_row_ = row_;
      return false;
    }
    row_++;
    auto obj_actor = take(obj_actor_);
    auto obj_ctr = take(obj_ctr_);
    op.obj = ObjIdFromColumns(obj_ctr.value_or(0), obj_actor.value_or(0));
    readKey(op);
    op.insert = take(insert_).value_or(false);
    readValue(op);
    readSuccessors(op);
    op.pred.clear();
    auto mark_name = take(mark_name_);
    if (mark_name) {
      op.mark_name = std::move(*mark_name);
    } else {
      op.mark_name.clear();
    }
    op.expand = take(expand_).value_or(false);
    return true;
  }

  // The row of the op whose id had counter 0, which ended the ops early.
  std::optional<int64_t> ZeroIdRow() const { return zero_id_row_; }

 private:
  void readKey(Op& op) {
    auto key_actor = take(key_actor_);
    auto key_ctr = take(key_ctr_);
    auto key_str = take(key_str_);
    // A present key string is a map key, the empty key included (see DecodeChangeOps).
    if (key_str) {
      op.key = opset::Key::Map(std::move(*key_str));
    } else {
      op.key.kind = opset::KeyKind::kSeq;
      op.key.map_key.clear();
      op.key.elem_id =
          ElemIdFromColumns(static_cast<uint64_t>(key_ctr.value_or(0)), key_actor.value_or(0));
    }
  }

  void readValue(Op& op) {
    auto meta = take(value_meta_);
    if (!meta) {
      op.value = types::ScalarValue{};
      return;
    }
    // The loader checked that the lengths add up to the value column exactly.
    uint64_t len = *meta >> 4;
    op.value = DecodeValueFromMeta(*meta, c_.value.subspan(value_at_, len));
    value_at_ += len;
  }

  void readSuccessors(Op& op) {
    op.succ.clear();
    auto count = take(succ_count_);
    // The loader checked that the counts add up to the successor columns exactly.
    for (uint64_t i = 0; i < count.value_or(0); i++) {
      auto actor = take(succ_actor_);
      auto ctr = take(succ_ctr_);
      op.succ.push_back(
          OpId{static_cast<uint64_t>(ctr.value_or(0)), static_cast<uint32_t>(actor.value_or(0))});
    }
  }

  const OpColumns& c_;
  vuvuri::ColumnDataIter<uint64_t> id_actor_;
  vuvuri::ColumnDataIter<int64_t> id_ctr_;
  vuvuri::ColumnDataIter<uint64_t> obj_actor_, obj_ctr_, key_actor_;
  vuvuri::ColumnDataIter<int64_t> key_ctr_;
  vuvuri::ColumnDataIter<std::string> key_str_;
  vuvuri::ColumnDataIter<bool> insert_;
  vuvuri::ColumnDataIter<uint64_t> action_, value_meta_, succ_count_, succ_actor_;
  vuvuri::ColumnDataIter<int64_t> succ_ctr_;
  vuvuri::ColumnDataIter<std::string> mark_name_;
  vuvuri::ColumnDataIter<bool> expand_;
  size_t value_at_ = 0;
  int64_t row_ = 0;
  std::optional<int64_t> zero_id_row_;
};

Result<void> checkNoZeroId(const OpIter& it) {
  if (!it.ZeroIdRow()) return base::Ok();
  return Error::Wrap(fmt::format("op {}: ", *it.ZeroIdRow()), ErrZeroOpId);
}

}  // namespace

Result<opset::OpSet> DecodeOps(const RawColumns& columns, std::vector<types::ActorId> actors) {
  InputBudget budget(ColumnBytes(columns));
  return DecodeOps(columns, std::move(actors), budget);
}

Result<opset::OpSet> DecodeOps(const RawColumns& columns, std::vector<types::ActorId> actors,
                               InputBudget& budget) {
  auto loaded = LoadOpColumns(columns, budget);
  if (!loaded.ok()) return Error::Wrap("loading op columns: ", loaded.error());
  opset::OpSet set;
  OpIter bulk(*loaded);
  bool distinct = set.LoadDistinctOps([&](Op& op) { return bulk.Next(op); });
  TAVRY_RETURN_IF_ERROR(checkNoZeroId(bulk));
  if (distinct) {
    set.SetActors(std::move(actors));
    return set;
  }
  // Repeated ids: only inserting op by op settles which of them is kept, and how.
  opset::OpSet one_by_one;
  one_by_one.SetActors(std::move(actors));
  OpIter it(*loaded);
  Op op;
  while (it.Next(op)) one_by_one.InsertOp(op);
  return one_by_one;
}

}  // namespace tavry::crdt::columnar
