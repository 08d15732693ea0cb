// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "frameassembler.h"

#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTimer>

#include <QSslSocket>

namespace Tavorin {
namespace Internal {

// One accepted connection: its socket, its handshake deadline, the bytes not yet taken as
// frames and whether its frames are being taken. It is made, and its TLS handshake run, on
// a handshake worker's thread; once encrypted it moves, socket and all, to the server's
// thread, which serves it until it is deleted. Deleting it closes and deletes the socket.
class Connection final : public QObject
{
    Q_OBJECT
public:
    Connection();
    ~Connection() override;

    // Takes the descriptor and starts the server side of the handshake with the key and
    // certificate; false when the descriptor could not be taken over.
    bool startHandshake(qintptr descriptor, const QSslKey &key,
                        const QSslCertificate &certificate, int timeoutMs);
    // The handshake's error, once it has failed.
    QString handshakeError() const { return m_handshakeError; }

    QSslSocket *socket() const { return m_socket; }
    FrameAssembler &frames() { return m_frames; }
    // Set while frames are taken, so that a read from a nested event loop only appends.
    bool isReading() const { return m_reading; }
    void setReading(bool reading) { m_reading = reading; }
    // Not read while the device leaves the server's replies unread.
    bool isPaused() const { return m_paused; }
    void setPaused(bool paused) { m_paused = paused; }
    // Bytes of partial frames this connection counts in the server's total.
    qint64 countedBytes() const { return m_countedBytes; }
    void setCountedBytes(qint64 bytes) { m_countedBytes = bytes; }
    // Bytes of unread replies this connection counts in the server's total.
    qint64 countedReplyBytes() const { return m_countedReplyBytes; }
    void setCountedReplyBytes(qint64 bytes) { m_countedReplyBytes = bytes; }

signals:
    // Emitted once, from the event loop of the connection's thread (never from inside the
    // socket's own TLS code), when the handshake has completed or failed or timed out.
    void handshakeFinished(bool encrypted);
    // A debug line of the socket's TLS layer, for the server's thread to write.
    void debugLine(const QString &line);

private:
    void finishHandshake(bool encrypted);
    template<typename T>
    void report(const char *label, const T &value);

    // Whoever holds the socket may delete it; then the connection ends without it.
    const QPointer<QSslSocket> m_socket;
    QTimer m_deadline;
    QString m_handshakeError;
    bool m_handshakeOpen = false;
    FrameAssembler m_frames;
    bool m_reading = false;
    bool m_paused = false;
    qint64 m_countedBytes = 0;
    qint64 m_countedReplyBytes = 0;
};

} // namespace Internal
} // namespace Tavorin
