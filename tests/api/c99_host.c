/* A C99 host: proves the public header compiles as C and the library links and runs, and
 * tells why a call failed as C hosts do (strerror; FormatMessage on Windows).
 * Usage: zelfs_c99_host DIRECTORY (made when missing). Exit status 0 on success. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "zelFSBase.h"

/* The reason the library left for the call that just failed, as text; whether it is "no
 * such file" too. */
static const char* reason(int* missing) {
#ifdef _WIN32
  static char text[256];
  const DWORD code = GetLastError();
  *missing = code == ERROR_FILE_NOT_FOUND;
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, code, 0,
                     text, (DWORD)sizeof text, NULL) == 0) {
    snprintf(text, sizeof text, "system error %lu", (unsigned long)code);
  }
  text[strcspn(text, "\r\n")] = '\0';
  return text;
#else
  *missing = errno == ENOENT;
  return strerror(errno);
#endif
}

static int fail(const char* what) {
  int missing;
  const char* why = reason(&missing);
  fprintf(stderr, "c99 host: %s: %s\n", what, why);
  return 1;
}

int main(int argc, char** argv) {
  zelFSFileSystem* fs;
  zelFSFile* file;
  char buffer[16] = {0};
  int32_t got;

  if (argc != 2) {
    return fail("usage: zelfs_c99_host DIRECTORY");
  }
  zelCreateDirectory(argv[1]);
  fs = zelFSOpen(argv[1]);
  if (fs == NULL) {
    return fail("zelFSOpen failed");
  }
  file = zelFSCreateFile(fs, "sub/c99.txt", ZELFS_MODE_WRITE);
  if (file == NULL || zelFSWriteFile(file, "from C", 6) != 6 || zelFSCloseFile(file) != 1) {
    return fail("writing sub/c99.txt failed");
  }
  file = zelFSCreateFile(fs, "sub/c99.txt", ZELFS_MODE_READ);
  if (file == NULL) {
    return fail("reopening sub/c99.txt failed");
  }
  got = zelFSReadFile(file, buffer, (uint32_t)sizeof buffer);
  if (got != 6 || memcmp(buffer, "from C", 6) != 0 || zelFSIsFileEof(file) != 1) {
    return fail("reading sub/c99.txt gave the wrong bytes");
  }
  if (zelFSCloseFile(file) != 1) {
    return fail("closing sub/c99.txt failed");
  }
  if (zelFSCreateFile(fs, "missing.txt", ZELFS_MODE_READ) == NULL) {
    int missing;
    const char* why = reason(&missing);
    printf("c99 host: cannot open missing.txt: %s\n", why);
    if (!missing) {
      fprintf(stderr, "c99 host: a missing file was not reported as missing\n");
      return 1;
    }
  } else {
    fprintf(stderr, "c99 host: missing.txt opened\n");
    return 1;
  }
  if (zelFSClose(fs) != 1) {
    return fail("closing the file system failed");
  }
  return 0;
}
