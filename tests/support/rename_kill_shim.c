/* Test-only LD_PRELOAD shim: the process kills itself with SIGKILL at the moment it would rename a
 * file over the one named by SKINPROFIT_KILL_AT_RENAME (a file name, compared with the last element
 * of the rename's target; "*.xlsx" names every file that ends in ".xlsx", such as a report, whose
 * name changes with the time). It stands for a save killed between writing its temporary file and
 * putting it in place. Without the variable every rename goes through unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int is_target(const char* path) {
    const char* wanted = getenv("SKINPROFIT_KILL_AT_RENAME");
    if (wanted == NULL || *wanted == '\0' || path == NULL) return 0;
    const char* slash = strrchr(path, '/');
    const char* name = slash != NULL ? slash + 1 : path;
    if (wanted[0] == '*') {
        size_t nameLength = strlen(name), endLength = strlen(wanted + 1);
        return nameLength >= endLength && strcmp(name + nameLength - endLength, wanted + 1) == 0;
    }
    return strcmp(name, wanted) == 0;
}

int rename(const char* from, const char* to) {
    if (is_target(to)) kill(getpid(), SIGKILL);
    int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    return real(from, to);
}
