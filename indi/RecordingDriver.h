#pragma once

#include <QString>
#include <memory>

#include "gpib/Driver.h"

namespace indi {

// A driver that passes every call to another and appends each command written to a file, one
// a line, flushed at once, so a test of the running driver process can see what the camera
// was sent, and a measuring program when. A line is the command, a tab, and the time it was
// passed on in nanoseconds of CLOCK_MONOTONIC.
class RecordingDriver final : public gpib::Driver {
public:
    RecordingDriver(std::unique_ptr<gpib::Driver> inner, const QString& path);
    ~RecordingDriver() override;
    RecordingDriver(const RecordingDriver&) = delete;
    RecordingDriver& operator=(const RecordingDriver&) = delete;

    gpib::Result ibdev(int board, int pad, int sad, int tmo, int eot, int eos, int& ud) override;
    gpib::Result ibclr(int ud) override;
    gpib::Result ibwrt(int ud, const char* data, long count) override;
    gpib::Result ibrd(int ud, char* buffer, long count) override;
    gpib::Result ibwait(int ud, int mask) override;
    void HandOverTo(QThread& thread) override { m_inner->HandOverTo(thread); }

private:
    std::unique_ptr<gpib::Driver> m_inner;
    int m_fd = -1;
};

}  // namespace indi
