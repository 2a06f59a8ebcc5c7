/* A C99 host: proves the public header compiles as C and the library links and runs.
 * Usage: zelfs_c99_host DIRECTORY (made when missing). Exit status 0 on success. */
#include <stdio.h>
#include <string.h>

#include "zelFSBase.h"

static int fail(const char* what) {
  fprintf(stderr, "c99 host: %s\n", what);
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
  if (zelFSCloseFile(file) != 1 || zelFSClose(fs) != 1) {
    return fail("closing failed");
  }
  return 0;
}
