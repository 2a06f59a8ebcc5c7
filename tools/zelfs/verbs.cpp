#include "verbs.h"

#include <zlib.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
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

// Removes a path when dropped, unless told to keep it: what a failed step leaves behind.
class Leftover {
public:
  explicit Leftover(std::filesystem::path path, bool tree = false)
      : path_(std::move(path)), tree_(tree) {}
  ~Leftover() {
    std::error_code ignored;
    if (!kept_) {
      tree_ ? std::filesystem::remove_all(path_, ignored) : std::filesystem::remove(path_, ignored);
    }
  }
  Leftover(const Leftover&) = delete;
  Leftover& operator=(const Leftover&) = delete;
  void Keep() { kept_ = true; }

private:
  std::filesystem::path path_;
  bool tree_;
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

// A name beside dest_name (in the same folder) for the copy while it is written.
std::string PartialName(const std::string& dest_name) {
  const auto slash = dest_name.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : dest_name.substr(0, slash + 1);
  const std::string leaf = slash == std::string::npos ? dest_name : dest_name.substr(slash + 1);
  return folder + "." + leaf + ".zelfs-" + std::to_string(std::random_device{}() % 1000000) +
         ".part";
}

// Copies name out of from into the folder dest_dir as dest_name, through the library. The
// bytes go to a temporary name beside the destination, which takes the destination's name
// only once every byte was written and the file closed: a failed or interrupted copy never
// leaves a truncated file under that name, and an existing destination survives it.
std::uint64_t Copy(zelFSFileSystem* from, const std::string& from_path, const std::string& name,
                   const std::string& dest_dir, const std::string& dest_name) {
  namespace fs = std::filesystem;
  File source = OpenForReading(from, from_path, name);
  FileSystem destination = OpenDestination(dest_dir);
  const std::string target = dest_dir + "/" + dest_name;
  const fs::path target_path = InFolder(dest_dir, dest_name);
  std::error_code error;
  if (IsDirectory(from_path) && SameFile(InFolder(from_path, name), target_path)) {
    throw Failure(kUsage, Quote(target) + " is " + Quote(name) + " itself: nothing to copy");
  }
  if (fs::is_directory(target_path, error)) {
    throw Failure(kWriteFailed, "cannot create " + Quote(target) + ": is a directory");
  }
  const std::string partial = PartialName(dest_name);
  Leftover leftover(InFolder(dest_dir, partial)); // after the file below is closed
  File out(zelFSCreateFile(destination.get(), partial.c_str(), ZELFS_MODE_WRITE));
  if (out == nullptr) {
    throw Failure(kWriteFailed, "cannot create " + Quote(target));
  }
  const std::string full = "cannot write " + Quote(target) + " (is the disk full?)";
  Progress progress(SizeOf(source.get()));
  const std::uint64_t total =
      ReadAll(source.get(), Quote(name), [&](const char* bytes, std::size_t count) {
        if (zelFSWriteFile(out.get(), bytes, static_cast<std::uint32_t>(count)) !=
            static_cast<std::int32_t>(count)) {
          throw Failure(kWriteFailed, full);
        }
        progress.Advance(count);
      });
  if (zelFSCloseFile(out.release()) != 1) { // the last bytes are written out here
    throw Failure(kWriteFailed, full);
  }
  fs::rename(InFolder(dest_dir, partial), target_path, error);
  if (error) {
    throw Failure(kWriteFailed, "cannot create " + Quote(target) + ": " + error.message());
  }
  leftover.Keep();
  return total;
}

// The bundled sample, as a folder and as an archive.
struct Sample {
  std::string folder;
  std::string archive;
};

// Where the sample is: installed beside the tool (in a prefix's share/ folder, found from
// the tool's own place, wherever the prefix was moved), else in the build tree the tool was
// built in, else under the prefix it was built for.
Sample FindSample() {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path tool = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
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
  FileSystem fs = OpenFileSystem(args.fs);
  return ForEachName(args.names, [&](const std::string& name) {
    File file = OpenForReading(fs.get(), args.fs, name);
    ReadAll(file.get(), Quote(name), [](const char* bytes, std::size_t count) {
      if (std::fwrite(bytes, 1, count, stdout) != count) {
        throw Failure(kWriteFailed, "cannot write to standard output");
      }
    });
  });
}

int RunCp(const Arguments& args) {
  const std::string& name = args.name;
  const std::string dest_name = args.dest_name.empty() ? LastComponent(name) : args.dest_name;
  if (dest_name.empty()) {
    throw Failure(kUsage,
                  "cannot tell a destination name from " + Quote(name) + ": give DEST_NAME");
  }
  FileSystem fs = OpenFileSystem(args.fs);
  Copy(fs.get(), args.fs, name, args.dest_dir, dest_name);
  return kOk;
}

int RunSum(const Arguments& args) {
  FileSystem fs = OpenFileSystem(args.fs);
  return ForEachName(args.names, [&](const std::string& name) {
    File file = OpenForReading(fs.get(), args.fs, name);
    const Digest digest = DigestOf(file.get(), Quote(name));
    std::printf("%08" PRIx32 " %10" PRIu64 " %s\n", digest.crc, digest.size, name.c_str());
  });
}

int RunStat(const Arguments& args) {
  FileSystem fs = OpenFileSystem(args.fs);
  const std::string& name = args.name;
  File file = OpenForReading(fs.get(), args.fs, name);
  const bool eof_at_open = zelFSIsFileEof(file.get()) != 0;
  const bool seek_ok = zelFSSeekFile(file.get(), 0, ZELFS_SEEK_END) == 0;
  const std::int32_t size = zelFSGetFilePosition(file.get());
  const bool eof_at_end = zelFSIsFileEof(file.get()) != 0;
  std::printf("file system: %s (%s)\n", args.fs.c_str(),
              IsDirectory(args.fs) ? "directory" : "zip archive");
  std::printf("name:        %s\n", name.c_str());
  if (seek_ok && size >= 0) {
    std::printf("size:        %" PRId32 " bytes\n", size);
  } else {
    std::printf("size:        unknown (2 GiB or more)\n");
  }
  std::printf("end of file: %s at open, %s after seeking to the end\n", eof_at_open ? "yes" : "no",
              eof_at_end ? "yes" : "no");
  return kOk;
}

int RunMkdir(const Arguments& args) {
  if (zelCreateDirectory(args.path.c_str()) == 1) {
    return kOk;
  }
  // The library says only that nothing was made; say why.
  namespace fs = std::filesystem;
  fs::path path = fs::u8path(args.path);
  if (!path.has_filename()) { // "made/": the folder is "made"
    path = path.parent_path();
  }
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code error;
  const char* why = fs::exists(fs::symlink_status(path, error)) ? "it exists"
                    : !fs::is_directory(parent, error)          ? "its parent folder is missing"
                                                       : "its parent folder cannot be written";
  throw Failure(kWriteFailed, "cannot create directory " + Quote(args.path) + ": " + why);
}

// The bundled sample: the same small tree as a folder and as a zip archive. The library has
// no listing of names, so the demo knows the sample's names.
int RunDemo(const Arguments& args) {
  static const char* const kNames[] = {
      "hello.txt",
      "levels/level-1.dat",
      "levels/world-1/map.txt",
      "textes fran\xC3\xA7"
      "ais/cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
      "e.txt",
  };
  if (args.demo.size() != 2 && !args.demo.empty()) {
    throw Failure(kUsage, "demo takes a FOLDER and an ARCHIVE, or nothing");
  }
  const Sample sample = args.demo.empty() ? FindSample() : Sample{args.demo[0], args.demo[1]};
  const std::string& folder = sample.folder;
  const std::string& archive = sample.archive;

  std::printf("zelfs demo: one small tree, read from a folder and from a zip archive\n");
  std::printf("  folder:  %s\n  archive: %s\n\n", folder.c_str(), archive.c_str());
  FileSystem from_folder = OpenFileSystem(folder);
  FileSystem from_archive = OpenFileSystem(archive);
  if (IsDirectory(archive)) {
    throw Failure(kUsage, Quote(archive) + " is a folder, not a zip archive");
  }

  std::printf("  %s %8s  %-8s  %s\n", Pad("file", 36).c_str(), "bytes", "crc32",
              "folder vs archive");
  int same = 0;
  for (const char* name : kNames) {
    File in_folder = OpenForReading(from_folder.get(), folder, name);
    File in_archive = OpenForReading(from_archive.get(), archive, name);
    const Digest a = DigestOf(in_folder.get(), Quote(name));
    const Digest b = DigestOf(in_archive.get(), Quote(name));
    const bool match = a.size == b.size && a.crc == b.crc;
    same += match ? 1 : 0;
    std::printf("  %s %8" PRIu64 "  %08" PRIx32 "  %s\n", Pad(name, 36).c_str(), b.size, b.crc,
                match ? "same bytes" : "DIFFERENT");
  }

  // A fresh output folder, made by the library itself; a random name avoids old ones.
  std::random_device seed;
  std::string output;
  do {
    output = (std::filesystem::temp_directory_path() /
              ("zelfs-demo-" + std::to_string(seed() % 1000000)))
                 .u8string();
  } while (zelCreateDirectory(output.c_str()) != 1 && IsDirectory(output));
  const Leftover output_folder(std::filesystem::u8path(output), true);
  const char* copied = kNames[1];
  const std::uint64_t bytes = Copy(from_archive.get(), archive, copied, output, "level-1.dat");
  FileSystem out = OpenFileSystem(output);
  File back = OpenForReading(out.get(), output, "level-1.dat");
  File original = OpenForReading(from_folder.get(), folder, copied);
  const Digest copy_digest = DigestOf(back.get(), Quote(output + "/level-1.dat"));
  const Digest original_digest = DigestOf(original.get(), Quote(copied));
  const bool copy_ok =
      copy_digest.size == original_digest.size && copy_digest.crc == original_digest.crc;
  std::printf("\n  copied %s out of the archive to %s/level-1.dat\n", copied, output.c_str());
  std::printf("  (%" PRIu64 " bytes; read back through the library: %s)\n", bytes,
              copy_ok ? "the same bytes as the folder's" : "DIFFERENT bytes");
  std::printf("  (the temporary folder goes when the demo ends)\n\n");

  const int total = static_cast<int>(std::size(kNames));
  std::printf("%d of %d files read the same from the folder and the archive%s.\n", same, total,
              copy_ok ? ", and the copy matches" : "");
  std::printf("Next: zelfs cat %s hello.txt\n", archive.c_str());
  return same == total && copy_ok ? kOk : kFailed;
}

} // namespace zelfs_tool
