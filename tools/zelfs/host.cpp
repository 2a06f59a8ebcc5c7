/*
 * Wraps the zelFSBase C calls for the tool. It maps the library's last error code (GetLastError on
 * Windows, errno elsewhere) to a Reason through a per-platform table, and turns failed opens into
 * Failure exceptions whose messages pass every name through Quote. When an open reports a missing
 * name, MissingParts looks on disk for absent volumes of a split archive so that the message can
 * name them. ReadAll and SizeOf work on an already opened File. The remaining helpers give the
 * executable's path, UTF-8 arguments and standard-output failures, whose report is remembered so
 * that it is made once.
 */
#include "host.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zelfs_tool {

namespace {

// The reasons the library gives that the tool says in its own words.
struct KnownReason {
  // A platform error code, a Windows system error code or an errno value, compared as unsigned
  // long with what LastCode returns.
  unsigned long code;
  Reason::Kind kind;
};

#ifdef _WIN32
constexpr unsigned long kDirectoryNotSupported = 336;
// Searched linearly by LastReason; a code absent from the table leaves the Reason as kOther,
// carrying only the system's text.
constexpr KnownReason kKnownReasons[] = {
    {ERROR_FILE_NOT_FOUND, Reason::kMissing},     {ERROR_PATH_NOT_FOUND, Reason::kMissing},
    {kDirectoryNotSupported, Reason::kFolder},    {ERROR_DIRECTORY, Reason::kNotFileSystem},
    {ERROR_NOT_SUPPORTED, Reason::kUnsupported},  {ERROR_FILE_CORRUPT, Reason::kDamaged},
    {ERROR_NOT_ENOUGH_MEMORY, Reason::kNoMemory}, {ERROR_OUTOFMEMORY, Reason::kNoMemory},
    {ERROR_FILE_TOO_LARGE, Reason::kTooLarge},    {ERROR_ALREADY_EXISTS, Reason::kExists},
    {ERROR_FILE_EXISTS, Reason::kExists},
};

// Must run before any other system call, since one could overwrite the thread's last error.
unsigned long LastCode() {
  return GetLastError();
}

// FormatMessage's words, without the line break and full stop that strerror's never end in.
std::string SystemText(unsigned long code) {
  wchar_t* text = nullptr;
  // The system allocates the text, so it is released with LocalFree; a length of 0 means there is
  // no message for code, and utf8 stays empty.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string utf8;
  if (length != 0) {
    // The first call measures the UTF-8 size and the second converts. The input length excludes a
    // NUL, so none is written and no trailing byte needs dropping.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    // A failed measure returns 0, which gives an empty string rather than a negative size.
    utf8.resize(static_cast<std::size_t>(std::max(size, 0)));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), size, nullptr,
                        nullptr);
    LocalFree(text);
  }
  // Example: "Access is denied.\r\n" loses its \n, \r and '.' and becomes "Access is denied".
  while (!utf8.empty() &&
         (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == '.' || utf8.back() == ' ')) {
    utf8.pop_back();
  }
  // When the system has no text, or only punctuation, the message falls back to "system error "
  // followed by the code.
  return utf8.empty() ? "system error " + std::to_string(code) : utf8;
}
#else
constexpr KnownReason kKnownReasons[] = {
    {ENOENT, Reason::kMissing},      {EISDIR, Reason::kFolder},   {ENOTDIR, Reason::kNotFileSystem},
    {ENOTSUP, Reason::kUnsupported}, {EBADMSG, Reason::kDamaged}, {ENOMEM, Reason::kNoMemory},
    {EFBIG, Reason::kTooLarge},      {EEXIST, Reason::kExists},
};

unsigned long LastCode() {
  return static_cast<unsigned long>(errno);
}

std::string SystemText(unsigned long code) {
  return std::strerror(static_cast<int>(code));
}
#endif

} // namespace

Reason LastReason() {
  const unsigned long code = LastCode(); // first, before anything can change it
  Reason reason;
  reason.system = SystemText(code);
  // There is no break, so a later row with the same code would win; a code not in the table keeps
  // kOther.
  for (const KnownReason& known : kKnownReasons) {
    if (known.code == code) {
      reason.kind = known.kind;
    }
  }
  return reason;
}

// Example: "a", a tab, "b" and byte 0x01 become 'a\tb\x01'. Bytes 0x80 and above pass unchanged,
// so UTF-8 names print as they are.
std::string Quote(const std::string& text) {
  // The escapes a C programmer reads at a glance; any other control byte is \xHH.
  static constexpr std::pair<char, char> kEscapes[] = {
      {'\a', 'a'}, {'\b', 'b'}, {'\t', 't'},   {'\n', 'n'},  {'\v', 'v'},
      {'\f', 'f'}, {'\r', 'r'}, {'\x1B', 'e'}, {'\\', '\\'},
  };
  std::string quoted = "'";
  for (const char c : text) {
    const auto* escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                      [c](const auto& pair) { return pair.first == c; });
    const auto byte = static_cast<unsigned char>(c);
    if (escape != std::end(kEscapes)) {
      quoted += {'\\', escape->second};
    } else if (byte < 0x20 || byte == 0x7F) {
      // Four characters plus the NUL that snprintf writes.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      quoted += hex;
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::filesystem::path InFolder(const std::string& fs_path, const std::string& name) {
  // fs_path and name are joined with a '/' between them and read as UTF-8, so non-ASCII names
  // survive on Windows.
  return std::filesystem::u8path(fs_path + "/" + name);
}

void Report(const std::string& message) {
  // Flushing first keeps the failure line after everything already written to stdout when both
  // reach the same terminal or file.
  std::fflush(stdout);
  std::fprintf(stderr, "zelfs: %s\n", message.c_str());
}

namespace {
bool standard_output_reported = false;
} // namespace

Failure StandardOutputFailure() {
  // errno is read before the string building and the flag store, either of which could change it.
  const std::string why = std::strerror(errno);
  standard_output_reported = true;
  return Failure(kWriteFailed, "cannot write to standard output: " + why);
}

bool StandardOutputReported() {
  return standard_output_reported;
}

namespace {

// Reads count bytes as a little-endian unsigned number, the byte order zip uses for its fields:
// bytes {0x01, 0x02} with count 2 give 0x0201.
std::uint32_t Little(const unsigned char* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = count; i-- > 0;) {
    value = value << 8 | bytes[i];
  }
  return value;
}

} // namespace

namespace {

// The volume missing between others of path's numbered volumes (NAME.001...), quoted, or
// empty: the first number not there, when the next one is.
std::string MissingVolume(const std::string& path) {
  // Starts at 2 because path itself is volume 1, and the first absent number ends the search. With
  // NAME.001 and NAME.003 present and NAME.002 absent, the result is 'NAME.002'. With NAME.002 and
  // NAME.003 both absent, the result is empty, since the set may simply end at 001.
  for (int number = 2; number < 999; ++number) {
    const auto volume = [&](int n) {
      char digits[12];
      std::snprintf(digits, sizeof digits, "%03d", n);
      // Replaces the last three characters, the "001" checked by MissingParts, with the
      // zero-padded number.
      return path.substr(0, path.size() - 3) + digits;
    };
    std::error_code error;
    // An error from exists counts as absent.
    if (!std::filesystem::exists(std::filesystem::u8path(volume(number)), error)) {
      return std::filesystem::exists(std::filesystem::u8path(volume(number + 1)), error)
                 ? Quote(volume(number))
                 : "";
    }
  }
  return "";
}

} // namespace

std::string MissingParts(const std::string& path) {
  // Only a path ending in ".001" is treated as numbered volumes; any other path is read as a
  // possible last zip part.
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".001") == 0) {
    return MissingVolume(path);
  }
  // The end record (and a zip64 locator before it) in the last 64 KiB: how many disks the
  // archive has; the parts are named as zip -s names them.
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  // 22 bytes is the smallest end record, so a shorter or unreadable file cannot be a zip's last
  // part.
  if (!in || size < 22) {
    return {};
  }
  // Reads at most the largest comment plus the end record and the zip64 locator before it; a
  // smaller file is read whole.
  const std::streamoff start = std::max<std::streamoff>(0, size - (0xffff + 22 + 20));
  std::vector<unsigned char> tail(static_cast<std::size_t>(size - start));
  in.seekg(start);
  in.read(reinterpret_cast<char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
  // end counts down from the last position where a whole 22-byte record fits. When no signature is
  // found, it wraps past 0 to the all-ones value tested below.
  std::size_t end = tail.size() - 22 + 1;
  while (end-- > 0 && Little(&tail[end], 4) != 0x06054b50) {
  }
  if (!in || end == static_cast<std::size_t>(-1)) {
    return {};
  }
  // The end record's disk number counts from 0, so adding 1 gives the part count. A zip64 locator
  // 20 bytes before the record overrides it with its own total-disks field.
  std::uint32_t parts = Little(&tail[end + 4], 2) + 1;
  if (end >= 20 && Little(&tail[end - 20], 4) == 0x07064b50) {
    parts = Little(&tail[end - 20 + 16], 4);
  }
  std::string missing;
  const std::filesystem::path last = std::filesystem::u8path(path);
  const std::string extension = last.extension().u8string();
  // Parts are named by the extension's first letter and the disk number. For NAME.zip with 3
  // parts, NAME.z01 and NAME.z02 are checked. The 1000 cap bounds a damaged count.
  for (std::uint32_t disk = 0; disk + 1 < parts && disk < 1000; ++disk) {
    char number[16];
    std::snprintf(number, sizeof number, ".%c%02u", extension.size() > 1 ? extension[1] : 'z',
                  static_cast<unsigned>(disk + 1));
    std::filesystem::path part = last;
    part.replace_extension(std::filesystem::u8path(number));
    std::error_code error;
    if (!std::filesystem::exists(part, error)) {
      missing += (missing.empty() ? "" : ", ") + Quote(part.u8string());
    }
  }
  return missing;
}

FileSystem OpenFileSystem(const std::string& path, const std::vector<std::string>& over) {
  if (!over.empty()) {
    // Each layer opened alone first, so that a failure names the one that fails.
    std::vector<const char*> paths;
    for (const std::string& layer : over) {
      // The returned handle is a temporary, closed at once; only the exception it may throw
      // matters.
      OpenFileSystem(layer);
      paths.push_back(layer.c_str());
    }
    OpenFileSystem(path);
    paths.push_back(path.c_str());
    // paths holds c_str pointers into over and path, which outlive the call; the order follows
    // over's, with path last.
    FileSystem layers(zelFSOpenLayers(paths.data(), static_cast<std::int32_t>(paths.size())));
    if (layers == nullptr) {
      throw Failure(kNoFileSystem,
                    "cannot lay the file systems over " + Quote(path) + ": " + LastReason().system);
    }
    return layers;
  }
  FileSystem fs(zelFSOpen(path.c_str()));
  if (fs == nullptr) {
    const Reason reason = LastReason();
    // Only a missing path prompts the disk search for split parts, and a found list of parts takes
    // precedence over the generic reasons.
    const std::string missing = reason.kind == Reason::kMissing ? MissingParts(path) : "";
    if (!missing.empty()) {
      throw Failure(kNoFileSystem, "cannot open " + Quote(path) +
                                       ": a part of the split archive is missing (" + missing +
                                       ")");
    }
    const std::string why = reason.kind == Reason::kNotFileSystem
                                ? "not a directory or a readable archive"
                            : reason.kind == Reason::kDamaged
                                ? "the archive's headers are damaged, or claim more than it holds"
                            : reason.kind == Reason::kUnsupported
                                ? "the archive's headers are encrypted, or in a method not read"
                                : reason.system;
    throw Failure(kNoFileSystem, "cannot open " + Quote(path) + ": " + why);
  }
  return fs;
}

File OpenForReading(zelFSFileSystem* fs, const std::string& fs_path, const std::string& name,
                    bool layered) {
  const std::string what = "cannot open " + Quote(name) + " in " + Quote(fs_path) + ": ";
  // With layered set, the disk check is skipped and only the library decides.
  const bool folder = !layered && IsDirectory(fs_path);
  if (folder) {
    std::error_code error;
    // An error from status yields a not-found status, which is reported as no such file.
    const auto status = std::filesystem::status(InFolder(fs_path, name), error);
    if (std::filesystem::is_directory(status)) {
      throw Failure(kNoName, what + "is a directory");
    }
    if (!std::filesystem::is_regular_file(status)) {
      throw Failure(kNoName, what + "no such file");
    }
  }
  File file(zelFSCreateFile(fs, name.c_str(), ZELFS_MODE_READ));
  if (file == nullptr) {
    const Reason reason = LastReason();
    switch (reason.kind) {
    case Reason::kMissing: {
      // In a folder the disk check has already run, so a missing name there gets the plain
      // message. In an archive, any absent split parts are named as a possible cause.
      const std::string missing = folder ? "" : MissingParts(fs_path);
      throw Failure(kNoName, what + (folder            ? "no such file"
                                     : missing.empty() ? "no such entry"
                                                       : "no such entry, or it lies in a missing "
                                                         "part of the split archive (missing: " +
                                                             missing + ")"));
    }
    case Reason::kFolder:
      throw Failure(kNoName, what + "is a directory");
    case Reason::kNotFileSystem: // from a file's open: the name runs through a file
      throw Failure(kNoName, what + "a folder on its path is a file");
    case Reason::kUnsupported:
      throw Failure(kUnreadable, what + "compression method not supported, or encrypted");
    case Reason::kDamaged:
      // An entry's own damage, or a directory damaged before its record: the name may be
      // among the records lost.
      throw Failure(kUnreadable, what + "the entry is damaged (CRC or sizes), or the "
                                        "archive's directory is");
    case Reason::kNoMemory:
      throw Failure(kUnreadable, what + "not enough memory for the whole entry");
    case Reason::kTooLarge:
      throw Failure(kUnreadable, what + "the entry is 4 GiB or larger");
    default:
      throw Failure(kUnreadable, what + reason.system);
    }
  }
  return file;
}

std::filesystem::path OwnPath() {
#ifdef _WIN32
  // Starts at MAX_PATH and doubles while the result fills the whole buffer, which signals
  // truncation: 260 wide characters, then 520, and so on.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      return {};
    }
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2); // cut short: a longer path than the buffer
  }
#else
  std::error_code error;
  // The symlink names the running executable on Linux; where /proc is absent, the error yields an
  // empty path.
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
#endif
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr) {
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
      // With length -1, the size includes the terminating NUL, so the string is one byte longer
      // than the text. max(size, 1) keeps the resize below from going under zero when conversion
      // fails.
      const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
      std::string utf8(static_cast<std::size_t>(std::max(size, 1)), '\0');
      WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8.data(), size, nullptr, nullptr);
      utf8.resize(utf8.size() - 1); // the terminating NUL
      arguments.push_back(std::move(utf8));
    }
    LocalFree(wide);
    return arguments;
  }
#endif
  // Used off Windows, and on Windows when the wide command line cannot be split.
  return std::vector<std::string>(argv, argv + argc);
}

bool IsDirectory(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::is_directory(std::filesystem::u8path(path), ignored);
}

std::uint64_t ReadAll(zelFSFile* file, const std::string& what,
                      const std::function<void(const char*, std::size_t)>& sink) {
  // Reads in 64 KiB chunks. A full chunk means there may be more, so only a short read ends the
  // loop.
  std::vector<char> buffer(1 << 16);
  std::uint64_t total = 0;
  for (;;) {
    const std::int32_t got =
        zelFSReadFile(file, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    // A negative got, a library failure, also counts as short and skips the sink.
    const bool short_read = got < static_cast<std::int32_t>(buffer.size());
    // Read before anything else can change it; it means something only after an error.
    const Reason reason = short_read ? LastReason() : Reason{};
    if (got > 0) {
      sink(buffer.data(), static_cast<std::size_t>(got));
      total += static_cast<std::uint64_t>(got);
    }
    if (short_read) {
      // Short: the end of the file, or else an error.
      if (zelFSIsFileEof(file) == 0) {
        throw Failure(kFailed, "read error in " + what + ": " + reason.system);
      }
      return total;
    }
  }
}

std::int64_t SizeOf(zelFSFile* file) {
  // start is restored afterwards so the caller's reading position is unchanged; a negative start
  // falls back to 0.
  const std::int32_t start = zelFSGetFilePosition(file);
  // A failed seek returns -1 at once, before the end position is asked.
  if (zelFSSeekFile(file, 0, ZELFS_SEEK_END) != 0) {
    return -1;
  }
  const std::int32_t end = zelFSGetFilePosition(file);
  zelFSSeekFile(file, start < 0 ? 0 : start, ZELFS_SEEK_SET);
  return end;
}

} // namespace zelfs_tool
