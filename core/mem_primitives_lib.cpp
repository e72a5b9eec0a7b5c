// Byte fill and overlap-safe move, working in 4-byte words where alignment allows.
#include "axo_core.h"

namespace {

// Fills and moves go byte by byte up to a 4-byte boundary, then by words, then by bytes for the
// rest. The move picks its direction from the addresses, so overlapping source bytes are read
// before they are overwritten. The may_alias type lets words access objects of other types.
typedef uint32_t __attribute__((may_alias, aligned(4))) word_t;

inline bool aligned4(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 3u) == 0; }

} // namespace

AXO_API void axo_serv_mem_prim_set(void *dest, uint32_t len, uint8_t value) {
    uint8_t *d = static_cast<uint8_t *>(dest);
    while (len != 0 && !aligned4(d)) {
        *d++ = value;
        --len;
    }
    // Repeats the byte in all four positions: 0xAB becomes 0xABABABAB.
    const uint32_t word = value * 0x01010101u;
    for (; len >= 4; len -= 4, d += 4)
        *reinterpret_cast<word_t *>(d) = word;
    while (len-- != 0)
        *d++ = value;
}

AXO_API void axo_serv_mem_prim_move(void *dest, const void *src, uint32_t len) {
    uint8_t *d = static_cast<uint8_t *>(dest);
    const uint8_t *s = static_cast<const uint8_t *>(src);
    const uintptr_t da = reinterpret_cast<uintptr_t>(d);
    const uintptr_t sa = reinterpret_cast<uintptr_t>(s);
    // Equal low two bits mean both pointers reach alignment together: 0x1001 and 0x2005 do, 0x1001
    // and 0x2002 never, so those move bytewise.
    const bool words = ((da ^ sa) & 3u) == 0;

    if (da < sa) {
        // Ascending: every read lies at or above the write position.
        if (words) {
            while (len != 0 && !aligned4(d)) {
                *d++ = *s++;
                --len;
            }
            for (; len >= 4; len -= 4, d += 4, s += 4)
                *reinterpret_cast<word_t *>(d) = *reinterpret_cast<const word_t *>(s);
        }
        while (len-- != 0)
            *d++ = *s++;
        return;
    }

    // Descending from the last byte (also for dest == src).
    d += len;
    // Both cursors now stand one past the end, hence the decrement before each access.
    s += len;
    if (words) {
        while (len != 0 && !aligned4(d)) {
            *--d = *--s;
            --len;
        }
        for (; len >= 4; len -= 4) {
            d -= 4;
            s -= 4;
            *reinterpret_cast<word_t *>(d) = *reinterpret_cast<const word_t *>(s);
        }
    }
    while (len-- != 0)
        *--d = *--s;
}
