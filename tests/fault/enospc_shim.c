/* A preloaded shim that plays a disk filling up, or a slow one, for the files
 * whose names start with "weight." (the map files and their temporary files,
 * named or unnamed):
 *  - SOMTRAIN_SHIM_SPACE=n: once such files have taken n bytes in all, a write
 *    to one writes what still fits and every later one fails with ENOSPC;
 *  - SOMTRAIN_SHIM_PAUSE_US=n: each write to one takes at most 4096 bytes and
 *    waits n microseconds first, so that writing a map file takes a while.
 * Other files and streams are left alone, so the trainer's message still
 * reaches standard error. Only
 * write and writev are seen: writes that the C library makes internally (its
 * buffered streams) pass by, and a test built on the shim then fails.
 *
 * It also plays a file system without unnamed temporary files, and a data
 * file that changes while it is read:
 *  - SOMTRAIN_SHIM_NO_TMPFILE=1: open with O_TMPFILE fails with EOPNOTSUPP;
 *  - SOMTRAIN_SHIM_DATA=name with SOMTRAIN_SHIM_DATA_SIZE=n or
 *    SOMTRAIN_SHIM_DATA_APPEND=text: at the first pread of the file `name`
 *    (in the working directory) it is cut to n bytes, or has text appended,
 *    after the reader has taken its size.
 *
 * And memory that leaves no room for another thread's stack:
 *  - SOMTRAIN_SHIM_NO_THREADS=1: pthread_create fails with EAGAIN, as it does
 *    under a limit on the address space too tight for a thread's stack.
 *
 * And a record of the threads a process starts:
 *  - SOMTRAIN_SHIM_THREAD_LOG=path: every thread started appends a line to
 *    the file `path`, written before pthread_create returns (so that the
 *    log is complete whenever and however the process ends): "thread", and
 *    " GOMP_SPINCOUNT=value" where the environment that the process image
 *    started with (/proc/self/environ, which the OpenMP runtime read when
 *    it was loaded) holds that variable. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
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
    if (strncmp(name, "weight.", 7) == 0) return 1;
    /* An unnamed temporary file shows as "#inode (deleted)"; only map files
     * are written so. */
    const size_t length = strlen(name);
    return name[0] == '#' && length > 10 && strcmp(name + length - 10, " (deleted)") == 0;
}

/* The base name of what fd refers to, or "" when it has none. */
static const char* fileNameOf(int fd, char* target, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, size - 1);
    if (n < 0) n = 0;
    target[n] = '\0';
    const char* name = strrchr(target, '/');
    return name ? name + 1 : target;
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

static int openWith(const char* symbol, int directory, const char* path, int flags, mode_t mode) {
    const char* refuse = getenv("SOMTRAIN_SHIM_NO_TMPFILE");
    if (refuse && refuse[0] == '1' && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (directory == -1) {
        int (*next)(const char*, int, ...);
        *(void**)&next = dlsym(RTLD_NEXT, symbol);
        return next(path, flags, mode);
    }
    int (*next)(int, const char*, int, ...);
    *(void**)&next = dlsym(RTLD_NEXT, symbol);
    return next(directory, path, flags, mode);
}

static mode_t modeOf(int flags, va_list arguments) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(arguments, int) : 0;
}

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openWith("open", -1, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openWith("open64", -1, path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openWith("openat", directory, path, flags, mode);
}

/* Changes the data file once, before the first read of it by offset. */
static void changeDataFile(int fd) {
    static int done = 0;
    const char* name = getenv("SOMTRAIN_SHIM_DATA");
    if (!name || __atomic_load_n(&done, __ATOMIC_ACQUIRE)) return;
    char target[4096];
    if (strcmp(fileNameOf(fd, target, sizeof target), name) != 0) return;
    if (__atomic_exchange_n(&done, 1, __ATOMIC_ACQ_REL)) return;
    const char* size = getenv("SOMTRAIN_SHIM_DATA_SIZE");
    const char* text = getenv("SOMTRAIN_SHIM_DATA_APPEND");
    if (size && truncate(name, atoll(size)) != 0) abort();
    if (text) {
        FILE* file = fopen(name, "a");
        if (!file || fputs(text, file) < 0 || fclose(file) != 0) abort();
    }
}

ssize_t pread(int fd, void* data, size_t size, off_t offset) {
    static ssize_t (*next)(int, void*, size_t, off_t);
    if (!next) *(void**)&next = dlsym(RTLD_NEXT, "pread");
    changeDataFile(fd);
    return next(fd, data, size, offset);
}

ssize_t pread64(int fd, void* data, size_t size, off_t offset) {
    static ssize_t (*next)(int, void*, size_t, off_t);
    if (!next) *(void**)&next = dlsym(RTLD_NEXT, "pread64");
    changeDataFile(fd);
    return next(fd, data, size, offset);
}

/* Appends " GOMP_SPINCOUNT=value" to `line` where the starting environment
 * holds the variable (value cut to what fits). */
static void appendStartingSpinCount(char* line, size_t size) {
    static char environment[65536];
    const int fd = open("/proc/self/environ", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    size_t filled = 0;
    ssize_t n;
    while (filled < sizeof environment - 1 && (n = read(fd, environment + filled, sizeof environment - 1 - filled)) > 0)
        filled += (size_t)n;
    close(fd);
    environment[filled] = '\0';
    for (size_t at = 0; at < filled; at += strlen(environment + at) + 1) {
        if (strncmp(environment + at, "GOMP_SPINCOUNT=", 15) == 0) {
            strcat(line, " ");
            strncat(line, environment + at, size - strlen(line) - 2);
            return;
        }
    }
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*), void* argument) {
    static int (*next)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    const char* refused = getenv("SOMTRAIN_SHIM_NO_THREADS");
    if (refused && strcmp(refused, "1") == 0) return EAGAIN;
    if (!next) *(void**)&next = dlsym(RTLD_NEXT, "pthread_create");
    const int started = next(thread, attributes, run, argument);
    const char* log = getenv("SOMTRAIN_SHIM_THREAD_LOG");
    if (started == 0 && log && *log) {
        char line[256] = "thread";
        appendStartingSpinCount(line, sizeof line);
        strcat(line, "\n");
        const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const ssize_t length = (ssize_t)strlen(line);
            if (write(fd, line, (size_t)length) != length) abort(); /* a short log would pass for fewer threads */
            close(fd);
        }
    }
    return started;
}
