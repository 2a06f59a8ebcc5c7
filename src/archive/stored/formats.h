// The readers of the stored archives' headers and directories, one per format. Each looks
// at the file's first bytes: kNotFileSystem when they are not its header; otherwise it
// lists the entries into directory (kNone), or says why it cannot (kDamaged: a directory
// cut short or larger than the file could hold; kNoMemory). An entry whose bytes lie past
// the end of the file is listed: reading it says so.
#pragma once

#include "archive/stored/stored_fs.h"
#include "platform/failure.h"
#include "platform/platform.h"

namespace zelfs {

// Quake's PAK: "PACK", then the directory's offset and size; 64-byte records of a name
// (56 bytes, '/' between folders), an offset and a size.
Failure ReadPakDirectory(platform::PositionalReader& file, StoredDirectory& directory);
// Doom's WAD: "IWAD" or "PWAD", the count of lumps and the directory's offset; 16-byte
// records of an offset, a size and a name (8 bytes). A map's lumps are also found under
// their map's name (MAP01/THINGS).
Failure ReadWadDirectory(platform::PositionalReader& file, StoredDirectory& directory);
// Build's GRP: "KenSilverman", the count of files, then 16-byte records of a name (12
// bytes) and a size; the files follow the directory, one after another.
Failure ReadGrpDirectory(platform::PositionalReader& file, StoredDirectory& directory);
// Descent's HOG: "DHF", then each file as a name (13 bytes), a size and its bytes.
Failure ReadHogDirectory(platform::PositionalReader& file, StoredDirectory& directory);
// Descent II's MVL: "DMVL", the count of files, 17-byte records of a name (13 bytes) and a
// size; the files follow, one after another.
Failure ReadMvlDirectory(platform::PositionalReader& file, StoredDirectory& directory);
// Independence War's SLB: no signature but a version of 0, the count of files and the
// directory's offset (neither 0); 72-byte records of a name (64 bytes, beginning with '\',
// '\' between folders), an offset and a size.
Failure ReadSlbDirectory(platform::PositionalReader& file, StoredDirectory& directory);

// Lists the records read at open, each a name of name_size bytes and a 32-bit size, whose
// files follow the directory (after a header of header_size bytes and the records) one
// after another, in its order: GRP's and MVL's.
void ListConsecutive(StoredDirectory& directory, std::size_t header_size, std::size_t record_size,
                     std::size_t name_size);
// A record's name: its bytes up to the first NUL, at most size of them.
std::string RecordName(const std::uint8_t* bytes, std::size_t size);
// count records of record_size bytes at offset, read at once into records; kDamaged when
// the file cannot hold them.
Failure ReadRecords(platform::PositionalReader& file, std::uint64_t offset, std::uint64_t count,
                    std::size_t record_size, StoredDirectory::Records& records);

} // namespace zelfs
