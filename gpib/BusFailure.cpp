#include "gpib/BusFailure.h"

#include <array>

#include "core/Text.h"
#include "gpib/Driver.h"

namespace gpib {

namespace {

struct Named {
    int value;
    const char* text;
};

constexpr std::array<Named, 14> kBits{{{ERR, " ERR"},
                                       {TIMO, " TIMO"},
                                       {END, " END"},
                                       {SRQI, " SRQI"},
                                       {RQS, " RQS"},
                                       {CMPL, " CMPL"},
                                       {LOK, " LOK"},
                                       {REM, " REM"},
                                       {CIC, " CIC"},
                                       {ATN, " ATN"},
                                       {TACS, " TACS"},
                                       {LACS, " LACS"},
                                       {DTAS, " DTAS"},
                                       {DCAS, " DCAS"}}};

constexpr std::array<Named, 15> kErrors{{{EDVR, "iberr = EDVR <DOS Error>"},
                                         {ECIC, "iberr = ECIC <Not CIC>"},
                                         {ENOL, "iberr = ENOL <No Listener>"},
                                         {EADR, "iberr = EADR <Address Error>"},
                                         {EARG, "iberr = EARG <Invalid argument>"},
                                         {ESAC, "iberr = ESAC <Not Sys Ctrlr>"},
                                         {EABO, "iberr = EABO <Op. aborted>"},
                                         {ENEB, "iberr = ENEB <No GPIB board>"},
                                         {EOIP, "iberr = EOIP <Async I/O in prg>"},
                                         {ECAP, "iberr = ECAP <No capability>"},
                                         {EFSO, "iberr = EFSO <File sys. error>"},
                                         {EBUS, "iberr = EBUS <Command error>"},
                                         {ESTB, "iberr = ESTB <Status byte lost>"},
                                         {ESRQ, "iberr = ESRQ <SRQ stuck high>"},
                                         {ETAB, "iberr = ETAB <Table overflow>"}}};

QString Hex16(qint16 value) {
    return QString::number(quint16(value), 16).toUpper();
}

}  // namespace

QStringList FailureLines(const BusFailure& failure) {
    QStringList lines{failure.prompt};

    QString status = QStringLiteral("ibsta = &H") + Hex16(failure.ibsta) + QStringLiteral(" <");
    for (const Named& bit : kBits)
        if (quint16(failure.ibsta) & bit.value) status += QLatin1String(bit.text);
    lines << status + u'>';

    if (failure.ibsta >= 0) {
        lines << QStringLiteral("iberr = ") + core::SignNumberText(failure.iberr);
    } else {
        for (const Named& error : kErrors)
            if (error.value == failure.iberr) lines << QLatin1String(error.text);
    }

    lines << QStringLiteral("ibcnt = 0x") + Hex16(failure.ibcnt);
    return lines;
}

QString GpibErrorText(const BusFailure& failure) {
    return FailureLines(failure).join(QStringLiteral("\r\n")) + QStringLiteral("\r\rI'm quitting!");
}

QString FailureSummary(const BusFailure& failure) {
    QStringList lines;
    for (const QString& line : FailureLines(failure))
        if (!line.trimmed().isEmpty()) lines << line.trimmed();
    return lines.join(QStringLiteral("; "));
}

}  // namespace gpib
