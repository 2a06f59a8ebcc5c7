// The reference reading of an archive entry, for differential checks: minizip and zlib
// (or the method's own library) decode it, and the library's own entry rule decides. The library
// decodes with its own decoder; the two readings must agree, except on the short list of
// differences that CompareReadings knows, each with its reason.
#pragma once

#include <unzip.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/zip/archive_io.h"
#include "archive/zip/central_directory.h"
#include "archive/zip/entry_bytes.h"

namespace zelfs::testing {

inline constexpr std::uint64_t kNoLocalHeader = ~std::uint64_t{0};

// What minizip makes of the archive's current entry: the facts its headers declare, with the
// data offset minizip finds when it opens the entry raw. False when minizip cannot open it.
// minizip opens no entry of a method but stored, deflate and bzip2: for the others, the
// local header at local_header (in the file, given by the caller) is checked here as minizip
// checks one, and none is read without it.
bool ReadEntryFacts(unzFile archive, ArchiveIo& io, EntryFacts& facts,
                    std::uint64_t local_header = kNoLocalHeader);

// The archive's current entry read through minizip's own decoding (unzReadCurrentFile), or
// for the methods minizip does not decode, through ReferenceDecode; then judged by the
// library's rule. Null when the rule refuses it.
SharedBytes ReadCurrentEntryReference(unzFile archive, ArchiveIo& io,
                                      std::uint64_t local_header = kNoLocalHeader);

struct Comparison {
  bool agree;         // same bytes, or both null
  const char* reason; // when they differ: the allowed difference, or null when none fits
};

// Compares the library's reading of the current entry with the reference's (local_header
// as for ReadCurrentEntryReference).
Comparison CompareReadings(unzFile archive, ArchiveIo& io, const SharedBytes& library,
                           const SharedBytes& reference,
                           std::uint64_t local_header = kNoLocalHeader);

// Compares the library's directory with minizip's walk of the same archive, over the first
// limit records: the same records, with the same values and lookup names, and every lookup
// name finding the same entry. Empty when they agree; otherwise what differs.
std::string CompareDirectories(const CentralDirectory& directory, unzFile archive,
                               std::size_t limit);

} // namespace zelfs::testing
