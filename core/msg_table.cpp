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

extern "C" __attribute__((visibility("hidden"))) const axo_msg_row axo_msgtab[AXO_MSG_COUNT] = {
#define AXO_MSG(id, kind, text) {id, kind, static_cast<uint32_t>(offsetof(Texts, t##id))},
#include "msgtab.inc"
#undef AXO_MSG
};

extern "C" const char *axo_msg_text(int id) { return reinterpret_cast<const char *>(&kTexts) + axo_msgtab[id].text; }
