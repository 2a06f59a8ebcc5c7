/* A Windows host built the way Visual Studio builds one -- clang for the MSVC target, linked
 * by lld-link against lib/zelFSBase.lib -- but with no C runtime, which Visual Studio's own
 * libraries would provide: msvc_host FS NAME writes one file of FS to standard output. */
#include <zelFSBase.h>

typedef void* Handle;
__declspec(dllimport) Handle __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void* bytes, unsigned long count,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int status);
__declspec(dllimport) char* __stdcall GetCommandLineA(void);

/* The command line's two arguments after the program's name, split on spaces (no quoting). */
static char* NextArgument(char** cursor) {
  char* at = *cursor;
  while (*at == ' ')
    ++at;
  char* start = at;
  while (*at != 0 && *at != ' ')
    ++at;
  if (*at != 0)
    *at++ = 0;
  *cursor = at;
  return start;
}

void mainCRTStartup(void) {
  char* cursor = GetCommandLineA();
  NextArgument(&cursor); /* the program */
  const char* archive = NextArgument(&cursor);
  const char* name = NextArgument(&cursor);
  zelFSFileSystem* fs = zelFSOpen(archive);
  zelFSFile* file = zelFSCreateFile(fs, name, ZELFS_MODE_READ);
  if (file == 0)
    ExitProcess(1);
  static char buffer[4096];
  int32_t got;
  unsigned long written;
  while ((got = zelFSReadFile(file, buffer, sizeof buffer)) > 0) {
    WriteFile(GetStdHandle((unsigned long)-11), buffer, (unsigned long)got, &written, 0);
  }
  zelFSCloseFile(file);
  zelFSClose(fs);
  ExitProcess(0);
}
