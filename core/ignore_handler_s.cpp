// The constraint handler that does nothing.
#include "axo_core.h"

AXO_API void axo_serv_ignore_handler_s(const char *msg, void *ptr, int error) {
    (void)msg;
    (void)ptr;
    (void)error;
}
