// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "server.h"

#include "connection.h"
#include "framing.h"
#include "handshakeadmission.h"
#include "protocolextended.h"

#include "../plugin/constants.h"
#include "../plugin/logging.h"
#include "../plugin/pluginicon.h"

#include <projectexplorer/devicemanager.h>
#include <projectexplorer/idevice.h>

#include "QelMessages.pb.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QPointer>
#include <QSet>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <iterator>
#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace Tavorin {
namespace Internal {

namespace {

const int StatusIntervalMs = 1000;
const int ProbeTimeoutMs = 1000;
const int DisconnectTimeoutMs = 1000;
// Qt stops accepting on a resource error (too many open files); accepting resumes after this.
const int AcceptRetryMs = 200;
// What a connection may hold: the TLS layer's read buffer (held twice, plain and decrypted, by
// every connection whose device floods it; frames are a few hundred bytes), and the replies
// its device has not read (beyond this, the connection is not read until they drain to half).
const qint64 ReadBufferBytes = 64 * 1024;
const qint64 MaxQueuedBytes = 4 * 1024 * 1024;
// Partial frames over all connections; past it, a connection holding a large one is closed.
// Real devices send frames of a few hundred bytes.
const qint64 MaxPartialBytes = 64 * 1024 * 1024;
const qint64 LargePartialBytes = 64 * 1024;
// Unread replies over all connections, beside the IDE on a developer's machine; past it, the
// connections holding the most are closed. Real devices read their replies.
const qint64 DefaultReplyBudget = 256 * 1024 * 1024;

// Counts both stages of the TLS write path: plain bytes not yet encrypted and encrypted bytes not
// yet handed to the system. Looking at only one of them would understate what a slow device makes
// the server hold.
qint64 queuedBytes(const QSslSocket *socket)
{
    return socket->bytesToWrite() + socket->encryptedBytesToWrite();
}

// The holder deletes what it points to, so a server placed here must not also have a QObject
// parent that would delete it.
std::unique_ptr<Server> s_server;

// Text from the wire: up to the first zero byte, decoded as UTF-8.
QString textFromWire(const char *data, int size)
{
    // The length is bounded by size, so the data needs no terminating zero. Five bytes "ab", zero,
    // "cd" give the text "ab", and data without a zero byte is decoded in full.
    return QString::fromUtf8(data, int(qstrnlen(data, uint(size))));
}

QString textFromWire(const std::string &bytes)
{
    return textFromWire(bytes.data(), int(bytes.size()));
}

// True means that the socket took the whole frame into its write buffer, not that the device has
// received it. An empty frame counts as sent, but only on a connected socket.
bool sendFrame(QTcpSocket *socket, const std::string &frame)
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return false;
    if (frame.empty())
        return true;
    const qint64 size = qint64(frame.size());
    return socket->write(frame.data(), size) == size;
}

} // namespace

Server::Server(uint protocolVersion, QObject *parent)
    : QTcpServer(parent)
    , m_protocol(protocolVersion == 2 ? new ProtocolExtended : new Protocol)
    , m_handshakes(new HandshakeAdmission)
    , m_replyBudget(DefaultReplyBudget)
{
    qRegisterMetaType<Server::Status>("Tavorin::Internal::Server::Status");
    qCDebug(serviceLog()) << "Server internal protocol version:" << protocolVersion;
    m_statusTimer.setInterval(StatusIntervalMs);
    connect(&m_statusTimer, &QTimer::timeout, this, &Server::onStatusTimer);
    connect(m_handshakes.get(), &HandshakeAdmission::encrypted, this, &Server::onEncrypted);
    connect(m_handshakes.get(), &HandshakeAdmission::released, this, [](const QString &error) {
        qCDebug(serviceLog()) << "Handshake not completed. Connection released. Error:" << error;
    });
    connect(m_handshakes.get(), &HandshakeAdmission::debugLine, this,
            [](const QString &line) { qCDebug(serviceLog()).noquote() << line; });
    connect(m_handshakes.get(), &HandshakeAdmission::countDecreased, this,
            &Server::updateAccepting);
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
        qCDebug(serviceLog()) << "Accept error:" << error;
        QTimer::singleShot(AcceptRetryMs, this, [this] {
            if (isListening() && !m_acceptingPaused)
                resumeAccepting();
        });
    });
}

Server::~Server()
{
    // Runs while the members are still whole, because it walks the tables and emits
    // statusChanged().
    stop();
    // The workers end before anything they report to goes.
    m_handshakes.reset();
    // The connections left go with the base class, without a word: none of this server's
    // handlers may run once its members are gone.
    const auto connections = findChildren<Connection *>(QString(), Qt::FindDirectChildrenOnly);
    // Only connections that onEncrypted() made children of the server are found here. Cutting the
    // link from socket to connection silences the lambdas connected there, which capture this
    // server and use its tables.
    for (Connection *connection : connections) {
        if (QSslSocket *socket = connection->socket())
            socket->disconnect(connection);
    }
}

// Returns whether the server now listens. In each case m_listenError is settled before
// statusChanged() goes out, since status() tells Stopped from Error by that text alone.
bool Server::start()
{
    bool listening = false;
    QString unusable;
    if (QSslSocket::supportsSsl()) {
        // A server that can serve nobody does not report itself running.
        m_identity.refresh();
        unusable = m_identity.problem();
        if (unusable.isEmpty())
            listening = listen(QHostAddress::AnyIPv4, m_port);
    }
    // Three outcomes: an unusable key or certificate, a listening server, or a failed listen().
    // Missing SSL support also ends in the last branch, as neither of the first two conditions was
    // then set.
    if (!unusable.isEmpty()) {
        m_listenError = unusable;
        qCDebug(serviceLog()).noquote() << "Server not started:" << unusable;
    } else if (listening) {
#ifdef Q_OS_UNIX
        // Qt listens with a backlog of 50: many devices connecting at once would have their
        // connection attempts dropped and retried for seconds. Linux takes a new backlog on a
        // listening socket.
        ::listen(int(socketDescriptor()), SOMAXCONN);
#endif
        m_listenError.clear();
        // A fresh listener accepts from the beginning, so flags left from an earlier run would
        // make updateAccepting() believe that a pause is still in force.
        m_acceptingPaused = false;
        m_descriptorsOut = false;
        m_statusTimer.start();
    } else {
        m_listenError = errorString();
        qCDebug(serviceLog()) << "SSL support:" << QSslSocket::supportsSsl()
                              << "\nError:" << errorString();
    }
    emit statusChanged(status());
    return listening;
}

// Closes the served connections first, then the listener, then drops the handshakes still under
// way. The closing itself may finish later, when the event loop runs again.
void Server::stop()
{
    m_statusTimer.stop();
    // Events already waiting, such as disconnections, are handled before the sockets are
    // collected. Slots run here can change both tables, so the lists must be built afterwards.
    // User input is held back so that it cannot start another action in the middle of the stop.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QList<QPointer<QTcpSocket>> sockets;
    for (QTcpSocket *socket : qAsConst(m_devices))
        sockets.append(socket);
    // Then those without a device id: none keeps the old certificate past a stop.
    QSet<QTcpSocket *> registered;
    for (QTcpSocket *socket : qAsConst(m_devices))
        registered.insert(socket);
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        if (!registered.contains(it.key()))
            sockets.append(it.key());
    }
    // Closing one socket can emit disconnected() at once, and the slots that follow may change the
    // tables or delete other sockets. The loop therefore walks a separate list of guarded
    // pointers.
    for (const QPointer<QTcpSocket> &socket : qAsConst(sockets)) {
        if (!socket)
            continue;
        socket->disconnectFromHost();
        // A socket that closed at once was already taken out of m_connections by endConnection(),
        // so nothing is found here. One still writing its last bytes is found, and its connection
        // is deleted once control is back in the event loop.
        if (Connection *connection = m_connections.value(socket))
            connection->deleteLater();
    }
    close();
    // Comes after close(), so no new connection can be admitted behind the clearing.
    m_handshakes->clear();
    m_acceptingPaused = false;
    emit statusChanged(status());
}

// The status is worked out at each call instead of being stored. A listening server is Connected
// as soon as one device id is registered; a connection that has sent no id leaves it Running.
Server::Status Server::status() const
{
    if (!QSslSocket::supportsSsl())
        return SslNotSupported;
    if (isListening())
        return m_devices.isEmpty() ? Running : Connected;
    return m_listenError.isEmpty() ? Stopped : Error;
}

QString Server::statusText() const
{
    if (!QSslSocket::supportsSsl())
        return tr("SSL support is not detected");
    switch (status()) {
    case Connected:
        return tr("connected");
    case Stopped:
        return tr("stopped");
    case Error:
        return tr("error");
    // Only Running gets here, as the missing SSL support was answered above.
    default:
        return tr("running");
    }
}

// Takes effect at the next start(); a listener already open keeps its port.
void Server::setPort(quint16 port)
{
    m_port = port;
}

// Works while listening too: the new path is read at the next refresh(), which each incoming
// connection and each start() makes.
void Server::setKeyFile(const QString &keyFile)
{
    m_identity.setKeyFile(keyFile);
}

void Server::setCertificateFile(const QString &certificateFile)
{
    m_identity.setCertificateFile(certificateFile);
}

void Server::setHandshakeTimeout(int msecs)
{
    m_handshakes->setTimeout(msecs);
}

int Server::handshakeTimeout() const
{
    return m_handshakes->timeout();
}

void Server::setReplyBudget(qint64 bytes)
{
    m_replyBudget = bytes;
    boundReplyBytes();
}

qint64 Server::replyBudget() const
{
    return m_replyBudget;
}

// This is the live table, not a copy. A caller that runs the event loop or closes sockets while
// iterating over it can have entries removed under its iterator, so it should take a copy first.
const QMultiHash<DeviceId, QTcpSocket *> &Server::devices() const
{
    return m_devices;
}

void Server::checkDevice(const DeviceId &deviceId)
{
    // The connections of one id normally all carry the same device's parameters: each set is
    // probed once, and the dropped connections are waited for together, so that a device
    // that reconnected many times does not hold the window a probe time per connection.
    QVector<QPair<QSsh::SshConnectionParameters, bool>> probed;
    QList<QPointer<QTcpSocket>> dropped;
    const QList<QTcpSocket *> sockets = m_devices.values(deviceId);
    for (QTcpSocket *socket : sockets) {
        if (socket->state() != QAbstractSocket::ConnectedState)
            continue;
        if (socket->peerAddress() == QHostAddress(QHostAddress::LocalHost))
            continue;
        const QVariant stored = socket->property(Constants::SSH_PARAMETERS_PROPERTY);
        if (!stored.isValid() || !stored.canConvert<QSsh::SshConnectionParameters>())
            continue;
        const QSsh::SshConnectionParameters parameters
            = stored.value<QSsh::SshConnectionParameters>();
        const auto known = std::find_if(probed.cbegin(), probed.cend(), [&](const auto &entry) {
            return entry.first == parameters;
        });
        const bool reachable = known != probed.cend() ? known->second : isReachable(parameters);
        if (known == probed.cend())
            probed.append(qMakePair(parameters, reachable));
        if (!reachable)
            dropped.append(socket);
    }
    if (dropped.isEmpty())
        return;
    for (const QPointer<QTcpSocket> &socket : qAsConst(dropped)) {
        if (socket)
            socket->disconnectFromHost();
    }
    // First whatever closes without waiting, then the rest within one shared bound.
    for (int pass = 0; pass < 2; ++pass) {
        const QDeadlineTimer deadline(pass == 0 ? 0 : DisconnectTimeoutMs);
        for (const QPointer<QTcpSocket> &socket : qAsConst(dropped)) {
            if (socket && socket->state() != QAbstractSocket::UnconnectedState)
                socket->waitForDisconnected(int(qMax<qint64>(0, deadline.remainingTime())));
        }
    }
}

bool Server::sendNotification(const QString &deviceId, const Notification &notification)
{
    const DeviceId id(deviceId);
    if (!m_devices.contains(id))
        return false;
    const std::string frame = m_protocol->encodePush(deviceId, notification);
    bool sentToAll = true;
    const QList<QTcpSocket *> sockets = m_devices.values(id);
    for (QTcpSocket *socket : sockets) {
        if (!sendFrame(socket, frame))
            sentToAll = false;
        if (Connection *connection = m_connections.value(socket))
            countReplyBytes(connection);
    }
    boundReplyBytes();
    return sentToAll;
}

void Server::incomingConnection(qintptr socketDescriptor)
{
    qCDebug(serviceLog()) << "SSL library used in compile time:\t"
                          << QSslSocket::sslLibraryBuildVersionString();
    qCDebug(serviceLog()) << "SSL library currently used by OS:\t"
                          << QSslSocket::sslLibraryVersionString();
    m_identity.refresh();
    const QString unusable = m_identity.problem();
    if (!unusable.isEmpty()) {
        // Changed for the worse while listening: the server ends as a stop does, keeping the
        // reason, and the next start takes the mended files.
        ::close(int(socketDescriptor));
        m_listenError = unusable;
        qCDebug(serviceLog()).noquote() << "Server stopped:" << unusable;
        // Nothing more is accepted while the stop runs the event loop.
        close();
        stop();
        return;
    }
    m_handshakes->admit(socketDescriptor, m_identity.key(), m_identity.certificate());
    updateAccepting();
}

void Server::onEncrypted(Connection *connection)
{
    QSslSocket *socket = connection->socket();
    connection->setParent(this);
    updateAccepting();

    const QHostAddress peer = socket->peerAddress();
    const Utils::Id deviceType(Constants::DEVICE_TYPE);
    ProjectExplorer::DeviceManager *manager = ProjectExplorer::DeviceManager::instance();
    for (int i = 0; i < manager->deviceCount(); ++i) {
        const ProjectExplorer::IDevice::ConstPtr device = manager->deviceAt(i);
        if (!device || device->type() != deviceType
            || device->machineType() != ProjectExplorer::IDevice::Hardware)
            continue;
        const QSsh::SshConnectionParameters parameters = device->sshParameters();
        const QHostAddress host(parameters.url.host(QUrl::FullyDecoded));
        if (host.isNull() || host != peer)
            continue;
        socket->setProperty(Constants::SSH_PARAMETERS_PROPERTY, QVariant::fromValue(parameters));
        break;
    }

    m_connections.insert(socket, connection);
    // Each connection's own object receives its signals: QObject::sender() would walk every
    // connection made to the server, at every read of every device.
    connect(socket, &QObject::destroyed, connection, [this, socket] { endConnection(socket, true); });
    connect(connection, &Connection::debugLine, connection,
            [](const QString &line) { qCDebug(serviceLog()).noquote() << line; });
    socket->setReadBufferSize(ReadBufferBytes);
    connect(socket, &QSslSocket::encryptedBytesWritten, connection, [this, connection] {
        countReplyBytes(connection);
        if (connection->isPaused() && queuedBytes(connection->socket()) <= MaxQueuedBytes / 2) {
            connection->setPaused(false);
            if (connection->socket()->bytesAvailable() > 0)
                read(connection);
        }
    });
    connect(socket, &QAbstractSocket::disconnected, connection,
            [this, connection] { onSocketDisconnect(connection); });
    connect(socket, &QIODevice::readyRead, connection,
            [this, connection] { onSocketRead(connection); });
    // A peer's TLS close leaves TCP open, and Qt says it as an error only: the connection
    // ends as on a TCP close, without waiting for one.
    connect(socket, &QAbstractSocket::errorOccurred, connection,
            [this, connection](QAbstractSocket::SocketError error) {
                if (error == QAbstractSocket::RemoteHostClosedError)
                    onPeerClosed(connection);
            });
    // What came while the connection moved here announced itself on the worker's thread.
    const QPointer<QSslSocket> guard(socket);
    if (socket->bytesAvailable() > 0)
        read(connection);
    if (guard && m_connections.contains(socket)
        && (socket->state() == QAbstractSocket::UnconnectedState
            || socket->error() == QAbstractSocket::RemoteHostClosedError))
        endConnection(socket, false);
}

void Server::onStatusTimer()
{
    // While descriptors are out, checkDescriptors() repeats itself on its own shorter timer, and a
    // second probe from here would start another chain of timers.
    if (!m_descriptorsOut)
        checkDescriptors();
    emit statusChanged(status());
}

void Server::onSocketDisconnect(Connection *connection)
{
    endConnection(connection->socket(), false);
}

void Server::onSocketRead(Connection *connection)
{
    // A read signal may still arrive for a connection that has been ended and only waits for its
    // deletion; it is then no longer in the table.
    if (m_connections.value(connection->socket()) == connection)
        read(connection);
}

void Server::onPeerClosed(Connection *connection)
{
    QSslSocket *socket = connection->socket();
    if (!socket || m_connections.value(socket) != connection)
        return;
    // Frames that came with the close are still taken.
    const QPointer<QSslSocket> guard(socket);
    if (socket->bytesAvailable() > 0)
        read(connection);
    if (guard && m_connections.value(socket) == connection)
        endConnection(socket, false);
}

void Server::read(Connection *connection)
{
    QSslSocket *socket = connection->socket();
    if (connection->isPaused())
        return;
    // Exactly 4 MiB still reads on; one byte more pauses. Pausing before readAll() matters,
    // because bytes once taken from the socket no longer hold the device back.
    if (queuedBytes(socket) > MaxQueuedBytes) {
        // Left in the socket, whose bounded buffer then holds the device back.
        qCDebug(serviceLog()) << "Replies not read by the device. Reading paused. Queued:"
                              << queuedBytes(socket);
        connection->setPaused(true);
        return;
    }
    const QByteArray bytes = socket->readAll();
    qCDebug(serviceLog()) << "Data received:" << textFromWire(bytes.constData(), bytes.size())
                          << ", size:" << bytes.size();
    connection->frames().append(bytes);
    // A slot run from a dispatch may spin the event loop: the outer call takes these frames,
    // so that they stay in order.
    if (connection->isReading()) {
        // The nested call only accounts for the new bytes. This may close the connection, which
        // the outer loop notices before it takes its next frame.
        countPartialBytes(connection);
        return;
    }
    takeFrames(connection);
}

// Keeps m_partialBytes equal to the sum of what the connections have counted by adding only the
// difference. A connection counted at 1000 bytes that now holds 300 lowers the total by 700.
void Server::countPartialBytes(Connection *connection)
{
    const qint64 held = connection->frames().bufferedSize();
    m_partialBytes += held - connection->countedBytes();
    connection->setCountedBytes(held);
    // Both conditions must hold to close: a total above 64 MiB and at least 64 KiB held by this
    // connection. A connection with a small partial frame therefore survives pressure caused by
    // others.
    if (m_partialBytes <= MaxPartialBytes || held < LargePartialBytes)
        return;
    qCDebug(serviceLog()) << "Partial frames over" << MaxPartialBytes
                          << "bytes in all. Connection closed. Held:" << held;
    QTcpSocket *socket = connection->socket();
    const QPointer<QTcpSocket> guard(socket);
    // abort() can emit disconnected() before it returns, and that handler ends the connection. The
    // call below then finds nothing to do; it covers the case in which no signal came.
    socket->abort();
    if (guard)
        endConnection(socket, false);
}

void Server::takeFrames(Connection *connection)
{
    QTcpSocket *const socket = connection->socket();
    const QPointer<QTcpSocket> guard(socket);
    for (;;) {
        if (!guard || m_connections.value(socket) != connection)
            return;
        Frame frame = connection->frames().takeFrame();
        if (frame.status == FrameStatus::Incomplete) {
            connection->setReading(false);
            countPartialBytes(connection);
            return;
        }
        if (frame.status == FrameStatus::TooLarge) {
            qCDebug(serviceLog()) << "Frame too large. Connection closed. Size limit:"
                                  << connection->frames().maxMessageSize();
            connection->setReading(false);
            socket->abort();
            if (guard)
                endConnection(socket, false);
            return;
        }
        connection->setReading(true);
        if (frame.message) {
            dispatch(socket, *frame.message);
            if (guard && m_connections.value(socket) == connection) {
                countReplyBytes(connection);
                boundReplyBytes();
            }
        }
    }
}

// Handles one message according to its request case; a case not named here is ignored without a
// reply. The signals emitted here run foreign slots, so the socket may be gone when this returns.
void Server::dispatch(QTcpSocket *socket, const vuk::qel::DeviceMessage &message)
{
    using vuk::qel::DeviceMessage;
    const DeviceMessage::RequestsCase request = message.requests_case();
    if (request == DeviceMessage::kPing) {
        const bool sent = sendFrame(socket, m_protocol->encodePong());
        qCDebug(serviceLog()) << "Ping received. Reply sent:" << sent;
    } else if (request == DeviceMessage::kConfirmation) {
        const vuk::qel::PushStatus &confirmation = message.confirmation();
        const QString pushId = textFromWire(confirmation.push_id());
        qCDebug(serviceLog()) << "Push notification confirmation. PushId:" << qUtf8Printable(pushId)
                              << " Status:" << int(confirmation.status());
        if (confirmation.status() == vuk::qel::PushStatus::RECEIVED)
            emit notificationReceived(pushId);
    } else if (request == DeviceMessage::kActivateRegistrationsRequest) {
        const vuk::qel::ActivateRegistrationsRequest &activation
            = message.activate_registrations_request();
        qCDebug(serviceLog()) << "Has activate registrations request. Size:"
                              << activation.registration_ids_size();
        QVector<std::string> ids;
        ids.reserve(activation.registration_ids_size());
        for (const std::string &id : activation.registration_ids())
            ids.append(id);
        const bool sent = sendFrame(socket, m_protocol->encodeActivateRegistrationsResponse(ids));
        qCDebug(serviceLog()) << "Activate registration request. Reply sent:" << sent;
    } else if (request == DeviceMessage::kRegistration) {
        const QString applicationId = textFromWire(message.registration().application_id());
        const bool sent = sendFrame(socket, m_protocol->encodeApplicationStatus(applicationId));
        qCDebug(serviceLog()) << "Application registration request. Reply sent:" << sent;
        // Listeners hear of the application only if the reply was taken by the socket.
        if (sent) {
            qCDebug(serviceLog()) << "Application registered. ApplicationId:" << applicationId;
            emit applicationRegistered(applicationId);
        }
    } else if (request == DeviceMessage::kConnectDevice) {
        const DeviceId deviceId(textFromWire(message.connect_device().device_id()));
        // A repeated request for the same id on the same socket gets no second reply and no second
        // signal. The same id on another socket, or another id on this one, is a new entry.
        if (m_devices.contains(deviceId, socket))
            return;
        // Entered before the signals, so that status() already answers Connected and a slot of
        // deviceConnected() can send to the device straight away.
        m_devices.insert(deviceId, socket);
        const bool sent = sendFrame(socket, m_protocol->encodeDeviceStatus(deviceId));
        qCDebug(serviceLog()) << "Device connected. Reply sent:" << sent;
        emit statusChanged(status());
        emit deviceConnected(deviceId);
    }
}

void Server::endConnection(QTcpSocket *socket, bool destroyed)
{
    Connection *const connection = m_connections.take(socket);
    if (!connection)
        return;
    m_partialBytes -= connection->countedBytes();
    connection->setCountedBytes(0);
    m_replyBytes -= connection->countedReplyBytes();
    connection->setCountedReplyBytes(0);
    const QList<DeviceId> ids = idsOf(socket);
    if (destroyed) {
        // Slots of the signals below may walk the table: a destroyed socket must not be in it.
        for (auto it = m_devices.begin(); it != m_devices.end();)
            it = it.value() == socket ? m_devices.erase(it) : std::next(it);
    } else {
        qCDebug(serviceLog()) << "Socket disconnected. Error:" << socket->errorString();
        disconnect(socket, nullptr, connection, nullptr);
    }
    // Only this connection's entries go: a device that reconnected before its old connection
    // ended is still connected through the new one.
    for (const DeviceId &id : ids) {
        m_devices.remove(id, socket);
        emit statusChanged(status());
        if (!m_devices.contains(id))
            emit deviceDisconnected(id);
    }
    connection->deleteLater();
}

// The table is keyed by id, so finding a socket's ids means walking all of it; the cost grows with
// the number of registered devices.
QList<DeviceId> Server::idsOf(const QTcpSocket *socket) const
{
    QList<DeviceId> ids;
    for (auto it = m_devices.cbegin(); it != m_devices.cend(); ++it) {
        if (it.value() == socket)
            ids.append(it.key());
    }
    return ids;
}

void Server::countReplyBytes(Connection *connection)
{
    const QSslSocket *socket = connection->socket();
    const qint64 queued = socket ? queuedBytes(socket) : 0;
    m_replyBytes += queued - connection->countedReplyBytes();
    connection->setCountedReplyBytes(queued);
}

void Server::boundReplyBytes()
{
    while (m_replyBytes > m_replyBudget) {
        Connection *largest = nullptr;
        for (Connection *connection : qAsConst(m_connections)) {
            if (!largest || connection->countedReplyBytes() > largest->countedReplyBytes())
                largest = connection;
        }
        if (!largest || largest->countedReplyBytes() == 0)
            return;
        qCDebug(serviceLog()) << "Unread replies over" << m_replyBudget
                              << "bytes in all. Connection closed. Queued:"
                              << largest->countedReplyBytes();
        QTcpSocket *socket = largest->socket();
        const QPointer<QTcpSocket> guard(socket);
        socket->abort();
        if (guard)
            endConnection(socket, false);
    }
}

void Server::updateAccepting()
{
    if (!isListening()) {
        m_acceptingPaused = false;
        return;
    }
    // Beyond the bound, or without a descriptor to take them, new connections wait in the
    // listen backlog.
    const bool pause = m_handshakes->isFull() || m_descriptorsOut;
    // Qt is called only when the wanted state differs from the current one, so this can be run
    // after each event that might matter.
    if (pause && !m_acceptingPaused) {
        pauseAccepting();
        m_acceptingPaused = true;
    } else if (!pause && m_acceptingPaused) {
        resumeAccepting();
        m_acceptingPaused = false;
    }
}

// Qt takes a failed accept for lack of descriptors as a passing failure and tries again at
// every turn of the event loop, without a word: looked for here instead.
void Server::checkDescriptors()
{
    // Opening the null device needs nothing but a free descriptor. Only the process limit (EMFILE)
    // and the system limit (ENFILE) count as running out; another failure says nothing about them.
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const bool out = probe < 0 && (errno == EMFILE || errno == ENFILE);
    if (probe >= 0)
        ::close(probe);
    if (out && !m_descriptorsOut)
        qCDebug(serviceLog()) << "No file descriptor left for a new connection. Accepting"
                              << "again once one is free";
    if (out != m_descriptorsOut) {
        m_descriptorsOut = out;
        updateAccepting();
    }
    // While none is free, the probe repeats every 200 ms. The first success resumes accepting
    // through updateAccepting() and ends the chain, as does a closed listener.
    if (out)
        QTimer::singleShot(AcceptRetryMs, this, [this] {
            if (isListening())
                checkDescriptors();
        });
}

// Waits without running the event loop, so the calling thread stands still meanwhile. The probe's
// connection ends with the local socket.
bool isReachable(const QSsh::SshConnectionParameters &parameters)
{
    QTcpSocket socket;
    socket.connectToHost(parameters.url.host(QUrl::FullyDecoded),
                         static_cast<quint16>(parameters.url.port()), QIODevice::ReadWrite,
                         QAbstractSocket::AnyIPProtocol);
    return socket.waitForConnected(ProbeTimeoutMs);
}

Server *serverInstance()
{
    return s_server.get();
}

// Passing the server already held is a no-op; resetting to the same pointer would delete it and
// keep the dangling address. Null empties the holder. The new pointer is stored before the old
// server is deleted, so slots run by its final stop() get the new one from serverInstance().
void resetServerInstance(Server *server)
{
    if (server != s_server.get())
        s_server.reset(server);
}

} // namespace Internal
} // namespace Tavorin
