/* Test-only LD_PRELOAD shim: sleeps return at once, and each requested duration is appended as one
 * line "<seconds>.<nanoseconds> <wall-clock seconds>.<nanoseconds>" to the file named by
 * SKINPROFIT_SLEEP_LOG (when set); the wall-clock time of the call lets a test place the pause
 * among the requests that the stand-in sites recorded.
 *
 * With SKINPROFIT_CLOCK_SPEED set to a factor above 1, the monotonic clocks run that many times
 * faster from the process's first reading on (the wall clock is left alone), so that a time limit
 * of minutes passes in seconds of real waiting. */
#define _GNU_SOURCE
#include <dlfcn.h>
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

static int is_monotonic(clockid_t clock) {
    return clock == CLOCK_MONOTONIC || clock == CLOCK_MONOTONIC_COARSE || clock == CLOCK_MONOTONIC_RAW ||
           clock == CLOCK_BOOTTIME;
}

int clock_gettime(clockid_t clock, struct timespec* now) {
    static int (*real)(clockid_t, struct timespec*) = NULL;
    static double speed = -1;
    static long long base[16];  /* first reading of each clock, nanoseconds; 0: none yet */
    if (real == NULL) real = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
    int result = real(clock, now);
    if (result != 0 || !is_monotonic(clock) || clock < 0 || clock >= 16) return result;
    if (speed < 0) {
        const char* text = getenv("SKINPROFIT_CLOCK_SPEED");
        speed = text != NULL ? atof(text) : 0;
    }
    if (speed <= 1) return result;
    long long real_ns = (long long)now->tv_sec * 1000000000LL + now->tv_nsec;
    if (base[clock] == 0) base[clock] = real_ns;
    long long fast = base[clock] + (long long)((double)(real_ns - base[clock]) * speed);
    now->tv_sec = fast / 1000000000LL;
    now->tv_nsec = fast % 1000000000LL;
    return result;
}
