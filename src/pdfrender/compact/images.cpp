/*
 * Reads the SVG as a stream of XML tokens and lists the images it draws, each with its transform
 * to root coordinates. A stack of open elements carries the accumulated transform, and two
 * counters tell whether the current element is inside defs or other undrawn content. Images with
 * an id inside defs are remembered by that id and placed when a later use element names them.
 * Nothing is decoded here; a valid placeholder only gets a view of its blob.
 */
#include <map>
#include <memory>
#include <string>

#include "canvas/xml_reader.h"
#include "pdfrender/compact/compact.h"
#include "pdfrender/compact/transform.h"
#include "pdfrender/display/display.h"
#include "pdfrender/guard/guard.h"

namespace tavry::pdfrender::compact {

namespace {

constexpr std::string_view kPrefix = display::kImagePlaceholder;

// Includes defs, so a defs element raises both of Finder's counters.
bool NeverDrawn(std::string_view name) {
  return name == "defs" || name == "mask" || name == "clipPath" || name == "pattern" ||
         name == "symbol" || name == "marker" || name == "filter";
}

// The blob number of a placeholder reference: the prefix and nothing but a decimal integer,
// signed or not, below `blobs`.
std::optional<size_t> BlobNumber(std::string_view ref, size_t blobs) {
  // Stricter than expansion, which stops at the first non-digit: 7x names no blob here. With 8
  // blobs, 007 and +7 give 7 and -0 gives 0, but -1 and 8 give nothing.
  if (ref.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view digits = ref.substr(kPrefix.size());
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // Past the blob count already: no later digit brings it back.
    if (n >= blobs) return std::nullopt;
    // Cannot overflow, because n was just found to be below the blob count.
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n >= blobs || (negative && n != 0)) return std::nullopt;
  return static_cast<size_t>(n);
}

ViewBox ParseViewBox(const std::string* text) {
  if (text == nullptr) return {};
  base::Result<std::vector<double>> v = Numbers(*text);
  if (!v.ok() || v->size() != 4) return {};
  return {(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
}

// A missing attribute and an empty one look the same. The view points at the token's string, so it
// must not be used after the token changes.
std::string_view AttrOr(const canvas::XmlToken& tok, std::string_view name) {
  const std::string* v = tok.Attr(name);
  return v == nullptr ? std::string_view() : std::string_view(*v);
}

// One open element.
struct Open {
  // From this element's coordinates to the root's, with the transforms of all its ancestors
  // included.
  geom::Matrix transform;
  bool defs = false;
  bool never_drawn = false;
};

// One pass over one SVG. Run hands out its result by moving it, so a Finder is used once.
class Finder {
 public:
  Finder(std::string_view svg, std::span<const std::string_view> blobs)
      : reader_(svg), blobs_(blobs) {}

  base::Result<PageImages> Run() {
    canvas::XmlToken tok;
    for (;;) {
      if (base::Result<void> r = reader_.Next(&tok); !r.ok()) {
        return base::Error::Wrap("quirnalt: page images: ", r.error());
      }
      if (tok.kind == canvas::XmlToken::kEof) return std::move(out_);
      if (tok.kind == canvas::XmlToken::kStart) TAVRY_RETURN_IF_ERROR(Start(tok));
      // The reader refuses an end tag that closes nothing, so the stack is never empty here.
      if (tok.kind == canvas::XmlToken::kEnd) End();
    }
  }

 private:
  base::Result<void> Start(const canvas::XmlToken& tok) {
    const std::string_view name = tok.name.local;
    // Only the outermost svg element sets the view box; a nested one does not change it.
    if (name == "svg" && open_.empty()) out_.view_box = ParseViewBox(tok.Attr("viewBox"));
    Open e{.transform = open_.empty() ? geom::Scale(1, 1) : open_.back().transform,
           .defs = name == "defs",
           .never_drawn = NeverDrawn(name)};
    if (const std::string* t = tok.Attr("transform")) {
      TAVRY_ASSIGN_OR_RETURN(geom::Matrix own, ParseTransform(*t));
      // The element's own matrix applies first, then its parent's; the other order would misplace
      // nested images.
      e.transform = geom::Mul(own, e.transform);
    }
    open_.push_back(e);
    // Counts rather than flags, so that leaving an inner element does not end the effect of an
    // outer one. A mask inside defs brings never_drawn_ to 2, and closing it leaves 1.
    defs_ += e.defs;
    never_drawn_ += e.never_drawn;
    const std::string_view href = AttrOr(tok, "href");
    if (name == "image" && defs_ > 0 && !AttrOr(tok, "id").empty()) {
      // A repeated id replaces the earlier definition for the uses that follow; images already
      // placed keep theirs.
      defined_[std::string(AttrOr(tok, "id"))] = std::make_shared<const std::string>(href);
    } else if (name == "image" && never_drawn_ == 0) {
      Place(e.transform, std::make_shared<const std::string>(href));
    } else if (name == "use" && never_drawn_ == 0) {
      const std::string_view target = href.substr(href.substr(0, 1) == "#" ? 1 : 0);
      // A use naming something not defined so far, or not an image, adds nothing.
      if (auto it = defined_.find(target); it != defined_.end()) Place(e.transform, it->second);
    }
    return base::Result<void>();
  }

  // Takes back exactly what Start added for this element, so both functions must stay in step.
  void End() {
    defs_ -= open_.back().defs;
    never_drawn_ -= open_.back().never_drawn;
    open_.pop_back();
  }

  void Place(const geom::Matrix& m, std::shared_ptr<const std::string> ref) {
    PageImage im{.transform = {m.a, m.b, m.c, m.d, m.e, m.f}, .ref = std::move(ref), .blob = {}};
    // A reference that names no valid blob still yields an image, with `ref` alone set.
    if (std::optional<size_t> n = BlobNumber(*im.ref, blobs_.size())) im.blob = blobs_[*n];
    out_.images.push_back(std::move(im));
  }

  canvas::XmlReader reader_;
  std::span<const std::string_view> blobs_;
  std::vector<Open> open_;
  size_t defs_ = 0;
  size_t never_drawn_ = 0;
  // Shared with the images placed through it: a picture used a thousand times is held once.
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> defined_;
  PageImages out_;
};

}  // namespace

base::Result<PageImages> CompactImages(std::string_view container) {
  return guard::Recover<PageImages>("quirnalt: page images", [&]() -> base::Result<PageImages> {
    TAVRY_ASSIGN_OR_RETURN(Parts parts, SplitCompact(container));
    // `parts` ends with this call, but the images copy its views, which point into the container
    // and not into `parts`.
    return Finder(parts.svg, parts.blobs).Run();
  });
}

}  // namespace tavry::pdfrender::compact
