#pragma once

#include <functional>
#include <memory>

#include "gpib/Driver.h"

// Passes every bus call to another driver and counts them, so a test can tell whether a call
// was made at all. `beforeRead`, when set, runs on the calling thread before each read.
class CountingDriver : public gpib::Driver {
public:
    explicit CountingDriver(std::unique_ptr<gpib::Driver> inner) : m_inner(std::move(inner)) {}

    gpib::Result ibdev(int board, int pad, int sad, int tmo, int eot, int eos, int& ud) override {
        ++calls;
        return m_inner->ibdev(board, pad, sad, tmo, eot, eos, ud);
    }
    gpib::Result ibclr(int ud) override {
        ++calls;
        return m_inner->ibclr(ud);
    }
    gpib::Result ibwrt(int ud, const char* data, long count) override {
        ++calls;
        return m_inner->ibwrt(ud, data, count);
    }
    gpib::Result ibrd(int ud, char* buffer, long count) override {
        ++calls;
        if (beforeRead) beforeRead(count);
        return m_inner->ibrd(ud, buffer, count);
    }
    gpib::Result ibwait(int ud, int mask) override {
        ++calls;
        return m_inner->ibwait(ud, mask);
    }

    void HandOverTo(QThread& thread) override { m_inner->HandOverTo(thread); }

    int calls = 0;
    std::function<void(long count)> beforeRead;

private:
    std::unique_ptr<gpib::Driver> m_inner;
};
