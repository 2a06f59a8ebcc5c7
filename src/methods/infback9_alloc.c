/* The allocation functions zlib's contrib/infback9 falls back to when its caller gives none:
   zlib's internal zcalloc and zcfree, which a zlib library does not export. The build
   compiles infback9 with those names changed to these. */
#include <stdlib.h>

void* zelfs_infback9_calloc(void* opaque, unsigned items, unsigned size) {
  (void)opaque;
  return calloc(items, size);
}

void zelfs_infback9_free(void* opaque, void* pointer) {
  (void)opaque;
  free(pointer);
}
