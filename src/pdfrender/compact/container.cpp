/*
 * Writes and reads the container's bytes. Compact lays out magic, version, part count and
 * length-prefixed parts in one pass; SplitCompact walks the same order and returns views, so it
 * copies no picture data. The two must change together, and a change of layout needs a new version
 * byte.
 */
#include "base/uvarint.h"
#include "pdfrender/compact/compact.h"

namespace tavry::pdfrender::compact {

namespace {

constexpr char kVersion = 1;

base::Error UnknownVersion() {
  return base::Error::New("quirnalt: compact page of an unknown version");
}

base::Error Damaged() { return base::Error::New("quirnalt: damaged compact page"); }

// Reads a length at `*at`, moving past it; nothing when it does not read.
std::optional<uint64_t> ReadLength(std::string_view in, size_t* at) {
  // Overlong encodings are accepted too. On failure `*at` stays where it was.
  const auto* p = reinterpret_cast<const uint8_t*>(in.data());
  uint64_t value = 0;
  size_t size = 0;
  if (base::DecodeUvarint<base::UvarintForms::kAny>(p + *at, p + in.size(), &value, &size) !=
      base::UvarintStatus::kOk) {
    return std::nullopt;
  }
  *at += size;
  return value;
}

}  // namespace

std::string Compact(std::string_view svg, std::span<const std::string> blobs) {
  // An upper bound, so the string grows without reallocating: the version byte, and a longest-case
  // number for the part count, the SVG's length and each blob's length.
  size_t room = kCompactMagic.size() + 1 + base::kMaxUvarintSize * (2 + blobs.size()) + svg.size();
  for (const std::string& b : blobs) room += b.size();
  std::string out;
  out.reserve(room);
  out += kCompactMagic;
  out += kVersion;
  base::AppendUvarint(out, blobs.size() + 1);
  base::AppendUvarint(out, svg.size());
  out += svg;
  for (const std::string& b : blobs) {
    base::AppendUvarint(out, b.size());
    out += b;
  }
  return out;
}

base::Result<Parts> SplitCompact(std::string_view container) {
  if (container.size() < kCompactMagic.size() ||
      container.substr(0, kCompactMagic.size()) != kCompactMagic) {
    return ErrNotCompact;
  }
  // The size test comes first, so that the version byte is only read when it exists.
  if (container.size() == kCompactMagic.size() || container[kCompactMagic.size()] != kVersion) {
    return UnknownVersion();
  }
  size_t at = kCompactMagic.size() + 1;
  std::optional<uint64_t> count = ReadLength(container, &at);
  // Every part takes at least its length byte, so a count past the bytes left cannot be true.
  if (!count || *count == 0 || *count > container.size() - kCompactMagic.size() - 1 ||
      *count - 1 > kMaxBlobs) {
    return Damaged();
  }
  Parts parts;
  for (uint64_t i = 0; i < *count; ++i) {
    std::optional<uint64_t> len = ReadLength(container, &at);
    // Compares with the bytes left instead of adding to `at`, because a huge length could make the
    // sum wrap around.
    if (!len || *len > container.size() - at) return Damaged();
    std::string_view part = container.substr(at, static_cast<size_t>(*len));
    at += part.size();
    if (i == 0) {
      parts.svg = part;
    } else {
      parts.blobs.push_back(part);
    }
  }
  // The parts must fill the container exactly; trailing bytes count as damage.
  if (at != container.size()) return Damaged();
  return parts;
}

}  // namespace tavry::pdfrender::compact
