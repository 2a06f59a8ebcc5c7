/* The LZMA SDK's branch filters (x86, ARM, PowerPC, SPARC, IA-64...) read and write 32-bit
 * words of the entry's buffer, and its 7z code reads 32- and 64-bit fields of headers at
 * any offset. On x86 the SDK does that with plain loads and stores at any
 * address, which C leaves undefined (and UndefinedBehaviorSanitizer reports), and for the
 * RISC filters it assumes a block's data starts on a 4-byte boundary, which a block that
 * follows another in the entry's buffer need not. Included before a filter's source, this
 * header replaces the SDK's word accessors with byte-wise ones, defined at any address;
 * compilers still make one load or store of each. */
#ifndef ZELFS_LZMA_SDK_WORDS_H
#define ZELFS_LZMA_SDK_WORDS_H

#include "Precomp.h" /* first, as in every file of the SDK */

#include "CpuArch.h"

#include <string.h>

/* A word in the machine's own byte order (the PowerPC filter compares it so). */
static inline UInt32 zelfs_get_native32(const void* p) {
  UInt32 v;
  memcpy(&v, p, sizeof v);
  return v;
}
static inline UInt16 zelfs_get_le16(const void* p) {
  const Byte* b = (const Byte*)p;
  return (UInt16)(b[0] | ((UInt32)b[1] << 8));
}
static inline UInt32 zelfs_get_le32(const void* p) {
  const Byte* b = (const Byte*)p;
  return b[0] | ((UInt32)b[1] << 8) | ((UInt32)b[2] << 16) | ((UInt32)b[3] << 24);
}
static inline UInt32 zelfs_get_be32(const void* p) {
  const Byte* b = (const Byte*)p;
  return ((UInt32)b[0] << 24) | ((UInt32)b[1] << 16) | ((UInt32)b[2] << 8) | b[3];
}
static inline void zelfs_set_le16(void* p, UInt32 v) {
  Byte* b = (Byte*)p;
  b[0] = (Byte)v;
  b[1] = (Byte)(v >> 8);
}
static inline void zelfs_set_le32(void* p, UInt32 v) {
  Byte* b = (Byte*)p;
  b[0] = (Byte)v;
  b[1] = (Byte)(v >> 8);
  b[2] = (Byte)(v >> 16);
  b[3] = (Byte)(v >> 24);
}
static inline void zelfs_set_be32(void* p, UInt32 v) {
  Byte* b = (Byte*)p;
  b[0] = (Byte)(v >> 24);
  b[1] = (Byte)(v >> 16);
  b[2] = (Byte)(v >> 8);
  b[3] = (Byte)v;
}

#undef GetUi16
#undef GetUi32
#undef GetUi64
#undef GetUi64a
#undef GetBe32
#undef SetUi16
#undef SetUi32
#undef SetBe32
#undef GetUi16a
#undef GetUi32a
#undef GetBe32a
#undef SetUi16a
#undef SetUi32a
#undef SetBe32a

/* The SDK's setters are statements that take no semicolon after them. */
#define GetUi16(p) zelfs_get_le16(p)
#define GetUi32(p) zelfs_get_le32(p)
#define GetBe32(p) zelfs_get_be32(p)
#define GetUi64(p)                                                                                 \
  ((UInt64)zelfs_get_le32(p) | ((UInt64)zelfs_get_le32((const Byte*)(p) + 4) << 32))
#define GetUi64a(p) GetUi64(p)
#define SetUi16(p, v)                                                                              \
  { zelfs_set_le16((p), (UInt32)(v)); }
#define SetUi32(p, v)                                                                              \
  { zelfs_set_le32((p), (UInt32)(v)); }
#define SetBe32(p, v)                                                                              \
  { zelfs_set_be32((p), (UInt32)(v)); }
#define GetUi16a(p) GetUi16(p)
#define GetUi32a(p) GetUi32(p)
#define GetBe32a(p) GetBe32(p)
#define SetUi16a(p, v) SetUi16(p, v)
#define SetUi32a(p, v) SetUi32(p, v)
#define SetBe32a(p, v) SetBe32(p, v)

#endif
