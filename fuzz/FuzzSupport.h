#pragma once

// What the fuzz targets share: a failed check, and a folder of their own for files the code
// under test reads by name.

#include <unistd.h>

#include <QDir>
#include <QString>
#include <cstdlib>

namespace fuzzing {

// A broken promise is a crash, which libFuzzer keeps as a find.
inline void check(bool ok) {
    if (!ok) std::abort();
}

// A folder made once per process under /tmp, removed at exit.
inline const QString& scratchFolder() {
    static const QString folder = [] {
        char dir[] = "/tmp/tessaly-fuzz-XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        static const QString made = QString::fromLocal8Bit(dir);
        std::atexit([] { QDir(made).removeRecursively(); });
        return made;
    }();
    return folder;
}

}  // namespace fuzzing
