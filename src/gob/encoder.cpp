#include "gob/encoder.h"

#include <fmt/format.h>

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "gob/wire.h"

namespace tavry::gob {

using base::Error;
using base::Result;

namespace {

struct Assigned {
  int64_t id = 0;
  std::string name;  // the name the type carries in its description
};

}  // namespace

// Kept across the records of a stream: the ids assigned and the descriptions sent so far.
class BodyEncoder {
 public:
  Result<std::string> Run(const Type& type, const Value& value) {
    if (type.kind != Kind::kStruct) return Error::New("gob: only a struct is sent as a record");
    int64_t id = Assign(type, type.name);
    std::string message;
    PutInt(message, id);
    // The value is encoded before any description is marked sent, so that a record that fails
    // leaves the stream's descriptions as the peer knows them.
    TAVRY_RETURN_IF_ERROR(EncodeStruct(type, value, message));
    body_.clear();
    SendDescriptions(type);
    AppendMessage(message);
    return std::move(body_);
  }

 private:
  static bool IsBasic(const Type& type) {
    return type.kind != Kind::kArray && type.kind != Kind::kSlice && type.kind != Kind::kMap &&
           type.kind != Kind::kStruct;
  }

  static int64_t BasicId(Kind kind) {
    switch (kind) {
      case Kind::kBool:
        return kBoolId;
      case Kind::kInt:
        return kIntId;
      case Kind::kUint:
        return kUintId;
      case Kind::kFloat:
        return kFloatId;
      case Kind::kBytes:
        return kBytesId;
      default:
        return kStringId;
    }
  }

  // Gob names a type by where it is first met: a struct's field by the field type's own name or
  // else its spelling, a slice's element by its own name, an array's or map's parts not at all.
  static const std::string& FieldName(const Type& type) {
    return type.name.empty() ? type.spelling : type.name;
  }

  int64_t Assign(const Type& type, const std::string& name) {
    if (IsBasic(type)) return BasicId(type.kind);
    if (auto it = assigned_.find(&type); it != assigned_.end()) return it->second.id;
    static const std::string kNoName;
    switch (type.kind) {
      case Kind::kStruct: {
        assigned_[&type] = {next_id_++, name};
        for (const Field& field : type.fields) Assign(*field.type, FieldName(*field.type));
        break;
      }
      case Kind::kArray:
        Assign(*type.elem, kNoName);
        assigned_[&type] = {next_id_++, name};
        break;
      case Kind::kSlice:
        Assign(*type.elem, type.elem->name);
        assigned_[&type] = {next_id_++, name};
        break;
      default:
        Assign(*type.key, kNoName);
        Assign(*type.elem, kNoName);
        assigned_[&type] = {next_id_++, name};
        break;
    }
    return assigned_[&type].id;
  }

  int64_t IdOf(const Type& type) const {
    return IsBasic(type) ? BasicId(type.kind) : assigned_.at(&type).id;
  }

  void SendDescriptions(const Type& type) {
    if (IsBasic(type) || !sent_.insert(&type).second) return;
    std::string message;
    PutInt(message, -IdOf(type));
    Describe(type, message);
    AppendMessage(message);
    switch (type.kind) {
      case Kind::kStruct:
        for (const Field& field : type.fields) SendDescriptions(*field.type);
        break;
      case Kind::kMap:
        SendDescriptions(*type.key);
        SendDescriptions(*type.elem);
        break;
      default:
        SendDescriptions(*type.elem);
        break;
    }
  }

  // The description is itself a gob struct: one of its fields ArrayT, SliceT, StructT, MapT
  // (field numbers 0 to 3) holding the type's common part (name, id) and its own fields.
  void Describe(const Type& type, std::string& out) const {
    const Assigned& self = assigned_.at(&type);
    switch (type.kind) {
      case Kind::kArray:
        PutUint(out, 1);
        PutCommon(self, out);
        PutUint(out, 1);
        PutInt(out, IdOf(*type.elem));
        if (type.length != 0) {
          PutUint(out, 1);
          PutInt(out, static_cast<int64_t>(type.length));
        }
        break;
      case Kind::kSlice:
        PutUint(out, 2);
        PutCommon(self, out);
        PutUint(out, 1);
        PutInt(out, IdOf(*type.elem));
        break;
      case Kind::kStruct:
        PutUint(out, 3);
        PutCommon(self, out);
        if (!type.fields.empty()) {
          PutUint(out, 1);
          PutUint(out, type.fields.size());
          for (const Field& field : type.fields) {
            PutUint(out, 1);
            PutBytes(out, field.name);
            PutUint(out, 1);
            PutInt(out, IdOf(*field.type));
            PutUint(out, 0);
          }
        }
        break;
      default:
        PutUint(out, 4);
        PutCommon(self, out);
        PutUint(out, 1);
        PutInt(out, IdOf(*type.key));
        PutUint(out, 1);
        PutInt(out, IdOf(*type.elem));
        break;
    }
    PutUint(out, 0);  // the kind's record
    PutUint(out, 0);  // the description
  }

  static void PutCommon(const Assigned& self, std::string& out) {
    PutUint(out, 1);
    if (!self.name.empty()) {
      PutUint(out, 1);
      PutBytes(out, self.name);
    }
    PutUint(out, self.name.empty() ? 2 : 1);
    PutInt(out, self.id);
    PutUint(out, 0);
  }

  static bool IsZero(const Type& type, const Value& value) {
    switch (type.kind) {
      case Kind::kBool:
        return !value.b;
      case Kind::kInt:
        return value.i == 0;
      case Kind::kUint:
      case Kind::kFloat:
        return value.u == 0;
      case Kind::kBytes:
      case Kind::kString:
        return value.s.empty();
      case Kind::kSlice:
      case Kind::kMap:
        return value.items.empty();
      default:
        return false;
    }
  }

  Result<void> EncodeStruct(const Type& type, const Value& value, std::string& out) {
    if (value.items.size() != type.fields.size()) {
      return Error::New(fmt::format("gob: {} field values for the {} fields of {}",
                                    value.items.size(), type.fields.size(), type.name));
    }
    size_t last = 0;  // field numbers count from 1 here, so that the first delta is the number
    for (size_t k = 0; k < type.fields.size(); ++k) {
      const Field& field = type.fields[k];
      const Value& item = value.items[k];
      if (field.optional ? !item.present : IsZero(*field.type, item)) continue;
      PutUint(out, k + 1 - last);
      last = k + 1;
      TAVRY_RETURN_IF_ERROR(Prefixed(field.name + ": ", EncodeValue(*field.type, item, out)));
    }
    PutUint(out, 0);
    return base::Ok();
  }

  Result<void> EncodeValue(const Type& type, const Value& value, std::string& out) {
    switch (type.kind) {
      case Kind::kBool:
        PutUint(out, value.b ? 1 : 0);
        return base::Ok();
      case Kind::kInt:
        TAVRY_RETURN_IF_ERROR(CheckWidth(type, value, "too wide for"));
        PutInt(out, value.i);
        return base::Ok();
      case Kind::kUint:
        TAVRY_RETURN_IF_ERROR(CheckWidth(type, value, "too wide for"));
        PutUint(out, value.u);
        return base::Ok();
      case Kind::kFloat:
        PutUint(out, value.u);
        return base::Ok();
      case Kind::kBytes:
      case Kind::kString:
        PutBytes(out, value.s);
        return base::Ok();
      case Kind::kStruct:
        return EncodeStruct(type, value, out);
      case Kind::kArray:
        return EncodeArray(type, value, out);
      case Kind::kSlice:
        PutUint(out, value.items.size());
        return EncodeItems(*type.elem, value.items, out);
      case Kind::kMap:
        return EncodeMap(type, value, out);
    }
    return base::Ok();
  }

  Result<void> EncodeArray(const Type& type, const Value& value, std::string& out) {
    if (IsByteArray(type)) {
      if (value.s.size() != type.length) {
        return Error::New(
            fmt::format("gob: {} bytes for an array of {}", value.s.size(), type.length));
      }
      PutUint(out, type.length);
      for (char c : value.s) PutUint(out, static_cast<uint8_t>(c));
      return base::Ok();
    }
    if (value.items.size() != type.length) {
      return Error::New(
          fmt::format("gob: {} elements for an array of {}", value.items.size(), type.length));
    }
    PutUint(out, type.length);
    return EncodeItems(*type.elem, value.items, out);
  }

  Result<void> EncodeMap(const Type& type, const Value& value, std::string& out) {
    if (value.items.size() % 2 != 0) return Error::New("gob: a map value without its key pair");
    PutUint(out, value.items.size() / 2);
    for (size_t k = 0; k < value.items.size(); k += 2) {
      TAVRY_RETURN_IF_ERROR(EncodeValue(*type.key, value.items[k], out));
      TAVRY_RETURN_IF_ERROR(EncodeValue(*type.elem, value.items[k + 1], out));
    }
    return base::Ok();
  }

  Result<void> EncodeItems(const Type& elem, const std::vector<Value>& items, std::string& out) {
    for (const Value& item : items) TAVRY_RETURN_IF_ERROR(EncodeValue(elem, item, out));
    return base::Ok();
  }

  void AppendMessage(std::string_view message) {
    PutUint(body_, message.size());
    body_.append(message);
  }

  std::unordered_map<const Type*, Assigned> assigned_;
  std::unordered_set<const Type*> sent_;
  int64_t next_id_ = kFirstUserId;
  std::string body_;
};

Result<std::string> Encode(const Type& type, const Value& value) {
  return BodyEncoder().Run(type, value);
}

StreamEncoder::StreamEncoder() : body_(std::make_unique<BodyEncoder>()) {}
StreamEncoder::~StreamEncoder() = default;

Result<std::string> StreamEncoder::Encode(const Type& type, const Value& value) {
  return body_->Run(type, value);
}

}  // namespace tavry::gob
