/* A host that links an installed minizip of its own and the static zelFSBase: each opens the
 * archive argv[1] and finds its entry argv[2]. */
#include <stdio.h>
#include <unzip.h>

#include "zelFSBase.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s ARCHIVE ENTRY\n", argv[0]);
    return 2;
  }
  unzFile zip = unzOpen(argv[1]);
  const int minizip_found = zip != NULL && unzLocateFile(zip, argv[2], 0) == UNZ_OK;
  if (zip != NULL) {
    unzClose(zip);
  }
  zelFSFileSystem* fs = zelFSOpen(argv[1]);
  zelFSFile* file = zelFSCreateFile(fs, argv[2], ZELFS_MODE_READ);
  const int zelfs_found = file != NULL;
  zelFSCloseFile(file);
  zelFSClose(fs);
  printf("minizip: %s; zelFSBase: %s\n", minizip_found ? "found" : "not found",
         zelfs_found ? "found" : "not found");
  return minizip_found && zelfs_found ? 0 : 1;
}
