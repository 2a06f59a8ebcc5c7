#include "verbs.h"

#include <zlib.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "host.h"
#include "terminal.h"

namespace zelfs_tool {
namespace {

// The bytes of a whole file and their CRC-32, as cksum-like tools report them.
struct Digest {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

Digest DigestOf(zelFSFile* file, const std::string& what) {
  Digest digest;
  std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  digest.size = ReadAll(file, what, [&](const char* bytes, std::size_t count) {
    crc = static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(count)));
  });
  digest.crc = crc;
  return digest;
}

// The last '/'-separated component of a name.
std::string LastComponent(const std::string& name) {
  const auto slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Removes paths when dropped, last first, unless told to keep them: what a failed step
// leaves behind (a folder only while it is empty).
class Leftover {
public:
  Leftover() = default;
  explicit Leftover(std::filesystem::path path, bool tree = false) : tree_(tree) {
    paths_.push_back(std::move(path));
  }
  ~Leftover() {
    std::error_code ignored;
    for (auto path = paths_.rbegin(); !kept_ && path != paths_.rend(); ++path) {
      tree_ ? std::filesystem::remove_all(*path, ignored) : std::filesystem::remove(*path, ignored);
    }
  }
  Leftover(const Leftover&) = delete;
  Leftover& operator=(const Leftover&) = delete;
  void Add(std::filesystem::path path) { paths_.push_back(std::move(path)); }
  void Keep() { kept_ = true; }

private:
  std::vector<std::filesystem::path> paths_;
  bool tree_ = false;
  bool kept_ = false;
};

// Whether two paths name one file: the same file on disk, or (where the second does not
// exist yet, as "x/../name" whose x the copy would make) the same path once resolved.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error)) {
    return true;
  }
  const auto resolved_a = std::filesystem::weakly_canonical(a, error);
  const auto resolved_b = std::filesystem::weakly_canonical(b, error);
  return !error && resolved_a == resolved_b;
}

// A name for the copy while it is written, beside leaf.
std::string PartialName(const std::string& leaf) {
  return "." + leaf + ".zelfs-" + std::to_string(std::random_device{}() % 1000000) + ".part";
}

// Where a new file at target is made through the library: the nearest folder on its path
// that exists (the file system to open), and the folders below it still to be made, from
// the top.
struct Destination {
  std::filesystem::path base;
  std::vector<std::filesystem::path> missing;
};

Destination DestinationOf(const std::filesystem::path& target) {
  namespace fs = std::filesystem;
  Destination destination;
  fs::path folder = target.parent_path();
  std::error_code error;
  while (!folder.empty() && !fs::exists(fs::symlink_status(folder, error)) &&
         folder != folder.root_path()) {
    destination.missing.insert(destination.missing.begin(), folder);
    folder = folder.parent_path();
  }
  destination.base = folder.empty() ? fs::path(".") : folder;
  return destination;
}

// Copies name out of from to the file target, through the library. The bytes go to a
// temporary name beside the target, which takes the target's name only once every byte
// was written and the file closed: a failed or interrupted copy never leaves a truncated
// file under that name, and an existing target survives it. Missing folders on the way are
// made (and removed again when the copy fails).
std::uint64_t Copy(zelFSFileSystem* from, const std::string& from_path, const std::string& name,
                   const std::string& target) {
  namespace fs = std::filesystem;
  const fs::path target_path = fs::u8path(target);
  if (IsDirectory(from_path) && SameFile(InFolder(from_path, name), target_path)) {
    throw Failure(kUsage, Quote(target) + " is " + Quote(name) + " itself: nothing to copy");
  }
  if (SameFile(fs::u8path(from_path), target_path)) {
    throw Failure(kUsage, Quote(target) + " is the archive " + Quote(from_path) +
                              " itself: it would be lost");
  }
  File source = [&] {
    const Waiting waiting("reading " + Quote(name)); // a large entry decodes for a while
    return OpenForReading(from, from_path, name);
  }();
  const std::string cannot_create = "cannot create " + Quote(target) + ": ";
  std::error_code error;
  if (fs::is_directory(target_path, error)) {
    throw Failure(kWriteFailed, cannot_create + "is a directory");
  }
  const Destination destination = DestinationOf(target_path);
  if (!IsDirectory(destination.base.u8string())) {
    throw Failure(kWriteFailed,
                  cannot_create + Quote(destination.base.u8string()) + " is not a directory");
  }
  FileSystem base(zelFSOpen(destination.base.u8string().c_str()));
  if (base == nullptr) {
    throw Failure(kWriteFailed, cannot_create + LastReason().system);
  }
  // The partial file's name relative to the base; the library makes the missing folders.
  std::string partial;
  for (const fs::path& folder : destination.missing) {
    partial += folder.filename().u8string() + "/";
  }
  partial += PartialName(target_path.filename().u8string());
  Leftover leftover; // removed in reverse: the partial file, then the folders made for it
  for (const fs::path& folder : destination.missing) {
    leftover.Add(folder);
  }
  leftover.Add(InFolder(destination.base.u8string(), partial));
  File out(zelFSCreateFile(base.get(), partial.c_str(), ZELFS_MODE_WRITE));
  if (out == nullptr) {
    throw Failure(kWriteFailed, cannot_create + LastReason().system);
  }
  const std::string cannot_write = "cannot write " + Quote(target) + ": ";
  Progress progress(SizeOf(source.get()));
  const std::uint64_t total =
      ReadAll(source.get(), Quote(name), [&](const char* bytes, std::size_t count) {
        if (zelFSWriteFile(out.get(), bytes, static_cast<std::uint32_t>(count)) !=
            static_cast<std::int32_t>(count)) {
          throw Failure(kWriteFailed, cannot_write + LastReason().system);
        }
        progress.Advance(count);
      });
  if (zelFSCloseFile(out.release()) != 1) { // the last bytes are written out here
    throw Failure(kWriteFailed, cannot_write + LastReason().system);
  }
  fs::rename(InFolder(destination.base.u8string(), partial), target_path, error);
  if (error) {
    throw Failure(kWriteFailed, cannot_create + error.message());
  }
  leftover.Keep();
  return total;
}

// The bundled sample, as a folder and as an archive.
struct Sample {
  std::string folder;
  std::string archive;
};

// Where the sample is: installed beside the tool (in a prefix's share/ folder, or the
// Windows zip's, found from the tool's own place, wherever it was moved), else in the build tree
// the tool was built in, else under the prefix it was built for.
Sample FindSample() {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path tool = OwnPath();
  if (!tool.empty()) {
    const fs::path beside = (tool.parent_path() / ZELFS_SAMPLE_FROM_BINDIR).lexically_normal();
    if (fs::is_directory(beside / "assets", error)) {
      return {(beside / "assets").u8string(), (beside / "assets.zip").u8string()};
    }
  }
  if (IsDirectory(ZELFS_SAMPLE_FOLDER)) {
    return {ZELFS_SAMPLE_FOLDER, ZELFS_SAMPLE_ARCHIVE};
  }
  return {ZELFS_SAMPLE_INSTALLED "/assets", ZELFS_SAMPLE_INSTALLED "/assets.zip"};
}

// What an opened file system is, as the library recognises it: zip first (it takes
// anything it can read), then the other formats by their first bytes, as the library asks
// them. A file the library opened that starts as none of them is a zip archive.
const char* KindOf(const std::string& path) {
  if (IsDirectory(path)) {
    return "directory";
  }
  char start[16] = {};
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  in.read(start, sizeof start);
  const std::string_view first(start, static_cast<std::size_t>(in.gcount()));
  const auto starts = [&](std::string_view signature) {
    return first.substr(0, signature.size()) == signature;
  };
  if (starts(std::string_view("7z\xBC\xAF\x27\x1C", 6))) {
    return "7z archive";
  }
  // ISO 9660's "CD001" lies in its first volume descriptor, at byte 32,769.
  char descriptor[6] = {};
  in.clear();
  in.seekg(32768);
  in.read(descriptor, sizeof descriptor);
  if (in && std::string_view(descriptor + 1, 5) == "CD001") {
    return "ISO 9660 image";
  }
  if (starts("PACK")) {
    return "Quake PAK archive";
  }
  if (starts("IWAD") || starts("PWAD")) {
    return "Doom WAD archive";
  }
  if (starts("KenSilverman")) {
    return "Build GRP archive";
  }
  if (starts("DHF")) {
    return "Descent HOG archive";
  }
  if (starts("DMVL")) {
    return "Descent MVL archive";
  }
  if (starts(std::string_view("\0\0\0\0", 4))) {
    return "Independence War SLB archive";
  }
  return "zip archive";
}

// Display width of UTF-8 text, counting code points.
std::size_t Width(const std::string& text) {
  std::size_t width = 0;
  for (const char c : text) {
    width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  }
  return width;
}

std::string Pad(const std::string& text, std::size_t width) {
  const std::size_t used = Width(text);
  return used >= width ? text : text + std::string(width - used, ' ');
}

} // namespace

// Runs each_name on every name, going on after a name that fails (reported at once) as
// cat and cmp do; the worst status at the end. Failing to write the output ends it all.
int ForEachName(const std::vector<std::string>& names,
                const std::function<void(const std::string&)>& each_name) {
  int status = kOk;
  for (const std::string& name : names) {
    try {
      each_name(name);
    } catch (const Failure& failure) {
      if (failure.status() == kWriteFailed) {
        throw;
      }
      Report(failure.what());
      status = std::max<int>(status, failure.status());
    }
  }
  return status;
}

int RunCat(const Arguments& args) {
  MakeBinary(stdout);
  FileSystem fs = OpenFileSystem(args.fs, args.over);
  return ForEachName(args.names, [&](const std::string& name) {
    File file = OpenForReading(fs.get(), args.fs, name, !args.over.empty());
    ReadAll(file.get(), Quote(name), [](const char* bytes, std::size_t count) {
      if (std::fwrite(bytes, 1, count, stdout) != count) {
        throw StandardOutputFailure();
      }
    });
  });
}

int RunCp(const Arguments& args) {
  const std::string& name = args.name;
  std::string target;
  if (!args.dest_name.empty()) {
    target = args.dest + "/" + args.dest_name; // DEST is a folder, made when missing
  } else if (IsDirectory(args.dest) || (!args.dest.empty() && args.dest.back() == '/')) {
    const std::string leaf = LastComponent(name);
    if (leaf.empty()) {
      throw Failure(kUsage, "cannot tell a file name from " + Quote(name) + ": give DEST's");
    }
    target = args.dest + (args.dest.back() == '/' ? "" : "/") + leaf;
  } else {
    target = args.dest; // the new file's own path
  }
  FileSystem fs = OpenFileSystem(args.fs);
  Copy(fs.get(), args.fs, name, target);
  return kOk;
}

int RunSum(const Arguments& args) {
  FileSystem fs = OpenFileSystem(args.fs, args.over);
  return ForEachName(args.names, [&](const std::string& name) {
    File file = OpenForReading(fs.get(), args.fs, name, !args.over.empty());
    const Digest digest = DigestOf(file.get(), Quote(name));
    std::printf("%08" PRIx32 " %10" PRIu64 " %s\n", digest.crc, digest.size, name.c_str());
  });
}

// seconds since 1970 UTC as "YYYY-MM-DD HH:MM:SS UTC", or "not recorded" for -1.
std::string TimeText(std::int64_t seconds) {
  if (seconds == -1) {
    return "not recorded";
  }
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // The civil date of a day count (Howard Hinnant's days_from_civil, inverted).
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld UTC",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return text;
}

// What the file systems are: FS's kind, or the layers over it.
std::string FileSystemText(const Arguments& args) {
  std::string text;
  for (const std::string& layer : args.over) {
    text += layer + " over ";
  }
  return text + args.fs + " (" + (args.over.empty() ? KindOf(args.fs) : "layers") + ")";
}

// Why a name cannot be stat'ed or listed, in the tool's words.
[[noreturn]] void CannotSee(const char* what, const std::string& name, const Arguments& args) {
  const Reason reason = LastReason();
  const std::string where = Quote(name) + " in " + Quote(args.fs) + ": ";
  switch (reason.kind) {
  case Reason::kMissing:
    throw Failure(kNoName, std::string(what) + where + "no such file or folder");
  case Reason::kNotFileSystem:
    throw Failure(kNoName,
                  std::string(what) + where + "not a folder, or a folder on its path is a file");
  case Reason::kDamaged:
    throw Failure(kUnreadable, std::string(what) + where + "the archive's directory is damaged");
  default:
    throw Failure(kUnreadable, std::string(what) + where + reason.system);
  }
}

// What a name is, from the file system's directory: nothing is opened or read.
int RunStat(const Arguments& args) {
  FileSystem fs = OpenFileSystem(args.fs, args.over);
  zelFSInfo info{};
  if (zelFSStat(fs.get(), args.name.c_str(), &info) != 1) {
    CannotSee("cannot stat ", args.name, args);
  }
  std::printf("file system: %s\n", FileSystemText(args).c_str());
  std::printf("name:        %s\n", args.name.c_str());
  std::printf("type:        %s\n", info.type == ZELFS_TYPE_FOLDER ? "folder" : "file");
  if (info.type != ZELFS_TYPE_FOLDER) {
    std::printf("size:        %" PRIu64 " bytes\n", info.size);
  }
  std::printf("modified:    %s\n", TimeText(info.modified).c_str());
  return kOk;
}

// A folder's names, sorted by their bytes: folders end in '/'; -l adds the kind, size and
// time; -R goes down every folder, each name as a path from the folder listed.
int RunLs(const Arguments& args) {
  FileSystem fs = OpenFileSystem(args.fs, args.over);
  std::vector<std::string> pending{args.folder};
  while (!pending.empty()) {
    const std::string folder = pending.back();
    pending.pop_back();
    zelFSFolder* handle = zelFSOpenFolder(fs.get(), folder.c_str());
    if (handle == nullptr) {
      CannotSee("cannot list ", folder, args);
    }
    std::vector<std::string> below;
    zelFSInfo info{};
    for (const char* name; (name = zelFSReadFolder(handle, &info)) != nullptr;) {
      std::string shown = name;
      if (args.recursive && folder != args.folder) {
        shown = folder.substr(args.folder.empty() ? 0 : args.folder.size() + 1) + "/" + shown;
      }
      const bool is_folder = info.type == ZELFS_TYPE_FOLDER;
      if (args.long_form) {
        std::printf("%c %12" PRIu64 "  %-23s  %s%s\n", is_folder ? 'd' : '-', info.size,
                    TimeText(info.modified).c_str(), shown.c_str(), is_folder ? "/" : "");
      } else {
        std::printf("%s%s\n", shown.c_str(), is_folder ? "/" : "");
      }
      if (is_folder && args.recursive) {
        below.push_back(folder.empty() ? name : folder + "/" + name);
      }
    }
    zelFSCloseFolder(handle);
    pending.insert(pending.end(), below.rbegin(), below.rend());
  }
  return kOk;
}

int RunMkdir(const Arguments& args) {
  if (zelCreateDirectory(args.path.c_str()) == 1) {
    return kOk;
  }
  const Reason reason = LastReason();
  const std::string why = reason.kind == Reason::kExists    ? "it exists"
                          : reason.kind == Reason::kMissing ? "its parent folder is missing"
                                                            : reason.system;
  throw Failure(kWriteFailed, "cannot create directory " + Quote(args.path) + ": " + why);
}

// The relative names ('/' between folders) of the regular files under folder, sorted.
std::vector<std::string> FilesUnder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  const fs::path root = fs::u8path(folder);
  std::error_code error;
  for (fs::recursive_directory_iterator walk(root, error), end; !error && walk != end;
       walk.increment(error)) {
    if (walk->is_regular_file(error)) {
      names.push_back(walk->path().lexically_relative(root).generic_u8string());
    }
  }
  if (error) {
    throw Failure(kFailed, "cannot list " + Quote(folder) + ": " + error.message());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A folder and a zip archive, compared file by file through the library: each regular file
// of the folder, by its relative name, against the archive's entry of that name. The
// library has no listing of names; the folder gives them. Without arguments, the bundled
// sample: the same small tree as a folder and as an archive.
int RunDemo(const Arguments& args) {
  if (args.demo.size() != 2 && !args.demo.empty()) {
    throw Failure(kUsage, "demo takes a FOLDER and an ARCHIVE, or nothing");
  }
  const Sample sample = args.demo.empty() ? FindSample() : Sample{args.demo[0], args.demo[1]};
  const std::string& folder = sample.folder;
  const std::string& archive = sample.archive;

  if (IsDirectory(archive)) {
    throw Failure(kUsage, Quote(archive) + " is a folder, not an archive");
  }
  std::printf("zelfs demo: one tree, read from a folder and from a %s\n", KindOf(archive));
  std::printf("  folder:  %s\n  archive: %s\n\n", folder.c_str(), archive.c_str());
  if (!IsDirectory(folder)) {
    throw Failure(kUsage, Quote(folder) + " is not a folder");
  }
  FileSystem from_folder = OpenFileSystem(folder);
  FileSystem from_archive = OpenFileSystem(archive);
  const std::vector<std::string> names = FilesUnder(folder);
  if (names.empty()) {
    throw Failure(kUsage, Quote(folder) + " holds no files to compare");
  }

  std::size_t width = 36;
  for (const std::string& name : names) {
    width = std::max(width, Width(name) + 1);
  }
  std::printf("  %s %8s  %-8s  %s\n", Pad("file", width).c_str(), "bytes", "crc32",
              "folder vs archive");
  int same = 0;
  for (const std::string& name : names) {
    File in_folder = OpenForReading(from_folder.get(), folder, name);
    const Digest a = DigestOf(in_folder.get(), Quote(name));
    std::string verdict;
    Digest b;
    try {
      File in_archive = OpenForReading(from_archive.get(), archive, name);
      b = DigestOf(in_archive.get(), Quote(name));
      verdict = a.size == b.size && a.crc == b.crc ? "same bytes" : "DIFFERENT";
    } catch (const Failure& failure) {
      // "cannot open 'x' in 'a.zip': why" says the why.
      const std::string message = failure.what();
      verdict = "ARCHIVE: " + message.substr(message.rfind(": ") + 2);
    }
    same += verdict == "same bytes" ? 1 : 0;
    std::printf("  %s %8" PRIu64 "  %08" PRIx32 "  %s\n", Pad(name, width).c_str(), a.size, a.crc,
                verdict.c_str());
  }

  // One file (the first in a subfolder, else the first) copied out of the archive into a
  // fresh folder made by the library itself; a random name avoids old ones.
  const auto in_subfolder = std::find_if(names.begin(), names.end(), [](const std::string& name) {
    return name.find('/') != std::string::npos;
  });
  const std::string copied = in_subfolder != names.end() ? *in_subfolder : names.front();
  const std::string leaf = LastComponent(copied);
  std::random_device seed;
  std::string output;
  do {
    output = (std::filesystem::temp_directory_path() /
              ("zelfs-demo-" + std::to_string(seed() % 1000000)))
                 .u8string();
  } while (zelCreateDirectory(output.c_str()) != 1 && IsDirectory(output));
  const Leftover output_folder(std::filesystem::u8path(output), true);
  bool copy_ok = false;
  try {
    const std::uint64_t bytes = Copy(from_archive.get(), archive, copied, output + "/" + leaf);
    FileSystem out = OpenFileSystem(output);
    File back = OpenForReading(out.get(), output, leaf);
    File original = OpenForReading(from_folder.get(), folder, copied);
    const Digest copy_digest = DigestOf(back.get(), Quote(output + "/" + leaf));
    const Digest original_digest = DigestOf(original.get(), Quote(copied));
    copy_ok = copy_digest.size == original_digest.size && copy_digest.crc == original_digest.crc;
    std::printf("\n  copied %s out of the archive to %s/%s\n", copied.c_str(), output.c_str(),
                leaf.c_str());
    std::printf("  (%" PRIu64 " bytes; read back through the library: %s)\n", bytes,
                copy_ok ? "the same bytes as the folder's" : "DIFFERENT bytes");
  } catch (const Failure& failure) {
    if (failure.status() == kWriteFailed) {
      throw;
    }
    std::printf("\n  could not copy %s out of the archive: %s\n", copied.c_str(), failure.what());
  }
  std::printf("  (the temporary folder goes when the demo ends)\n\n");

  const int total = static_cast<int>(names.size());
  std::printf("%d of %d files read the same from the folder and the archive%s.\n", same, total,
              copy_ok ? ", and the copy matches" : "");
  std::printf("Next: zelfs cat %s %s\n", archive.c_str(), names.front().c_str());
  return same == total && copy_ok ? kOk : kFailed;
}

} // namespace zelfs_tool
