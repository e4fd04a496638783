// The attachments of a vault found by name: the files other than notes anywhere in the folder
// (hidden folders and files aside), the way a wiki embed ("![[map.png]]") or a plain file name in
// a Markdown embed names them, whatever folder holds them ("Attachments/", "assets/", "img/").
//
//   AttachmentNames names(root);
//   names.Find("Daily/2025-01-02.md", "map.png");   // "Attachments/maps/map.png"
//
// Thread safety: any thread; the table of names is read under a lock of its own.
#ifndef TAVRY_VAULT_ATTACHMENT_NAMES_H_
#define TAVRY_VAULT_ATTACHMENT_NAMES_H_

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavry::vault {

// Whether a cleaned vault path can name an attachment: no element of it is hidden (".tavry",
// ".git", the trash inside them) and it is no note.
bool IsAttachmentPath(std::string_view rel);

class AttachmentNames {
 public:
  // `root`, the vault's folder, outlives the names.
  explicit AttachmentNames(const std::string& root) : root_(root) {}
  AttachmentNames(const AttachmentNames&) = delete;
  AttachmentNames& operator=(const AttachmentNames&) = delete;

  // The vault path of the attachment file `target` names from the note `from`, or nullopt:
  //  1. a path under "assets" (from the note's folder, then from the vault's top), as Markdown
  //     attachments are written;
  //  2. the target as a path from the note's folder, then from the vault's top;
  //  3. by its file name (one with an extension other than a note's) anywhere in the vault, as
  //     note links are: among files of that name
  //     (letter case aside), those whose path ends with the target's folders first, then those
  //     under "assets/", then fewer folders, then byte order.
  // Percent escapes are read as a Markdown target writes them; ".." stops at the vault's top.
  // Addresses ("://", "data:") and absolute paths name nothing. The table of names is read once and
  // read again when a name is not in it or a file it gave has gone.
  std::optional<std::string> Find(std::string_view from, std::string_view target);

 private:
  using Table = std::unordered_map<std::string, std::vector<std::string>>;

  std::optional<std::string> ByName(const std::string& decoded);
  static std::optional<std::string> Pick(const Table& table, const std::string& decoded);
  Table Read() const;
  bool IsFile(const std::string& rel) const;

  const std::string& root_;
  std::mutex mu_;
  std::optional<Table> table_;  // lower-cased file name -> vault paths, best first
};

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_ATTACHMENT_NAMES_H_
