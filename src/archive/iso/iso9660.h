// ISO 9660 images (ECMA-119): CD and DVD file systems, as emulators and installers load
// them. Recognised by "CD001" at byte 32,769; the files are stored extents, read through
// the stored archives' file system.
#pragma once

#include "archive/stored/stored_fs.h"
#include "platform/failure.h"
#include "platform/platform.h"

namespace zelfs {

// Lists the image's files into directory, kNone; kNotFileSystem when the file is not an
// ISO 9660 image; kDamaged when its volume descriptors or directories cannot be read
// (cut short, past the end of the file, or claiming more than it holds).
//
// Names: the Rock Ridge name where the image has Rock Ridge (NM, continued through CE
// areas), else the Joliet one (UCS-2, as UTF-8), else the primary one without its ";1"
// version and a trailing '.'; '/' between folders. A file of several extents reads as
// one; a zisofs-compressed file (Rock Ridge ZF) is listed and answers kUnsupported. A
// directory met again (a loop) is walked once.
Failure ReadIsoDirectory(platform::PositionalReader& file, StoredDirectory& directory);

} // namespace zelfs
