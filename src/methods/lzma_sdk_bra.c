/* The SDK's RISC branch filters, with word accessors defined at any address. */
#include "methods/lzma_sdk_words.h"

#include "Bra.c"
