// Allocator pointers for the backends and the application.
#include <stdlib.h>

#include "axo_core.h"

void *(*i_malloc)(size_t) = malloc;
void *(*i_calloc)(size_t, size_t) = calloc;
void *(*i_realloc)(void *, size_t) = realloc;
void (*i_free)(void *) = free;
