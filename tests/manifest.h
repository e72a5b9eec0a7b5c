// The generated manifest as a table: one row per entry point.
#pragma once

#include <string.h>

#include <string>

#include "manifest_fields.h"

// Every field a string; a row left out of the table has every one empty.
struct ManifestRow {
#define AXO_FIELD(name) const char *name = "";
    AXO_MANIFEST_FIELDS(AXO_FIELD)
#undef AXO_FIELD

    std::string primary() const { return std::string(names, strcspn(names, ",")); }
};

inline constexpr ManifestRow kManifest[] = {
#define AXO_ENTRY(...) {__VA_ARGS__},
#include "manifest.def"
#undef AXO_ENTRY
};
