/* The SDK's reader of 7z headers, with word accessors defined at any
 * address. */
#include "methods/lzma_sdk_words.h"

#include "7zArcIn.c"
