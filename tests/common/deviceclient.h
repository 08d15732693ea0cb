// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "QelMessages.pb.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

QT_BEGIN_NAMESPACE
class QSslSocket;
QT_END_NAMESPACE

namespace TestSupport {

// Plays a device's push daemon against the push server: TLS to 127.0.0.1, framed
// DeviceMessages out, framed ServerMessages in. Every wait spins the event loop, so the
// server may live in the same thread.
//
//     DeviceClient device;
//     device.setLocalAddress(QHostAddress("127.0.0.2")); // optional: a peer other than 127.0.0.1
//     QVERIFY2(device.connectToServer(server.serverPort()), qPrintable(device.errorString()));
//     device.sendConnectDevice("device-1");
//     QVERIFY(device.waitForMessages(1, 5000));          // under protocol version 2
//     QCOMPARE(device.messages().at(0).device_status().device_id(), std::string("device-1"));
//
// The server's certificate is accepted by pinning it as the only trusted CA (peer name
// "localhost"); nothing is ignored. By default the pinned certificate is
// TestCertificate::shared()'s.
class DeviceClient : public QObject
{
    Q_OBJECT
public:
    explicit DeviceClient(QObject *parent = nullptr);
    ~DeviceClient() override;

    // Bound before connecting (port 0: any); a null address (the default) binds nothing.
    void setLocalAddress(const QHostAddress &address);
    QHostAddress localAddress() const { return m_localAddress; }
    void setTrustedCertificate(const QSslCertificate &certificate);

    // TLS to 127.0.0.1:port. True once encrypted; false on a failure or after timeoutMs,
    // with errorString() saying why. Drops any earlier connection and what it received.
    bool connectToServer(quint16 port, int timeoutMs = 5000);
    // The same in two steps, for tests that hold a connection before its handshake:
    // a plain TCP connection first, then the client side of the TLS handshake.
    bool connectTcp(quint16 port, int timeoutMs = 5000);
    bool startTls(int timeoutMs = 5000);
    bool isConnected() const;
    QString errorString() const { return m_errorString; }
    QSslSocket *socket() const { return m_socket; }

    // Each writes one frame and flushes it (one TLS record); false when not connected or
    // not every byte was accepted. Text goes out as UTF-8.
    bool sendConnectDevice(const QString &deviceId);
    bool sendRegistration(const QString &applicationId, const QString &registrationId = {});
    bool sendConfirmation(const QString &pushId, int status = 0); // 0 RECEIVED, 1 APP_NOT_EXIST
    bool sendPing();
    bool sendActivate(const QList<QByteArray> &registrationIds);
    bool sendMessage(const vuk::qel::DeviceMessage &message);
    bool sendRaw(const QByteArray &bytes);

    // The message as one frame: its size as a varint, then its bytes.
    static QByteArray frame(const google::protobuf::MessageLite &message);

    // Everything received, as it came, and the whole frames parsed from it, in order.
    QByteArray receivedBytes() const { return m_received; }
    QList<vuk::qel::ServerMessage> messages() const { return m_messages; }
    int malformedFrames() const { return m_malformedFrames; }
    void clearReceived();

    // True once at least count messages (or bytes) have arrived in all.
    bool waitForMessages(int count, int timeoutMs = 5000);
    bool waitForBytes(int count, int timeoutMs = 5000);
    // True once the connection is closed (by either side).
    bool waitForDisconnected(int timeoutMs = 5000);

    void disconnectFromServer(); // TLS close, then TCP close
    void abort();                // TCP close at once

signals:
    void messageReceived();
    void disconnected();

private:
    void onReadyRead();

    QSslSocket *m_socket = nullptr;
    QHostAddress m_localAddress;
    QSslCertificate m_trustedCertificate;
    QString m_errorString;
    QByteArray m_received;
    QByteArray m_pending;
    QList<vuk::qel::ServerMessage> m_messages;
    int m_malformedFrames = 0;
};

} // namespace TestSupport
