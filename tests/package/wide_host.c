/* A Windows host that holds its names as wide strings, as Windows gives them: wide_host FS
 * NAME writes one file of FS to standard output. The conversion to UTF-8 is the Windows
 * zip's README.txt's own lines, which scripts/package takes from it into readme_snippet.inc
 * (with wide the name, fs the file system; it declares file). */
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>

#include <zelFSBase.h>

static char* Utf8(const wchar_t* wide) {
  int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, NULL, 0, NULL, NULL);
  char* utf8 = malloc((size_t)size);
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, size, NULL, NULL);
  return utf8;
}

static zelFSFile* OpenByWideName(zelFSFileSystem* fs, const wchar_t* wide) {
#include "readme_snippet.inc"
  return file;
}

int main(void) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == NULL || count != 3) {
    fprintf(stderr, "usage: wide_host FS NAME\n");
    return 2;
  }
  zelFSFileSystem* fs = zelFSOpen(Utf8(arguments[1]));
  zelFSFile* file = OpenByWideName(fs, arguments[2]);
  if (file == NULL) {
    fprintf(stderr, "wide_host: cannot open the name: system error %lu\n", GetLastError());
    return 1;
  }
  _setmode(_fileno(stdout), _O_BINARY); /* the bytes as they are, no CRLF */
  char buffer[4096];
  int32_t got;
  while ((got = zelFSReadFile(file, buffer, sizeof buffer)) > 0) {
    fwrite(buffer, 1, (size_t)got, stdout);
  }
  zelFSCloseFile(file);
  zelFSClose(fs);
  return 0;
}
