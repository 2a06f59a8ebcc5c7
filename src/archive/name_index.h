// The names of an archive's entries as lookups find them, for any format that lists its
// entries once at open: each name to the first entry stored under it, in a table hashed
// with a key of the index's own (so that its cost does not depend on names an archive's
// author chose), and the folders the names lie in. Names compare as archives' lookups do
// (name_fold.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "archive/sip_hash.h"

namespace zelfs {

class NameIndex {
public:
  static constexpr std::size_t kNowhere = ~std::size_t{0};

  NameIndex();
  NameIndex(const NameIndex&) = delete;
  NameIndex& operator=(const NameIndex&) = delete;

  // Lists the next entry, whose place is the count listed before it: a file, found by
  // name unless an earlier file has that name, or a folder. '/' separates folders.
  void Add(std::string name, bool folder);
  // Another name that finds the file at place, after the names listed (which win).
  void AddAlias(std::string name, std::size_t place);
  // Makes the table, once every name is listed; nothing is found before.
  void Build();

  // The place of the first file listed under name, or kNowhere.
  std::size_t Find(std::string_view name) const;
  // Whether name (without a '/' at its end; empty for the root) is a folder: one listed,
  // or one some name lies in.
  bool IsFolder(std::string_view name) const;
  // The name listed at place.
  const std::string& Name(std::size_t place) const { return names_[place]; }
  // Every name listed, by place.
  const std::vector<std::string>& names() const { return names_; }

private:
  struct KeyedHash {
    const SipKey* key;
    std::size_t operator()(std::string_view name) const;
  };
  // Adds the folders above key (and key itself, for a folder).
  void AddFolders(std::string_view key, bool folder);

  SipKey key_;
  std::vector<std::string> names_;
  std::vector<bool> is_folder_;
  std::vector<std::pair<std::string, std::size_t>> aliases_;
  // The names as lookups compare them, where that is not byte for byte (the table points
  // into them, or into names_).
  std::vector<std::string> folded_;
  std::vector<std::string> folded_aliases_;
  std::unordered_map<std::string_view, std::size_t, KeyedHash> by_name_;
  std::unordered_set<std::string, KeyedHash> folders_;
};

} // namespace zelfs
