// Holds the camera lock of a bus address, as a running control program does, until its input
// closes: "hold_lock SETTING" prints "held" once it has the lock.
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "gpib/BusLock.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    gpib::BusLock lock(QString::fromLocal8Bit(argv[1]));
    if (const core::Outcome refused = lock.Take(QStringLiteral("tessaly"))) {
        std::fprintf(stderr, "%s\n", qPrintable(refused->message));
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
