/* Serves the library's exported functions over standard input and output, so that a script
 * on the build machine can drive a library built for another platform (a DLL under Wine, a
 * 32-bit library under QEMU) as if it had loaded it. One request per line, hexadecimal for
 * strings, handles as numbers:
 *
 *   open HEXPATH          -> HANDLE (0 for null)
 *   create FS HEXNAME MODE -> HANDLE
 *   read FILE COUNT       -> N, then N raw bytes when N > 0
 *   closefile FILE        -> RESULT
 *   close FS              -> RESULT
 *
 * Under Wine an absolute POSIX path is given its drive, Z:, which Wine maps to /. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "zelFSBase.h"

static char* FromHex(const char* hex) {
  size_t length = strlen(hex) / 2, i;
  char* text = malloc(length + 1);
  for (i = 0; i < length; ++i) {
    unsigned value = 0;
    sscanf(hex + 2 * i, "%2x", &value);
    text[i] = (char)value;
  }
  text[length] = '\0';
  return text;
}

int main(void) {
  static char line[1 << 16];
  static char command[32], argument[1 << 15];
  static unsigned char buffer[1 << 20];
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  while (fgets(line, sizeof line, stdin) != NULL) {
    unsigned long long handle = 0, count = 0;
    long long mode = 0;
    argument[0] = '\0';
    if (sscanf(line, "%31s", command) != 1) {
      continue;
    }
    if (strcmp(command, "open") == 0) {
      char* path;
      sscanf(line, "%*s %32767s", argument);
      path = FromHex(argument);
#ifdef _WIN32
      if (path[0] == '/') {
        char* drive = malloc(strlen(path) + 3);
        strcpy(drive, "Z:");
        strcat(drive, path);
        free(path);
        path = drive;
      }
#endif
      printf("%llu\n", (unsigned long long)(size_t)zelFSOpen(path));
      free(path);
    } else if (strcmp(command, "create") == 0) {
      char* name;
      sscanf(line, "%*s %llu %32767s %lld", &handle, argument, &mode);
      name = FromHex(argument);
      printf("%llu\n", (unsigned long long)(size_t)zelFSCreateFile((zelFSFileSystem*)(size_t)handle,
                                                                   name, (int32_t)mode));
      free(name);
    } else if (strcmp(command, "read") == 0) {
      int32_t got;
      sscanf(line, "%*s %llu %llu", &handle, &count);
      if (count > sizeof buffer) {
        count = sizeof buffer;
      }
      got = zelFSReadFile((zelFSFile*)(size_t)handle, buffer, (uint32_t)count);
      printf("%ld\n", (long)got);
      if (got > 0) {
        fwrite(buffer, 1, (size_t)got, stdout);
      }
    } else if (strcmp(command, "closefile") == 0) {
      sscanf(line, "%*s %llu", &handle);
      printf("%ld\n", (long)zelFSCloseFile((zelFSFile*)(size_t)handle));
    } else if (strcmp(command, "close") == 0) {
      sscanf(line, "%*s %llu", &handle);
      printf("%ld\n", (long)zelFSClose((zelFSFileSystem*)(size_t)handle));
    }
    fflush(stdout);
  }
  return 0;
}
