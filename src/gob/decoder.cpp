/*
 * Turns a body of length-prefixed messages into a Value shaped by the caller's Type. A message
 * with a negative id defines a type, which is kept by id; one with a positive id is a value, read
 * by walking the body's type and ours side by side. Fields are paired by name, and those we lack
 * are walked over by Skip, which must consume exactly the bytes the value takes. Decode uses a new
 * decoder for one whole body, while StreamDecoder keeps one across messages, so later values can
 * use earlier definitions. Limits on nesting, definitions and values made bound what a body can
 * cost.
 */
#include "gob/decoder.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gob/wire.h"
#include "gob/wire_type.h"

namespace tavry::gob {

using base::Error;
using base::Result;

namespace {

Error Mismatch(const std::string& what) {
  return Error::New(fmt::format("gob: the body's type does not fit {}", what));
}

}  // namespace

// Kept across the messages of a stream: the types defined so far.
class BodyDecoder {
 public:
  // Takes messages until one yields a value, and that one must be the last. Running out of bytes
  // first is an error, even after good definitions.
  Result<Value> Run(std::string_view body, const Type& type) {
    Reader in(body);
    for (;;) {
      if (in.left() == 0) return Error::New("gob: the body ends before its value");
      TAVRY_ASSIGN_OR_RETURN(std::string_view message, in.Bytes());
      TAVRY_ASSIGN_OR_RETURN(std::optional<Value> value, Take(message, type));
      if (!value) continue;
      if (in.left() != 0)
        return Error::New(fmt::format("gob: {} bytes after the value", in.left()));
      return std::move(*value);
    }
  }

  // Expects a message without its length prefix. An empty optional is not a failure: it says the
  // message was a definition and the caller should go on to the next.
  Result<std::optional<Value>> Take(std::string_view message, const Type& type) {
    if (type.kind != Kind::kStruct) return Error::New("gob: only a struct is read as a record");
    if (message.empty()) return Error::New("gob: an empty message");
    // Set anew for each message, so a long stream does not use it up: a message of 100 bytes may
    // make 4096 + 200 = 4296 values.
    budget_ = kBaseBudget + 2 * message.size();
    Reader part(message);
    TAVRY_ASSIGN_OR_RETURN(int64_t id, part.Int());
    if (id < 0) {
      TAVRY_RETURN_IF_ERROR(Define(id, part));
      return std::optional<Value>();
    }
    // A sender leaves out fields that are zero, so the value starts complete and the body
    // overwrites what it mentions. DecodeStruct also needs it, as it indexes items by field
    // number.
    Value value = ZeroOf(type);
    TAVRY_RETURN_IF_ERROR(DecodeValue(part, id, type, value, 0));
    if (part.left() != 0) {
      return Error::New(fmt::format("gob: {} bytes after the value", part.left()));
    }
    return std::optional<Value>(std::move(value));
  }

 private:
  Result<void> Define(int64_t negative_id, Reader& part) {
    // The minimum is tested first because negating it would overflow; the || keeps the second test
    // from running in that case.
    if (negative_id == std::numeric_limits<int64_t>::min() || -negative_id < kFirstUserId) {
      return Error::New(fmt::format("gob: a definition of type id {}", negative_id));
    }
    int64_t id = -negative_id;
    if (types_.size() == kMaxTypeDefinitions) {
      return Error::New(fmt::format("gob: more than {} type definitions", kMaxTypeDefinitions));
    }
    if (types_.count(id) != 0) return Error::New(fmt::format("gob: type id {} defined twice", id));
    TAVRY_ASSIGN_OR_RETURN(WireType wire, ReadWireType(part));
    if (part.left() != 0) return Error::New("gob: bytes after a type description");
    // Ids named inside the description are not looked up here, so a type may refer to one defined
    // later or to itself. An id that is still unknown is reported when a value needs it.
    types_.emplace(id, std::move(wire));
    return base::Ok();
  }

  Result<const WireType*> Lookup(int64_t id) const {
    auto it = types_.find(id);
    if (it == types_.end()) return Error::New(fmt::format("gob: unknown type id {}", id));
    // The pointer stays good while nested values are read: entries are not erased, and an
    // unordered_map does not move its elements when it grows.
    return &it->second;
  }

  // Decoding and skipping both recurse, and a type may contain itself, so this bounds the stack.
  // With a limit of 32, depths 0 to 31 pass.
  static Result<void> Nest(int depth) {
    if (depth >= kMaxNesting) {
      return Error::New(fmt::format("gob: values nest deeper than {}", kMaxNesting));
    }
    return base::Ok();
  }

  // The first switch handles basic kinds, whose wire id must be the one fixed id for that kind.
  // What falls through is a compound kind and needs a definition from the body. The caller must
  // pass an out that is already the zero of type.
  Result<void> DecodeValue(Reader& in, int64_t id, const Type& type, Value& out, int depth) {
    TAVRY_RETURN_IF_ERROR(Nest(depth));
    switch (type.kind) {
      case Kind::kBool: {
        if (id != kBoolId) return Mismatch("a bool");
        TAVRY_ASSIGN_OR_RETURN(uint64_t u, in.Uint());
        out.b = u != 0;
        return base::Ok();
      }
      case Kind::kInt: {
        if (id != kIntId) return Mismatch("a signed integer");
        TAVRY_ASSIGN_OR_RETURN(out.i, in.Int());
        return CheckWidth(type, out, "out of range for");
      }
      case Kind::kUint: {
        if (id != kUintId) return Mismatch("an unsigned integer");
        TAVRY_ASSIGN_OR_RETURN(out.u, in.Uint());
        return CheckWidth(type, out, "out of range for");
      }
      case Kind::kFloat: {
        if (id != kFloatId) return Mismatch("a floating-point number");
        // The bits are kept with their bytes reversed, as they travel; turning them into a double
        // is left to the code that reads the Value.
        TAVRY_ASSIGN_OR_RETURN(out.u, in.Uint());
        return base::Ok();
      }
      case Kind::kBytes:
      case Kind::kString: {
        if (id != (type.kind == Kind::kBytes ? kBytesId : kStringId)) {
          return Mismatch(type.kind == Kind::kBytes ? "bytes" : "a string");
        }
        TAVRY_ASSIGN_OR_RETURN(std::string_view bytes, in.Bytes());
        out.s = bytes;
        return base::Ok();
      }
      default:
        break;
    }
    // Built-in ids have no entry in types_, so without this line a string sent for a struct would
    // be reported as an unknown id and not as a type that does not fit.
    if (id < kFirstUserId) return Mismatch(type.name.empty() ? type.spelling : type.name);
    TAVRY_ASSIGN_OR_RETURN(const WireType* wire, Lookup(id));
    switch (type.kind) {
      case Kind::kArray:
        return DecodeArray(in, *wire, type, out, depth);
      case Kind::kSlice:
        return DecodeSlice(in, *wire, type, out, depth);
      case Kind::kMap:
        return DecodeMap(in, *wire, type, out, depth);
      default:
        return DecodeStruct(in, id, *wire, type, out, depth);
    }
  }

  Result<void> DecodeArray(Reader& in, const WireType& wire, const Type& type, Value& out,
                           int depth) {
    if (wire.form != WireType::Form::kArray || static_cast<uint64_t>(wire.length) != type.length) {
      return Mismatch(type.spelling);
    }
    TAVRY_ASSIGN_OR_RETURN(uint64_t count, in.Uint());
    // The length is sent with the value as well as in the definition, and both must agree with
    // ours.
    if (count != type.length) return Error::New("gob: an array of the wrong length");
    if (!IsByteArray(type)) return DecodeItems(in, wire.elem, *type.elem, count, out, depth);
    if (wire.elem != kUintId) return Mismatch(type.spelling);
    out.s.clear();
    // A byte array keeps its content in s and not in items. On the wire each byte is a number of
    // its own, so a byte above 127 takes two, and the array can't be read in one piece with
    // Bytes().
    for (uint64_t k = 0; k < count; ++k) {
      TAVRY_ASSIGN_OR_RETURN(uint64_t byte, in.Uint());
      if (byte > 0xff) return Error::New("gob: a value out of range for 8 bits");
      out.s.push_back(static_cast<char>(byte));
    }
    return base::Ok();
  }

  Result<void> DecodeSlice(Reader& in, const WireType& wire, const Type& type, Value& out,
                           int depth) {
    if (wire.form != WireType::Form::kSlice) return Mismatch(type.spelling);
    // An item takes at least one byte, so a count above the bytes left is refused here, before
    // memory is set aside for it.
    TAVRY_ASSIGN_OR_RETURN(size_t count, in.Count(1));
    return DecodeItems(in, wire.elem, *type.elem, count, out, depth);
  }

  Result<void> DecodeItems(Reader& in, int64_t elem_id, const Type& elem, size_t count, Value& out,
                           int depth) {
    // Has to come before the assign below, which makes all the items at once.
    TAVRY_RETURN_IF_ERROR(Charge(elem, count));
    out.items.assign(count, ZeroOf(elem));
    for (Value& item : out.items) {
      TAVRY_RETURN_IF_ERROR(DecodeValue(in, elem_id, elem, item, depth + 1));
    }
    return base::Ok();
  }

  Result<void> DecodeMap(Reader& in, const WireType& wire, const Type& type, Value& out,
                         int depth) {
    if (wire.form != WireType::Form::kMap) return Mismatch(type.spelling);
    // A key and its value take at least a byte each, hence 2.
    TAVRY_ASSIGN_OR_RETURN(size_t count, in.Count(2));
    TAVRY_RETURN_IF_ERROR(Charge(*type.key, count));
    TAVRY_RETURN_IF_ERROR(Charge(*type.elem, count));
    out.items.clear();
    out.items.reserve(count * 2);
    // Entry k ends up at items 2k and 2k + 1. Repeated keys are all kept in the order sent, and it
    // is up to the reader of the Value to choose between them.
    for (size_t k = 0; k < count; ++k) {
      out.items.push_back(ZeroOf(*type.key));
      TAVRY_RETURN_IF_ERROR(DecodeValue(in, wire.key, *type.key, out.items.back(), depth + 1));
      out.items.push_back(ZeroOf(*type.elem));
      TAVRY_RETURN_IF_ERROR(DecodeValue(in, wire.elem, *type.elem, out.items.back(), depth + 1));
    }
    return base::Ok();
  }

  // For each of the body's fields, the index of our field of that name, or -1.
  Result<const std::vector<int>*> Match(int64_t id, const WireType& wire, const Type& type) {
    // Cached so that a slice of a thousand structs compares names once. The address of our type is
    // part of the key, so a Type must stay alive and unchanged as long as the decoder that has
    // seen it.
    auto key = std::make_pair(id, &type);
    if (auto it = matches_.find(key); it != matches_.end()) return &it->second;
    // If the body has fields X and A and ours has just A, the result is {-1, 0}.
    std::vector<int> match(wire.fields.size(), -1);
    bool any = false;
    for (size_t w = 0; w < wire.fields.size(); ++w) {
      for (size_t k = 0; k < type.fields.size(); ++k) {
        if (type.fields[k].name == wire.fields[w].name) {
          match[w] = static_cast<int>(k);
          any = true;
          break;
        }
      }
    }
    // Two records that share no field name are different records, not one of an older build.
    if (!any && !wire.fields.empty() && !type.fields.empty()) {
      // A type without fields on either side does not get here, so an empty record can be read
      // from any struct and any record from an empty one.
      return Error::New(fmt::format("gob: no field of the body's type matches {}", type.name));
    }
    // DecodeStruct holds this pointer while nested structs add entries of their own; a std::map
    // leaves existing entries where they are.
    return &matches_.emplace(key, std::move(match)).first->second;
  }

  Result<void> DecodeStruct(Reader& in, int64_t id, const WireType& wire, const Type& type,
                            Value& out, int depth) {
    if (wire.form != WireType::Form::kStruct) return Mismatch(type.name);
    TAVRY_ASSIGN_OR_RETURN(const std::vector<int>* match, Match(id, wire, type));
    // The field count passed in bounds number, so the lambda indexes wire.fields and match without
    // a check of its own.
    return ForEachField(in, wire.fields.size(), [&](uint64_t number) -> Result<void> {
      const WireField& field = wire.fields[number];
      int local = (*match)[number];
      // The field carries no length, so it has to be walked by its type to find where the next one
      // starts.
      if (local < 0) return Skip(in, field.id, depth + 1);
      Value& item = out.items[static_cast<size_t>(local)];
      // Marks a field the body did send, even if its value is zero.
      item.present = true;
      // Names add up from the inside out, so an error in a nested field reads as a path to it.
      return Prefixed(field.name + ": ",
                      DecodeValue(in, field.id, *type.fields[local].type, item, depth + 1));
    });
  }

  // Follows the same layout as DecodeValue but is led by the body's types alone. It builds no
  // values and so charges nothing to the budget.
  Result<void> Skip(Reader& in, int64_t id, int depth) {
    TAVRY_RETURN_IF_ERROR(Nest(depth));
    switch (id) {
      case kBoolId:
      case kIntId:
      case kUintId:
      case kFloatId:
        // A signed integer and a float are framed as an unsigned number too, so reading one steps
        // over any of them.
        TAVRY_RETURN_IF_ERROR(in.Uint());
        return base::Ok();
      case kComplexId:
        // The real and the imaginary part, sent as two floats.
        TAVRY_RETURN_IF_ERROR(in.Uint());
        TAVRY_RETURN_IF_ERROR(in.Uint());
        return base::Ok();
      case kBytesId:
      case kStringId:
        TAVRY_RETURN_IF_ERROR(in.Bytes());
        return base::Ok();
      case kInterfaceId:
        return Error::New("gob: an interface value, which no record of ours holds");
      default:
        break;
    }
    TAVRY_ASSIGN_OR_RETURN(const WireType* wire, Lookup(id));
    switch (wire->form) {
      case WireType::Form::kArray: {
        TAVRY_ASSIGN_OR_RETURN(size_t count, in.Count(1));
        if (count != static_cast<uint64_t>(wire->length)) {
          return Error::New("gob: an array of the wrong length");
        }
        return SkipItems(in, wire->elem, count, depth);
      }
      case WireType::Form::kSlice: {
        TAVRY_ASSIGN_OR_RETURN(size_t count, in.Count(1));
        return SkipItems(in, wire->elem, count, depth);
      }
      case WireType::Form::kMap: {
        TAVRY_ASSIGN_OR_RETURN(size_t count, in.Count(2));
        for (size_t k = 0; k < count; ++k) {
          TAVRY_RETURN_IF_ERROR(Skip(in, wire->key, depth + 1));
          TAVRY_RETURN_IF_ERROR(Skip(in, wire->elem, depth + 1));
        }
        return base::Ok();
      }
      // Such a value is a run of bytes with its length in front. It can be skipped but not read:
      // each of the compound Decode methods asks for another form and answers with a mismatch.
      case WireType::Form::kOpaque:
        TAVRY_RETURN_IF_ERROR(in.Bytes());
        return base::Ok();
      case WireType::Form::kStruct:
        break;
    }
    return ForEachField(in, wire->fields.size(), [&](uint64_t number) {
      return Skip(in, wire->fields[number].id, depth + 1);
    });
  }

  Result<void> SkipItems(Reader& in, int64_t elem_id, size_t count, int depth) {
    for (size_t k = 0; k < count; ++k) TAVRY_RETURN_IF_ERROR(Skip(in, elem_id, depth + 1));
    return base::Ok();
  }

  // A value in memory can be far larger than its bytes (a struct of zero fields costs one byte),
  // so the values made are held to a budget in proportion to the body.
  static constexpr size_t kBaseBudget = 4096;

  // Counts the values that the zero of a type consists of. A struct of three basic fields weighs 1
  // + 3 = 4, and an array of five of those 1 + 5 * 4 = 21. Slices, maps and byte arrays weigh 1,
  // since the first two start empty and are charged as their items arrive, and the last is one
  // string.
  size_t Weight(const Type& type) {
    if (auto it = weights_.find(&type); it != weights_.end()) return it->second;
    size_t weight = 1;
    if (type.kind == Kind::kStruct) {
      for (const Field& field : type.fields) weight += Weight(*field.type);
    } else if (type.kind == Kind::kArray && !IsByteArray(type)) {
      weight += type.length * Weight(*type.elem);
    }
    weights_[&type] = weight;
    return weight;
  }

  Result<void> Charge(const Type& elem, size_t count) {
    size_t weight = Weight(elem);
    // Dividing avoids a product that could overflow, and a weight is at least 1. With 4296 left
    // and a weight of 4, up to 1074 items pass.
    if (count > budget_ / weight) {
      return Error::New("gob: the body holds more values than its size allows");
    }
    budget_ -= count * weight;
    return base::Ok();
  }

  size_t budget_ = 0;
  std::unordered_map<const Type*, size_t> weights_;
  std::unordered_map<int64_t, WireType> types_;
  std::map<std::pair<int64_t, const Type*>, std::vector<int>> matches_;
};

// Nothing is carried over from one call to the next, so a body must bring its own definitions.
Result<Value> Decode(std::string_view body, const Type& type) {
  return BodyDecoder().Run(body, type);
}

StreamDecoder::StreamDecoder() : body_(std::make_unique<BodyDecoder>()) {}
// Defined here because destroying the unique_ptr needs the complete BodyDecoder.
StreamDecoder::~StreamDecoder() = default;

Result<std::optional<Value>> StreamDecoder::Take(std::string_view message, const Type& type) {
  return body_->Take(message, type);
}

}  // namespace tavry::gob
