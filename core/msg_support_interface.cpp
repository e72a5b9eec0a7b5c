// Message service: ids to texts (catalog or built-in table), formatted and
// printed on the chosen standard stream.
#include <nl_types.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "axo_core.h"
#include "msg_table.h"

namespace {

constexpr size_t kBuf = AXO_MSG_TEXT_MAX;
constexpr int kLangBuf = 64;

nl_catd message_catalog = reinterpret_cast<nl_catd>(-1);
int first_msg = 1;
int use_internal_msg = 1;
char get_msg_buf[kBuf];

// A conversion's signature: its '*' and '$' marks, length modifier and
// conversion letter.  Flags, widths and precisions may differ between the
// catalog and the built-in text; these may not.
struct Signature {
    char text[16] = {};
    size_t n = 0;
    bool fits = true; // false: too long to classify
    void add(char c) {
        if (n + 1 < sizeof text)
            text[n++] = c;
        else
            fits = false;
        text[n] = '\0';
    }
};

// The next conversion at or after p into sig; returns the text behind it,
// or null when there is none.
const char *next_conversion(const char *p, Signature &sig) {
    sig = Signature();
    while ((p = strchr(p, '%')) != nullptr) {
        ++p;
        if (*p == '%') {
            ++p;
            continue;
        }
        for (; *p != '\0' && strchr("-+ #0123456789.*'$", *p) != nullptr; ++p)
            if (*p == '*' || *p == '$')
                sig.add(*p);
        for (; *p != '\0' && strchr("hlLqjzt", *p) != nullptr; ++p)
            sig.add(*p);
        if (*p == '\0') {
            // A '%' cut off by the end: compare as a broken conversion.
            sig.add('!');
            return p;
        }
        sig.add(*p);
        return p + 1;
    }
    return nullptr;
}

// The catalog is outside input: its text is used only when it asks for the
// same arguments, in the same order, as the built-in text.  A conversion too
// long to classify matches nothing.
bool same_conversions(const char *a, const char *b) {
    Signature sa, sb;
    for (;;) {
        a = next_conversion(a, sa);
        b = next_conversion(b, sb);
        if (a == nullptr || b == nullptr)
            return a == b;
        if (!sa.fits || !sb.fits || strcmp(sa.text, sb.text) != 0)
            return false;
    }
}

nl_catd catalog() { return __atomic_load_n(&message_catalog, __ATOMIC_ACQUIRE); }

void open_catalog() {
    nl_catd cat = catopen("axo_msg.cat", 0);
    if (cat == reinterpret_cast<nl_catd>(-1)) {
        char value[kLangBuf];
        if (axo_serv_getenv("LANG", value, kLangBuf) > 0) {
            char lang[kLangBuf];
            memset(lang, 0, sizeof lang);
            axo_serv_memcpy_s(lang, kLangBuf - 1, value, kLangBuf - 1);
            char *dot = strchr(lang, '.');
            if (dot != nullptr) {
                *dot = '\0';
                setenv("LANG", lang, 1);
                cat = catopen("axo_msg.cat", 0);
            }
        }
    }
    __atomic_store_n(&message_catalog, cat, __ATOMIC_RELEASE);
    if (cat != reinterpret_cast<nl_catd>(-1))
        __atomic_store_n(&use_internal_msg, 0, __ATOMIC_RELEASE);
}

const char *message_text(int id) {
    if (id < 0 || id >= axo_msg_count)
        return "";
    if (__atomic_exchange_n(&first_msg, 0, __ATOMIC_ACQ_REL) != 0)
        open_catalog();
    const char *builtin = axo_msg_text(id);
    if (__atomic_load_n(&use_internal_msg, __ATOMIC_ACQUIRE) != 0)
        return builtin;
    const char *text = catgets(catalog(), 1, id, builtin);
    if (text == nullptr || (text != builtin && !same_conversions(text, builtin)))
        return builtin;
    return text;
}

void put(int dest, const char *text) {
    if (dest == 1 && stderr != nullptr)
        axo_serv_fprintf_stderr_s("%s", text);
    else
        axo_serv_printf_s("%s", text);
    fflush(nullptr);
}

} // namespace

AXO_API void axo_serv_print(int dest, int id, int count, ...) {
    (void)count;
    if (id != 0) {
        va_list ap;
        va_start(ap, count);
        char text[kBuf]; // each call its own: threads print at once
        axo_serv_vsprintf_s(text, kBuf, message_text(id), ap);
        va_end(ap);
        put(dest, text);
    }
    put(dest, "\n");
}

AXO_API const char *axo_serv_get_msg(int id, int count, ...) {
    if (id == 0)
        return "";
    const char *text = message_text(id);
    if (count <= 0)
        return text;
    va_list ap;
    va_start(ap, count);
    axo_serv_vsprintf_s(get_msg_buf, kBuf, text, ap);
    va_end(ap);
    return get_msg_buf;
}

AXO_API void axo_serv_format_print(int dest, const char *format, int count, ...) {
    if (count <= 0)
        return;
    va_list ap;
    va_start(ap, count);
    char text[kBuf];
    axo_serv_vsprintf_s(text, kBuf, format, ap);
    va_end(ap);
    put(dest, text);
}

AXO_API void axo_serv_file_format_print(FILE *stream, const char *format, int count, ...) {
    if (count <= 0)
        return;
    va_list ap;
    va_start(ap, count);
    char text[kBuf];
    axo_serv_vsprintf_s(text, kBuf, format, ap);
    va_end(ap);
    axo_serv_fprintf_s(stream, "%s", text);
}
