// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "tlsidentity.h"

#include "../plugin/deviceid.h"
#include "../plugin/notification.h"

#include <ssh/sshconnection.h>

#include <QHash>
#include <QTcpServer>
#include <QTimer>

#include <memory>

QT_BEGIN_NAMESPACE
class QTcpSocket;
QT_END_NAMESPACE

namespace vuk {
namespace qel {
class DeviceMessage;
} // namespace qel
} // namespace vuk

namespace Tavorin {
namespace Internal {

class Connection;
class HandshakeAdmission;
class Protocol;

// The push test server: TLS on every IPv4 address; the push daemons of devices connect to it.
class Server : public QTcpServer
{
    Q_OBJECT
public:
    enum Status { Running, Connected, Stopped, Error, SslNotSupported };
    Q_ENUM(Status)

    explicit Server(uint protocolVersion, QObject *parent = nullptr);
    ~Server() override;

    bool start();
    void stop();
    Status status() const;
    QString statusText() const;

    void setPort(quint16 port);
    void setKeyFile(const QString &keyFile);
    void setCertificateFile(const QString &certificateFile);
    // How long a connection may take to finish its TLS handshake before it is released.
    void setHandshakeTimeout(int msecs);
    int handshakeTimeout() const;
    // How many bytes of replies the devices may leave unread over all connections together;
    // past it, the connections holding the most are closed.
    void setReplyBudget(qint64 bytes);
    qint64 replyBudget() const;

    // A multi-hash: one id may have several connections, one connection several ids.
    const QMultiHash<DeviceId, QTcpSocket *> &devices() const;

    // Drops the device's connections whose device no longer answers on its SSH port.
    void checkDevice(const DeviceId &deviceId);
    bool sendNotification(const QString &deviceId, const Notification &notification);

signals:
    void deviceConnected(Tavorin::Internal::DeviceId deviceId);
    void deviceDisconnected(Tavorin::Internal::DeviceId deviceId);
    void applicationRegistered(QString applicationId);
    void notificationReceived(QString pushId);
    void statusChanged(Tavorin::Internal::Server::Status value);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private slots:
    void onEncrypted(Tavorin::Internal::Connection *connection);
    void onStatusTimer();
    void onSocketDisconnect(Tavorin::Internal::Connection *connection);
    void onSocketRead(Tavorin::Internal::Connection *connection);

private:
    void read(Connection *connection);
    void onPeerClosed(Connection *connection);
    void countPartialBytes(Connection *connection);
    void countReplyBytes(Connection *connection);
    void boundReplyBytes();
    void takeFrames(Connection *connection);
    void dispatch(QTcpSocket *socket, const vuk::qel::DeviceMessage &message);
    // The one way a served connection ends; its socket is still whole unless destroyed.
    void endConnection(QTcpSocket *socket, bool destroyed);
    QList<DeviceId> idsOf(const QTcpSocket *socket) const;
    void updateAccepting();
    void checkDescriptors();

    std::unique_ptr<Protocol> m_protocol;
    QMultiHash<DeviceId, QTcpSocket *> m_devices;
    quint16 m_port = 11000;
    TlsIdentity m_identity;
    // The last start attempt's failure; QTcpServer keeps its error after a later success.
    QString m_listenError;
    QTimer m_statusTimer;
    std::unique_ptr<HandshakeAdmission> m_handshakes;
    // Encrypted connections being served, by their socket.
    QHash<QTcpSocket *, Connection *> m_connections;
    bool m_acceptingPaused = false;
    bool m_descriptorsOut = false;
    // Bytes held for partial frames, over every connection.
    qint64 m_partialBytes = 0;
    // Unread replies, over every connection.
    qint64 m_replyBytes = 0;
    qint64 m_replyBudget = 0;
};

// True when a TCP connection to the host and port of the parameters' URL is made
// within 1000 ms (a URL without a port is probed at 65535).
bool isReachable(const QSsh::SshConnectionParameters &parameters);

// The process's one server, owned by a static holder that deletes it at unload or exit.
Server *serverInstance();
// Hands the holder a new server; a different one held before is deleted.
void resetServerInstance(Server *server);

} // namespace Internal
} // namespace Tavorin

Q_DECLARE_METATYPE(Tavorin::Internal::Server::Status)
