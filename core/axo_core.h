// Exported functions of the dispatch core.
#ifndef AXO_CORE_H
#define AXO_CORE_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
#define AXO_API extern "C" __attribute__((visibility("default")))
#else
#define AXO_API extern __attribute__((visibility("default")))
#endif

// Allocator pointers, starting as the process's malloc, calloc, realloc, free.
AXO_API void *(*i_malloc)(size_t);
AXO_API void *(*i_calloc)(size_t, size_t);
AXO_API void *(*i_realloc)(void *, size_t);
AXO_API void (*i_free)(void *);

// Lock, exit path, resolvers.
AXO_API int *axo_sdl_lock(void);
AXO_API int axo_sdl_unlock(void);
AXO_API void axo_serv_iface_exit(int status);
AXO_API void *axo_sdl_load_function(const char *name);
AXO_API void *axo_sdl_load_sycl_function(const char *name);
AXO_API void *axo_sdl_load_cdft_function(const char *name);
AXO_API void *axo_sdl_load_cdft_core_function(const char *name);

// Layer setters and getters.
AXO_API int AXO_Set_Threading_Layer(int code);
AXO_API int axo_set_threading_layer(const int *code);
AXO_API int axo_sdl_get_threading_layer(void);
AXO_API int AXO_Set_Interface_Layer(int code);
AXO_API int axo_set_interface_layer(const int *code);
AXO_API int axo_determine_interface_layer(void);

// Messages: the ids the core prints, and where axo_serv_print sends them.
enum {
    AXO_MSG_CANNOT_LOAD = 1,   // "Vexil AXO FATAL ERROR: Cannot load %s."
    AXO_MSG_NO_FUNCTION = 3,   // "Vexil AXO FATAL ERROR: Error on loading function %s."
    AXO_MSG_LOAD_ERROR = 1430, // "VEXIL AXO ERROR: %s."
};
enum { AXO_TO_STDOUT = 0, AXO_TO_STDERR = 1 };
// A formatted message's buffer: a text that does not fit prints as an empty line.
enum { AXO_MSG_TEXT_MAX = 512 };
// Bits of the interface layer code.
enum { AXO_IFACE_ILP64 = 1, AXO_IFACE_GNU = 2 };
// Status every fatal condition exits with.
enum { AXO_EXIT_STATUS = 2 };
AXO_API void axo_serv_print(int dest, int id, int count, ...);
AXO_API const char *axo_serv_get_msg(int id, int count, ...);
AXO_API void axo_serv_format_print(int dest, const char *format, int count, ...);
AXO_API void axo_serv_file_format_print(FILE *stream, const char *format, int count, ...);

// Environment.
AXO_API int axo_serv_getenv(const char *name, char *buf, int len);
AXO_API void axo_serv_set_envmode_variable(int mode);
AXO_API int axo_serv_get_envmode_variable(void);
AXO_API int axo_serv_libc_is_static(void);

// Formatted input and output.
AXO_API FILE *axo_serv_fopen(const char *path, const char *mode);
AXO_API int axo_serv_fclose(FILE *stream);
AXO_API int axo_serv_printf_s(const char *format, ...);
AXO_API int axo_serv_fprintf_stdout_s(const char *format, ...);
AXO_API int axo_serv_fprintf_stderr_s(const char *format, ...);
AXO_API int axo_serv_vfprintf_s(FILE *stream, const char *format, va_list ap);
AXO_API int axo_serv_vfprintf_stdout_s(const char *format, va_list ap);
AXO_API int axo_serv_vfprintf_stderr_s(const char *format, va_list ap);
AXO_API int axo_serv_fprintf_s(FILE *stream, const char *format, ...);
AXO_API int axo_serv_sprintf_s(char *dest, size_t dmax, const char *format, ...);
AXO_API int axo_serv_vsprintf_s(char *dest, size_t dmax, const char *format, va_list ap);
AXO_API int axo_serv_snprintf_s(char *dest, size_t dmax, size_t count, const char *format, ...);
AXO_API int axo_serv_vsnprintf_s(char *dest, size_t dmax, size_t count, const char *format, va_list ap);
AXO_API char *axo_serv_sprintf_char_s(char *dest, size_t *room, const char *format, ...);
AXO_API int axo_serv_sscanf_s(const char *text, const char *format, ...);
AXO_API int axo_serv_fscanf_s(FILE *stream, const char *format, ...);

// Bounded memory and string functions.
typedef void (*axo_constraint_handler_t)(const char *msg, void *ptr, int error);
AXO_API int axo_serv_memcpy_s(void *dest, size_t dmax, const void *src, size_t smax);
AXO_API int axo_serv_strncpy_s(char *dest, size_t dmax, const char *src, size_t slen);
AXO_API int axo_serv_strncat_s(char *dest, size_t dmax, const char *src, size_t slen);
AXO_API size_t axo_serv_strnlen_s(const char *s, size_t dmax);
AXO_API axo_constraint_handler_t axo_serv_set_mem_constraint_handler_s(axo_constraint_handler_t h);
AXO_API axo_constraint_handler_t axo_serv_set_str_constraint_handler_s(axo_constraint_handler_t h);
AXO_API void axo_serv_invoke_safe_mem_constraint_handler(const char *msg, void *ptr, int error);
AXO_API void axo_serv_invoke_safe_str_constraint_handler(const char *msg, void *ptr, int error);
AXO_API void axo_serv_ignore_handler_s(const char *msg, void *ptr, int error);
AXO_API void axo_serv_mem_prim_set(void *dest, uint32_t len, uint8_t value);
AXO_API void axo_serv_mem_prim_move(void *dest, const void *src, uint32_t len);

// Error codes of the bounded functions.
enum {
    AXO_ESNULLP = 400,  // null pointer
    AXO_ESZEROL = 401,  // zero length
    AXO_ESLEMAX = 403,  // length exceeds its limit
    AXO_ESOVRLP = 404,  // overlap
    AXO_ESNOSPC = 406,  // not enough space
    AXO_ESUNTERM = 407, // unterminated destination
};

#define AXO_RSIZE_MAX_MEM 0x10000000UL
#define AXO_RSIZE_MAX_STR 4096UL

#endif
