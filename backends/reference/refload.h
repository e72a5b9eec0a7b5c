/* Slot table shared by the generated forwarders and the loader of the
 * reference libraries. */
#ifndef AXO_REFLOAD_H
#define AXO_REFLOAD_H

#include <stddef.h>

#define AXO_HIDDEN __attribute__((visibility("hidden")))

struct axo_ref_entry {
    const char *name;   /* exported name of the forwarder */
    const char *symbol; /* routine of the reference library */
    int lib;            /* index into the reference library list */
};

/* One slot per forwarder, filled on first use of its library. */
extern AXO_HIDDEN void *axo_ref_slots[];
extern AXO_HIDDEN const unsigned axo_ref_count;
extern AXO_HIDDEN const struct axo_ref_entry axo_ref_table[];
/* 1 when the layer's plain names take 8-byte integers. */
extern AXO_HIDDEN const int axo_ref_wide;

/* Fills every slot of the library that serves *slot and returns *slot;
 * reports and aborts when that routine cannot be had. */
AXO_HIDDEN void *axo_ref_fill(void **slot);

/* How many characters of a routine name the ILAENV family should read:
 * its letters, digits and underscores, at most AXO_REF_NAME_MAX. */
enum { AXO_REF_NAME_MAX = 16 };
AXO_HIDDEN size_t axo_ref_name_length(const char *name);

/* A forwarder of the ILAENV family (ISPEC, NAME, OPTS, four integers, then
 * the two hidden lengths).  The callers' stubs pass 1 as NAME's length,
 * and the routines read a name only as far as its length: the routine gets
 * the length the name itself shows.  OPTS keeps its length: the routines
 * read at most its first character.  The integers and the result pass
 * through untouched, in either width. */
typedef long axo_ref_named_fn(void *ispec, const char *name, const char *opts, void *n1, void *n2, void *n3, void *n4,
                              size_t name_len, size_t opts_len);
#define AXO_REF_NAMED(fwd, slot)                                                                                       \
    __attribute__((visibility("default"))) long fwd(void *ispec, const char *name, const char *opts, void *n1,        \
                                                    void *n2, void *n3, void *n4, size_t name_len, size_t opts_len) {  \
        (void)name_len;                                                                                                \
        axo_ref_named_fn *f = (axo_ref_named_fn *)__atomic_load_n(&axo_ref_slots[slot], __ATOMIC_ACQUIRE);            \
        if (f == NULL)                                                                                                 \
            f = (axo_ref_named_fn *)axo_ref_fill(&axo_ref_slots[slot]);                                                \
        return f(ispec, name, opts, n1, n2, n3, n4, axo_ref_name_length(name), opts_len);                              \
    }

#endif
