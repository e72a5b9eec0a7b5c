// The built-in message table.
#include "msg_table.h"

extern "C" __attribute__((visibility("hidden"))) const axo_msg_row axo_msgtab[AXO_MSG_COUNT] = {
#include "msgtab.inc"
};
