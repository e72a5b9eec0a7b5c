// The object that holds an address, found by its load segments.
#include <link.h>
#include <stdint.h>

#include "object_file.h"

namespace {

struct Search {
    uintptr_t addr;
    const char *file;
    bool found;
};

int visit(struct dl_phdr_info *info, size_t, void *data) {
    auto *s = static_cast<Search *>(data);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        // One unsigned comparison checks both bounds, as an address below the segment wraps to a
        // huge value. For start 0x1000 and size 0x200, 0x11ff matches and 0x1200 does not.
        if (ph.p_type == PT_LOAD && s->addr - (info->dlpi_addr + ph.p_vaddr) < ph.p_memsz) {
            s->file = info->dlpi_name;
            s->found = true;
            // A nonzero result ends the dl_iterate_phdr walk.
            return 1;
        }
    }
    return 0;
}

} // namespace

extern "C" bool axo_object_file(const void *addr, const char **file) {
    Search s = {reinterpret_cast<uintptr_t>(addr), nullptr, false};
    dl_iterate_phdr(visit, &s);
    *file = s.file;
    return s.found;
}
