#ifndef AXO_MSG_TABLE_H
#define AXO_MSG_TABLE_H

#include <stdint.h>

struct axo_msg_row {
    int32_t id;
    int32_t kind;
    const char *text;
};

#define AXO_MSG_COUNT 1452

extern "C" __attribute__((visibility("hidden"))) const axo_msg_row axo_msgtab[AXO_MSG_COUNT];

#endif
