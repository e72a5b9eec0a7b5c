// Formatted input and output over the C library, with bounded formatters.
#include <stdarg.h>
#include <stdio.h>

#include "axo_core.h"

namespace {

constexpr size_t kIntMax = 0x7fffffff;
constexpr size_t kSizeMax = ~size_t(0);
constexpr size_t kObjectMax = kSizeMax >> 1; // no object is larger: half the address space
constexpr size_t kLineBuffer = 1024;

// A destination size no object can have is a constraint violation: the
// caller is told through the string constraint handler, nothing is written.
bool size_too_large(size_t dmax, const char *msg) {
    if (dmax <= kObjectMax)
        return false;
    axo_serv_invoke_safe_str_constraint_handler(msg, nullptr, AXO_ESLEMAX);
    return true;
}

} // namespace

AXO_API FILE *axo_serv_fopen(const char *path, const char *mode) { return fopen(path, mode); }

AXO_API int axo_serv_fclose(FILE *stream) { return fclose(stream); }

AXO_API int axo_serv_vfprintf_s(FILE *stream, const char *format, va_list ap) { return vfprintf(stream, format, ap); }

AXO_API int axo_serv_vfprintf_stdout_s(const char *format, va_list ap) { return vfprintf(stdout, format, ap); }

AXO_API int axo_serv_vfprintf_stderr_s(const char *format, va_list ap) { return vfprintf(stderr, format, ap); }

AXO_API int axo_serv_printf_s(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = vfprintf(stdout, format, ap);
    va_end(ap);
    return r;
}

AXO_API int axo_serv_fprintf_stdout_s(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = vfprintf(stdout, format, ap);
    va_end(ap);
    return r;
}

AXO_API int axo_serv_fprintf_stderr_s(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = vfprintf(stderr, format, ap);
    va_end(ap);
    return r;
}

// A text that does not fit leaves an empty string, never a partial one.
AXO_API int axo_serv_vsprintf_s(char *dest, size_t dmax, const char *format, va_list ap) {
    if (format == nullptr || dest == nullptr || dmax == 0 || size_too_large(dmax, "sprintf_s: dmax exceeds max"))
        return -1;
    const size_t size = dmax <= kIntMax ? dmax : kIntMax + 1;
    const int r = vsnprintf(dest, size, format, ap);
    if (r < 0) {
        dest[0] = '\0';
        return -1;
    }
    dest[size - 1] = '\0';
    if (static_cast<size_t>(r) < dmax)
        return r;
    dest[0] = '\0';
    return -1;
}

AXO_API int axo_serv_sprintf_s(char *dest, size_t dmax, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = axo_serv_vsprintf_s(dest, dmax, format, ap);
    va_end(ap);
    return r;
}

// At most count characters; a text cut by count keeps its first count characters.
AXO_API int axo_serv_vsnprintf_s(char *dest, size_t dmax, size_t count, const char *format, va_list ap) {
    if (format == nullptr || dest == nullptr || dmax == 0 || size_too_large(dmax, "snprintf_s: dmax exceeds max"))
        return -1;
    const size_t size = count < dmax ? count + 1 : dmax;
    const int r = vsnprintf(dest, size, format, ap);
    if (r < 0) {
        dest[0] = '\0';
        return -1;
    }
    dest[size - 1] = '\0';
    if (count<dmax &&static_cast<size_t>(r)> count)
        return -1;
    if (static_cast<size_t>(r) < dmax)
        return r;
    if (count != kSizeMax)
        dest[0] = '\0';
    return -1;
}

AXO_API int axo_serv_snprintf_s(char *dest, size_t dmax, size_t count, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = axo_serv_vsnprintf_s(dest, dmax, count, format, ap);
    va_end(ap);
    return r;
}

// Appends at a cursor; *room counts the characters still allowed, not the NUL.
AXO_API char *axo_serv_sprintf_char_s(char *dest, size_t *room, const char *format, ...) {
    if (room == nullptr)
        return dest;
    size_t avail = *room;
    if (avail > kIntMax)
        avail = kIntMax;
    va_list ap;
    va_start(ap, format);
    const int r = axo_serv_vsnprintf_s(dest, avail + 1, avail, format, ap);
    va_end(ap);
    // Read the room again: an argument may have pointed into it.
    size_t now = *room;
    if (now > kIntMax)
        now = kIntMax;
    const size_t n = (r >= 0 && static_cast<size_t>(r) <= now) ? static_cast<size_t>(r) : now;
    *room -= n;
    // Integer arithmetic: dest may be null, and a null cursor still consumes the room.
    return reinterpret_cast<char *>(reinterpret_cast<uintptr_t>(dest) + n);
}

// Writes the whole text or nothing: -1 when it is not written in full.
AXO_API int axo_serv_fprintf_s(FILE *stream, const char *format, ...) {
    if (stream == nullptr)
        return -1;
    char buf[kLineBuffer];
    va_list ap;
    va_start(ap, format);
    const int r = axo_serv_vsprintf_s(buf, sizeof buf, format, ap);
    va_end(ap);
    if (r < 0)
        return -1;
    const int w = fputs(buf, stream);
    return w < 0 ? -1 : w;
}

AXO_API int axo_serv_sscanf_s(const char *text, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = vsscanf(text, format, ap);
    va_end(ap);
    return r;
}

AXO_API int axo_serv_fscanf_s(FILE *stream, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = vfscanf(stream, format, ap);
    va_end(ap);
    return r;
}
