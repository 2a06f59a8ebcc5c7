/* The SDK's x86 branch filter, with word accessors defined at any address. */
#include "methods/lzma_sdk_words.h"

#include "Bra86.c"
