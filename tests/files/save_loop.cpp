// Saves frames in a loop into BASE/CCDImages/20240305-18inch as the program does (the same
// image store, a camera that answers at once), and stops dead at the COUNT-th call CALL of the
// file-system seam: it writes "stopped" to its standard output and waits on its standard input,
// so a test can kill it there with SIGKILL, a moment it chose exactly.
// Usage: save_loop BASE SAVES CALL COUNT, CALL one of CreateNew Write Sync Publish
// SyncDirectory Remove. Exits 0 after SAVES saves when the stop never came.

#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>

#include "StoreRig.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fputs("usage: save_loop BASE SAVES CALL COUNT\n", stderr);
        return 2;
    }
    const QStringList calls{"None",    "CreateNew",     "Write", "Sync",
                            "Publish", "SyncDirectory", "Remove"};
    const auto stopCall = FaultyFileSystem::Call(calls.indexOf(QString::fromLatin1(argv[3])));
    const int stopCount = std::atoi(argv[4]);
    const int saves = std::atoi(argv[2]);

    StoreRig rig(QString::fromLocal8Bit(argv[1]));
    int seen = 0;
    rig.fileSystem.onCall = [&](FaultyFileSystem::Call call) {
        if (call != stopCall || ++seen != stopCount) return;
        std::fputs("stopped\n", stdout);
        std::fflush(stdout);
        char byte = 0;
        while (::read(STDIN_FILENO, &byte, 1) != 0) {
        }
    };
    rig.StartUp();
    for (int save = 0; save < saves; ++save)
        if (rig.save.SaveImage()) return 1;
    return 0;
}
