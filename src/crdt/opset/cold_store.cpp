#include "crdt/opset/cold_store.h"

#include <bit>
#include <cstring>

namespace tavry::crdt::opset {
namespace {

using types::ScalarType;

constexpr uint32_t kMaxBytes = UINT32_MAX;

// Whether `v` is of a type a record holds: every type but counters and unknown ones.
bool Canonical(const ScalarValue& v) {
  switch (v.Type()) {
    case ScalarType::kNull:
    case ScalarType::kFalse:
    case ScalarType::kTrue:
    case ScalarType::kUint:
    case ScalarType::kInt:
    case ScalarType::kFloat64:
    case ScalarType::kString:
    case ScalarType::kBytes:
    case ScalarType::kTimestamp:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool ColdStore::Holds(const Op& op) {
  const bool made = IsMake(op.action) && op.value.IsNull();
  return op.key.IsMap() && op.key.ElemId().IsZero() && !op.insert &&
         (op.action == Action::kSet || op.action == Action::kDelete || made) &&
         op.succ.size() <= 1 && op.pred.size() <= 1 && !op.mark_name.has_value() && !op.expand &&
         !op.elem_id.has_value() && Fits(op.id) && (op.succ.empty() || Fits(op.succ[0])) &&
         (op.pred.empty() || Fits(op.pred[0])) && Canonical(op.value);
}

bool ColdStore::Append(const Op& op, bool after_last) {
  if (!Holds(op)) return false;
  if (after_last && !records_.empty()) {
    const uint32_t last = Size() - 1;
    const int c = op.key.MapKey().compare(Key(last));
    if (c < 0 || (c == 0 && !(Id(last) < op.id))) return false;
  }
  Record r{};
  r.id_counter = static_cast<uint32_t>(op.id.counter);
  r.id_actor = static_cast<uint16_t>(op.id.actor_idx);
  if (op.action == Action::kDelete) r.flags |= kDelete;
  if (!op.succ.empty()) {
    r.flags |= kHasSucc;
    r.succ_counter = static_cast<uint32_t>(op.succ[0].counter);
    r.succ_actor = static_cast<uint16_t>(op.succ[0].actor_idx);
  }
  if (!op.pred.empty()) {
    r.flags |= kHasPred;
    r.pred_counter = static_cast<uint32_t>(op.pred[0].counter);
    r.pred_actor = static_cast<uint16_t>(op.pred[0].actor_idx);
  }
  // The value first: a key appended for a record that then fails would be left unnamed.
  const size_t pooled = pool_.size();
  if (!PutValue(op.value, r)) return false;
  if (IsMake(op.action)) {
    // A make op's value is null, which leaves the payload free.
    r.flags |= kMake;
    r.payload[0] = static_cast<uint8_t>(op.action);
  }
  if (!KeyIndex(op.key.MapKey(), r.key)) {
    pool_.resize(pooled);
    return false;
  }
  records_.push_back(r);
  return true;
}

bool ColdStore::KeyIndex(std::string_view key, uint32_t& index) {
  if (!records_.empty() && KeyAt(records_.back().key) == key) {
    index = records_.back().key;
    return true;
  }
  if (key.size() > kMaxBytes - key_bytes_.size() || key_starts_.size() >= kMaxBytes) return false;
  index = static_cast<uint32_t>(key_starts_.size());
  key_starts_.push_back(static_cast<uint32_t>(key_bytes_.size()));
  key_bytes_.append(key);
  return true;
}

std::string_view ColdStore::KeyAt(uint32_t k) const {
  const size_t end = k + 1 < key_starts_.size() ? key_starts_[k + 1] : key_bytes_.size();
  return std::string_view(key_bytes_).substr(key_starts_[k], end - key_starts_[k]);
}

bool ColdStore::PutValue(const ScalarValue& v, Record& r) {
  r.type = static_cast<uint8_t>(v.Type());
  uint64_t word = 0;
  const std::string_view data = v.Data();
  switch (v.Type()) {
    case ScalarType::kUint:
      word = v.Uint();
      break;
    case ScalarType::kInt:
    case ScalarType::kTimestamp:
      word = static_cast<uint64_t>(v.Int());
      break;
    case ScalarType::kFloat64:
      word = std::bit_cast<uint64_t>(v.Float64());
      break;
    default:
      break;
  }
  if (data.size() > kInline) {
    if (data.size() > kMaxBytes - pool_.size()) return false;
    const auto offset = static_cast<uint32_t>(pool_.size()),
               size = static_cast<uint32_t>(data.size());
    pool_.append(data);
    word = uint64_t{offset} | uint64_t{size} << 32;
    r.flags |= kPooled;
  } else if (!data.empty()) {
    std::memcpy(r.payload.data(), data.data(), data.size());
    r.type |= static_cast<uint8_t>(data.size() << 4);
    return true;
  }
  std::memcpy(r.payload.data(), &word, sizeof word);
  return true;
}

void ColdStore::GetValue(const Record& r, ScalarValue& out) const {
  const auto type = static_cast<ScalarType>(r.type & 0xF);
  uint64_t word;
  std::memcpy(&word, r.payload.data(), sizeof word);
  std::string_view data;
  if ((r.flags & kPooled) != 0) {
    data = std::string_view(pool_).substr(word & UINT32_MAX, word >> 32);
  } else {
    data = std::string_view(reinterpret_cast<const char*>(r.payload.data()), r.type >> 4);
  }
  switch (type) {
    case ScalarType::kUint:
    case ScalarType::kInt:
    case ScalarType::kTimestamp:
    case ScalarType::kFloat64:
      out = ScalarValue::Number(type, word);
      break;
    case ScalarType::kString:
    case ScalarType::kBytes:
      out = ScalarValue::Text(type, data);
      break;
    default:
      out = ScalarValue::OfType(type);
      break;
  }
}

void ColdStore::Assign(uint32_t i, ObjId obj, Op& out, bool key_held) const {
  const Record& r = records_[i];
  out.id = Id(i);
  out.obj = obj;
  if (!key_held) out.key = opset::Key::Map(Key(i));
  out.insert = false;
  out.action = ActionOf(r);
  GetValue(r, out.value);
  out.succ.clear();
  if ((r.flags & kHasSucc) != 0) out.succ.push_back(OpId{r.succ_counter, r.succ_actor});
  out.pred.clear();
  if ((r.flags & kHasPred) != 0) out.pred.push_back(OpId{r.pred_counter, r.pred_actor});
  out.mark_name.reset();
  out.expand = false;
  out.elem_id.reset();
}

Op ColdStore::ToOp(uint32_t i, ObjId obj) const {
  Op op;
  Assign(i, obj, op);
  return op;
}

void ColdStore::ShrinkToFit() {
  records_.shrink_to_fit();
  key_bytes_.shrink_to_fit();
  key_starts_.shrink_to_fit();
  pool_.shrink_to_fit();
}

}  // namespace tavry::crdt::opset
