#ifndef AXO_MSG_TABLE_H
#define AXO_MSG_TABLE_H

#include <stdint.h>

// A row of the built-in table; its text lies at byte text of the table's
// text block (an offset rather than a pointer: the table then needs no
// relocation when the library is loaded).
struct axo_msg_row {
    int32_t id;
    int32_t kind;
    uint32_t text;
};

// The table, one row per id from 0, and its length (the generated table's).
extern "C" __attribute__((visibility("hidden"))) const axo_msg_row axo_msgtab[];
extern "C" __attribute__((visibility("hidden"))) const int axo_msg_count;
// The text of row id.
extern "C" __attribute__((visibility("hidden"))) const char *axo_msg_text(int id);

#endif
