/* A stand-in for the Linux GPIB library: the functions the driver loads, each appending a line
 * to fake_gpib_log and returning the status the test put in fake_gpib_sta/err/cnt. Built three
 * ways: complete, without ibwait, and without ThreadIbcntl (as older libraries). */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

char fake_gpib_log[4096];
int fake_gpib_sta;
int fake_gpib_err;
long fake_gpib_cnt;

static void record(const char* format, ...) {
    size_t used = strlen(fake_gpib_log);
    va_list args;
    va_start(args, format);
    vsnprintf(fake_gpib_log + used, sizeof fake_gpib_log - used, format, args);
    va_end(args);
}

int ibdev(int board, int pad, int sad, int tmo, int eot, int eos) {
    record("ibdev(%d,%d,%d,%d,%d,%d)\n", board, pad, sad, tmo, eot, eos);
    return 7;
}

int ibclr(int ud) {
    record("ibclr(%d)\n", ud);
    return fake_gpib_sta;
}

int ibwrt(int ud, const void* data, long count) {
    record("ibwrt(%d,%.*s,%ld)\n", ud, (int)count, (const char*)data, count);
    return fake_gpib_sta;
}

int ibrd(int ud, void* buffer, long count) {
    static const char reply[] = "-45.3";
    long n = count < (long)strlen(reply) ? count : (long)strlen(reply);
    memcpy(buffer, reply, (size_t)n);
    record("ibrd(%d,%ld)\n", ud, count);
    return fake_gpib_sta;
}

#ifndef FAKE_WITHOUT_IBWAIT
int ibwait(int ud, int mask) {
    record("ibwait(%d,%d)\n", ud, mask);
    return fake_gpib_sta;
}
#endif

int ThreadIbsta(void) {
    record("ThreadIbsta\n");
    return fake_gpib_sta;
}

int ThreadIberr(void) {
    record("ThreadIberr\n");
    return fake_gpib_err;
}

int ThreadIbcnt(void) {
    record("ThreadIbcnt\n");
    return (int)fake_gpib_cnt;
}

#ifndef FAKE_WITHOUT_IBCNTL
long ThreadIbcntl(void) {
    record("ThreadIbcntl\n");
    return fake_gpib_cnt;
}
#endif
