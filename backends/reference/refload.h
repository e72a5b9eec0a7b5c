/* Slot table shared by the generated forwarders and the loader of the
 * reference libraries. */
#ifndef AXO_REFLOAD_H
#define AXO_REFLOAD_H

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

#endif
