/* Lists every name of a folder or an archive, each folder's names sorted, as paths with
 * their sizes: consumer_walk FS [UNDER...]. Each UNDER (a folder or an archive) is laid
 * under FS: FS on top, as a patch over a game's data. */
#include <inttypes.h>
#include <stdio.h>

#include <zelFSBase.h>

/* Prints the names in folder ("" for the root), and those of the folders in it. */
static int walk(zelFSFileSystem* fs, const char* folder) {
  zelFSInfo info;
  const char* name;
  zelFSFolder* names = zelFSOpenFolder(fs, folder);
  if (names == NULL) {
    return 0;
  }
  while ((name = zelFSReadFolder(names, &info)) != NULL) {
    char path[1024];
    snprintf(path, sizeof path, "%s%s%s", folder, folder[0] != '\0' ? "/" : "", name);
    if (info.type == ZELFS_TYPE_FOLDER) {
      printf("%s/\n", path);
      if (!walk(fs, path)) {
        zelFSCloseFolder(names);
        return 0;
      }
    } else {
      printf("%s %" PRIu64 "\n", path, info.size);
    }
  }
  zelFSCloseFolder(names);
  return 1;
}

int main(int argc, char** argv) {
  zelFSFileSystem* fs;
  int walked;
  if (argc < 2) {
    fprintf(stderr, "usage: consumer_walk FS [UNDER...]\n");
    return 2;
  }
  /* One path: zelFSOpen; several: layers, argv[1] on top. */
  fs = argc == 2 ? zelFSOpen(argv[1]) : zelFSOpenLayers((const char* const*)(argv + 1), argc - 1);
  if (fs == NULL) {
    fprintf(stderr, "consumer_walk: cannot open %s\n", argv[1]);
    return 1;
  }
  walked = walk(fs, "");
  zelFSClose(fs);
  return walked ? 0 : 1;
}
