#pragma once
// A virtual X server (Xvfb) on a free display for measuring the program with its windows drawn,
// and xdotool to work it as an operator would.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace bench {

inline void Sleep(double seconds) {
    QThread::usleep(static_cast<unsigned long>(seconds * 1e6));
}

class XSession {
public:
    XSession() {
        for (int number = 90; number < 200 && m_display.isEmpty(); ++number)
            if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) &&
                !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                m_display = QStringLiteral(":%1").arg(number);
        m_xvfb.start(QStringLiteral("Xvfb"), {m_display, QStringLiteral("-screen"),
                                              QStringLiteral("0"), QStringLiteral("1280x800x24"),
                                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        const QString socket = QStringLiteral("/tmp/.X11-unix/X") + m_display.mid(1);
        for (int i = 0; i < 100 && !QFileInfo::exists(socket); ++i) Sleep(0.05);
        QDir(m_home.path()).mkpath(QStringLiteral("CCDImages"));
    }
    ~XSession() {
        m_xvfb.terminate();
        m_xvfb.waitForFinished(5000);
    }
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    const QString& display() const { return m_display; }
    QString imageRoot() const { return m_home.path() + QStringLiteral("/CCDImages"); }

    // The environment of a program on this display, with a home of its own.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path() + QStringLiteral("/data"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return env;
    }

    // Runs xdotool on this display; its output, or nothing when it failed.
    std::optional<QByteArray> Xdotool(const QStringList& args) const {
        QProcess tool;
        tool.setProcessEnvironment(environment());
        tool.start(QStringLiteral("xdotool"), args);
        if (!tool.waitForFinished(10000) || tool.exitCode() != 0) return std::nullopt;
        return tool.readAllStandardOutput();
    }

private:
    QString m_display;
    QProcess m_xvfb;
    QTemporaryDir m_home;
};

}  // namespace bench
