// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "testsupport.h"

#include <QFile>
#include <QMetaMethod>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>

#include <signal.h>

namespace TestSupport {

quint16 portForLaterListen(const QHostAddress &address)
{
    int ephemeralStart = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly))
        ephemeralStart = range.readAll().simplified().split(' ').value(0).toInt();
    // With the usual start of 32768 the draw covers 10000 to 32767, since bounded() leaves out its
    // upper end. A range that starts at 11000 or lower, or text that gives 0, skips the loop and
    // goes straight to the fallback.
    const int lowest = 10000;
    for (int attempt = 0; ephemeralStart > lowest + 1000 && attempt < 200; ++attempt) {
        const auto port = quint16(QRandomGenerator::global()->bounded(lowest, ephemeralStart));
        // The probe closes when it leaves scope, so the port is free again by the time the caller
        // gets it.
        QTcpServer probe;
        if (probe.listen(address, port))
            return port;
    }
    // Port 0 lets the system choose, so this port may lie in the outgoing range; the result is 0
    // if even this listen fails.
    QTcpServer probe;
    probe.listen(address, 0);
    return probe.serverPort();
}

QStringList privateSlots(const QMetaObject *meta)
{
    QStringList signatures;
    // Starting at methodOffset() leaves out the methods inherited from QObject and other bases.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const QString signature = QString::fromLatin1(method.methodSignature());
        if (method.access() == QMetaMethod::Private && method.methodType() == QMetaMethod::Slot)
            signatures << signature;
        else
            signatures << QStringLiteral("not a private slot: ") + signature;
    }
    return signatures;
}

bool signalProcess(const QProcess &process, int signalNumber)
{
    const qint64 pid = process.processId();
    if (process.state() == QProcess::NotRunning || pid <= 0)
        return false;
    return ::kill(pid_t(pid), signalNumber) == 0;
}

// Context "Core" with text "Open" gives "[Core]Open".
QString ContextTranslator::translate(const char *context, const char *sourceText,
                                     const char *disambiguation, int n) const
{
    Q_UNUSED(disambiguation)
    Q_UNUSED(n)
    return QLatin1Char('[') + QLatin1String(context) + QLatin1Char(']')
           + QString::fromUtf8(sourceText);
}

} // namespace TestSupport
