// The built-in message table (generated from messages.txt).
#include "msg_table.h"

const axo_msg_row axo_msgtab[] = {
#include "msgtab.inc"
};
const int axo_msg_count = sizeof axo_msgtab / sizeof axo_msgtab[0];
