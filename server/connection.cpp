// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "connection.h"
#include "../plugin/pluginicon.h"

#include "../plugin/logging.h"

#include <QDebug>
#include <QSslPreSharedKeyAuthenticator>
#include <QSslSocket>

namespace Tavorin {
namespace Internal {

template<typename T>
void Connection::report(const char *label, const T &value)
{
    if (!serviceLog().isDebugEnabled())
        return;
    QString text;
    QDebug(&text) << label << value;
    if (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    emit debugLine(text);
}

Connection::Connection()
    : m_socket(new QSslSocket(this))
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { finishHandshake(false); });
}

Connection::~Connection()
{
    // Closed here, while the socket and this object are whole: whoever serves the connection
    // learns of its end from the socket's own signals.
    if (m_socket)
        m_socket->abort();
}

bool Connection::startHandshake(qintptr descriptor, const QSslKey &key,
                                const QSslCertificate &certificate, int timeoutMs)
{
    if (!m_socket->setSocketDescriptor(descriptor))
        return false;
    // The TLS layer's reports, formatted here and written by the server's thread.
    connect(m_socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
            [this](const QList<QSslError> &errors) { report("SSL errors:", errors); });
    connect(m_socket, &QSslSocket::modeChanged, this,
            [this](QSslSocket::SslMode mode) { report("Mode changed:", int(mode)); });
    connect(m_socket, &QSslSocket::peerVerifyError, this,
            [this](const QSslError &error) { report("Peer verify error:", error); });
    connect(m_socket, &QSslSocket::preSharedKeyAuthenticationRequired, this,
            [this](QSslPreSharedKeyAuthenticator *authenticator) {
                report("Preshared key authentication required:",
                       static_cast<const void *>(authenticator));
            });
    m_socket->setPrivateKey(key);
    m_socket->setLocalCertificate(certificate);

    // Finished from the event loop, not from inside the TLS layer's own signal.
    const auto finishLater = [this](bool encrypted) {
        QMetaObject::invokeMethod(
            this, [this, encrypted] { finishHandshake(encrypted); }, Qt::QueuedConnection);
    };
    connect(m_socket, &QSslSocket::encrypted, this, [finishLater] { finishLater(true); });
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [finishLater] { finishLater(false); });
    connect(m_socket, &QAbstractSocket::disconnected, this, [finishLater] { finishLater(false); });
    connect(m_socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
            [finishLater] { finishLater(false); });

    m_handshakeOpen = true;
    // The deadline starts with the handshake itself, not when the connection was accepted:
    // time spent waiting for a worker is the server's, not the peer's.
    m_deadline.start(timeoutMs);
    m_socket->startServerEncryption();
    return true;
}

void Connection::finishHandshake(bool encrypted)
{
    if (!m_handshakeOpen)
        return;
    m_handshakeOpen = false;
    m_deadline.stop();
    // From here the server's thread serves the socket: only the TLS layer's reports stay.
    disconnect(m_socket, &QSslSocket::encrypted, this, nullptr);
    disconnect(m_socket, &QAbstractSocket::errorOccurred, this, nullptr);
    disconnect(m_socket, &QAbstractSocket::disconnected, this, nullptr);
    if (!encrypted) {
        m_handshakeError = m_socket->errorString();
    } else if (!m_socket->isEncrypted()) {
        // Encrypted, then failed before this ran.
        encrypted = false;
        m_handshakeError = m_socket->errorString();
    }
    emit handshakeFinished(encrypted);
}

} // namespace Internal
} // namespace Tavorin
