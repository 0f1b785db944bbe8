/* Test-only LD_PRELOAD shim: sleeps return at once, and each requested duration is appended as one
 * line "<seconds>.<nanoseconds> <wall-clock seconds>.<nanoseconds>" to the file named by
 * SKINPROFIT_SLEEP_LOG (when set); the wall-clock time of the call lets a test place the pause
 * among the requests that the stand-in sites recorded. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void record(const struct timespec* duration) {
    const char* path = getenv("SKINPROFIT_SLEEP_LOG");
    if (path == NULL || *path == '\0' || duration == NULL) return;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    char line[96];
    int n = snprintf(line, sizeof line, "%lld.%09ld %lld.%09ld\n", (long long)duration->tv_sec, duration->tv_nsec,
                     (long long)now.tv_sec, now.tv_nsec);
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0) return;
    if (write(fd, line, (size_t)n) < 0) { /* nothing to do */ }
    close(fd);
}

int nanosleep(const struct timespec* req, struct timespec* rem) {
    record(req);
    if (rem != NULL) memset(rem, 0, sizeof *rem);
    return 0;
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* req, struct timespec* rem) {
    (void)clock;
    if (flags & TIMER_ABSTIME) {
        struct timespec now;
        clock_gettime(clock, &now);
        struct timespec left = {req->tv_sec - now.tv_sec, req->tv_nsec - now.tv_nsec};
        if (left.tv_nsec < 0) { left.tv_nsec += 1000000000L; left.tv_sec -= 1; }
        if (left.tv_sec < 0) { left.tv_sec = 0; left.tv_nsec = 0; }
        record(&left);
    } else {
        record(req);
    }
    if (rem != NULL) memset(rem, 0, sizeof *rem);
    return 0;
}
