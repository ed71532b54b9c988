// Preloaded into the INDI driver by the hostile-clients test: stops the driver (SIGSTOP) at one
// chosen step of a local upload's save, so the test can kill it there with SIGKILL and see what
// the folder holds. The step is read from the file TESSALY_STOP_AT names ("write", "flush",
// "link" or "unlink"), which is removed as the stop happens, so the restarted driver runs on.
// Only calls on the save's hidden file (a name ending ".part") count; in any other program
// (indiserver itself gets the preload too) every call passes straight through.
//   write:  half of the bytes written, then the stop (a partial hidden file)
//   flush:  stopped before fsync (a whole hidden file, not yet flushed)
//   link:   stopped before the file takes its final name
//   unlink: stopped before the hidden name goes (the file stands under both names)
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static int InDriver(void) {
    return strcmp(program_invocation_short_name, "indi_tessaly_ccd") == 0;
}

static int Hidden(const char* path) {
    const size_t length = strlen(path);
    return length > 5 && strcmp(path + length - 5, ".part") == 0;
}

static int HiddenHandle(int fd) {
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0) return 0;
    path[length] = 0;
    return Hidden(path);
}

// Whether the chosen step is `step`; the choice is used up when it is.
static int StopsAt(const char* step) {
    const char* knob = getenv("TESSALY_STOP_AT");
    if (!knob || !InDriver()) return 0;
    const int saved = errno;
    char chosen[16] = {0};
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, knob, O_RDONLY | O_CLOEXEC);
    int match = 0;
    if (fd >= 0) {
        const ssize_t length = syscall(SYS_read, fd, chosen, sizeof chosen - 1);
        syscall(SYS_close, fd);
        if (length > 0) {
            chosen[strcspn(chosen, "\n")] = 0;
            match = strcmp(chosen, step) == 0;
        }
    }
    if (match) syscall(SYS_unlinkat, AT_FDCWD, knob, 0);
    errno = saved;
    return match;
}

ssize_t write(int fd, const void* data, size_t count) {
    static ssize_t (*real)(int, const void*, size_t);
    if (!real) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    if (count > 1 && HiddenHandle(fd) && StopsAt("write")) {
        const ssize_t half = real(fd, data, count / 2);
        raise(SIGSTOP);
        if (half < 0) return half;
        const ssize_t rest = real(fd, (const char*)data + half, count - (size_t)half);
        return rest < 0 ? rest : half + rest;
    }
    return real(fd, data, count);
}

int fsync(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    if (HiddenHandle(fd) && StopsAt("flush")) raise(SIGSTOP);
    return real(fd);
}

int link(const char* from, const char* to) {
    static int (*real)(const char*, const char*);
    if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "link");
    if (Hidden(from) && StopsAt("link")) raise(SIGSTOP);
    return real(from, to);
}

int unlink(const char* path) {
    static int (*real)(const char*);
    if (!real) real = (int (*)(const char*))dlsym(RTLD_NEXT, "unlink");
    if (Hidden(path) && StopsAt("unlink")) raise(SIGSTOP);
    return real(path);
}
