/* Test-only LD_PRELOAD shim: sleeps return at once, and each requested duration is appended as one
 * line "<seconds>.<nanoseconds> <wall-clock seconds>.<nanoseconds>" to the file named by
 * SKINPROFIT_SLEEP_LOG (when set); the wall-clock time of the call lets a test place the pause
 * among the requests that the stand-in sites recorded.
 *
 * With SKINPROFIT_CLOCK_SPEED set to a factor above 1, a poll() that waits in vain advances the
 * monotonic clocks by that many times its real length (the wall clock is left alone), so that a
 * time limit of minutes over a silent peer passes in seconds of real waiting. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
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
    int n = snprintf(line, sizeof line, "%lld.%09ld %lld.%09ld\n", (long long)duration->tv_sec,
                     duration->tv_nsec, (long long)now.tv_sec, now.tv_nsec);
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0) return;
    if (write(fd, line, (size_t)n) < 0) { /* nothing to do */
    }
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
        if (left.tv_nsec < 0) {
            left.tv_nsec += 1000000000L;
            left.tv_sec -= 1;
        }
        if (left.tv_sec < 0) {
            left.tv_sec = 0;
            left.tv_nsec = 0;
        }
        record(&left);
    } else {
        record(req);
    }
    if (rem != NULL) memset(rem, 0, sizeof *rem);
    return 0;
}

/* Idle time passes faster: a poll() that waits in vain counts SKINPROFIT_CLOCK_SPEED times its real
 * length on the monotonic clocks, so that a time limit of minutes over a silent peer passes in
 * seconds; busy work (a TLS handshake, a transfer) runs at the real pace. */
static int (*real_clock_gettime)(clockid_t, struct timespec*) = NULL;
static double speed = -1;
static long long idle_extra_ns = 0;

static void load_real(void) {
    if (real_clock_gettime == NULL)
        real_clock_gettime = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
    if (speed < 0) {
        const char* text = getenv("SKINPROFIT_CLOCK_SPEED");
        speed = text != NULL ? atof(text) : 0;
    }
}

static int is_monotonic(clockid_t clock) {
    return clock == CLOCK_MONOTONIC || clock == CLOCK_MONOTONIC_COARSE || clock == CLOCK_MONOTONIC_RAW ||
           clock == CLOCK_BOOTTIME;
}

static long long real_monotonic_ns(void) {
    struct timespec now;
    real_clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

int clock_gettime(clockid_t clock, struct timespec* now) {
    load_real();
    int result = real_clock_gettime(clock, now);
    if (result != 0 || speed <= 1 || !is_monotonic(clock)) return result;
    long long ns = (long long)now->tv_sec * 1000000000LL + now->tv_nsec +
                   __atomic_load_n(&idle_extra_ns, __ATOMIC_RELAXED);
    now->tv_sec = ns / 1000000000LL;
    now->tv_nsec = ns % 1000000000LL;
    return result;
}

int poll(struct pollfd* fds, nfds_t count, int timeout) {
    static int (*real_poll)(struct pollfd*, nfds_t, int) = NULL;
    if (real_poll == NULL) real_poll = (int (*)(struct pollfd*, nfds_t, int))dlsym(RTLD_NEXT, "poll");
    load_real();
    if (speed <= 1 || timeout == 0) return real_poll(fds, count, timeout);
    long long before = real_monotonic_ns();
    int result = real_poll(fds, count, timeout);
    if (result == 0) {
        long long waited = real_monotonic_ns() - before;
        __atomic_add_fetch(&idle_extra_ns, (long long)((double)waited * (speed - 1)), __ATOMIC_RELAXED);
    }
    return result;
}
