// The front-matter block at the top of a note: key and value lines between two lines of three
// hyphens, kept byte for byte.
//
//   auto [block, body] = Split(text);
//   std::optional<std::string> status = block.Get("status");
//   Result<Block> stamped = block.With("id", "0123456789abcdef0123456789abcdef");
//   std::string out = stamped->Emit(body);
//
// Split and Emit are exact inverses: Emit(Split(t).body) of the block Split returns gives t again,
// byte for byte, for every text t. Every line of the block is remembered as written (comments,
// blank lines, values outside the supported subset) and three flags remember the spacing after the
// closing line. Edits change only the entries they touch.
//
// Line endings: a note saved with CRLF has front matter too. One final CR of a line is part of its
// line ending wherever a line is read (the fences, key lines, comments), and is not part of an
// entry's `raw`. Lines read are written back byte for byte; lines written from memory, the fences
// of a new block and the blank line after it get the line ending the note already uses (that of
// the opening fence, or of the note's first line when it has no block).
//
// A Block is a plain value: every operation that changes one returns a new Block with its own
// entry list and leaves the receiver alone, so blocks may be shared between threads freely.
#ifndef TAVRY_FRONTMATTER_BLOCK_H_
#define TAVRY_FRONTMATTER_BLOCK_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "frontmatter/value.h"

namespace tavry::frontmatter {

// One line of the block, or one key with its continuation lines.
struct Entry {
  std::string key;      // empty for a comment, a blank line or any other keyless line
  Value value;          // the empty value for a keyless or opaque entry
  bool opaque = false;  // the value is outside the subset; the entry lives on only through `raw`
  // The entry's lines exactly as written (each without its line ending), joined with LF, without a
  // final LF; empty for an entry made in memory, which is then written from `key` and `value`.
  std::string raw;

  // `raw` when it is set or the entry has no key; otherwise the key, ":" and the canonical value.
  std::string Spell() const;

  friend bool operator==(const Entry&, const Entry&) = default;
};

// Identities of the refusals of Block::With.
inline const base::Error ErrBadKey = base::Error::New("frontmatter: not a property key");
inline const base::Error ErrLineBreak = base::Error::New("frontmatter: value holds a line break");

class Block;

struct SplitResult;

namespace internal {

// How a block stores one entry: a range of the lines it was read from (a key line with its
// continuation lines, or a run of keyless lines in a row), or an entry made in memory. A few words
// whatever the entry holds, so a block costs a small multiple of its text.
struct Slot {
  static constexpr uint32_t kRead = UINT32_MAX;
  size_t start = 0;       // of the lines in the block's text
  size_t end = 0;         // where the LF after the last line stands
  uint32_t made = kRead;  // index into the block's entries made in memory, or kRead
  bool keyed = false;     // read lines of one key; else keyless lines (or a made entry)
};

}  // namespace internal

// The most entries a readable block holds, each keyless line counting as one. A note's entries
// become records and properties of its document, each costing hundreds of bytes however short its
// line; a block of more (a megabyte of blank lines is a million entries) stays text of the body.
inline constexpr size_t kMaxEntries = 10000;

// The note's block and its body (the text after the block and its spacing). A text without a
// readable block (kMaxEntries included) gives a Block that is not present, and the whole text as
// body.
SplitResult Split(std::string_view text);

// The block of entry lines without the fences, as a whiteboard stores them: present, no spacing
// flags. nullopt when the lines do not read as entries; an empty text gives an empty block.
std::optional<Block> ParseInner(std::string_view lines);

// Whether `key` may name a property: not empty, not "id" (reserved for the note's identity), no
// colon, number sign, quote, apostrophe or line feed, and a property name by the block grammar
// (letters, decimal digits and "_", with " ", "-" and "." inside).
bool KeyOK(std::string_view key);

class Block {
 public:
  Block() = default;

  // The text has a block, or one is to be written.
  bool present() const { return present_; }

  // The full note text: the block, its spacing and `body`; `body` alone when not present. A block
  // that did not exist before comes out as the fences around its lines, one blank line, the body.
  std::string Emit(std::string_view body) const;

  // The entry lines without the fences, each as Entry::Spell gives it, joined with LF.
  std::string Inner() const;

  // The entries in file order, made from the stored lines on each call: one per keyless line, so
  // on a block of many blank lines Get and Lookup are the cheap way to one entry.
  std::vector<Entry> Entries() const;
  // Calls `visit` with each entry that has a key, in file order, made one at a time, so that a
  // block of any size costs one entry's worth; stops when `visit` returns false.
  void VisitKeyed(const std::function<bool(const Entry&)>& visit) const;
  bool Empty() const { return slots_.empty(); }
  // At least the number of entries and list items the block holds, found without making them: a
  // keyless line counts one; a key two, and one more for each line after its first and for each
  // comma on its first line (a flow list's items, or a block list's). Costs no memory.
  size_t ElementBound() const;

  // The text of the first entry with `key` (empty for a list value); nullopt when none has it.
  std::optional<std::string> Get(std::string_view key) const;
  // The first entry with `key`.
  std::optional<Entry> Lookup(std::string_view key) const;

  // A present block holding `entries`, with this block's spacing flags.
  Block WithEntries(std::vector<Entry> entries) const;

  // A present block whose entry for `key` is the line "key: value" (replacing the first entry with
  // that key, else appended). The value is typed as the reader would type that line. Refused with
  // ErrBadKey when `key` is no property name and with ErrLineBreak when `value` holds LF or CR:
  // either would make the written block unreadable or smuggle in another key.
  base::Result<Block> With(std::string_view key, std::string_view value) const;

  // A present block in which `entry` replaces the first entry with the same key, or is appended.
  Block Set(Entry entry) const;

  // The block without any entry of `key`; presence and spacing stay, so a block emptied this way
  // is still written, as an empty block.
  Block Without(std::string_view key) const;

  // This block laid out as the block of `like` (a note's file split) is: the spacing after its
  // closing line and the line endings of its lines, so that a block rebuilt from entries writes
  // back over that file changing only what differs. A body written below a block that had none
  // follows the closing hyphens directly when the file ended right after them, and gets the
  // program's spacing, one blank line, after a closing line with its line end (as the program
  // writes a note with no body). The block unchanged when either is not present.
  Block LaidOutAs(const SplitResult& like) const;

  // What LaidOutAs takes from a file, in words, to be kept where the file is not at hand: one of
  // "lone", "open", "tight" or "bare" for what follows the closing line (one empty line and no
  // body; a line end and then the body after one empty line, or nothing; the body at once; not
  // even a line end), then "crlf" and "close-crlf" when the opening and the closing fence end
  // with CR LF. A block that is not present tells the layout its file gives a new block.
  std::string Layout() const;

 private:
  friend SplitResult Split(std::string_view text);
  friend std::optional<Block> ParseInner(std::string_view lines);

  // Reads `inner` (the lines between the fences) into slots; false when they are unreadable.
  bool ReadLines(std::string_view inner);
  std::string_view SlotText(const internal::Slot& slot) const;
  std::string_view KeyOf(const internal::Slot& slot) const;
  void AppendSlotEntries(const internal::Slot& slot, std::vector<Entry>& out) const;
  // Appends the slot's lines, then SlotEnd gives the line ending after them: the LF a read line
  // had (its CR is in the text), or the block's for an entry made in memory.
  void WriteSlot(const internal::Slot& slot, std::string& out) const;
  std::string_view SlotEnd(const internal::Slot& slot) const;
  std::string_view Eol() const { return crlf_ ? "\r\n" : "\n"; }
  std::string_view CloseEol() const { return close_crlf_ ? "\r\n" : "\n"; }

  std::shared_ptr<const std::string> text_;  // the lines read, shared between copies
  std::vector<internal::Slot> slots_;
  std::vector<Entry> made_;
  bool present_ = false;
  bool bare_ = false;        // the text ended right after the closing hyphens, with no line end
  bool tight_ = false;       // a non-empty body followed the closing line directly
  bool lone_ = false;        // exactly one empty line followed the closing line, and nothing else
  bool crlf_ = false;        // the opening fence (or the note) ends its lines with CRLF
  bool close_crlf_ = false;  // the closing fence, and the blank line after it, end with CRLF
};

// A text that Split reads as a block laid out as `layout` (words of Block::Layout) says, to lay a
// block out by in place of its file. Words it does not know are passed over (a later program's,
// say); without a word for what follows the closing line, the block gets one empty line after
// it, as the program writes a block of its own.
std::string LayoutStandIn(std::string_view layout);

struct SplitResult {
  Block block;
  std::string_view body;  // a view into the text handed to Split
};

}  // namespace tavry::frontmatter

#endif  // TAVRY_FRONTMATTER_BLOCK_H_
