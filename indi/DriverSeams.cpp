#include "indi/DriverSeams.h"

#include <QRegularExpression>

namespace indi {

QString ReportText(const QString& report) {
    QString text = report;
    const qsizetype quitting = text.indexOf(QStringLiteral("I'm quitting!"));
    if (quitting >= 0) text.truncate(quitting);
    QStringList lines;
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\r\n]+"))))
        if (!line.trimmed().isEmpty()) lines << line.trimmed();
    return lines.join(QStringLiteral("; "));
}

void DriverReports::Show(const core::Message& message) {
    m_reports << ReportText(message.text);
    if (onReport) onReport();
}

core::Answer DriverReports::Ask(const core::Message& message, const QString&, const QString&,
                                  core::Answer) {
    Show(message);
    return core::Answer::Second;
}

QString DriverReports::Take() {
    const QString text = m_reports.join(QStringLiteral(" / "));
    m_reports.clear();
    return text;
}

}  // namespace indi
