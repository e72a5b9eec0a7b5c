#ifndef AXO_MSG_TABLE_H
#define AXO_MSG_TABLE_H

#include <stdint.h>

struct axo_msg_row {
    int32_t id;
    int32_t kind;
    const char *text;
};

// The built-in table, one row per id from 0, and its length.
extern "C" __attribute__((visibility("hidden"))) const axo_msg_row axo_msgtab[];
extern "C" __attribute__((visibility("hidden"))) const int axo_msg_count;

#endif
