/*
 * zelFSBase for SDL 2: a file of a folder or an archive as an SDL_RWops, so that
 * SDL_image, SDL_mixer, SDL_ttf and SDL's own loaders (SDL_LoadBMP_RW, SDL_LoadWAV_RW...) read
 * it wherever it lies. A small C library of its own (the CMake target zelFSBase::sdl) over
 * zelFSBase's ten functions: the library itself neither links SDL nor exports more.
 *
 *   SDL_Surface* wall = IMG_Load_RW(zelFS_RWFromName(fs, "textures/wall.png"), 1);
 *
 * The SDL_RWops answers size, seek, read, write (where the file allows: an archive's files
 * are read-only) and close. A failure sets SDL's error (SDL_GetError) with the library's
 * reason, and leaves that reason where zelFSBase leaves it (errno; the thread's last error on
 * Windows). The SDL_RWops is used by one thread at a time, as the file is.
 */
#ifndef ZELFSBASE_SDL_H
#define ZELFSBASE_SDL_H

#include <SDL_rwops.h>

#include "zelFSBase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An SDL_RWops over file (open, in any mode). With autoclose non-zero, SDL_RWclose closes
 * the file too; otherwise the file stays open and is the caller's. Null (SDL_GetError
 * says why) for a null file or when SDL has no memory. */
SDL_RWops* zelFS_RWFromFile(zelFSFile* file, int autoclose);

/* Opens name in fs for reading and returns an SDL_RWops that closes it when closed (as
 * zelFS_RWFromFile(file, 1)). Null when the file cannot be opened: SDL_GetError names it
 * and says why, and the library's reason is where zelFSBase leaves it (ENOENT, EBADMSG...). */
SDL_RWops* zelFS_RWFromName(zelFSFileSystem* fs, const char* name);

#ifdef __cplusplus
}
#endif

#endif /* ZELFSBASE_SDL_H */
