/* Demonstration: a program linked against libaxo_rt.so.2 alone.  It uses a
 * few core services, makes a first call through a binding stub and shows
 * which backend libraries the loader opened, read from the process itself. */
#include <stdio.h>
#include <string.h>

#include "axo_core.h"

extern void AXO_Set_Exit_Handler(void (*handler)(int));
extern int AXO_Get_Max_Threads(void);

static int failures;

static void keep_going(int status) {
    ++failures;
    printf("  (exit handler called with status %d)\n", status);
}

static void print_opened(void) {
    FILE *maps = fopen("/proc/self/maps", "r");
    char line[4096], last[4096] = "";
    if (maps == NULL)
        return;
    printf("backend libraries in the process:\n");
    while (fgets(line, sizeof line, maps) != NULL) {
        char *path = strchr(line, '/');
        if (path == NULL || strstr(path, "libaxo_") == NULL && strstr(path, "omp") == NULL &&
                                strstr(path, "librtq") == NULL)
            continue;
        if (strcmp(path, last) != 0)
            printf("  %s", path);
        strcpy(last, path);
    }
    fclose(maps);
}

int main(void) {
    char buf[64];
    printf("message 1: %s\n", axo_serv_get_msg(1, 1, "libexample.so"));
    printf("bounded copy of a 9-character text into 8 bytes: code %d\n",
           axo_serv_strncpy_s(buf, 8, "too long!", 9));
    printf("threading layer before the first lookup: %d\n", axo_sdl_get_threading_layer());

    AXO_Set_Exit_Handler(keep_going);
    int threads = AXO_Get_Max_Threads();
    printf("AXO_Get_Max_Threads() = %d%s\n", threads, failures ? " (no backend answered)" : "");
    printf("threading layer %d, interface layer %d\n", axo_sdl_get_threading_layer(),
           axo_determine_interface_layer());
    print_opened();
    return 0;
}
