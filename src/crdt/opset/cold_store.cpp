/*
 * Packs map ops into fixed-size records plus one byte string, `bytes_`, and unpacks them again.
 * Holds is the gate: what it accepts is what PutRecord can narrow and Assign can rebuild without
 * loss. Append and MergeFrom both go through PutKey and then PutRecord, and on failure cut
 * `bytes_` back to its old length. Records name their keys and long values by offset into
 * `bytes_`, so bytes already written must not move within it. The binary searches rely on records
 * sorted by key, then id.
 */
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
  // A make op must have a null value because PutRecord reuses the first payload byte for its
  // action.
  const bool made = IsMake(op.action) && op.value.IsNull();
  // Each field tested against a fixed value here has no place in a record; Assign writes that same
  // value back, so any other would be lost.
  return op.key.IsMap() && op.key.ElemId().IsZero() && !op.insert &&
         (op.action == Action::kSet || op.action == Action::kDelete || made) &&
         op.succ.size() <= 1 && op.pred.size() <= 1 && !op.mark_name.has_value() && !op.expand &&
         !op.elem_id.has_value() && Fits(op.id) && (op.succ.empty() || Fits(op.succ[0])) &&
         (op.pred.empty() || Fits(op.pred[0])) && Canonical(op.value);
}

bool ColdStore::Append(const Op& op, bool after_last) {
  // Holds runs first, so MapKey is reached only for a map key. Without `after_last` the order goes
  // unchecked and is the caller's concern.
  if (!Holds(op) || (after_last && !FollowsLast(op.key.MapKey(), op.id))) return false;
  const size_t before = bytes_.size();
  uint32_t at;
  if (!PutKey(op.key.MapKey(), at) || !PutRecord(op, at)) {
    // PutKey may have added the key before PutRecord failed. No record needs removing, since
    // PutRecord pushes it as its last step.
    bytes_.resize(before);
    return false;
  }
  return true;
}

bool ColdStore::PutRecord(const Op& op, uint32_t key_at) {
  Record r{};
  // The narrowing casts lose nothing, as Holds has checked these ids with Fits.
  r.id_counter = static_cast<uint32_t>(op.id.counter);
  r.id_actor = static_cast<uint16_t>(op.id.actor_idx);
  r.key = key_at;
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
  // Must come before the make action is stored, because PutValue writes over the whole payload.
  if (!PutValue(op.value, r)) return false;
  if (IsMake(op.action)) {
    // A make op's value is null, which leaves the payload free.
    r.flags |= kMake;
    r.payload[0] = static_cast<uint8_t>(op.action);
  }
  records_.push_back(r);
  return true;
}

uint32_t ColdStore::InsertionPoint(const Op& op) const {
  const std::string_view key = op.key.MapKey();
  // With records (a,1), (a,4), (b,2), an op at key a with id 3 gives 1: only (a,1) comes before
  // it.
  return PartitionPoint(0, Size(), [&](uint32_t i) {
    const int c = Key(i).compare(key);
    return c < 0 || (c == 0 && Id(i) < op.id);
  });
}

bool ColdStore::MergeFrom(uint32_t from, std::span<Op* const> ops) {
  // The merge rewrites `records_` from `from` on, so the old records are read from this copy.
  // Their key and value offsets stay valid because `bytes_` only grows meanwhile.
  std::vector<Record> tail(records_.begin() + from, records_.end());
  const size_t bytes = bytes_.size();
  auto undo = [&] {
    records_.resize(from);
    records_.insert(records_.end(), tail.begin(), tail.end());
    bytes_.resize(bytes);
    return false;
  };
  records_.resize(from);
  records_.reserve(from + tail.size() + ops.size());
  size_t t = 0, o = 0;
  // Called before the loop and after each old record is taken, so `tail[t]`, when there is one, is
  // live.
  auto skip_dead = [&] {
    while (t < tail.size() && (tail[t].flags & kDead) != 0) t++;
  };
  skip_dead();
  while (t < tail.size() || o < ops.size()) {
    const bool old_first =
        o == ops.size() || (t < tail.size() && [&] {
          const int c = KeyAt(tail[t].key).compare(ops[o]->key.MapKey());
          return c < 0 || (c == 0 && OpId{tail[t].id_counter, tail[t].id_actor} < ops[o]->id);
        }());
    if (old_first) {
      records_.push_back(tail[t++]);
      skip_dead();
      continue;
    }
    const Op& op = *ops[o++];
    // A key the records beside it hold already is named as they name it, so that records of one
    // key share its number: the record after is looked at here, the one before by PutKey (when
    // both have the key, they share it already).
    const std::string_view key = op.key.MapKey();
    // `records_` ends with the last record merged so far, so this also catches ops that are out of
    // order or repeated among themselves.
    if (!Holds(op) || !FollowsLast(key, op.id)) return undo();
    uint32_t at;
    if (t < tail.size() && KeyAt(tail[t].key) == key) {
      at = tail[t].key;
    } else if (!PutKey(key, at)) {
      return undo();
    }
    if (!PutRecord(op, at)) return undo();
  }
  return true;
}

bool ColdStore::FollowsLast(std::string_view key, OpId id) const {
  // Anything may follow an empty store; otherwise the order is strict, and an equal key and id
  // does not follow.
  if (records_.empty()) return true;
  const uint32_t last = Size() - 1;
  const int c = key.compare(Key(last));
  return c > 0 || (c == 0 && Id(last) < id);
}

bool ColdStore::PutKey(std::string_view key, uint32_t& at) {
  if (!records_.empty() && Key(Size() - 1) == key) {
    at = records_.back().key;
    return true;
  }
  // The 5 is the longest length prefix. Subtracting from the limit avoids overflow, as `bytes_`
  // never passes kMaxBytes.
  if (key.size() + 5 > kMaxBytes - bytes_.size()) return false;
  at = static_cast<uint32_t>(bytes_.size());
  if (key.size() < kLongKey) {
    bytes_.push_back(static_cast<char>(key.size()));
  } else {
    const auto size = static_cast<uint32_t>(key.size());
    bytes_.push_back(static_cast<char>(kLongKey));
    // A 254-byte key takes one length byte, but 255 already needs the long form. A size of 300 is
    // written as FF 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<char>(size >> shift));
  }
  bytes_.append(key);
  return true;
}

std::string_view ColdStore::KeyAt(uint32_t at) const {
  // Read as unsigned, since a signed char would never equal 0xFF and would spoil the length. The
  // view returned points into `bytes_`, so it may dangle once more is appended.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data()) + at;
  if (p[0] != kLongKey) return std::string_view(bytes_).substr(at + 1, p[0]);
  uint32_t size = 0;
  for (int i = 0; i < 4; i++) size |= uint32_t{p[1 + i]} << (8 * i);
  return std::string_view(bytes_).substr(at + 5, size);
}

uint32_t ColdStore::FindKey(std::string_view key) const {
  // With keys a, a, c, looking for b gives 2, the place where it would go, so the caller has to
  // compare the key found.
  return PartitionPoint(0, Size(), [&](uint32_t i) { return Key(i) < key; });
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
    if (data.size() > kMaxBytes - bytes_.size()) return false;
    const auto offset = static_cast<uint32_t>(bytes_.size()),
               size = static_cast<uint32_t>(data.size());
    bytes_.append(data);
    // Offset in the low half, length in the high: 20 bytes at offset 100 become 20 * 2^32 + 100.
    word = uint64_t{offset} | uint64_t{size} << 32;
    r.flags |= kPooled;
  } else if (!data.empty()) {
    std::memcpy(r.payload.data(), data.data(), data.size());
    // The length, 1 to 8, fits the upper four bits; a 5-byte string adds 0x50. GetValue masks the
    // type with 0xF to part them again.
    r.type |= static_cast<uint8_t>(data.size() << 4);
    return true;
  }
  // Reached by numbers, pooled values and values without data; the last store a zero word and
  // length 0.
  std::memcpy(r.payload.data(), &word, sizeof word);
  return true;
}

void ColdStore::GetValue(const Record& r, ScalarValue& out) const {
  const auto type = static_cast<ScalarType>(r.type & 0xF);
  uint64_t word;
  std::memcpy(&word, r.payload.data(), sizeof word);
  std::string_view data;
  if ((r.flags & kPooled) != 0) {
    data = std::string_view(bytes_).substr(word & UINT32_MAX, word >> 32);
  } else {
    // The view is into the record itself, with length 0 for types that carry no text.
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
  // Skipping this saves rebuilding the key when many records of one key are read into the same op.
  if (!key_held) out.key = opset::Key::Map(Key(i));
  out.insert = false;
  out.action = ActionOf(r);
  GetValue(r, out.value);
  // Both lists are cleared even when the record has no such id, since `out` may still hold those
  // of an earlier op.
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
  // Indexes and offsets stay the same, but views from Key may dangle if the storage moves.
  records_.shrink_to_fit();
  bytes_.shrink_to_fit();
}

}  // namespace tavry::crdt::opset
