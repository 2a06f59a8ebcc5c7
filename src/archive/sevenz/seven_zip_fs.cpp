#include "archive/sevenz/seven_zip_fs.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

extern "C" {
#include "7z.h"
#include "7zCrc.h"
}

#include "archive/entry_time.h"
#include "archive/sevenz/block_stream.h"
#include "archive/zip/entry_rule.h"
#include "methods/decoder.h"
#include "text/utf.h"

namespace zelfs {
namespace {

constexpr std::uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr std::uint32_t kNoFolder = ~std::uint32_t{0};
// A header's word for a file's size is believed up to this many bytes; beyond, the file's
// buffer grows as its bytes are decoded, so that a size the data does not bear out (4 GiB
// from a hundred bytes) is damage found with little memory, on any host.
constexpr std::uint64_t kBelievedSize = std::uint64_t{64} << 20;
// The files a stream passes over are kept in a block of at most this many bytes: reading
// all of it in any order then holds at most the block (as reading it in order does), and
// costs one decode. Beyond, a block's files are held only as they are read, and one read
// out of order decodes the block again from its start. 256 MiB: a host that reads a
// block's files in any order holds them as it reads them anyway, and this is ample for the
// solid blocks of game data (Freeciv's whole data is one block of 22 MB), while a host
// that reads one file of a larger block still holds only that file and the decoder.
constexpr std::uint64_t kKeptBlock = std::uint64_t{256} << 20;
// The AES coder: encrypted data.
constexpr std::uint32_t kAes = 0x06F10701;

// The archive file as the SDK reads it: a stream with a position of its own over the
// positional reader, one per reader of the file (the reader itself keeps no position).
struct FileStream {
  ISeekInStream vt;
  platform::PositionalReader* file;
  std::uint64_t position = 0;

  explicit FileStream(platform::PositionalReader* reader) : vt{&Read, &Seek}, file(reader) {}

  static SRes Read(ISeekInStreamPtr p, void* buffer, size_t* size) {
    auto* self = reinterpret_cast<FileStream*>(const_cast<ISeekInStream*>(p));
    const std::size_t got = self->file->ReadAt(buffer, *size, self->position);
    self->position += got;
    *size = got;
    return SZ_OK; // a short read is the end of the file, which the SDK tells from a count
  }
  static SRes Seek(ISeekInStreamPtr p, Int64* position, ESzSeek origin) {
    auto* self = reinterpret_cast<FileStream*>(const_cast<ISeekInStream*>(p));
    const std::uint64_t size = self->file->Size();
    std::uint64_t base = origin == SZ_SEEK_SET ? 0 : origin == SZ_SEEK_CUR ? self->position : size;
    const Int64 offset = *position;
    if (offset < 0
            ? static_cast<std::uint64_t>(-(offset + 1)) + 1 > base
            : static_cast<std::uint64_t>(offset) > std::numeric_limits<Int64>::max() - base) {
      return SZ_ERROR_PARAM;
    }
    self->position = offset < 0 ? base - (static_cast<std::uint64_t>(-(offset + 1)) + 1)
                                : base + static_cast<std::uint64_t>(offset);
    *position = static_cast<Int64>(self->position);
    return SZ_OK;
  }
};

// The stream the SDK looks ahead in, with its buffer.
struct LookStream {
  static constexpr std::size_t kBuffer = 1 << 16;
  FileStream file;
  CLookToRead2 look{};
  std::unique_ptr<Byte[]> buffer{new Byte[kBuffer]};

  explicit LookStream(platform::PositionalReader* reader) : file(reader) {
    LookToRead2_CreateVTable(&look, False);
    look.buf = buffer.get();
    look.bufSize = kBuffer;
    look.realStream = &file.vt;
    LookToRead2_INIT(&look);
  }
};

// The SDK's allocations, bounded: a header's claim (a count of files, a size) never buys
// more memory than the archive could describe. What a bound refuses is a damaged
// archive, not a want of memory.
struct BoundedAlloc {
  ISzAlloc vt;
  std::uint64_t bound;
  bool refused = false;

  explicit BoundedAlloc(std::uint64_t most) : vt{&Alloc, &Free}, bound(most) {}

  static void* Alloc(ISzAllocPtr p, size_t size) {
    auto* self = reinterpret_cast<BoundedAlloc*>(const_cast<ISzAlloc*>(p));
    if (size > self->bound) {
      self->refused = true;
      return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
  }
  static void Free(ISzAllocPtr, void* address) { std::free(address); }
};

Failure FailureOf(SRes result, bool refused_by_bound) {
  switch (result) {
  case SZ_OK:
    return {};
  case SZ_ERROR_MEM:
    return refused_by_bound ? Cause::kDamaged : Cause::kNoMemory;
  case SZ_ERROR_UNSUPPORTED:
    return Cause::kUnsupported;
  default: // data, CRC, archive, input cut short, a parameter out of range
    return Cause::kDamaged;
  }
}

// The block's coders, as its header lists them; false when they cannot be read.
bool ParseBlock(const CSzAr& db, std::uint32_t folder, CSzFolder& parsed) {
  const Byte* data = db.CodersData + db.FoCodersOffsets[folder];
  const std::size_t size = db.FoCodersOffsets[folder + 1] - db.FoCodersOffsets[folder];
  CSzData sd{data, size};
  return SzGetNextFolderItem(&parsed, &sd) == SZ_OK;
}

// Whether any coder of the block is AES: encrypted data, whose coders the SDK would only
// call unsupported.
bool IsEncrypted(const CSzFolder& parsed) {
  for (std::uint32_t i = 0; i < parsed.NumCoders; ++i) {
    if (parsed.Coders[i].MethodID == kAes) {
      return true;
    }
  }
  return false;
}

// The library's own decoder for a block of one coder that the SDK's 7z code leaves out
// (Deflate, Deflate64, BZip2: the decoders zip entries use); null for any other.
std::unique_ptr<Decoder> OwnDecoderFor(const CSzFolder& parsed) {
  if (parsed.NumCoders != 1 || parsed.NumPackStreams != 1) {
    return nullptr;
  }
  switch (parsed.Coders[0].MethodID) {
  case 0x040108:
    return MakeDecoder(kDeflated);
  case 0x040109:
    return MakeDecoder(kDeflate64);
  case 0x040202:
    return MakeDecoder(kBzip2);
  default:
    return nullptr;
  }
}

// Whether the archive's headers are encoded (packed, and perhaps encrypted), as the start
// header's pointer to them and their first byte tell.
bool HasEncodedHeaders(platform::PositionalReader& file) {
  constexpr std::uint8_t kEncodedHeader = 0x17;
  std::uint8_t start[32];
  if (file.ReadAt(start, sizeof start, 0) != sizeof start) {
    return false;
  }
  std::uint64_t offset = 0;
  for (int i = 7; i >= 0; --i) {
    offset = offset << 8 | start[12 + i];
  }
  std::uint8_t first = 0;
  return offset <= file.Size() - sizeof start &&
         file.ReadAt(&first, 1, sizeof start + offset) == 1 && first == kEncodedHeader;
}

} // namespace

struct SevenZipFS::Database {
  CSzArEx db;
  BoundedAlloc alloc;
  Database(std::uint64_t bound) : alloc(bound) { SzArEx_Init(&db); }
  ~Database() { SzArEx_Free(&db, &alloc.vt); }
};

bool HasSevenZipSignature(platform::PositionalReader& file) {
  std::uint8_t start[sizeof kSignature];
  return file.ReadAt(start, sizeof start, 0) == sizeof start &&
         std::memcmp(start, kSignature, sizeof start) == 0;
}

std::unique_ptr<IFileSystem> OpenSevenZip(std::unique_ptr<platform::PositionalReader> file,
                                          std::string_view stem, Failure& why) {
  static const bool crc_table_made = [] {
    CrcGenerateTable();
    return true;
  }();
  (void)crc_table_made;
  // A header describes at most what its bytes can, even compressed (names that repeat
  // compress well): a kilobyte of memory for each byte of the file, and room for small
  // archives. A claim of more (a billion files in a small file) is damage.
  const std::uint64_t size = file->Size();
  const std::uint64_t bound = std::min<std::uint64_t>(
      size > (std::numeric_limits<std::uint64_t>::max() >> 12) ? ~std::uint64_t{0}
                                                               : size * 1024 + (16 << 20),
      std::numeric_limits<size_t>::max());
  auto db = std::make_unique<SevenZipFS::Database>(bound);
  BoundedAlloc temporary(bound);
  LookStream stream(file.get());
  const SRes result = SzArEx_Open(&db->db, &stream.look.vt, &db->alloc.vt, &temporary.vt);
  if (result != SZ_OK) {
    why = result == SZ_ERROR_NO_ARCHIVE ? Failure(Cause::kNotFileSystem)
                                        : FailureOf(result, db->alloc.refused || temporary.refused);
    // The SDK calls unsupported both headers it cannot decode (encrypted, or packed by a
    // method it lacks: then they are encoded) and a number in plain headers larger than
    // this platform's memory could hold (a billion files): that is a damaged archive.
    if (result == SZ_ERROR_UNSUPPORTED && !HasEncodedHeaders(*file)) {
      why = Cause::kDamaged;
    }
    return nullptr;
  }
  std::unique_ptr<SevenZipFS> fs(new SevenZipFS(std::move(file), std::move(db)));
  fs->IndexNames(stem);
  return fs;
}

SevenZipFS::SevenZipFS(std::unique_ptr<platform::PositionalReader> file,
                       std::unique_ptr<Database> db)
    : file_(std::move(file)), db_(std::move(db)) {}

SevenZipFS::~SevenZipFS() = default;

void SevenZipFS::IndexNames(std::string_view stem) {
  const CSzArEx& db = db_->db;
  std::vector<char16_t> units;
  for (std::uint32_t i = 0; i < db.NumFiles; ++i) {
    units.resize(SzArEx_GetFileNameUtf16(&db, i, nullptr));
    SzArEx_GetFileNameUtf16(&db, i, reinterpret_cast<UInt16*>(units.data()));
    std::string name = WideToUtf8(units.data(), units.empty() ? 0 : units.size() - 1);
    // 7-Zip lists paths with '/' between folders whatever system wrote them (a Windows
    // writer stores WCHAR_PATH_SEPARATOR, which 7-Zip turns into '/' on reading).
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty() && !SzArEx_IsDir(&db, i) && !stem.empty()) {
      name = stem; // 7-Zip's name for a file stored without one (a compressed single file)
      stem = {};
    }
    index_.Add(name, SzArEx_IsDir(&db, i));
  }
  unread_.assign(db.db.NumFolders, 0);
  for (std::uint32_t i = 0; i < db.NumFiles; ++i) {
    if (db.FileToFolder[i] != kNoFolder) {
      ++unread_[db.FileToFolder[i]];
    }
  }
  read_once_.assign(db.NumFiles, false);
}

EntryInfo SevenZipFS::InfoOf(std::size_t place) const {
  const CSzArEx& db = db_->db;
  const auto file = static_cast<std::uint32_t>(place);
  EntryInfo info;
  info.folder = SzArEx_IsDir(&db, file) != 0;
  info.size = info.folder ? 0 : SzArEx_GetFileSize(&db, file);
  if (SzBitWithVals_Check(&db.MTime, file)) {
    info.modified = UnixTimeOf(db.MTime.Vals[file].Low, db.MTime.Vals[file].High);
  }
  return info;
}

SharedBytes SevenZipFS::Decode(std::size_t place, Failure& why) {
  const CSzArEx& db = db_->db;
  const auto file = static_cast<std::uint32_t>(place);
  const std::uint64_t size = SzArEx_GetFileSize(&db, file);
  if (size > std::numeric_limits<std::uint32_t>::max()) {
    why = Cause::kTooLarge;
    return nullptr;
  }
  const std::uint32_t folder = db.FileToFolder[file];
  if (folder == kNoFolder && size != 0) {
    why = Cause::kDamaged; // bytes with no block to hold them
    return nullptr;
  }
  if (SharedBytes passed = TakePassed(file)) {
    return passed; // decoded and checked when a stream passed over it
  }
  const bool believed = size <= kBelievedSize || folder == kNoFolder;
  const std::shared_ptr<EntryBytes> entry =
      believed ? NewEntryBytes(static_cast<std::uint32_t>(size)) : std::make_shared<EntryBytes>();
  if (entry == nullptr || (believed && !entry->data)) {
    why = Cause::kNoMemory;
    return nullptr;
  }
  if (folder != kNoFolder) {
    const std::uint64_t offset =
        db.UnpackPositions[file] - db.UnpackPositions[db.FolderToFile[folder]];
    const std::uint64_t block_size = SzAr_GetFolderUnpackSize(&db.db, folder);
    if (offset > block_size || size > block_size - offset) {
      why = Cause::kDamaged;
      return nullptr;
    }
    // A block that is this one entry whole is decoded into the entry's bytes; the SDK
    // leaves out some orders of coders that the block's stream reads.
    const bool whole = offset == 0 && size == block_size;
    why = whole && believed ? DecodeWhole(folder, *entry) : Failure(Cause::kUnsupported);
    if (why.cause == Cause::kUnsupported) {
      SharedBytes passed;
      why = believed ? ReadFromBlock(
                           folder, file, offset,
                           [&](BlockStream& stream) {
                             return stream.Read(entry->data.get(), entry->length);
                           },
                           passed)
                     : ReadFromBlock(
                           folder, file, offset,
                           [&](BlockStream& stream) {
                             return ReadGrowing(stream, size, kBelievedSize, *entry);
                           },
                           passed);
      if (passed != nullptr) {
        return passed;
      }
    }
    if (why) {
      return nullptr;
    }
  }
  // The entry's own CRC-32 where the archive records one; its exact size always.
  if (SzBitWithVals_Check(&db.CRCs, file) &&
      Crc32(entry->data.get(), entry->length) != db.CRCs.Vals[file]) {
    why = Cause::kDamaged;
    return nullptr;
  }
  MarkRead(file, folder);
  return entry;
}

void SevenZipFS::MarkRead(std::uint32_t file, std::uint32_t folder) {
  if (folder == kNoFolder) {
    return;
  }
  // Once each of its files has been read, a block's stream need not be kept any longer.
  std::unique_ptr<BlockStream> unwanted;
  const std::lock_guard<std::mutex> lock(blocks_mutex_);
  if (!read_once_[file]) {
    read_once_[file] = true;
    if (--unread_[folder] == 0) {
      const auto kept = std::find_if(kept_.begin(), kept_.end(),
                                     [folder](const KeptStream& k) { return k.folder == folder; });
      if (kept != kept_.end()) {
        unwanted = std::move(kept->stream);
        kept_.erase(kept);
      }
    }
  }
}

Failure SevenZipFS::ReadGrowing(BlockStream& stream, std::uint64_t size, std::uint64_t first,
                                EntryBytes& bytes) {
  std::uint64_t capacity = std::min(size, first);
  ByteBuffer buffer = AllocateBytes(capacity);
  if (!buffer) {
    return Cause::kNoMemory;
  }
  for (std::uint64_t have = 0; have < size;) {
    if (have == capacity) {
      const std::uint64_t grown = std::min(size, capacity * 2);
      ByteBuffer larger = AllocateBytes(grown);
      if (!larger) {
        return Cause::kNoMemory;
      }
      std::memcpy(larger.get(), buffer.get(), static_cast<std::size_t>(have));
      buffer = std::move(larger);
      capacity = grown;
    }
    const std::uint64_t piece = std::min(capacity, size) - have;
    if (const Failure why = stream.Read(buffer.get() + have, piece)) {
      return why;
    }
    have += piece;
  }
  bytes.data = std::move(buffer);
  bytes.length = static_cast<std::uint32_t>(size);
  return {};
}

SharedBytes SevenZipFS::TakePassed(std::uint32_t file) {
  const std::lock_guard<std::mutex> lock(blocks_mutex_);
  const auto found = passed_.find(file);
  if (found == passed_.end()) {
    return nullptr;
  }
  SharedBytes bytes = std::move(found->second);
  passed_.erase(found);
  return bytes;
}

Failure SevenZipFS::PassTo(std::uint32_t folder, BlockStream& stream, std::uint64_t offset) {
  const CSzArEx& db = db_->db;
  if (stream.size() > kKeptBlock) {
    return stream.Read(nullptr, offset - stream.position());
  }
  const std::uint64_t base = db.UnpackPositions[db.FolderToFile[folder]];
  for (std::uint32_t file = db.FolderToFile[folder];
       file < db.FolderToFile[folder + 1] && stream.position() < offset; ++file) {
    const std::uint64_t start = db.UnpackPositions[file] - base;
    const std::uint64_t size = SzArEx_GetFileSize(&db, file);
    if (db.FileToFolder[file] != folder || start < stream.position()) {
      continue; // no bytes in the block, or behind the stream
    }
    if (start >= offset || size > offset - start) {
      break; // the file asked for, or one that runs into it
    }
    if (size > kBelievedSize) {
      continue; // not believed before its bytes are seen: not kept in passing
    }
    if (const Failure why = stream.Read(nullptr, start - stream.position())) {
      return why;
    }
    bool wanted = false;
    {
      const std::lock_guard<std::mutex> lock(blocks_mutex_);
      wanted = !read_once_[file];
    }
    const std::shared_ptr<EntryBytes> entry =
        wanted ? NewEntryBytes(static_cast<std::uint32_t>(size)) : nullptr;
    if (entry == nullptr || !entry->data) {
      if (const Failure why = stream.Read(nullptr, size)) {
        return why; // read already, or no memory to keep it: passed over
      }
      continue;
    }
    if (const Failure why = stream.Read(entry->data.get(), entry->length)) {
      return why;
    }
    if (SzBitWithVals_Check(&db.CRCs, file) &&
        Crc32(entry->data.get(), entry->length) != db.CRCs.Vals[file]) {
      continue; // not kept: its own reading finds the damage
    }
    {
      const std::lock_guard<std::mutex> lock(blocks_mutex_);
      passed_.emplace(file, entry);
    }
    MarkRead(file, folder);
  }
  return stream.Read(nullptr, offset - stream.position());
}

Failure SevenZipFS::ReadFromBlock(std::uint32_t folder, std::uint32_t file, std::uint64_t offset,
                                  const std::function<Failure(BlockStream&)>& read,
                                  SharedBytes& passed) {
  std::unique_ptr<BlockStream> stream;
  {
    std::unique_lock<std::mutex> lock(blocks_mutex_);
    block_released_.wait(
        lock, [&] { return std::find(busy_.begin(), busy_.end(), folder) == busy_.end(); });
    if (const auto found = passed_.find(file); found != passed_.end()) {
      passed = std::move(found->second); // a stream passed over it while this waited
      passed_.erase(found);
      return {};
    }
    busy_.push_back(folder);
    const auto kept = std::find_if(kept_.begin(), kept_.end(),
                                   [folder](const KeptStream& k) { return k.folder == folder; });
    if (kept != kept_.end()) {
      stream = std::move(kept->stream);
      kept_.erase(kept);
    }
  }
  // However this ends, the block is given back (its stream with it, if it read well).
  struct Release {
    SevenZipFS& fs;
    std::uint32_t folder;
    std::unique_ptr<BlockStream>& stream;
    ~Release() { fs.ReleaseBlock(folder, std::move(stream)); }
  } release{*this, folder, stream};
  if (stream != nullptr && stream->position() > offset) {
    stream.reset(); // the entry lies behind it: the block is read again from its start
  }
  Failure why;
  if (stream == nullptr) {
    stream = BlockStream::Open(db_->db, folder, *file_, why);
    if (stream == nullptr) {
      return why;
    }
  }
  why = PassTo(folder, *stream, offset);
  if (!why) {
    why = read(*stream);
  }
  if (why) {
    stream.reset();
  }
  return why;
}

void SevenZipFS::ReleaseBlock(std::uint32_t folder, std::unique_ptr<BlockStream> stream) {
  // A few streams are kept, the latest always; the oldest go first.
  constexpr std::size_t kMostKept = 8;
  constexpr std::size_t kMostKeptMemory = std::size_t{256} << 20;
  std::vector<std::unique_ptr<BlockStream>> unwanted;
  {
    const std::lock_guard<std::mutex> lock(blocks_mutex_);
    busy_.erase(std::find(busy_.begin(), busy_.end(), folder));
    if (stream != nullptr && unread_[folder] != 0 && stream->position() < stream->size()) {
      kept_.push_back({folder, std::move(stream)});
      std::size_t memory = 0;
      for (const KeptStream& k : kept_) {
        memory += k.stream->memory();
      }
      while (kept_.size() > 1 && (kept_.size() > kMostKept || memory > kMostKeptMemory)) {
        memory -= kept_.front().stream->memory();
        unwanted.push_back(std::move(kept_.front().stream));
        kept_.erase(kept_.begin());
      }
    }
  }
  block_released_.notify_all();
}

Failure SevenZipFS::DecodeWhole(std::uint32_t folder, EntryBytes& bytes) {
  const CSzArEx& db = db_->db;
  CSzFolder parsed;
  if (!ParseBlock(db.db, folder, parsed)) {
    return Cause::kDamaged;
  }
  if (IsEncrypted(parsed)) {
    return Cause::kUnsupported;
  }
  if (const std::unique_ptr<Decoder> decoder = OwnDecoderFor(parsed)) {
    return DecodeOwn(folder, *decoder, bytes);
  }
  // The decoders' own state (LZMA's probabilities, PPMd's model) comes from the C heap; a
  // model larger than memory allows is a want of memory.
  BoundedAlloc alloc(std::numeric_limits<size_t>::max());
  LookStream stream(file_.get());
  const SRes result = SzAr_DecodeFolder(&db.db, folder, &stream.look.vt, db.dataPos,
                                        bytes.data.get(), bytes.length, &alloc.vt);
  return FailureOf(result, false);
}

// The one packed stream of the block, read whole (it lies inside the file: the directory
// was checked so), decoded into bytes, which it must fill exactly.
Failure SevenZipFS::DecodeOwn(std::uint32_t folder, Decoder& decoder, EntryBytes& bytes) {
  const CSzArEx& db = db_->db;
  const std::uint32_t stream = db.db.FoStartPackStreamIndex[folder];
  const std::uint64_t offset = db.dataPos + db.db.PackPositions[stream];
  const std::uint64_t size = db.db.PackPositions[stream + 1] - db.db.PackPositions[stream];
  if (offset > file_->Size() || size > file_->Size() - offset) {
    return Cause::kDamaged;
  }
  ByteBuffer packed = AllocateBytes(size);
  if (!packed) {
    return Cause::kNoMemory;
  }
  if (file_->ReadAt(packed.get(), static_cast<std::size_t>(size), offset) != size) {
    return Cause::kDamaged;
  }
  CompressedInput input(packed.get(), static_cast<std::size_t>(size));
  std::size_t produced = 0;
  switch (decoder.Decode(input, bytes.length, bytes.data.get(), bytes.length, produced)) {
  case Decoded::kEnded:
    return produced == bytes.length ? Failure() : Failure(Cause::kDamaged);
  case Decoded::kNoMemory:
    return Cause::kNoMemory;
  case Decoded::kUnsupported:
    return Cause::kUnsupported;
  default:
    return Cause::kDamaged;
  }
}

} // namespace zelfs
