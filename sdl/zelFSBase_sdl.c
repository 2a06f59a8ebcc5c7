#include "zelFSBase_sdl.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>

#include <SDL_error.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

/* The library's reason for the call that just failed, kept across SDL_SetError (which may
 * touch it), and set as SDL's error after what. */
static void set_error(const char* what, const char* name) {
#ifdef _WIN32
  const DWORD code = GetLastError();
  char text[256] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, code, 0, text,
                 sizeof text, NULL);
  text[strcspn(text, "\r\n")] = '\0';
  SDL_SetError("zelFSBase: %s%s%s: %s", what, name != NULL ? " " : "", name != NULL ? name : "",
               text);
  SetLastError(code);
#else
  const int code = errno;
  SDL_SetError("zelFSBase: %s%s%s: %s", what, name != NULL ? " " : "", name != NULL ? name : "",
               strerror(code));
  errno = code;
#endif
}

static zelFSFile* file_of(SDL_RWops* context) {
  return (zelFSFile*)context->hidden.unknown.data1;
}

static Sint64 SDLCALL rw_size(SDL_RWops* context) {
  zelFSFile* file = file_of(context);
  const int32_t here = zelFSGetFilePosition(file);
  int32_t end;
  if (here < 0 || zelFSSeekFile(file, 0, ZELFS_SEEK_END) != 0) {
    set_error("cannot tell the size", NULL);
    return -1;
  }
  end = zelFSGetFilePosition(file);
  if (end < 0) {
    set_error("cannot tell the size", NULL);
  }
  zelFSSeekFile(file, here, ZELFS_SEEK_SET);
  return end;
}

/* RW_SEEK_SET, RW_SEEK_CUR and RW_SEEK_END are ZELFS_SEEK_SET, _CUR and _END. A refused
 * seek leaves the position where it was, as SDL's own file reader does, whatever the store
 * (an archive's file alone would move to its start or its end). */
static Sint64 SDLCALL rw_seek(SDL_RWops* context, Sint64 offset, int whence) {
  zelFSFile* file = file_of(context);
  const int32_t was = zelFSGetFilePosition(file);
  int32_t position;
  if (offset < INT32_MIN || offset > INT32_MAX) {
    return SDL_SetError("zelFSBase: cannot seek: the offset does not fit 32 bits");
  }
  if (zelFSSeekFile(file, (int32_t)offset, whence) != 0) {
    set_error("cannot seek", NULL);
    if (was >= 0 && zelFSGetFilePosition(file) != was) {
      zelFSSeekFile(file, was, ZELFS_SEEK_SET);
    }
    return -1;
  }
  if ((position = zelFSGetFilePosition(file)) < 0) {
    set_error("cannot seek", NULL);
    return -1;
  }
  return position;
}

/* SDL 2's rule: whole objects, 0 at the end of the file or on an error (then SDL's error is
 * set). */
static size_t SDLCALL rw_read(SDL_RWops* context, void* into, size_t size, size_t count) {
  zelFSFile* file = file_of(context);
  size_t total;
  size_t done = 0;
  if (size == 0 || count == 0) {
    return 0;
  }
  total = size * count > (size_t)INT32_MAX ? (size_t)INT32_MAX / size * size : size * count;
  while (done < total) {
    const int32_t got = zelFSReadFile(file, (char*)into + done, (uint32_t)(total - done));
    if (got <= 0) {
      break;
    }
    done += (size_t)got;
  }
  if (done < total && !zelFSIsFileEof(file)) {
    set_error("cannot read", NULL);
  }
  return done / size;
}

static size_t SDLCALL rw_write(SDL_RWops* context, const void* from, size_t size, size_t count) {
  zelFSFile* file = file_of(context);
  size_t total;
  int32_t put;
  if (size == 0 || count == 0) {
    return 0;
  }
  total = size * count > (size_t)INT32_MAX ? (size_t)INT32_MAX / size * size : size * count;
  put = zelFSWriteFile(file, from, (uint32_t)total);
  if (put < 0 || (size_t)put < total) {
    set_error("cannot write", NULL);
    return put > 0 ? (size_t)put / size : 0;
  }
  return count;
}

static int SDLCALL rw_close(SDL_RWops* context) {
  int result = 0;
  if (context == NULL) {
    return 0;
  }
  if (context->hidden.unknown.data2 != NULL && zelFSCloseFile(file_of(context)) == 0) {
    set_error("cannot close", NULL); /* what it buffered may not be written out */
    result = -1;
  }
  SDL_FreeRW(context);
  return result;
}

SDL_RWops* zelFS_RWFromFile(zelFSFile* file, int autoclose) {
  SDL_RWops* context;
  if (file == NULL) {
    SDL_InvalidParamError("file");
    return NULL;
  }
  context = SDL_AllocRW();
  if (context == NULL) {
    return NULL;
  }
  context->type = SDL_RWOPS_UNKNOWN;
  context->size = rw_size;
  context->seek = rw_seek;
  context->read = rw_read;
  context->write = rw_write;
  context->close = rw_close;
  context->hidden.unknown.data1 = file;
  context->hidden.unknown.data2 = autoclose ? context : NULL;
  return context;
}

SDL_RWops* zelFS_RWFromName(zelFSFileSystem* fs, const char* name) {
  SDL_RWops* context;
  zelFSFile* file = zelFSCreateFile(fs, name, ZELFS_MODE_READ);
  if (file == NULL) {
    set_error("cannot open", name != NULL ? name : "(null)");
    return NULL;
  }
  context = zelFS_RWFromFile(file, 1);
  if (context == NULL) {
    zelFSCloseFile(file);
  }
  return context;
}
