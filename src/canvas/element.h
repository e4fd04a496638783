// The whiteboard model: a board header and a flat list of elements, each an id, a kind, a z order
// key, a deletion time and a map of short property keys to texts.
//
//   Element e{.id = NewID(), .kind = "rect", .z = Between("", "")};
//   e.Set("p", " 10.456 , 20");   // stored as "10.46,20"
//   auto [x, y] = e.Pos();         // (10.46, 20)
//   std::vector<Element> drawn = Live(board);   // live elements, lowest first
//
// Numbers are stored in one canonical text (Num) so that a board written twice gives the same
// bytes. Every function is pure except NewID, whose fallback counter is shared atomically.
#ifndef TAVRY_CANVAS_ELEMENT_H_
#define TAVRY_CANVAS_ELEMENT_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavry::canvas {

using Props = std::map<std::string, std::string, std::less<>>;

// One board element. A property that is absent and one with an empty value mean the same.
struct Element {
  std::string id;
  std::string kind;  // "rect", "ellipse", "text", "line", "arrow", "pen", "image", "page",
                     // "highlight", "prose", "raw"
  std::string z;     // order key over 0-9a-z, compared byte-wise; lower lies further below
  int64_t del = 0;   // deletion time in Unix milliseconds; 0 while live
  Props props;

  // The property's value; "" when absent.
  std::string_view Get(std::string_view key) const;
  // The property read as a float with no trimming; 0 when absent or not a number.
  double Num(std::string_view key) const;
  std::pair<double, double> Pos() const;   // the pair "p"
  std::pair<double, double> Pos2() const;  // the pair "p2"
  std::pair<double, double> Size() const;  // the pair "s"
  bool Live() const { return del == 0; }
  // Stores NormalizeProp(key, value); an empty result removes the key.
  void Set(std::string_view key, std::string_view value);
  Element Clone() const { return *this; }

  friend bool operator==(const Element&, const Element&) = default;
};

// The board header.
struct Doc {
  std::string title;
  std::string kind;    // "" for an ordinary board, "document" for an imported document
  std::string source;  // where an imported board came from
  Props extra;         // root attributes the model does not use, written back
  std::string defs;    // inner XML of the definitions block without the writer's arrow markers

  friend bool operator==(const Doc&, const Doc&) = default;
};

// One edit from the board editor; applied by the note-document layer.
struct Op {
  std::string op;  // "add", "set", "del", "restore" or "doc"
  std::string id;
  std::string kind;
  std::string z;
  Props props;
  int64_t at = 0;
  std::string base;

  friend bool operator==(const Op&, const Op&) = default;
};

// The canonical number text: rounded to two decimals (halves away from zero), shortest plain
// decimal, no exponent, no trailing zeros. NaN, infinities, values that round to zero and values
// too large to scale give "0".
std::string Num(double x);

// Num(x) + "," + Num(y).
std::string PackPos(double x, double y);

// Splits at the first comma, each half trimmed and read as a float (0 when it does not read);
// a text without a comma gives (0, 0).
std::pair<double, double> ParsePair(std::string_view text);

// A float read as number properties are read: no trimming; 0 when it does not read.
double ReadNumber(std::string_view text);

// The value to store for a property: kept as it is for free-text keys and "x:" keys; otherwise a
// number is rewritten by Num and a pair of numbers by PackPos; anything else stays.
std::string NormalizeProp(std::string_view key, std::string_view value);

// A new element id: 8 characters of base 32 over 5 random bytes; "x%08x" of a process-wide
// counter when the random source fails.
std::string NewID();

// The id of a kept raw element: "r" and the base-32 form of the first 5 bytes of SHA-256(xml).
std::string RawID(std::string_view xml);

// The id of a shape another program wrote without one: "c" and the base-32 form of the first 5
// bytes of SHA-256 over its source text and its rank among the earlier shapes of the same text.
// Reading the file again gives each shape the same id, so an edit elsewhere in the file keeps it.
std::string ContentID(std::string_view source, size_t rank);

// Sorts in place by z, then id, byte-wise ascending; elements equal in both keep their order.
void SortElements(std::vector<Element>& elements);

// The live elements in canonical order; the input is not changed.
std::vector<Element> Live(const std::vector<Element>& elements);

}  // namespace tavry::canvas

#endif  // TAVRY_CANVAS_ELEMENT_H_
