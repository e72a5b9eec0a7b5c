// Allocator pointers for the backends and the application.
#include <stdlib.h>

#include "axo_core.h"

extern "C" {
__attribute__((visibility("default"))) void *(*i_malloc)(size_t) = malloc;
__attribute__((visibility("default"))) void *(*i_calloc)(size_t, size_t) = calloc;
__attribute__((visibility("default"))) void *(*i_realloc)(void *, size_t) = realloc;
__attribute__((visibility("default"))) void (*i_free)(void *) = free;
}
