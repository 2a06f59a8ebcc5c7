/* Opens a file system, reads one file of it whole through the public API and prints its
 * size: a host's smallest job, for measuring time and peak memory from outside
 * (e.g. /usr/bin/time -v). Usage: read_entry FS NAME. Exit status 1 when the open fails. */
#include <stdio.h>
#include <stdlib.h>

#include "zelFSBase.h"

int main(int argc, char** argv) {
  static char buffer[1 << 16];
  zelFSFileSystem* fs;
  zelFSFile* file;
  long long total = 0;
  int32_t got;

  if (argc != 3) {
    fprintf(stderr, "usage: read_entry FS NAME\n");
    return 2;
  }
  fs = zelFSOpen(argv[1]);
  file = zelFSCreateFile(fs, argv[2], 0);
  if (file == NULL) {
    printf("%s: %s: cannot open\n", argv[1], argv[2]);
    zelFSClose(fs);
    return 1;
  }
  while ((got = zelFSReadFile(file, buffer, (uint32_t)sizeof buffer)) > 0) {
    total += got;
  }
  printf("%s: %s: %lld bytes\n", argv[1], argv[2], total);
  zelFSCloseFile(file);
  zelFSClose(fs);
  return 0;
}
