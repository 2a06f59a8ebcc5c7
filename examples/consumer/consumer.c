/* Writes one file of a folder or zip archive to stdout: consumer_c FS NAME */
#include <stdio.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <zelFSBase.h>

int main(int argc, char** argv) {
  char buffer[4096];
  int32_t got;
  zelFSFileSystem* fs;
  zelFSFile* file;

  if (argc != 3) {
    fprintf(stderr, "usage: consumer_c FS NAME\n");
    return 2;
  }
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY); /* the file's bytes, untranslated */
#endif
  fs = zelFSOpen(argv[1]);
  file = zelFSCreateFile(fs, argv[2], ZELFS_MODE_READ);
  if (file == NULL) {
    fprintf(stderr, "consumer_c: cannot open %s in %s\n", argv[2], argv[1]);
    zelFSClose(fs);
    return 1;
  }
  while ((got = zelFSReadFile(file, buffer, sizeof buffer)) > 0) {
    fwrite(buffer, 1, (size_t)got, stdout);
  }
  zelFSCloseFile(file);
  zelFSClose(fs);
  return 0;
}
