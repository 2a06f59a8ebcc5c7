/*
 * Keeps an archive's names as a tree whose nodes all live in nodes_, node 0 being the root, with
 * each node's component stored as a span of the shared text_ string. One open-addressed table,
 * keyed by parent, component and folder bit, finds any node's child. Adding a name makes or finds
 * its folders through MakeFolders (reused for a run of names in the same folder), then finds or
 * makes the last node. Lookups walk a name component by component through Lookup, and Name walks
 * parent links back up. The first List builds, once, every parent's children sorted by bytes, from
 * the nodes present at that moment.
 */
#include "archive/name_index.h"

#include <algorithm>
#include <new>

#include "archive/name_fold.h"

namespace zelfs {

NameIndex::NameIndex() : key_(NewSipKey()) {
  // The root is a folder with parent kNone and no place; every loop over nodes starts at 1, so it
  // is never put in the table.
  nodes_.push_back({0, 0, 0, 1, kNone, kNoPlace}); // the root, never looked up
}

void NameIndex::Reserve(std::size_t entries, std::size_t text) {
  nodes_.reserve(nodes_.size() + entries + entries / 8 + 64); // and the folders they imply
  text_.reserve(text_.size() + text);
  if (!index_files_) {
    return; // the table holds folders alone, which the names do not count
  }
  // The slot count stays a power of two, so masking the hash picks a slot, and more than twice the
  // indexed nodes. For example, 0 indexed and 100 entries need at least 202 slots, so 64 doubles
  // to 256.
  std::size_t slots = std::max<std::size_t>(slots_.size(), 64);
  while (slots < (indexed_ + entries + 1) * 2) {
    slots *= 2;
  }
  if (slots > slots_.size()) {
    // assign empties every slot, so each indexed node must be placed again, since its slot depends
    // on the new mask.
    slots_.assign(slots, 0);
    for (std::uint32_t node = 1; node < nodes_.size(); ++node) {
      if (Indexed(nodes_[node])) {
        Index(node);
      }
    }
  }
}

void NameIndex::Clear() {
  indexed_ = 0;
  text_.clear();
  nodes_.resize(1);
  entry_nodes_.clear();
  slots_.clear();
  last_known_ = false;
}

std::uint64_t NameIndex::HashOf(Folder parent, std::string_view component, bool folder) const {
  // The component's keyed hash, set apart for each parent (and for folders and files): a
  // name's author cannot tell which components of any parent collide.
  const std::uint64_t hash = SipHash<1, 3>(key_, component, FoldNameWord);
  // Adding one keeps a file in the root (0 << 1 | 0) from XORing zero, so entries of different
  // parents and kinds spread over different slots; Lookup still compares parent and kind exactly.
  return hash ^ ((std::uint64_t{parent} << 1 | (folder ? 1 : 0)) + 1) * 0x9E3779B97F4A7C15;
}

std::uint32_t NameIndex::Lookup(Folder parent, std::string_view component, bool folder) const {
  return Lookup(parent, component, folder, HashOf(parent, component, folder));
}

std::uint32_t NameIndex::Lookup(Folder parent, std::string_view component, bool folder,
                                std::uint64_t hash) const {
  if (slots_.empty()) {
    return kNone;
  }
  const std::size_t mask = slots_.size() - 1;
  // Probing ends at the first empty slot, and one always exists because the table is kept at most
  // half full. Comparing the full hash first avoids most string compares.
  for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const Node& node = nodes_[slots_[slot] - 1];
    if (node.hash == hash && node.parent == parent && (node.folder != 0) == folder &&
        SameName(Component(node), component)) {
      return slots_[slot] - 1;
    }
  }
  return kNone;
}

std::uint32_t NameIndex::NewNode(Folder parent, std::string_view component, bool folder,
                                 std::uint32_t place, std::uint64_t hash) {
  // Node numbers must stay below kNone (a slot holds node + 1) and text offsets must fit 32 bits.
  if (nodes_.size() >= kNone - 1 || text_.size() + component.size() > kNone) {
    throw std::bad_alloc(); // more than a table of 32-bit numbers can hold
  }
  const auto node = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back({hash, static_cast<std::uint32_t>(text_.size()),
                    static_cast<std::uint32_t>(component.size()), folder ? 1u : 0u, parent, place});
  text_.append(component);
  // A file in a list-only index gets no slot; Place passes 0 as its hash.
  if (!Indexed(nodes_.back())) {
    return node;
  }
  // The table grows once (indexed + 1) * 2 would pass its size. For example, with 64 slots, the
  // 32nd indexed node gives 66 > 64, so Grow doubles to 128. The first indexed node meets an empty
  // table and makes 64 slots. Grow places the new node too, since it is already in nodes_.
  if ((++indexed_ + 1) * 2 > slots_.size()) {
    Grow();
  } else {
    Index(node);
  }
  return node;
}

// Assumes node is not in the table yet; a free slot exists by the half-full rule.
void NameIndex::Index(std::uint32_t node) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = nodes_[node].hash & mask;
  while (slots_[slot] != 0) {
    slot = (slot + 1) & mask;
  }
  slots_[slot] = node + 1;
}

void NameIndex::Grow() {
  slots_.assign(std::max<std::size_t>(slots_.size() * 2, 64), 0);
  for (std::uint32_t node = 1; node < nodes_.size(); ++node) {
    if (Indexed(nodes_[node])) {
      Index(node);
    }
  }
}

// The hash is computed once and serves both the lookup and, if missing, the new node.
NameIndex::Folder NameIndex::FolderIn(Folder parent, std::string_view component) {
  const std::uint64_t hash = HashOf(parent, component, true);
  const std::uint32_t found = Lookup(parent, component, true, hash);
  return found != kNone ? found : NewNode(parent, component, true, kNoPlace, hash);
}

NameIndex::Folder NameIndex::AddIn(Folder folder, std::string_view name, bool is_folder) {
  // kNoPlace marks "no entry", so places must stay below it.
  if (entry_nodes_.size() >= kNoPlace) {
    throw std::bad_alloc();
  }
  Folder parent = kRoot;
  const std::uint32_t node =
      Place(folder, name, is_folder, static_cast<std::uint32_t>(entry_nodes_.size()), parent);
  // An entry of a name listed before shares its node: its name is the same.
  entry_nodes_.push_back(node);
  // Gives callers a folder to pass back to AddIn for names relative to it.
  return is_folder ? node : parent;
}

void NameIndex::AddAt(std::string_view name, bool folder, std::size_t place) {
  // The place is not appended to entry_nodes_, so Name and IsNamed cannot reach this entry.
  if (place >= kNoPlace) {
    throw std::bad_alloc();
  }
  Folder parent = kRoot;
  Place(kRoot, name, folder, static_cast<std::uint32_t>(place), parent);
}

std::uint32_t NameIndex::Place(Folder folder, std::string_view name, bool is_folder,
                               std::uint32_t place, Folder& parent) {
  // For example, "a/b/c.txt" splits into path "a/b" and last "c.txt"; a name without '/' lies
  // directly in folder.
  const std::size_t slash = name.rfind('/');
  const std::string_view path =
      slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  parent = folder;
  if (slash != std::string_view::npos) {
    // Names come in runs of the same folder: its path is walked once for the run.
    if (last_known_ && folder == last_base_ && path == last_path_) {
      parent = last_folder_;
    } else {
      std::size_t ignored = 0;
      parent = MakeFolders(folder, name, ignored);
      last_base_ = folder;
      // The path is copied because name's bytes need not outlive this call.
      last_path_.assign(path);
      last_folder_ = parent;
      last_known_ = true;
    }
  }
  if (!is_folder && !index_files_) {
    // A list-only file is never looked up: a repeated name gets a node of its own. List later
    // keeps just the first, since SortChildren puts equal names in node order.
    return NewNode(parent, last, false, place, 0);
  }
  const std::uint64_t hash = HashOf(parent, last, is_folder);
  std::uint32_t node = Lookup(parent, last, is_folder, hash);
  if (node == kNone) {
    node = NewNode(parent, last, is_folder, place, hash);
  } else if (nodes_[node].place == kNoPlace || (!is_folder && wins_ == Wins::kLast)) {
    nodes_[node].place = place;
  }
  return node;
}

NameIndex::Folder NameIndex::MakeFolders(Folder folder, std::string_view name, std::size_t& last) {
  std::size_t start = 0;
  for (std::size_t slash; (slash = name.find('/', start)) != std::string_view::npos;
       start = slash + 1) {
    folder = FolderIn(folder, name.substr(start, slash - start));
  }
  // last is the offset after the final '/', so a name without '/' leaves 0 and folder unchanged.
  last = start;
  return folder;
}

void NameIndex::AddFoldersOf(std::string_view name) {
  std::size_t ignored = 0;
  MakeFolders(kRoot, name, ignored);
}

void NameIndex::AddAlias(std::string_view name, std::size_t place) {
  std::size_t start = 0;
  const Folder parent = MakeFolders(kRoot, name, start);
  const std::string_view last = name.substr(start);
  const std::uint64_t hash = HashOf(parent, last, false);
  // An alias never replaces a file or an earlier alias of the same name, and it takes no entry
  // place.
  if (Lookup(parent, last, false, hash) == kNone) {
    NewNode(parent, last, false, static_cast<std::uint32_t>(place), hash);
  }
}

std::uint32_t NameIndex::WalkFolders(std::string_view name, std::size_t& last) const {
  Folder folder = kRoot;
  std::size_t start = 0;
  for (std::size_t slash; (slash = name.find('/', start)) != std::string_view::npos;
       start = slash + 1) {
    folder = Lookup(folder, name.substr(start, slash - start), true);
    if (folder == kNone) {
      return kNone;
    }
  }
  last = start;
  return folder;
}

// A file found by name always has a place, because file nodes are made with one.
std::size_t NameIndex::Find(std::string_view name) const {
  std::size_t last = 0;
  const std::uint32_t folder = WalkFolders(name, last);
  if (folder == kNone) {
    return kNowhere;
  }
  const std::uint32_t node = Lookup(folder, name.substr(last), false);
  return node != kNone ? nodes_[node].place : kNowhere;
}

bool NameIndex::IsFolder(std::string_view name) const {
  if (name.empty()) {
    return true;
  }
  std::size_t last = 0;
  const std::uint32_t folder = WalkFolders(name, last);
  return folder != kNone && Lookup(folder, name.substr(last), true) != kNone;
}

// The first component that is not a folder decides: it is either a file (true) or nothing listed
// (false). For example, "f/x" with file f gives true, and a path of folders only gives false.
bool NameIndex::RunsThroughFile(std::string_view name) const {
  Folder folder = kRoot;
  for (std::size_t start = 0, slash; (slash = name.find('/', start)) != std::string_view::npos;
       start = slash + 1) {
    const std::string_view component = name.substr(start, slash - start);
    const std::uint32_t next = Lookup(folder, component, true);
    if (next == kNone) {
      return Lookup(folder, component, false) != kNone;
    }
    folder = next;
  }
  return false;
}

std::string NameIndex::Name(std::size_t place) const {
  std::vector<std::string_view> components;
  // Assumes place < size(): entry_nodes_ is indexed unchecked.
  for (std::uint32_t node = entry_nodes_[place]; node != kRoot; node = nodes_[node].parent) {
    components.push_back(Component(nodes_[node]));
  }
  std::string name;
  for (auto component = components.rbegin(); component != components.rend(); ++component) {
    if (component != components.rbegin()) {
      name.push_back('/');
    }
    name.append(*component);
  }
  return name;
}

// Matches components from the end of name backwards, byte for byte and without folding. For
// example, c.txt, b, a against "a/b/c.txt" consumes "c.txt", '/', "b", '/', "a" and ends at 0 on
// reaching the root.
bool NameIndex::IsNamed(std::size_t place, std::string_view name) const {
  std::size_t end = name.size();
  for (std::uint32_t node = entry_nodes_[place];;) {
    const std::string_view component = Component(nodes_[node]);
    if (component.size() > end ||
        name.substr(end - component.size(), component.size()) != component) {
      return false;
    }
    end -= component.size();
    node = nodes_[node].parent;
    if (node == kRoot) {
      return end == 0;
    }
    if (end == 0 || name[end - 1] != '/') {
      return false;
    }
    --end;
  }
}

void NameIndex::SortChildren(std::uint32_t* first, std::uint32_t* last,
                             std::vector<std::pair<std::uint64_t, std::uint32_t>>& keyed) const {
  if (last - first < 2) {
    return;
  }
  // A folder's names often share a long beginning ("entry-1", "entry-2"...): the eight
  // bytes after the part all share, read as one big-endian number, order most of them
  // without a comparison of strings; the runs they leave tied are compared whole.
  std::string_view shared = Component(nodes_[*first]);
  for (const std::uint32_t* node = first + 1; node != last && !shared.empty(); ++node) {
    const std::string_view component = Component(nodes_[*node]);
    std::size_t same = 0;
    while (same < shared.size() && same < component.size() && shared[same] == component[same]) {
      ++same;
    }
    shared = shared.substr(0, same);
  }
  keyed.clear();
  for (const std::uint32_t* node = first; node != last; ++node) {
    const std::string_view component = Component(nodes_[*node]);
    std::uint64_t key = 0;
    // Shorter names pad with zero, so a name that is a prefix of another keys lower, as a byte
    // compare orders it. For example, "entry-10" and "entry-2" share "entry-", and '1' < '2'
    // decides. A real NUL byte ties with the padding and falls to the whole compare.
    for (std::size_t i = shared.size(); i < shared.size() + 8; ++i) {
      key = key << 8 | (i < component.size() ? static_cast<unsigned char>(component[i]) : 0);
    }
    keyed.emplace_back(key, *node);
  }
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto whole = [this](const auto& a, const auto& b) {
    const Node& left = nodes_[a.second];
    const Node& right = nodes_[b.second];
    const int order = Component(left).compare(Component(right));
    // A folder before a file of the same name; among files of one name (which an index that
    // only lists keeps apart), the first listed first.
    return order != 0                    ? order < 0
           : left.folder != right.folder ? left.folder > right.folder
                                         : a.second < b.second;
  };
  // std::sort leaves equal keys in any order, so each tied run is sorted again by the full
  // comparison.
  for (auto run = keyed.begin(); run != keyed.end();) {
    auto end = run + 1;
    while (end != keyed.end() && end->first == run->first) {
      ++end;
    }
    if (end - run > 1) {
      std::sort(run, end, whole);
    }
    run = end;
  }
  for (const auto& each : keyed) {
    *first++ = each.second;
  }
}

bool NameIndex::List(std::string_view folder, std::vector<Child>& children) const {
  std::uint32_t node = kRoot;
  if (!folder.empty()) {
    std::size_t last = 0;
    const std::uint32_t parent = WalkFolders(folder, last);
    node = parent != kNone ? Lookup(parent, folder.substr(last), true) : kNone;
    if (node == kNone) {
      return false;
    }
  }
  // Counting sort by parent: child_start_[p + 1] counts p's children, and prefix sums turn the
  // counts into starts. For example, nodes 1 and 2 in the root and 3 in node 1 give starts 0, 2,
  // 3. Another thread calling List waits until this finishes.
  std::call_once(sorted_, [this] {
    child_start_.assign(nodes_.size() + 1, 0);
    for (std::uint32_t n = 1; n < nodes_.size(); ++n) {
      ++child_start_[nodes_[n].parent + 1];
    }
    for (std::size_t i = 1; i < child_start_.size(); ++i) {
      child_start_[i] += child_start_[i - 1];
    }
    // The root is nobody's child, so there is one slot fewer than nodes.
    children_.resize(nodes_.size() - 1);
    std::vector<std::uint32_t> next(child_start_.begin(), child_start_.end() - 1);
    for (std::uint32_t n = 1; n < nodes_.size(); ++n) {
      children_[next[nodes_[n].parent]++] = n;
    }
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
    for (std::size_t parent = 0; parent + 1 < child_start_.size(); ++parent) {
      SortChildren(children_.data() + child_start_[parent],
                   children_.data() + child_start_[parent + 1], keyed);
    }
  });
  children.clear();
  for (std::uint32_t i = child_start_[node]; i < child_start_[node + 1]; ++i) {
    const Node& child = nodes_[children_[i]];
    const std::string_view name = Component(child);
    // A same-name duplicate sits next to its twin after sorting, with the folder first, so the
    // folder is the one kept.
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos ||
        (!children.empty() && SameName(children.back().name, name))) {
      continue; // unreachable (a C string ends at its NUL), or listed already
    }
    children.push_back(
        {name, child.folder != 0, child.place != kNoPlace ? std::size_t{child.place} : kNowhere});
  }
  return true;
}

std::vector<std::string> NameIndex::Names() const {
  std::vector<std::string> names;
  names.reserve(entry_nodes_.size());
  for (std::size_t place = 0; place < entry_nodes_.size(); ++place) {
    names.push_back(Name(place));
  }
  return names;
}

} // namespace zelfs
