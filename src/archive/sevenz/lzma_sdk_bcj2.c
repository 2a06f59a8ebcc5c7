/* The SDK's BCJ2 decoder, with word accessors defined at any
 * address. */
#include "methods/lzma_sdk_words.h"

#include "Bcj2.c"
