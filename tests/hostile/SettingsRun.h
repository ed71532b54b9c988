#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

// The real program started with `ini` as its settings file, with no display: it reads the
// settings and says what it makes of them, then ends for want of a display (status 1). Its
// standard error.
struct SettingsRun {
    QTemporaryDir home;
    QString file;
    int exitCode = -1;
    QString err;

    SettingsRun(const QByteArray& ini) {
        QDir().mkpath(home.filePath(QStringLiteral(".config/tessaly")));
        file = home.filePath(QStringLiteral(".config/tessaly/tessaly.ini"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) return;
        out.write(ini);
        out.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TESSALY_BINARY), {});
        if (!program.waitForFinished(60000) || program.exitStatus() != QProcess::NormalExit) return;
        exitCode = program.exitCode();
        err = QString::fromUtf8(program.readAllStandardError());
    }
};
