#include <QLocale>

#include "alpaca/Router.h"
#include "look/NightColours.h"

namespace alpaca {

namespace {

QString Row(const QString& name, const QString& value) {
    return QStringLiteral("<tr><th>%1</th><td>%2</td></tr>\n")
        .arg(name.toHtmlEscaped(), value.toHtmlEscaped());
}

}  // namespace

QByteArray SetupPage(const DeviceView& view, const ServerFacts& facts) {
    const QString connection = view.connected    ? QStringLiteral("connected")
                               : view.connecting ? QStringLiteral("connecting")
                                                 : QStringLiteral("not connected");
    const QString temperature =
        view.celsius ? QString::number(*view.celsius, 'f', 1) + QStringLiteral(" \u00B0C")
                     : QStringLiteral("not read");
    QString rows = Row(QStringLiteral("Camera bus"), view.setting) +
                   Row(QStringLiteral("Connection"), connection) +
                   Row(QStringLiteral("Chip temperature"), temperature);
    if (view.gain) rows += Row(QStringLiteral("Gain setting"), QString::number(*view.gain));
    if (!view.problem.isEmpty()) rows += Row(QStringLiteral("Last problem"), view.problem);
    if (view.haveFrame) {
        rows += Row(QStringLiteral("Last frame"),
                    QStringLiteral("%1, %2 s, started %3 UTC")
                        .arg(view.frameKind, QString::number(view.seconds, 'f', 1), view.startUtc));
        if (view.width > 0)
            rows += Row(QStringLiteral("Its size"),
                        QStringLiteral("%1 x %2 pixels").arg(view.width).arg(view.height));
    } else {
        rows += Row(QStringLiteral("Last frame"), QStringLiteral("none yet"));
    }
    const QString page =
        QStringLiteral(
            "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<title>%1</title>\n<style>body{background:%2;color:%3;font-family:sans-serif}"
            "th{text-align:left;color:%4;padding-right:1em}</style></head>\n<body>\n"
            "<h1>%1</h1>\n<table>\n%5</table>\n<p>The camera bus is set in the settings file or "
            "on the command line (--camera), never from here.</p>\n</body></html>\n")
            .arg(facts.serverName.toHtmlEscaped(), QStringLiteral("#000000"),
                 look::kNightRed.name(), look::kNightMidRed.name(), rows);
    return page.toUtf8();
}

}  // namespace alpaca
