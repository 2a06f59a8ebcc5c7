/* The SDK's decoder of a 7z block (its coders and filters, PPMd H among them), with word accessors
 * defined at any address. */
#include "methods/lzma_sdk_words.h"

#include "7zDec.c"
