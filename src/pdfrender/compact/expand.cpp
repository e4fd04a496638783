/*
 * Expands a page in three steps: find the placeholders, decode all blobs in parallel, then splice
 * the data URIs into the SVG. The scan comes first because it counts how often each blob is used,
 * and those counts let the workers charge each picture against the size limit as soon as it is
 * decoded. The workers share the next blob's number, the room left and a flag that the page is too
 * large, all atomic. Errors are sorted out after the workers finish: blobs first, then
 * placeholders, then size.
 */
#include "pdfrender/compact/expand.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <vector>

#include "base/error_list.h"
#include "base/json_writer.h"
#include "base/quote.h"
#include "base/worker_pool.h"
#include "pdfrender/compact/compact.h"
#include "pdfrender/display/display.h"
#include "pdfrender/guard/guard.h"
#include "pdfrender/image/blob.h"

namespace tavry::pdfrender::compact {

namespace {

constexpr std::string_view kPrefix = display::kImagePlaceholder;
constexpr std::string_view kDataStart = "data:";
constexpr std::string_view kBase64Start = ";base64,";

struct Placeholder {
  size_t begin = 0, end = 0;  // the prefix and its digits
  size_t blob = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Every placeholder of the SVG in order, or the first bad one's error.
base::Result<std::vector<Placeholder>> Placeholders(std::string_view svg, size_t blobs) {
  std::vector<Placeholder> found;
  // The search resumes after the last placeholder's digits. `found.back()` exists at that point,
  // since the body either adds an entry or returns.
  for (size_t begin = svg.find(kPrefix); begin != std::string_view::npos;
       begin = svg.find(kPrefix, found.back().end)) {
    size_t end = begin + kPrefix.size();
    uint64_t n = 0;
    bool fits = true;
    constexpr uint64_t kMax = std::numeric_limits<int64_t>::max();
    for (; end < svg.size() && IsDigit(svg[end]); ++end) {
      const uint64_t digit = static_cast<uint64_t>(svg[end] - '0');
      // Tests n * 10 + digit against the limit without computing it, as it could overflow. Once a
      // number does not fit, the loop still runs over its remaining digits, so that the error
      // quotes all of them.
      fits = fits && n <= (kMax - digit) / 10;
      if (fits) n = n * 10 + digit;
    }
    // No digits, a number too large, or no blob of that number.
    if (end == begin + kPrefix.size() || !fits || n >= blobs) {
      return base::Error::New("quirnalt: expand: bad placeholder " +
                              base::Quote(svg.substr(begin, end - begin)));
    }
    found.push_back({begin, end, static_cast<size_t>(n)});
  }
  return found;
}

// What became of one blob: an error, or a picture. All fields are empty for a picture nobody uses
// and for one skipped or dropped because the page grew too large.
struct Decoded {
  std::optional<base::Error> error;
  std::string mime;
  std::vector<uint8_t> data;
};

// Must match what Replace writes, byte for byte. For image/png with 3 bytes of data it is 5 + 9 +
// 8 + 4 = 26.
size_t ReplacementSize(const Decoded& d) {
  return kDataStart.size() + d.mime.size() + kBase64Start.size() + base::Base64Size(d.data.size());
}

base::Error TooLarge() { return base::Error::New("quirnalt: expand: page too large"); }

// Decodes every blob. The result's room is charged for each picture as it arrives, so that a
// page past the limit stops decoding rather than holding every picture first. `uses` counts
// the placeholders of each blob; a picture that none uses is dropped once decoded.
std::vector<Decoded> DecodeAll(std::span<const std::string_view> blobs, int64_t reduce,
                               size_t workers, const std::vector<size_t>& uses,
                               std::atomic<size_t>& room, std::atomic<bool>& too_large) {
  // One slot per blob, sized up front. Each worker writes only the slots of the numbers it drew,
  // so no lock is needed and the order does not depend on timing.
  std::vector<Decoded> out(blobs.size());
  // Blobs come from other devices: together they hold no more pixels at once than the
  // pictures of one document may.
  image::PixelBudget pixels(image::kDefaultPixelBudget);
  std::atomic<size_t> next{0};
  auto one = [&](size_t i) {
    // A guard of its own for each blob turns a failure into that blob's error and lets the others
    // go on.
    base::Result<image::Result> r = guard::Recover<image::Result>(
        fmt::format("image {}", i), [&] { return image::DecodeBlob(blobs[i], reduce, &pixels); });
    if (!r.ok()) {
      out[i].error = r.error();
      return;
    }
    // Checked after the error, so a broken blob is reported even when no placeholder names it.
    if (uses[i] == 0) return;
    out[i].mime = std::move(r->mime);
    out[i].data = std::move(r->data);
    const size_t each = ReplacementSize(out[i]);
    size_t left = room.load();
    for (;;) {
      // Dividing avoids an overflow in uses * each; `each` is never zero, as it includes the fixed
      // text. With 100 bytes left and 30 each, three uses fit and leave 10, while four do not.
      if (uses[i] > left / each) {
        too_large = true;
        out[i] = {};
        return;
      }
      // On failure the exchange loads the current room into `left`, and the test above is made
      // again with it.
      if (room.compare_exchange_weak(left, left - uses[i] * each)) return;
    }
  };
  // The inner max keeps the upper bound at 1 when there are no blobs; a clamp whose upper bound is
  // below its lower one is undefined.
  base::ParallelFor(std::clamp<size_t>(workers, 1, std::max<size_t>(blobs.size(), 1)), [&](size_t) {
    // Each number is handed out once. After the page is found too large, the remaining numbers are
    // drawn but not decoded.
    for (size_t i; (i = next.fetch_add(1)) < blobs.size();) {
      if (!too_large) one(i);
    }
  });
  return out;
}

// Needs the placeholders in ascending order without overlap, as Placeholders returns them, and a
// picture for each. `size` is only the room to reserve.
std::string Replace(std::string_view svg, const std::vector<Placeholder>& found,
                    const std::vector<Decoded>& pictures, size_t size) {
  std::string out;
  out.reserve(size);
  size_t at = 0;
  for (const Placeholder& p : found) {
    const Decoded& d = pictures[p.blob];
    out += svg.substr(at, p.begin - at);
    out += kDataStart;
    out += d.mime;
    out += kBase64Start;
    base::AppendBase64(out, d.data);
    at = p.end;
  }
  out += svg.substr(at);
  return out;
}

base::Result<std::string> ExpandGuarded(std::string_view svg,
                                        std::span<const std::string_view> blobs, int64_t reduce,
                                        size_t workers, size_t max_size) {
  // A bad placeholder is reported only after the blobs' own errors.
  base::Result<std::vector<Placeholder>> found = Placeholders(svg, blobs.size());
  // When a placeholder is bad these stay zero: the blobs are still decoded for their errors, but
  // no picture is kept.
  std::vector<size_t> uses(blobs.size());
  size_t kept = svg.size();  // the SVG's bytes that stay
  if (found.ok()) {
    for (const Placeholder& p : *found) {
      uses[p.blob]++;
      kept -= p.end - p.begin;
    }
  }
  std::atomic<bool> too_large = kept > max_size;
  // The subtraction would wrap around if the kept text alone were past the limit.
  std::atomic<size_t> room = too_large ? 0 : max_size - kept;
  std::vector<Decoded> pictures = DecodeAll(blobs, reduce, workers, uses, room, too_large);
  base::ErrorList errors;
  for (const Decoded& d : pictures) {
    if (d.error) errors.Add(*d.error);
  }
  TAVRY_RETURN_IF_ERROR(errors.Joined());
  if (!found.ok()) return found.error();
  if (too_large) return TooLarge();
  // What was taken from the limit is the result's exact size. With a limit of 1000, 100 bytes kept
  // and a 200-byte URI used twice, the room ends at 500 and the size is 100 + 400.
  return Replace(svg, *found, pictures, max_size - room.load());
}

}  // namespace

base::Result<std::string> ExpandWith(std::string_view svg, std::span<const std::string_view> blobs,
                                     int64_t reduce, size_t workers, size_t max_size) {
  return guard::Recover<std::string>(
      "quirnalt: expand", [&] { return ExpandGuarded(svg, blobs, reduce, workers, max_size); });
}

base::Result<std::string> Expand(std::string_view svg, std::span<const std::string_view> blobs,
                                 const ExpandOptions& opt) {
  return ExpandWith(svg, blobs, opt.reduce, base::Processors(), kMaxExpanded);
}

base::Result<std::string> ExpandCompact(std::string_view container, const ExpandOptions& opt) {
  TAVRY_ASSIGN_OR_RETURN(Parts parts, SplitCompact(container));
  return Expand(parts.svg, parts.blobs, opt);
}

bool CompactReducible(std::string_view container) {
  base::Result<Parts> parts = SplitCompact(container);
  if (!parts.ok()) return false;
  for (std::string_view blob : parts->blobs) {
    // A blob that fails is passed over, so a later one can still answer yes.
    base::Result<bool> r = guard::Recover<bool>(
        "quirnalt: reducible", [&]() -> base::Result<bool> { return image::BlobReducible(blob); });
    if (r.ok() && *r) return true;
  }
  return false;
}

}  // namespace tavry::pdfrender::compact
