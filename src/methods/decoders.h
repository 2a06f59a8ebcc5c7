// The decoder of each compression method, one file each; only those of the methods the
// build has are compiled.
#pragma once

#include <memory>

#include "methods/decoder.h"

namespace zelfs {

std::unique_ptr<Decoder> MakeDeflateDecoder();   // deflate.cpp: libdeflate, or zlib
std::unique_ptr<Decoder> MakeDeflate64Decoder(); // deflate64.cpp: zlib's infback9
std::unique_ptr<Decoder> MakeBzip2Decoder();     // bzip2.cpp: libbz2
std::unique_ptr<Decoder> MakeLzmaDecoder();      // lzma.cpp: the LZMA SDK, zip's LZMA header
std::unique_ptr<Decoder> MakeXzDecoder();        // xz.cpp: the LZMA SDK
std::unique_ptr<Decoder> MakeZstdDecoder();      // zstd.cpp: libzstd
std::unique_ptr<Decoder> MakePpmdDecoder();      // ppmd.cpp: the LZMA SDK's PPMd variant I
// PKZIP's legacy methods, written here from PKWARE's APPNOTE (legacy_bits.h: what they share).
std::unique_ptr<Decoder> MakeShrinkDecoder();                // shrink.cpp
std::unique_ptr<Decoder> MakeReduceDecoder(unsigned factor); // reduce.cpp, factor 1 to 4
std::unique_ptr<Decoder> MakeImplodeDecoder();               // implode.cpp

} // namespace zelfs
