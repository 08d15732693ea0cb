// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "testsupport.h"

#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>

namespace TestSupport {

quint16 portForLaterListen()
{
    int ephemeralStart = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly))
        ephemeralStart = range.readAll().simplified().split(' ').value(0).toInt();
    const int lowest = 10000;
    for (int attempt = 0; ephemeralStart > lowest + 1000 && attempt < 200; ++attempt) {
        const auto port = quint16(QRandomGenerator::global()->bounded(lowest, ephemeralStart));
        QTcpServer probe;
        if (probe.listen(QHostAddress::AnyIPv4, port))
            return port;
    }
    QTcpServer probe;
    probe.listen(QHostAddress::AnyIPv4, 0);
    return probe.serverPort();
}

QString ContextTranslator::translate(const char *context, const char *sourceText,
                                     const char *disambiguation, int n) const
{
    Q_UNUSED(disambiguation)
    Q_UNUSED(n)
    return QLatin1Char('[') + QLatin1String(context) + QLatin1Char(']')
           + QString::fromUtf8(sourceText);
}

} // namespace TestSupport
