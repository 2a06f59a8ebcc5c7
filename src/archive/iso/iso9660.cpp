#include "archive/iso/iso9660.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "archive/entry_time.h"
#include "archive/little_endian.h"
#include "text/utf.h"

namespace zelfs {
namespace {

constexpr std::uint64_t kSector = 2048;
constexpr std::uint64_t kFirstDescriptor = 16;
// How many volume descriptors are looked at before the set's terminator.
constexpr std::uint64_t kMostDescriptors = 64;
// How many continuation areas one record's System Use entries may chain.
constexpr int kMostContinuations = 16;

// The fields of a directory record the walk needs.
struct Record {
  std::uint64_t extent;
  std::uint64_t size;
  std::uint8_t flags;
  std::string_view identifier;
  std::string_view system_use; // after the identifier and its padding
  std::int64_t recorded = -1;  // the recording date and time, or -1 when none is given
};

constexpr std::uint8_t kDirectoryFlag = 0x02;
constexpr std::uint8_t kMultiExtentFlag = 0x80;

// The record at data[0, length), or false when it is malformed.
bool ParseRecord(const std::uint8_t* data, std::size_t length, Record& record) {
  constexpr std::size_t kFixed = 33;
  if (length < kFixed + 1 || data[32] == 0 || kFixed + data[32] > length) {
    return false;
  }
  record.extent = Get32(data + 2);
  record.size = Get32(data + 10);
  record.flags = data[25];
  // Years since 1900, month, day, hour, minute, second, and the offset from UTC in
  // quarter hours; all zero when not recorded.
  const std::uint8_t* date = data + 18;
  if (date[1] >= 1 && date[1] <= 12 && date[2] >= 1 && date[2] <= 31 && date[3] < 24 &&
      date[4] < 60 && date[5] < 61) {
    const auto offset = static_cast<std::int8_t>(date[6]);
    record.recorded = DaysFromCivil(1900 + date[0], date[1], date[2]) * 86400 + date[3] * 3600 +
                      date[4] * 60 + date[5] - (offset >= -48 && offset <= 52 ? offset * 900 : 0);
  }
  const std::size_t name_size = data[32];
  record.identifier = std::string_view(reinterpret_cast<const char*>(data + kFixed), name_size);
  // An identifier of even length is followed by a padding byte.
  const std::size_t system_use = kFixed + name_size + (name_size % 2 == 0 ? 1 : 0);
  record.system_use =
      system_use < length
          ? std::string_view(reinterpret_cast<const char*>(data + system_use), length - system_use)
          : std::string_view();
  return true;
}

// What a record's Rock Ridge entries say.
struct RockRidge {
  std::string name; // NM, whole
  bool has_name = false;
  bool name_done = false;  // its last NM entry was read
  bool zisofs = false;     // ZF: the file's bytes are zisofs-compressed
  bool relocated = false;  // RE: a directory moved here from deeper; listed where it belongs
  std::uint64_t child = 0; // CL: this file stands for the directory at this extent
  bool has_child = false;
};

class IsoWalk {
public:
  IsoWalk(platform::PositionalReader& file, StoredDirectory& directory)
      : file_(file), directory_(directory), file_size_(file.Size()) {}

  Failure Read() {
    std::uint8_t sector[kSector];
    if (file_.ReadAt(sector, kSector, kFirstDescriptor * kSector) != kSector ||
        std::memcmp(sector + 1, "CD001", 5) != 0) {
      return Cause::kNotFileSystem;
    }
    // The volume descriptor set: the primary's tree, and Joliet's (a supplementary one
    // whose escape sequences name UCS-2), up to the terminator.
    bool primary = false;
    bool joliet = false;
    Record primary_root{};
    Record joliet_root{};
    for (std::uint64_t at = kFirstDescriptor; at < kFirstDescriptor + kMostDescriptors; ++at) {
      if (file_.ReadAt(sector, kSector, at * kSector) != kSector ||
          std::memcmp(sector + 1, "CD001", 5) != 0) {
        break;
      }
      if (sector[0] == 255) {
        break; // the set's terminator
      }
      Record root{};
      if (sector[0] == 1 && !primary) {
        if (Get16(sector + 128) != kSector || !ParseRecord(sector + 156, 34, root)) {
          return Cause::kDamaged;
        }
        primary = true;
        primary_root = root;
      } else if (sector[0] == 2 && !joliet && sector[88] == 0x25 && sector[89] == 0x2F &&
                 (sector[90] == 0x40 || sector[90] == 0x43 || sector[90] == 0x45) &&
                 Get16(sector + 128) == kSector && ParseRecord(sector + 156, 34, root)) {
        joliet = true;
        joliet_root = root;
      }
    }
    if (!primary) {
      return Cause::kDamaged;
    }
    // Rock Ridge, when the root's own record ("." in its extent) begins its System Use
    // entries with SUSP's SP.
    std::vector<std::uint8_t> root;
    if (const Failure why = ReadExtent(primary_root.extent, primary_root.size, root)) {
      return why;
    }
    Record dot{};
    if (!root.empty() && root[0] <= root.size() && ParseRecord(root.data(), root[0], dot) &&
        dot.system_use.size() >= 7 && dot.system_use.substr(0, 2) == "SP" &&
        static_cast<std::uint8_t>(dot.system_use[4]) == 0xBE &&
        static_cast<std::uint8_t>(dot.system_use[5]) == 0xEF) {
      rock_ridge_ = true;
      skip_ = static_cast<std::uint8_t>(dot.system_use[6]);
    }
    joliet_ = !rock_ridge_ && joliet;
    return Walk(joliet_ ? joliet_root : primary_root);
  }

private:
  // An extent's bytes, which must lie inside the file; all the directories read together
  // are bounded by a few times the file's size (a directory is read once, but hostile ones
  // could overlap).
  Failure ReadExtent(std::uint64_t extent, std::uint64_t size, std::vector<std::uint8_t>& bytes) {
    if (extent > file_size_ / kSector || size > file_size_ - extent * kSector ||
        size > 4 * file_size_ - read_) {
      return Cause::kDamaged;
    }
    read_ += size;
    bytes.resize(static_cast<std::size_t>(size));
    if (size != 0 && file_.ReadAt(bytes.data(), bytes.size(), extent * kSector) != size) {
      return Cause::kDamaged;
    }
    return {};
  }

  // Every directory from root, one at a time (no recursion: a deep or looping tree cannot
  // exhaust the stack).
  Failure Walk(const Record& root) {
    struct Pending {
      std::uint64_t extent;
      std::uint64_t size;
      NameIndex::Folder folder; // in the index: each folder once, under its parent
    };
    std::vector<Pending> pending{{root.extent, root.size, NameIndex::kRoot}};
    std::unordered_set<std::uint64_t> walked{root.extent};
    std::vector<std::uint8_t> bytes;
    // A file of several extents: the records of one name, one after another, each but the
    // last marked. Another name (or the folder's end) ends it with the extents it has.
    std::vector<StoredDirectory::Piece> pieces;
    std::string pieces_name;
    bool pieces_unsupported = false;
    std::int64_t pieces_recorded = -1;
    NameIndex::Folder in = NameIndex::kRoot;
    const auto add_file = [&] {
      if (pieces.size() == 1) {
        directory_.Add(pieces_name, pieces[0].offset, pieces[0].size, in);
      } else {
        directory_.Add(pieces_name, pieces, in);
      }
      directory_.entries.back().unsupported = pieces_unsupported;
      directory_.entries.back().modified = pieces_recorded;
      pieces.clear();
    };
    while (!pending.empty()) {
      const Pending folder = pending.back();
      pending.pop_back();
      in = folder.folder;
      if (const Failure why = ReadExtent(folder.extent, folder.size, bytes)) {
        return why;
      }
      for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = bytes[at];
        if (length == 0) {
          at = (at / kSector + 1) * kSector; // records never cross a sector: the next one
          continue;
        }
        Record record{};
        if (at + length > bytes.size() || !ParseRecord(bytes.data() + at, length, record)) {
          return Cause::kDamaged;
        }
        at += length;
        if (record.identifier.size() == 1 &&
            (record.identifier[0] == '\0' || record.identifier[0] == '\1')) {
          continue; // "." and ".."
        }
        RockRidge rr;
        if (rock_ridge_) {
          if (const Failure why = ReadRockRidge(record.system_use, rr, 0)) {
            return why;
          }
          if (rr.relocated) {
            continue; // found through the CL record where it belongs
          }
        }
        std::string name = rr.has_name ? std::move(rr.name) : NameOf(record);
        const bool is_folder = (record.flags & kDirectoryFlag) != 0 || rr.has_child;
        if (!pieces.empty() && (is_folder || name != pieces_name)) {
          add_file(); // its last record was marked, yet no record of its name follows
        }
        if (is_folder) {
          const std::uint64_t extent = rr.has_child ? rr.child : record.extent;
          std::uint64_t size = record.size;
          if (rr.has_child) {
            // A relocated directory's size is in its own "." record.
            std::vector<std::uint8_t> first;
            Record dot{};
            if (ReadExtent(extent, kSector, first) || first.empty() || first[0] > first.size() ||
                !ParseRecord(first.data(), first[0], dot)) {
              return Cause::kDamaged;
            }
            size = dot.size;
          }
          const NameIndex::Folder added = directory_.AddFolder(name, in);
          directory_.entries.back().modified = record.recorded;
          if (walked.insert(extent).second) {
            pending.push_back({extent, size, added});
          }
          continue;
        }
        if (pieces.empty()) {
          pieces_name = std::move(name);
          pieces_unsupported = false;
          pieces_recorded = record.recorded;
        }
        pieces.push_back({record.extent * kSector, record.size});
        pieces_unsupported = pieces_unsupported || rr.zisofs;
        if ((record.flags & kMultiExtentFlag) == 0) {
          add_file();
        }
      }
      if (!pieces.empty()) {
        add_file();
      }
    }
    return {};
  }

  // The primary or Joliet name of a record.
  std::string NameOf(const Record& record) const {
    std::string name;
    if (joliet_) {
      std::u16string units;
      for (std::size_t i = 0; i + 1 < record.identifier.size(); i += 2) {
        units.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(record.identifier[i]) << 8 |
                                              static_cast<std::uint8_t>(record.identifier[i + 1])));
      }
      name = WideToUtf8(units);
    } else {
      name = std::string(record.identifier);
    }
    // Without its version (";1"), and without the '.' of a name that has no extension.
    const std::size_t version = name.rfind(';');
    if (version != std::string::npos) {
      name.resize(version);
    }
    if (!name.empty() && name.back() == '.') {
      name.pop_back();
    }
    return name;
  }

  // The Rock Ridge entries in a System Use area, and in the continuation areas it chains.
  Failure ReadRockRidge(std::string_view area, RockRidge& rr, int continuations) {
    if (skip_ != 0 && continuations == 0) {
      area.remove_prefix(std::min<std::size_t>(skip_, area.size()));
    }
    std::uint64_t next_block = 0;
    std::uint64_t next_offset = 0;
    std::uint64_t next_size = 0;
    while (area.size() >= 4) {
      const std::string_view signature = area.substr(0, 2);
      const std::size_t length = static_cast<std::uint8_t>(area[2]);
      if (length < 4 || length > area.size()) {
        break;
      }
      const auto* entry = reinterpret_cast<const std::uint8_t*>(area.data());
      if (signature == "NM" && length >= 5 && !rr.name_done) {
        const std::uint8_t flags = entry[4];
        if ((flags & 0x06) == 0) { // not "." or ".."
          rr.name.append(area.data() + 5, length - 5);
          rr.has_name = true;
          rr.name_done = (flags & 0x01) == 0;
        }
      } else if (signature == "CE" && length >= 28) {
        next_block = Get32(entry + 4);
        next_offset = Get32(entry + 12);
        next_size = Get32(entry + 20);
      } else if (signature == "ZF") {
        rr.zisofs = true;
      } else if (signature == "RE") {
        rr.relocated = true;
      } else if (signature == "CL" && length >= 12) {
        rr.child = Get32(entry + 4);
        rr.has_child = true;
      } else if (signature == "ST") {
        break;
      }
      area.remove_prefix(length);
    }
    if (next_size == 0) {
      return {};
    }
    if (continuations == kMostContinuations) {
      return Cause::kDamaged; // a chain that goes on (or loops)
    }
    // The continuation area: inside one sector's reach, inside the file, and counted
    // with the directories read.
    const std::uint64_t at = next_block * kSector + next_offset;
    if (next_block > file_size_ / kSector || next_offset >= kSector || next_size > kSector * 32 ||
        at > file_size_ || next_size > file_size_ - at || next_size > 4 * file_size_ - read_) {
      return Cause::kDamaged;
    }
    read_ += next_size;
    std::string continued(static_cast<std::size_t>(next_size), '\0');
    if (file_.ReadAt(continued.data(), continued.size(), at) != continued.size()) {
      return Cause::kDamaged;
    }
    return ReadRockRidge(continued, rr, continuations + 1);
  }

  platform::PositionalReader& file_;
  StoredDirectory& directory_;
  std::uint64_t file_size_;
  std::uint64_t read_ = 0; // directory bytes read so far
  bool rock_ridge_ = false;
  bool joliet_ = false;
  std::size_t skip_ = 0;
};

} // namespace

Failure ReadIsoDirectory(platform::PositionalReader& file, StoredDirectory& directory) {
  return IsoWalk(file, directory).Read();
}

} // namespace zelfs
