// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "deviceclient.h"

#include "testcertificate.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTest>

#include <cstdint>

namespace TestSupport {

namespace {

// toStdString() encodes as UTF-8, whatever the locale.
std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

DeviceClient::DeviceClient(QObject *parent)
    : QObject(parent)
    , m_trustedCertificate(TestCertificate::shared().certificate())
{
}

// The socket is a child object and is deleted only after this class's members are gone. Aborting
// here closes the connection while they still exist.
DeviceClient::~DeviceClient()
{
    if (m_socket)
        m_socket->abort();
}

// Read only by connectTcp(), so a new address takes effect with the next connection.
void DeviceClient::setLocalAddress(const QHostAddress &address)
{
    m_localAddress = address;
}

// Goes into the socket's configuration in connectTcp(); a connection already open keeps the old
// one.
void DeviceClient::setTrustedCertificate(const QSslCertificate &certificate)
{
    m_trustedCertificate = certificate;
}

// Both steps share one time limit. If TCP takes 1200 of 5000 ms, the handshake gets 3800; when
// nothing is left it still gets 1 ms.
bool DeviceClient::connectToServer(quint16 port, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    if (!connectTcp(port, timeoutMs))
        return false;
    return startTls(qMax(1, timeoutMs - int(timer.elapsed())));
}

bool DeviceClient::connectTcp(quint16 port, int timeoutMs)
{
    if (m_socket) {
        // Disconnecting the signals first keeps the abort from emitting disconnected() or setting
        // an error for the old connection. deleteLater() allows a call from within one of that
        // socket's own signals.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    // Also drops an unfinished frame of the old connection, which would otherwise be joined to the
    // first bytes of the new one.
    clearReceived();
    m_errorString.clear();

    m_socket = new QSslSocket(this);
    QSslConfiguration configuration = m_socket->sslConfiguration();
    configuration.setCaCertificates({m_trustedCertificate});
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_socket->setSslConfiguration(configuration);
    m_socket->setPeerVerifyName(QStringLiteral("localhost"));

    connect(m_socket, &QAbstractSocket::errorOccurred, this,
            [this] { m_errorString = m_socket->errorString(); });
    connect(m_socket, &QIODevice::readyRead, this, &DeviceClient::onReadyRead);
    connect(m_socket, &QAbstractSocket::disconnected, this, &DeviceClient::disconnected);

    // Must come before connectToHost(), since the local address of a connection is fixed when it
    // is made.
    if (!m_localAddress.isNull() && !m_socket->bind(m_localAddress, 0)) {
        m_errorString = QStringLiteral("cannot bind to %1: %2")
                            .arg(m_localAddress.toString(), m_socket->errorString());
        return false;
    }
    m_socket->connectToHost(QStringLiteral("127.0.0.1"), port);
    // The wait also ends on an error or a closed socket, so its result says little; the state is
    // tested afterwards instead.
    const QSslSocket *socket = m_socket;
    (void)QTest::qWaitFor(
        [&] {
            return !m_errorString.isEmpty() || socket->state() == QAbstractSocket::ConnectedState
                   || socket->state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        return true;
    // Keeps the socket's own error text if there is one.
    if (m_errorString.isEmpty())
        m_errorString = QStringLiteral("no TCP connection within %1 ms").arg(timeoutMs);
    return false;
}

// Needs an open connection from connectTcp(), which also leaves m_errorString empty. A text left
// there would end the wait at once.
bool DeviceClient::startTls(int timeoutMs)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
        m_errorString = QStringLiteral("not connected");
        return false;
    }
    // Only starts the handshake; it proceeds in the event loop that the wait below runs.
    m_socket->startClientEncryption();
    const QSslSocket *socket = m_socket;
    (void)QTest::qWaitFor(
        [&] {
            return !m_errorString.isEmpty() || socket->isEncrypted()
                   || socket->state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
    if (isConnected())
        return true;
    if (m_errorString.isEmpty())
        m_errorString = QStringLiteral("no TLS handshake within %1 ms").arg(timeoutMs);
    return false;
}

// False for a plain TCP connection before its handshake, so the send methods write nothing
// unencrypted.
bool DeviceClient::isConnected() const
{
    return m_socket && m_socket->isEncrypted()
           && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool DeviceClient::sendConnectDevice(const QString &deviceId)
{
    vuk::qel::DeviceMessage message;
    message.mutable_connect_device()->set_device_id(utf8(deviceId));
    return sendMessage(message);
}

bool DeviceClient::sendRegistration(const QString &applicationId, const QString &registrationId)
{
    vuk::qel::DeviceMessage message;
    vuk::qel::Registration *registration = message.mutable_registration();
    registration->set_application_id(utf8(applicationId));
    registration->set_registration_id(utf8(registrationId));
    return sendMessage(message);
}

bool DeviceClient::sendConfirmation(const QString &pushId, int status)
{
    vuk::qel::DeviceMessage message;
    vuk::qel::PushStatus *confirmation = message.mutable_confirmation();
    confirmation->set_push_id(utf8(pushId));
    confirmation->set_status(static_cast<vuk::qel::PushStatus::NotificationStatus>(status));
    return sendMessage(message);
}

bool DeviceClient::sendPing()
{
    vuk::qel::DeviceMessage message;
    message.mutable_ping()->set_ping(true);
    return sendMessage(message);
}

bool DeviceClient::sendActivate(const QList<QByteArray> &registrationIds)
{
    vuk::qel::DeviceMessage message;
    vuk::qel::ActivateRegistrationsRequest *request
        = message.mutable_activate_registrations_request();
    // Built from pointer and size, so ids pass through byte for byte, zero bytes included.
    for (const QByteArray &id : registrationIds)
        request->add_registration_ids(std::string(id.constData(), size_t(id.size())));
    return sendMessage(message);
}

bool DeviceClient::sendMessage(const vuk::qel::DeviceMessage &message)
{
    return sendRaw(frame(message));
}

// Adds no length prefix, so a test can send part of a frame or bytes that are no message at all.
bool DeviceClient::sendRaw(const QByteArray &bytes)
{
    if (!isConnected())
        return false;
    // Tells whether the socket took all bytes into its buffer, not whether the server received
    // them.
    const bool written = m_socket->write(bytes) == bytes.size();
    m_socket->flush();
    return written;
}

QByteArray DeviceClient::frame(const google::protobuf::MessageLite &message)
{
    const std::string body = message.SerializeAsString();
    QByteArray bytes;
    std::uint32_t size = std::uint32_t(body.size());
    // Seven bits per byte, lowest first, with the top bit set while more follow: a size of 300
    // becomes AC 02. The do loop still writes one zero byte for an empty message.
    do {
        const char group = char(size & 0x7F);
        size >>= 7;
        bytes.append(size ? char(group | 0x80) : group);
    } while (size);
    bytes.append(body.data(), int(body.size()));
    return bytes;
}

void DeviceClient::clearReceived()
{
    m_received.clear();
    // The rest of a frame cut off here would later be read as the start of a new one, so clear
    // between whole frames.
    m_pending.clear();
    m_messages.clear();
    m_malformedFrames = 0;
}

bool DeviceClient::waitForMessages(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_messages.size() >= count; }, timeoutMs);
}

bool DeviceClient::waitForBytes(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_received.size() >= count; }, timeoutMs);
}

// Also true if no connection was ever attempted.
bool DeviceClient::waitForDisconnected(int timeoutMs)
{
    return QTest::qWaitFor(
        [&] { return !m_socket || m_socket->state() == QAbstractSocket::UnconnectedState; },
        timeoutMs);
}

void DeviceClient::disconnectFromServer()
{
    if (m_socket)
        m_socket->disconnectFromHost();
}

void DeviceClient::abort()
{
    if (m_socket)
        m_socket->abort();
}

// Collects incoming bytes and cuts whole frames out of them. One read may bring several frames or
// only part of one; an unfinished rest stays in m_pending for the next call.
void DeviceClient::onReadyRead()
{
    const QByteArray bytes = m_socket->readAll();
    m_received.append(bytes);
    m_pending.append(bytes);

    int offset = 0;
    bool parsed = false;
    for (;;) {
        const int available = m_pending.size() - offset;
        if (available <= 0)
            break;
        google::protobuf::io::ArrayInputStream array(m_pending.constData() + offset, available);
        google::protobuf::io::CodedInputStream input(&array);
        std::uint32_t length = 0;
        // Fails when the length prefix itself has not fully arrived.
        if (!input.ReadVarint32(&length))
            break;
        const int prefix = input.CurrentPosition();
        // With a 2-byte prefix and a length of 300, it waits until 302 bytes are there. The sum is
        // done in 64 bits, as a length near the 32-bit limit would wrap around.
        if (qint64(available) < qint64(prefix) + length)
            break;
        vuk::qel::ServerMessage message;
        if (message.ParseFromArray(m_pending.constData() + offset + prefix, int(length)))
            m_messages.append(message);
        else
            ++m_malformedFrames;
        // A frame that does not parse is skipped by its length too, so the next one is still read
        // from its start.
        offset += prefix + int(length);
        parsed = true;
    }
    m_pending.remove(0, offset);
    // Emitted once per read, however many frames it held, and also when all were malformed. By now
    // the buffers are up to date, so a slot may call clearReceived().
    if (parsed)
        emit messageReceived();
}

} // namespace TestSupport
