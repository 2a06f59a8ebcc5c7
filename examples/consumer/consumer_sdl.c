/* Writes one file of a folder or an archive to stdout through an SDL_RWops, as SDL_image,
 * SDL_mixer or SDL_LoadWAV_RW would read it: consumer_sdl FS NAME */
#include <stdio.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <SDL.h>
#include <zelFSBase_sdl.h>

int main(int argc, char** argv) {
  char buffer[4096];
  size_t got;
  zelFSFileSystem* fs;
  SDL_RWops* file;

  if (argc != 3) {
    fprintf(stderr, "usage: consumer_sdl FS NAME\n");
    return 2;
  }
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY); /* the file's bytes, untranslated */
#endif
  fs = zelFSOpen(argv[1]);
  file = zelFS_RWFromName(fs, argv[2]);
  if (file == NULL) {
    fprintf(stderr, "consumer_sdl: %s\n", SDL_GetError());
    zelFSClose(fs);
    return 1;
  }
  while ((got = SDL_RWread(file, buffer, 1, sizeof buffer)) > 0) {
    fwrite(buffer, 1, got, stdout);
  }
  SDL_RWclose(file); /* closes the file too */
  zelFSClose(fs);
  return 0;
}
