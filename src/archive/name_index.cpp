#include "archive/name_index.h"

#include <utility>

#include "archive/name_fold.h"
#include "platform/platform.h"

namespace zelfs {

NameIndex::NameIndex()
    : key_(NewSipKey()), by_name_(0, KeyedHash{&key_}), folders_(0, KeyedHash{&key_}) {}

std::size_t NameIndex::KeyedHash::operator()(std::string_view name) const {
  return static_cast<std::size_t>(SipHash<1, 3>(*key, name, [](std::uint64_t w) { return w; }));
}

void NameIndex::Add(std::string name, bool folder) {
  names_.push_back(std::move(name));
  is_folder_.push_back(folder);
}

void NameIndex::AddAlias(std::string name, std::size_t place) {
  aliases_.emplace_back(std::move(name), place);
}

void NameIndex::Build() {
  // The names as lookups compare them: the names themselves, or (where case is ignored)
  // copies folded once, which the table then points into.
  const std::vector<std::string>* keys = &names_;
  if constexpr (platform::kArchiveNamesIgnoreCase) {
    folded_.reserve(names_.size());
    for (const std::string& name : names_) {
      folded_.push_back(FoldedName(name));
    }
    keys = &folded_;
    for (const auto& alias : aliases_) {
      folded_aliases_.push_back(FoldedName(alias.first));
    }
  }
  by_name_.reserve(names_.size() + aliases_.size());
  std::string_view last_parent;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const std::string_view key = (*keys)[i];
    if (!is_folder_[i]) {
      by_name_.try_emplace(key, i); // the first file of a name wins
    }
    // The folders above the name, once for a run of names in the same folder.
    const std::size_t last_slash = key.rfind('/');
    const std::string_view parent =
        key.substr(0, last_slash == std::string_view::npos ? 0 : last_slash);
    if (is_folder_[i] || parent != last_parent) {
      last_parent = parent;
      AddFolders(key, is_folder_[i]);
    }
  }
  for (std::size_t i = 0; i < aliases_.size(); ++i) {
    const std::string_view key =
        platform::kArchiveNamesIgnoreCase ? folded_aliases_[i] : aliases_[i].first;
    by_name_.try_emplace(key, aliases_[i].second);
    AddFolders(key, false);
  }
}

void NameIndex::AddFolders(std::string_view key, bool folder) {
  if (folder) {
    folders_.emplace(key);
  }
  for (std::size_t slash = key.find('/'); slash != std::string_view::npos;
       slash = key.find('/', slash + 1)) {
    if (slash != 0) {
      folders_.emplace(key.substr(0, slash));
    }
  }
}

std::size_t NameIndex::Find(std::string_view name) const {
  const auto found =
      platform::kArchiveNamesIgnoreCase ? by_name_.find(FoldedName(name)) : by_name_.find(name);
  return found != by_name_.end() ? found->second : kNowhere;
}

bool NameIndex::IsFolder(std::string_view name) const {
  return name.empty() || folders_.count(FoldedName(name)) != 0;
}

} // namespace zelfs
