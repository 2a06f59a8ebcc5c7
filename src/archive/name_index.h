// The names of an archive's entries as lookups find them, for any format that lists its
// entries once at open, kept as a tree: each folder once, as its parent and its last
// component, and each entry as its folder and its last component. A name of any depth
// then costs its own bytes, never the bytes of every folder above it again; a lookup walks
// the name's components, each found in one table hashed with a key of the index's own (so
// that its cost does not depend on names an archive's author chose). Names compare as
// archives' lookups do (name_fold.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/sip_hash.h"
#include "platform/platform.h"

namespace zelfs {

class NameIndex {
public:
  static constexpr std::size_t kNowhere = ~std::size_t{0};
  // A folder of the tree: the root, or one some name lies in.
  using Folder = std::uint32_t;
  static constexpr Folder kRoot = 0;

  // Which of two files of the same name a lookup finds.
  enum class Wins { kFirst, kLast };

  NameIndex();
  NameIndex(const NameIndex&) = delete;
  NameIndex& operator=(const NameIndex&) = delete;

  // Which file a name finds when several are listed under it: the first, unless told
  // otherwise before any is listed.
  void SetWins(Wins wins) { wins_ = wins; }

  // Lists the next entry, whose place is the count listed before it: a file, found by
  // name (unless another file of that name wins), or a folder. '/' separates folders.
  void Add(std::string_view name, bool folder) { AddIn(kRoot, name, folder); }
  // The same for a name relative to folder (its components may hold '/' too); answers the
  // folder the entry is, or the one it lies in.
  Folder AddIn(Folder folder, std::string_view name, bool is_folder);
  // For an index that only lists (below): an entry whose place is given, not counted (so
  // the index cannot name it: Name, IsNamed and Names do not know it).
  void AddAt(std::string_view name, bool folder, std::size_t place);
  // Makes the folders name lies in (not name itself), with no entry for any of them.
  void AddFoldersOf(std::string_view name);
  // Another name that finds the file at place, unless a file listed has that name (the
  // names listed win; among aliases, the first).
  void AddAlias(std::string_view name, std::size_t place);

  // For an index that only lists (a format whose files are found by an index of its own):
  // files are not looked up by name, so they need no place in the table, and a file name
  // listed twice is listed once, as its first entry. Where names compare without case, two
  // spellings of one name are still found as one. Before any is listed.
  void ListOnly() { index_files_ = platform::kArchiveNamesIgnoreCase; }
  // Makes room for entries names of text bytes in all, before they are listed.
  void Reserve(std::size_t entries, std::size_t text);
  // Forgets every name listed (as a listing cut short by a failure must).
  void Clear();

  // How many entries were listed.
  std::size_t size() const { return entry_nodes_.size(); }
  // The place of the file that name finds, or kNowhere.
  std::size_t Find(std::string_view name) const;
  // Whether name (without a '/' at its end; empty for the root) is a folder: one listed,
  // or one some name lies in.
  bool IsFolder(std::string_view name) const;
  // Whether a folder of name, on the way to its last component, is a file and no folder.
  bool RunsThroughFile(std::string_view name) const;
  // The name of the entry at place, made from its components.
  std::string Name(std::size_t place) const;
  // Whether the entry at place is listed under name exactly, byte for byte.
  bool IsNamed(std::size_t place, std::string_view name) const;
  // Every name listed, by place.
  std::vector<std::string> Names() const;

  // One name of a folder, as a listing gives it: a file (the place a lookup of it finds) or
  // a folder (its entry's place, or kNowhere for a folder only names lie in).
  struct Child {
    std::string_view name;
    bool folder;
    std::size_t place;
  };
  // The names in folder (as IsFolder takes it), each once, sorted by their bytes; a name
  // that is a file and a folder both is listed as the folder, whose names a walk must
  // reach. Components no lookup of a name inside the root can reach ("", ".", "..", or one
  // with a NUL, where a C string ends) are left out. False when folder is no folder. The
  // first listing sorts the whole tree once, from any thread.
  bool List(std::string_view folder, std::vector<Child>& children) const;

private:
  static constexpr std::uint32_t kNoPlace = ~std::uint32_t{0};
  struct Node {
    std::uint64_t hash; // of the parent and the component, as lookups compare them
    std::uint32_t text; // the component, at text_[text, text + size)
    std::uint32_t size : 31;
    std::uint32_t folder : 1;
    std::uint32_t parent; // a folder's node
    std::uint32_t place;  // the entry's place (a file's, a listed folder's), or kNoPlace
  };

  std::string_view Component(const Node& node) const {
    return {text_.data() + node.text, node.size};
  }
  std::uint64_t HashOf(Folder parent, std::string_view component, bool folder) const;
  // The node of the folder or file called component in parent, or kNone.
  std::uint32_t Lookup(Folder parent, std::string_view component, bool folder) const;
  std::uint32_t Lookup(Folder parent, std::string_view component, bool folder,
                       std::uint64_t hash) const;
  // The folder called component in parent, made if it is not there.
  Folder FolderIn(Folder parent, std::string_view component);
  // The folders of name in folder, made where they are not there, but for its last
  // component, which begins at last; answers the last folder.
  Folder MakeFolders(Folder folder, std::string_view name, std::size_t& last);
  // The node of an entry at place, in folder; parent: the folder it lies in.
  std::uint32_t Place(Folder folder, std::string_view name, bool is_folder, std::uint32_t place,
                      Folder& parent);
  // A new node, in the table at once (unless it is a file an index that only lists keeps).
  std::uint32_t NewNode(Folder parent, std::string_view component, bool folder, std::uint32_t place,
                        std::uint64_t hash);
  bool Indexed(const Node& node) const { return node.folder != 0 || index_files_; }
  void Index(std::uint32_t node);
  void Grow();
  // Sorts the nodes of one folder by their components' bytes, a folder before a file of
  // the same name (keyed: room for the sort's keys).
  void SortChildren(std::uint32_t* first, std::uint32_t* last,
                    std::vector<std::pair<std::uint64_t, std::uint32_t>>& keyed) const;
  // The folder that the components of name before its last lead to, or kNone; and where
  // the last begins.
  std::uint32_t WalkFolders(std::string_view name, std::size_t& last) const;

  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  SipKey key_;
  Wins wins_ = Wins::kFirst;
  bool index_files_ = true;
  std::size_t indexed_ = 0; // nodes in the table
  std::string text_;
  std::vector<Node> nodes_;
  std::vector<std::uint32_t> entry_nodes_; // by place
  // Open addressing with linear probing, at most half full: a node's number plus one, or 0.
  std::vector<std::uint32_t> slots_;
  // The last folder names were added in, to pass over walking it again for the next name
  // of a run in the same folder.
  Folder last_folder_ = kRoot;
  Folder last_base_ = kRoot;
  std::string last_path_;
  bool last_known_ = false;
  // The nodes by parent, each parent's sorted by their components' bytes: children_ from
  // child_start_[parent] to child_start_[parent + 1]. Made by the first listing.
  mutable std::once_flag sorted_;
  mutable std::vector<std::uint32_t> children_;
  mutable std::vector<std::uint32_t> child_start_;
};

} // namespace zelfs
