// The built-in message table: every text in one block, the rows pointing
// into it by offset.
#include <stddef.h>

#include "msg_table.h"

namespace {

struct Texts {
#define AXO_MSG(id, kind, text) char t##id[sizeof(text)];
#include "msgtab.inc"
#undef AXO_MSG
};

constexpr Texts kTexts = {
#define AXO_MSG(id, kind, text) text,
#include "msgtab.inc"
#undef AXO_MSG
};

} // namespace

const axo_msg_row axo_msgtab[] = {
#define AXO_MSG(id, kind, text) {id, kind, static_cast<uint32_t>(offsetof(Texts, t##id))},
#include "msgtab.inc"
#undef AXO_MSG
};
const int axo_msg_count = sizeof axo_msgtab / sizeof axo_msgtab[0];

const char *axo_msg_text(int id) { return reinterpret_cast<const char *>(&kTexts) + axo_msgtab[id].text; }
