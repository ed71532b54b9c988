// Writes the test night that crosses midnight (NightFixture.h) under the directory given and
// prints the night directory's path: the reduction tools' check starts from it.
#include <QCoreApplication>
#include <QTextStream>

#include "NightFixture.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    if (app.arguments().size() != 2) {
        err << "usage: make_export_night ROOT\n";
        return 2;
    }
    const QString night = nightfixture::WriteCrossingNight(app.arguments().at(1));
    if (night.isEmpty()) {
        err << "make_export_night: the night could not be written\n";
        return 1;
    }
    QTextStream(stdout) << night << "\n";
    return 0;
}
