#include "indi/DriverSeams.h"

#include <QRegularExpression>

namespace indi {

void DriverReports::Keep(const QString& line) {
    m_reports << line;
    if (onReport) onReport();
}

void DriverReports::BusFailed(const gpib::BusFailure& failure) {
    Keep(gpib::FailureSummary(failure));
}

void DriverReports::Show(const core::Message& message) {
    QStringList lines;
    for (const QString& line : message.text.split(QRegularExpression(QStringLiteral("[\r\n]+"))))
        if (!line.trimmed().isEmpty()) lines << line.trimmed();
    Keep(lines.join(QStringLiteral("; ")));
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
