/*
 * Decodes a type description into a WireType. ReadWireType picks the form from the number of the
 * outer field, then ReadForm reads the struct inside it, calling ReadCommon for the shared name
 * and ReadFieldList for a struct's fields. They all advance the same Reader, so even a value that
 * is not kept must be read.
 */
#include "gob/wire_type.h"

#include <fmt/format.h>

namespace tavry::gob {

using base::Error;
using base::Result;

namespace {

Result<void> ReadCommon(Reader& in, WireType& type) {
  return ForEachField(in, 2, [&](uint64_t number) -> Result<void> {
    if (number == 0) {
      TAVRY_ASSIGN_OR_RETURN(std::string_view name, in.Bytes());
      type.name = name;
      return base::Ok();
    }
    // The second common field is read and dropped; left unread, it would be taken for the next
    // field delta.
    TAVRY_RETURN_IF_ERROR(in.Int());
    return base::Ok();
  });
}

Result<void> ReadFieldList(Reader& in, WireType& type) {
  // Each entry takes at least its one-byte terminator, hence the minimum size of 1.
  TAVRY_ASSIGN_OR_RETURN(size_t count, in.Count(1));
  type.fields.reserve(count);
  for (size_t k = 0; k < count; ++k) {
    WireField field;
    TAVRY_RETURN_IF_ERROR(ForEachField(in, 2, [&](uint64_t number) -> Result<void> {
      if (number == 0) {
        TAVRY_ASSIGN_OR_RETURN(std::string_view name, in.Bytes());
        field.name = name;
      } else {
        TAVRY_ASSIGN_OR_RETURN(field.id, in.Int());
      }
      return base::Ok();
    }));
    type.fields.push_back(std::move(field));
  }
  return base::Ok();
}

// The fields after the common part, by form: array (elem, len), slice (elem), struct (fields),
// map (key, elem), opaque (none).
Result<void> ReadForm(Reader& in, WireType& type) {
  // Indexed by Form, so the order must match the enum; each count includes the common part as
  // field 0.
  static constexpr uint64_t kFieldCounts[] = {3, 2, 2, 3, 1};
  uint64_t count = kFieldCounts[static_cast<int>(type.form)];
  return ForEachField(in, count, [&](uint64_t number) -> Result<void> {
    if (number == 0) return ReadCommon(in, type);
    if (type.form == WireType::Form::kStruct) return ReadFieldList(in, type);
    TAVRY_ASSIGN_OR_RETURN(int64_t id, in.Int());
    bool first_is_key = type.form == WireType::Form::kMap;
    // Field 1 is a map's key but an array's or slice's element; field 2 is a map's element or an
    // array's length.
    if (number == 1) {
      (first_is_key ? type.key : type.elem) = id;
    } else if (first_is_key) {
      type.elem = id;
    } else {
      type.length = id;
    }
    return base::Ok();
  });
}

}  // namespace

Result<WireType> ReadWireType(Reader& in) {
  WireType type;
  bool seen = false;
  // ArrayT, SliceT, StructT, MapT, then three kinds of self-marshalled types.
  TAVRY_RETURN_IF_ERROR(ForEachField(in, 7, [&](uint64_t number) -> Result<void> {
    if (seen) return Error::New("gob: a type description of two forms");
    seen = true;
    // The first four numbers equal the enum values, so reordering Form would break the cast; 4, 5
    // and 6 all become kOpaque.
    type.form = number < 4 ? static_cast<WireType::Form>(number) : WireType::Form::kOpaque;
    return ReadForm(in, type);
  }));
  if (!seen) return Error::New("gob: a type description of no form");
  if (type.form == WireType::Form::kArray && type.length < 0) {
    return Error::New(fmt::format("gob: an array of length {}", type.length));
  }
  return type;
}

}  // namespace tavry::gob
