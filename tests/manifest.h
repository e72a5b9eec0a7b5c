// The generated manifest as a table: one row per entry point.
#pragma once

#include <string.h>

#include <string>

struct ManifestRow {
    const char *family, *table, *names, *lookup, *resolver, *policy, *kind, *sig, *slot, *width, *plain, *store, *fwd,
        *via, *where;

    std::string primary() const { return std::string(names, strcspn(names, ",")); }
};

inline constexpr ManifestRow kManifest[] = {
#define AXO_ENTRY(...) {__VA_ARGS__},
#include "manifest.def"
#undef AXO_ENTRY
};
