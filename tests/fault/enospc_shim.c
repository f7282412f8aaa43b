/* A preloaded shim that plays a disk filling up, or a slow one, for the files
 * whose names start with "weight." (the map files and their temporary files):
 *  - SOMTRAIN_SHIM_SPACE=n: once such files have taken n bytes in all, a write
 *    to one writes what still fits and every later one fails with ENOSPC;
 *  - SOMTRAIN_SHIM_PAUSE_US=n: each write to one takes at most 4096 bytes and
 *    waits n microseconds first, so that writing a map file takes a while.
 * Other files and streams are left alone, so the trainer's message still
 * reaches standard error. Only
 * write and writev are seen: writes that the C library makes internally (its
 * buffered streams) pass by, and a test built on the shim then fails. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static long long spaceLeft = -1; /* -1: not read yet */
static long long pauseMicroseconds = 0;

static int isMapFile(int fd) {
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0) return 0;
    target[n] = '\0';
    const char* name = strrchr(target, '/');
    name = name ? name + 1 : target;
    return strncmp(name, "weight.", 7) == 0;
}

/* How many of `wanted` bytes may go to fd; -1 with errno ENOSPC when none. */
static ssize_t allowance(int fd, size_t wanted) {
    if (spaceLeft == -1) {
        const char* text = getenv("SOMTRAIN_SHIM_SPACE");
        spaceLeft = text ? atoll(text) : (1LL << 62);
        text = getenv("SOMTRAIN_SHIM_PAUSE_US");
        pauseMicroseconds = text ? atoll(text) : 0;
    }
    if (wanted == 0 || !isMapFile(fd)) return (ssize_t)wanted;
    if (pauseMicroseconds > 0) {
        usleep((useconds_t)pauseMicroseconds);
        if (wanted > 4096) wanted = 4096;
    }
    if (spaceLeft <= 0) {
        errno = ENOSPC;
        return -1;
    }
    size_t granted = wanted < (size_t)spaceLeft ? wanted : (size_t)spaceLeft;
    spaceLeft -= (long long)granted;
    return (ssize_t)granted;
}

ssize_t write(int fd, const void* data, size_t size) {
    static ssize_t (*next)(int, const void*, size_t);
    if (!next) *(void**)&next = dlsym(RTLD_NEXT, "write");
    ssize_t granted = allowance(fd, size);
    return granted < 0 ? -1 : next(fd, data, (size_t)granted);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
    static ssize_t (*next)(int, const struct iovec*, int);
    if (!next) *(void**)&next = dlsym(RTLD_NEXT, "writev");
    size_t total = 0;
    for (int i = 0; i < count; ++i) total += parts[i].iov_len;
    if (total == 0 || !isMapFile(fd)) return next(fd, parts, count);
    /* Writes part by part, so that a short grant is honoured exactly. */
    ssize_t done = 0;
    for (int i = 0; i < count; ++i) {
        ssize_t n = write(fd, parts[i].iov_base, parts[i].iov_len);
        if (n < 0) return done > 0 ? done : -1;
        done += n;
        if ((size_t)n < parts[i].iov_len) break;
    }
    return done;
}
