#include "VirtualDisplay.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

namespace bench {

VirtualDisplay::VirtualDisplay(int width, int height) {
    for (int number = 90; number < 200 && m_display.isEmpty(); ++number)
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) &&
            !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            m_display = QStringLiteral(":%1").arg(number);
    if (m_display.isEmpty()) return;
    m_xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_xvfb.start(QStringLiteral("Xvfb"), {m_display, QStringLiteral("-screen"), QStringLiteral("0"),
                                          QStringLiteral("%1x%2x24").arg(width).arg(height),
                                          QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_xvfb.waitForStarted()) return;
    const QString socket = QStringLiteral("/tmp/.X11-unix/X") + m_display.mid(1);
    for (int i = 0; i < 200 && !m_ready; ++i) {
        m_ready = QFileInfo::exists(socket) && Xdotool({QStringLiteral("getdisplaygeometry")});
        if (!m_ready) QThread::msleep(50);
    }
}

VirtualDisplay::~VirtualDisplay() {
    if (m_xvfb.state() == QProcess::NotRunning) return;
    m_xvfb.terminate();
    if (!m_xvfb.waitForFinished(5000)) m_xvfb.kill();
    m_xvfb.waitForFinished(5000);
}

QProcessEnvironment VirtualDisplay::Environment(QProcessEnvironment base) const {
    base.insert(QStringLiteral("DISPLAY"), m_display);
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XAUTHORITY"})
        base.remove(QString::fromLatin1(name));
    return base;
}

std::optional<QByteArray> VirtualDisplay::Xdotool(const QStringList& args) const {
    QProcess tool;
    tool.setProcessEnvironment(Environment(QProcessEnvironment::systemEnvironment()));
    tool.start(QStringLiteral("xdotool"), args);
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

std::optional<VirtualDisplay::Window> VirtualDisplay::Find(const QString& title) const {
    const auto ids =
        Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')});
    if (!ids || ids->trimmed().isEmpty()) return std::nullopt;
    Window window{ids->trimmed().split('\n').first(), {}};
    const auto shape =
        Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window.id});
    if (!shape) return std::nullopt;
    int x = 0, y = 0, w = 0, h = 0;
    for (const QByteArray& line : shape->split('\n')) {
        const int value = line.mid(line.indexOf('=') + 1).toInt();
        if (line.startsWith("X=")) x = value;
        if (line.startsWith("Y=")) y = value;
        if (line.startsWith("WIDTH=")) w = value;
        if (line.startsWith("HEIGHT=")) h = value;
    }
    window.geometry = QRect(x, y, w, h);
    return window;
}

std::optional<VirtualDisplay::Window> VirtualDisplay::WaitFor(const QString& title,
                                                              double seconds) const {
    QElapsedTimer waited;
    waited.start();
    do {
        if (auto window = Find(title)) return window;
        QThread::msleep(100);
    } while (waited.elapsed() < qint64(seconds * 1000));
    return std::nullopt;
}

QStringList VirtualDisplay::Titles() const {
    const auto names = Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                QStringLiteral("--name"), QStringLiteral("."),
                                QStringLiteral("getwindowname"), QStringLiteral("%@")});
    return names ? QString::fromUtf8(*names).split(u'\n', Qt::SkipEmptyParts) : QStringList();
}

bool VirtualDisplay::Click(QPoint at) const {
    return Xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                    QStringLiteral("click"), QStringLiteral("1")})
        .has_value();
}

bool VirtualDisplay::Key(const QString& keys) const {
    return Xdotool({QStringLiteral("key"), keys}).has_value();
}

bool VirtualDisplay::Type(const QString& text) const {
    return Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), text})
        .has_value();
}

bool VirtualDisplay::Move(const Window& window, QPoint to) const {
    return Xdotool({QStringLiteral("windowmove"), QString::fromLatin1(window.id),
                    QString::number(to.x()), QString::number(to.y())})
        .has_value();
}

}  // namespace bench
