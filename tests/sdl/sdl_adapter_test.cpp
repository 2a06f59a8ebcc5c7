// The SDL adapter with SDL's own consumers: SDL_image loads the same PNG from a folder and
// from an archive to the same pixels as from the disk, SDL loads the same WAV; a damaged or
// cut entry reaches SDL as a load failure with a reason, never a crash.
#include "zelFSBase_sdl.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string kFolder = ZELFS_SDL_FILES;

struct CloseFs {
  void operator()(zelFSFileSystem* fs) const { zelFSClose(fs); }
};
using Fs = std::unique_ptr<zelFSFileSystem, CloseFs>;

// A surface's pixels as RGBA bytes, row by row, with its size in front.
std::string Pixels(SDL_Surface* surface) {
  if (surface == nullptr) {
    return std::string("<null: ") + SDL_GetError() + ">";
  }
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(surface);
  std::string pixels = std::to_string(rgba->w) + "x" + std::to_string(rgba->h) + ":";
  for (int y = 0; y < rgba->h; ++y) {
    pixels.append(static_cast<const char*>(rgba->pixels) + y * rgba->pitch,
                  static_cast<std::size_t>(rgba->w) * 4);
  }
  SDL_FreeSurface(rgba);
  return pixels;
}

// A WAV's format and samples.
std::string Sound(SDL_RWops* source) {
  SDL_AudioSpec format;
  Uint8* samples = nullptr;
  Uint32 length = 0;
  if (SDL_LoadWAV_RW(source, 1, &format, &samples, &length) == nullptr) {
    return std::string("<null: ") + SDL_GetError() + ">";
  }
  std::string sound = std::to_string(format.freq) + "/" + std::to_string(format.format) + "/" +
                      std::to_string(format.channels) + ":";
  sound.append(reinterpret_cast<const char*>(samples), length);
  SDL_FreeWAV(samples);
  return sound;
}

class SdlAdapterTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // SDL's dummy drivers: no display or sound card needed.
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 0);
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_Init(0), 0) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_Quit(); }
};

TEST_F(SdlAdapterTest, SdlLoadsTheSameFromAFolderAndAnArchive) {
  const std::string png = Pixels(IMG_Load((kFolder + "/folder/images/picture.png").c_str()));
  const std::string wav =
      Sound(SDL_RWFromFile((kFolder + "/folder/sounds/beep.wav").c_str(), "rb"));
  ASSERT_EQ(png.substr(0, 6), "40x24:");
  ASSERT_NE(wav.find("8000/"), std::string::npos) << wav;
  for (const std::string root : {"/folder", "/files.zip"}) {
    SCOPED_TRACE(root);
    const Fs fs(zelFSOpen((kFolder + root).c_str()));
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(Pixels(IMG_Load_RW(zelFS_RWFromName(fs.get(), "images/picture.png"), 1)), png);
    EXPECT_EQ(Sound(zelFS_RWFromName(fs.get(), "sounds/beep.wav")), wav);
  }
}

TEST_F(SdlAdapterTest, SizeSeekAndWriteAsSdlExpects) {
  const Fs archive(zelFSOpen((kFolder + "/files.zip").c_str()));
  SDL_RWops* png = zelFS_RWFromName(archive.get(), "images/picture.png");
  ASSERT_NE(png, nullptr);
  const Sint64 size = SDL_RWsize(png);
  EXPECT_GT(size, 8);
  char signature[8];
  EXPECT_EQ(SDL_RWread(png, signature, 1, sizeof signature), sizeof signature);
  EXPECT_EQ(std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8), 0);
  EXPECT_EQ(SDL_RWtell(png), 8);
  // Refused, a seek leaves the position where it was, as SDL's own file reader does.
  EXPECT_EQ(SDL_RWseek(png, -100, RW_SEEK_CUR), -1);
  EXPECT_EQ(SDL_RWtell(png), 8);
  EXPECT_EQ(SDL_RWseek(png, 1, RW_SEEK_END), -1);
  EXPECT_EQ(SDL_RWtell(png), 8);
  EXPECT_EQ(SDL_RWseek(png, -4, RW_SEEK_END), size - 4);
  char end[8];
  EXPECT_EQ(SDL_RWread(png, end, 1, sizeof end), 4u); // the end: fewer objects
  EXPECT_EQ(SDL_RWwrite(png, "x", 1, 1), 0u);         // an archive's file is read-only
  EXPECT_NE(std::string(SDL_GetError()).find("cannot write"), std::string::npos);
  EXPECT_EQ(SDL_RWclose(png), 0);

  // A file that stays open: the caller's to close.
  const Fs folder(zelFSOpen((kFolder + "/folder").c_str()));
  zelFSFile* file = zelFSCreateFile(folder.get(), "written.bin", ZELFS_MODE_WRITE_READ);
  ASSERT_NE(file, nullptr);
  SDL_RWops* written = zelFS_RWFromFile(file, 0);
  EXPECT_EQ(SDL_RWwrite(written, "abcdef", 2, 3), 3u);
  EXPECT_EQ(SDL_RWclose(written), 0);
  EXPECT_EQ(zelFSSeekFile(file, 0, ZELFS_SEEK_SET), 0);
  char back[6];
  EXPECT_EQ(zelFSReadFile(file, back, sizeof back), 6);
  EXPECT_EQ(std::string(back, 6), "abcdef");
  EXPECT_EQ(zelFSCloseFile(file), 1);
  EXPECT_EQ(zelFS_RWFromFile(nullptr, 1), nullptr);
}

TEST_F(SdlAdapterTest, DamageReachesSdlAsALoadFailure) {
  // The entry the library refuses: no SDL_RWops, SDL's error and the library's reason.
  const Fs damaged(zelFSOpen((kFolder + "/damaged.zip").c_str()));
  ASSERT_NE(damaged, nullptr);
  errno = 0;
  EXPECT_EQ(zelFS_RWFromName(damaged.get(), "images/picture.png"), nullptr);
  EXPECT_EQ(errno, EBADMSG);
  EXPECT_NE(std::string(SDL_GetError()).find("images/picture.png"), std::string::npos);
  EXPECT_EQ(IMG_Load_RW(zelFS_RWFromName(damaged.get(), "images/picture.png"), 1), nullptr);
  EXPECT_EQ(zelFS_RWFromName(damaged.get(), "missing.png"), nullptr);
  EXPECT_EQ(errno, ENOENT);

  // Entries the library serves whole, cut short inside: SDL refuses them.
  const Fs cut(zelFSOpen((kFolder + "/cut.zip").c_str()));
  EXPECT_EQ(IMG_Load_RW(zelFS_RWFromName(cut.get(), "images/picture.png"), 1), nullptr);
  EXPECT_EQ(Sound(zelFS_RWFromName(cut.get(), "sounds/beep.wav")).substr(0, 6), "<null:");
}

} // namespace
