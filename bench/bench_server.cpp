// Copyright (C) 2026 The Tavorin authors. All rights reserved.
// A push server in its own process, for the device farm (bench_farm) and for openssl s_time.
//
//   bench_server --mode tavorin|pane|bare --cert FILE --key FILE [--port N] [--cpus 0-3]
//
// "tavorin" runs the product's Server; "pane" the same with the plug-in's output pane and its
// device list live beside it (offscreen, unless QT_QPA_PLATFORM says otherwise); "bare" is the
// baseline: a minimal QSslSocket server that answers the same requests with the same replies.
// --cpus keeps the process, all its threads, on those CPUs.
// Prints "PORT n" once listening, then answers commands on standard input, one a line:
//   push          one push to every device; "PUSHED devices sent confirmed microseconds"
//   latency K [DEVICE]
//                 K pushes in turn to one device (DEVICE, or the first), each waiting for its
//                 confirmation; "LATENCY K median_us p99_us", then every round trip in us
//   devices       "DEVICES n"
//   heap          "HEAP bytes": heap bytes in use (mallinfo2), beside the resident memory
//   trim          "TRIMMED": free heap given back to the system (malloc_trim)
//   quit          exits
#include "benchsupport.h"

#include "ioutputpane.h"
#include "server.h"
#include "settings.h"

#include "QelMessages.pb.h"

#include <core/icore.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QSettings>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Tavorin::Internal;

namespace {

// The one payload both kinds of server send, so that measured differences come from the servers
// and not from the content or size of the push.
Notification benchNotification()
{
    Notification notification;
    notification.applicationId = QStringLiteral("com.example.pushdemo");
    notification.message = QStringLiteral("Order 4711 left the warehouse.");
    notification.title = QStringLiteral("Your order has shipped");
    notification.data = QStringLiteral("{\"order\":4711}");
    notification.sound = QStringLiteral("default");
    notification.category = 3;
    notification.priority = 1;
    return notification;
}

// What both servers offer to the command loop.
class PushTarget
{
public:
    // main holds the target through a pointer to this base, so the destructor must be virtual for
    // the server behind it to be torn down.
    virtual ~PushTarget() = default;
    virtual bool listen(quint16 port) = 0;
    virtual quint16 port() const = 0;
    virtual QStringList deviceIds() const = 0;
    // True means that the push was handed over for sending, not that it arrived. Arrival is
    // reported later through onConfirmation, without saying which device confirmed.
    virtual bool push(const QString &deviceId) = 0;
    // Empty until CommandLoop installs its counter, which is why both servers test it before
    // calling.
    std::function<void()> onConfirmation;
};

// Adapts a Server owned elsewhere: the pointer must be valid when the constructor runs, since it
// sets the certificate and key and connects the signal at once.
class TavorinTarget : public PushTarget
{
public:
    TavorinTarget(Server *server, const QString &certificateFile, const QString &keyFile)
        : m_server(server)
    {
        m_server->setCertificateFile(certificateFile);
        m_server->setKeyFile(keyFile);
        // The connection has no context object, so the callback runs directly in the thread that
        // emits the signal, with no trip through the event queue added to the measured times.
        QObject::connect(m_server, &Server::notificationReceived, [this] {
            if (onConfirmation)
                onConfirmation();
        });
    }

    bool listen(quint16 port) override
    {
        m_server->setPort(port);
        return m_server->start();
    }
    quint16 port() const override { return m_server->serverPort(); }
    QStringList deviceIds() const override
    {
        // devices() can hold several entries under one key. uniqueKeys lists each device once, so
        // that "push" sends one push per device and the "DEVICES" count is not inflated.
        QStringList ids;
        for (const DeviceId &id : m_server->devices().uniqueKeys())
            ids.append(id.id);
        return ids;
    }
    bool push(const QString &deviceId) override
    {
        return m_server->sendNotification(deviceId, m_notification);
    }

private:
    Server *m_server;
    Notification m_notification = benchNotification();
};

// A base class instead of a member of ServerAlone, because bases are constructed before members
// and TavorinTarget already uses the server in its constructor.
struct ServerHolder
{
    Server server{2};
};

// The product's Server alone (the holder comes first, so the server exists before the target).
class ServerAlone : private ServerHolder, public TavorinTarget
{
public:
    ServerAlone(const QString &certificateFile, const QString &keyFile)
        : TavorinTarget(&server, certificateFile, keyFile)
    {
    }
};

// The product's Server as the plug-in runs it: the process's one server, with the output pane
// and its device list shown in a window, as the IDE lays them out.
class ServerWithPane : public TavorinTarget
{
public:
    // The base is built first, so the process's server is installed before the settings, the core
    // and the pane exist.
    ServerWithPane(const QString &certificateFile, const QString &keyFile)
        : TavorinTarget(installServer(), certificateFile, keyFile)
        , m_settings(m_dir.filePath(QStringLiteral("ide-host.ini")), QSettings::IniFormat)
        , m_core(&m_settings)
    {
        registerSettingsMetaTypes();
        // Built here and not in the initializer list, so that the meta types are registered and
        // m_core exists before the pane is created.
        m_pane = std::make_unique<IOutputPane>();
        auto layout = new QVBoxLayout(&m_window);
        auto toolBar = new QHBoxLayout;
        for (QWidget *widget : m_pane->toolBarWidgets())
            toolBar->addWidget(widget);
        layout->addLayout(toolBar);
        layout->addWidget(m_pane->outputWidget(&m_window));
        m_window.resize(1400, 400);
        m_window.show();
    }
    ~ServerWithPane() override
    {
        // The pane goes before the server it displays, and both go while m_core, m_settings and
        // m_window still exist. Left to the members' own destructors, the pane would outlive the
        // server.
        m_pane.reset();
        resetServerInstance(nullptr);
    }

private:
    // Static because it runs as an argument to the base constructor, when no member of this object
    // exists yet.
    static Server *installServer()
    {
        resetServerInstance(new Server(2));
        return serverInstance();
    }

    // The order of these members matters: the settings file lies in this directory and m_core
    // keeps to m_settings, so each is created after what it needs and destroyed before it. The
    // settings live in a temporary directory, apart from those of a real installation.
    QTemporaryDir m_dir;
    QSettings m_settings;
    Core::ICore m_core;
    QWidget m_window;
    std::unique_ptr<IOutputPane> m_pane;
};

// The baseline: certificate and key read once, frames cut with the bare protobuf calls, the
// system's largest listen backlog.
class BareServer : public QTcpServer, public PushTarget
{
public:
    // The key is read as an RSA private key in PEM form; a key of another algorithm would leave
    // m_key null.
    BareServer(const QString &certificateFile, const QString &keyFile)
        : m_certificate(Bench::readFile(certificateFile), QSsl::Pem)
        , m_key(Bench::readFile(keyFile), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey)
    {
    }

    // Qt listens with a backlog of 50; a burst of devices needs the system's largest.
    bool listen(quint16 port) override
    {
        // Qualified, because the override with one argument hides the base's function. It has to
        // come first: only then is there a descriptor for the second listen call, which on Linux
        // just changes the backlog of a socket already listening.
        if (!QTcpServer::listen(QHostAddress::AnyIPv4, port))
            return false;
        ::listen(int(socketDescriptor()), SOMAXCONN);
        return true;
    }
    quint16 port() const override { return serverPort(); }
    QStringList deviceIds() const override { return m_devices.keys(); }

    bool push(const QString &deviceId) override
    {
        // An unknown or disconnected device gives a null pointer here, and the push counts as not
        // sent.
        QSslSocket *socket = m_devices.value(deviceId);
        if (!socket)
            return false;
        vuk::qel::ServerMessage message;
        vuk::qel::Push *push = message.mutable_push();
        const Notification n = m_notification;
        push->set_push_id(QUuid::createUuid().toString().toStdString());
        // The application id doubles as the registration id, matching what answer() hands out on
        // registration.
        push->set_registration_id(n.applicationId.toStdString());
        push->set_application_id(n.applicationId.toStdString());
        push->set_data(n.data.toStdString());
        push->set_title(n.title.toStdString());
        push->set_message(n.message.toStdString());
        push->set_sound(n.sound.toStdString());
        push->set_category_id(quint32(n.category));
        push->set_priority(quint32(n.priority));
        return send(socket, message);
    }

protected:
    // Takes the descriptor itself instead of letting the base class queue a plain QTcpSocket, so
    // each connection is a TLS socket from its first byte.
    void incomingConnection(qintptr descriptor) override
    {
        auto socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { onRead(socket); });
        connect(socket, &QSslSocket::disconnected, this, [this, socket] {
            // The device table holds bare pointers, so each entry for this socket has to go before
            // the socket is deleted; otherwise push() could write to a dead one. Entries are
            // matched by socket, not by id: if a device has already reconnected on a new socket,
            // the late end of the old one leaves the new entry alone.
            m_buffers.remove(socket);
            for (auto it = m_devices.begin(); it != m_devices.end();) {
                if (it.value() == socket)
                    it = m_devices.erase(it);
                else
                    ++it;
            }
            // Deferred, because this runs inside a signal of the socket itself.
            socket->deleteLater();
        });
        // Comes after the certificate and key are set, since the handshake uses them.
        socket->startServerEncryption();
    }

private:
    // Writes one frame: the body's length as a varint, then the body. A body of 300 bytes gets the
    // two-byte prefix AC 02, 302 bytes in all. True means the socket took the whole frame into its
    // buffer, not that it reached the device.
    static bool send(QSslSocket *socket, const vuk::qel::ServerMessage &message)
    {
        const std::string body = message.SerializeAsString();
        // fromRawData only borrows the bytes of body; the concatenation copies them, so the frame
        // owns its data.
        const QByteArray frame = Bench::varint32(quint32(body.size()))
                                 + QByteArray::fromRawData(body.data(), int(body.size()));
        return socket->write(frame) == frame.size();
    }

    // TLS data arrives in pieces that ignore frame borders, so each socket keeps its unfinished
    // bytes in m_buffers until the rest comes. One call may answer several frames or none.
    void onRead(QSslSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer.append(socket->readAll());
        int offset = 0;
        for (;;) {
            quint32 length = 0;
            const int prefix
                = Bench::readVarint32(buffer.constData() + offset, buffer.size() - offset, &length);
            // Stops at an incomplete prefix or body. With 10 bytes buffered, a frame of 1 + 4
            // bytes is handled and offset becomes 5; if the next prefix says 6, only 10 - 5 - 1 =
            // 4 bytes are there, so the last 5 bytes stay for the next call.
            if (prefix <= 0 || buffer.size() - offset - prefix < int(length))
                break;
            vuk::qel::DeviceMessage message;
            if (message.ParseFromArray(buffer.constData() + offset + prefix, int(length)))
                answer(socket, message);
            // Advances even when parsing failed, so one malformed message is skipped and the
            // frames after it stay aligned.
            offset += prefix + int(length);
        }
        // Consumed frames are dropped once, after the loop, which saves moving the remaining bytes
        // for every frame.
        if (offset == buffer.size())
            buffer.clear();
        else
            buffer.remove(0, offset);
    }

    void answer(QSslSocket *socket, const vuk::qel::DeviceMessage &message)
    {
        vuk::qel::ServerMessage reply;
        switch (message.requests_case()) {
        case vuk::qel::DeviceMessage::kConnectDevice:
            // A device that connects again under the same id replaces its earlier socket, so
            // pushes go to the newest connection.
            m_devices.insert(QString::fromStdString(message.connect_device().device_id()), socket);
            reply.mutable_device_status()->set_device_id(message.connect_device().device_id());
            break;
        case vuk::qel::DeviceMessage::kRegistration:
            reply.mutable_application_status()->set_application_id(
                message.registration().application_id());
            reply.mutable_application_status()->set_registration_id(
                message.registration().application_id());
            break;
        case vuk::qel::DeviceMessage::kPing:
            reply.mutable_pong()->set_pong(true);
            break;
        // A confirmation ends the exchange: it is passed on and gets no reply.
        case vuk::qel::DeviceMessage::kConfirmation:
            if (onConfirmation)
                onConfirmation();
            return;
        default:
            return;
        }
        send(socket, reply);
    }

    QSslCertificate m_certificate;
    QSslKey m_key;
    QHash<QString, QSslSocket *> m_devices;
    QHash<QSslSocket *, QByteArray> m_buffers;
    Notification m_notification = benchNotification();
};

// Runs the commands in the main thread's event loop. "push" and "latency" spin a nested loop while
// they wait, so confirmations keep arriving during a command. The target is not owned and must
// outlive this object.
class CommandLoop
{
public:
    explicit CommandLoop(PushTarget *target)
        : m_target(target)
        , m_commands([this](const QByteArray &line) { run(line); })
    {
        target->onConfirmation = [this] {
            // The time is taken first, before the waiting loop is woken, so that "latency" does
            // not measure the wake-up.
            m_lastConfirmationNs = Bench::monotonicNs();
            ++m_confirmations;
            // m_wait is set only while awaitConfirmations spins its loop; at other times
            // confirmations are just counted.
            if (m_wait && m_confirmations >= m_awaited)
                m_wait->quit();
        };
    }

private:
    // Spins the event loop until count more confirmations arrived, at most timeoutMs.
    bool awaitConfirmations(int count, int timeoutMs)
    {
        // The goal is an absolute count: with 500 confirmations so far and count 3, it is 503. A
        // count of zero or less is met at once, without spinning.
        m_awaited = m_confirmations + count;
        if (m_confirmations >= m_awaited)
            return true;
        QEventLoop loop;
        // The loop is the timer's context object, so a timeout still pending when the loop goes
        // out of scope is dropped with it.
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        m_wait = &loop;
        loop.exec();
        // The loop lives on this stack frame, so the pointer must be cleared before returning.
        m_wait = nullptr;
        return m_confirmations >= m_awaited;
    }

    void run(const QByteArray &line)
    {
        const QList<QByteArray> words = line.split(' ');
        const QByteArray command = words.value(0);
        if (command == "push") {
            const QStringList ids = m_target->deviceIds();
            // Confirmations are counted over the whole run of the process; the difference from
            // this value is what belongs to this push.
            const int before = m_confirmations;
            QElapsedTimer timer;
            timer.start();
            int sent = 0;
            // The nested loop below would also deliver input. A second command started there would
            // overwrite m_awaited and m_wait of this one, so input is off until the wait is over.
            m_commands.setEnabled(false);
            for (const QString &id : ids)
                sent += m_target->push(id) ? 1 : 0;
            // Confirmations that came in while sending are subtracted: with 100 devices and 3
            // already confirmed, it waits for 97 more, for two minutes at most.
            awaitConfirmations(ids.size() - (m_confirmations - before), 120000);
            const qint64 us = timer.nsecsElapsed() / 1000;
            m_commands.setEnabled(true);
            reply(QStringLiteral("PUSHED %1 %2 %3 %4")
                      .arg(ids.size())
                      .arg(sent)
                      .arg(m_confirmations - before)
                      .arg(us));
        } else if (command == "latency") {
            // A missing or unreadable number becomes 0 and is raised to 1.
            const int count = std::max(1, words.value(1).toInt());
            const QString device = words.size() > 2 ? QString::fromUtf8(words.at(2))
                                                    : m_target->deviceIds().value(0);
            std::vector<qint64> samples;
            samples.reserve(size_t(count));
            m_commands.setEnabled(false);
            for (int i = 0; i < count && !device.isEmpty(); ++i) {
                const qint64 sentNs = Bench::monotonicNs();
                // A failed push or ten seconds without a confirmation ends the series, so the
                // count in the reply can be lower than K. With no device at all the loop is never
                // entered and the count is 0.
                if (!m_target->push(device) || !awaitConfirmations(1, 10000))
                    break;
                // Up to the confirmation's signal, not to this loop's turn after it.
                samples.push_back((m_lastConfirmationNs - sentNs) / 1000);
            }
            m_commands.setEnabled(true);
            // Built before the sort, so the round trips are listed in the order they were made.
            QByteArray each;
            each.reserve(int(samples.size()) * 8);
            for (const qint64 sample : samples)
                each += ' ' + QByteArray::number(sample);
            std::sort(samples.begin(), samples.end());
            reply(QStringLiteral("LATENCY %1 %2 %3")
                      .arg(samples.size())
                      .arg(Bench::quantile(samples, 0.5))
                      .arg(Bench::quantile(samples, 0.99))
                  + QString::fromLatin1(each));
        } else if (command == "devices") {
            reply(QStringLiteral("DEVICES %1").arg(m_target->deviceIds().size()));
        } else if (command == "heap") {
            // The keyword struct is needed because a function of the same name hides the type.
            const struct mallinfo2 info = mallinfo2();
            // Large blocks that malloc maps separately are counted in hblkhd and not in uordblks,
            // so the sum covers both.
            reply(QStringLiteral("HEAP %1").arg(qulonglong(info.uordblks + info.hblkhd)));
        } else if (command == "trim") {
            malloc_trim(0);
            reply(QStringLiteral("TRIMMED"));
        } else if (command == "quit") {
            QCoreApplication::quit();
        }
    }

    static void reply(const QString &text)
    {
        std::printf("%s\n", qPrintable(text));
        // Standard output to a pipe is buffered in blocks; without the flush, a program waiting
        // for the reply would not see it.
        std::fflush(stdout);
    }

    PushTarget *m_target;
    Bench::StandardInputLines m_commands;
    int m_confirmations = 0;
    qint64 m_lastConfirmationNs = 0;
    int m_awaited = 0;
    QEventLoop *m_wait = nullptr;
};

} // namespace

int main(int argc, char **argv)
{
    Bench::raiseFileLimit();
    // Pinning comes before the application and the servers are created, because new threads
    // inherit the CPU mask of the thread that starts them.
    if (!Bench::pinFromArguments(argc, argv))
        return 2;
    // The mode is read from the raw arguments here, since it decides which application class to
    // create, and args exists only after that. Stopping at i + 1 < argc keeps argv[i + 1] a real
    // argument.
    bool pane = false;
    for (int i = 1; i + 1 < argc; ++i)
        pane = pane || (qstrcmp(argv[i], "--mode") == 0 && qstrcmp(argv[i + 1], "pane") == 0);
    // Must be set before QApplication is constructed, which is when the platform plug-in is
    // chosen. A value given by the caller is kept.
    if (pane && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets need a QApplication; the other modes get by without a GUI, so its memory stays out
    // of their figures.
    std::unique_ptr<QCoreApplication> app = pane ? std::make_unique<QApplication>(argc, argv)
                                                 : std::make_unique<QCoreApplication>(argc, argv);
    const QStringList args = app->arguments();
    const QString mode = Bench::option(args, "--mode", "tavorin");
    const QString certificateFile = Bench::option(args, "--cert");
    const QString keyFile = Bench::option(args, "--key");
    // Port 0, the default, lets the system pick a free port; the "PORT" line then tells which.
    const quint16 port = quint16(Bench::option(args, "--port", "0").toUInt());
    if (certificateFile.isEmpty() || keyFile.isEmpty()) {
        std::fprintf(stderr, "usage: bench_server --mode tavorin|pane|bare --cert FILE --key FILE "
                             "[--port N] [--cpus LIST]\n");
        return 2;
    }

    // Declared after app, so it is destroyed first: the pane's widgets must be gone before the
    // QApplication. Any mode other than bare or pane runs the product's Server.
    std::unique_ptr<PushTarget> target;
    if (mode == QLatin1String("bare"))
        target = std::make_unique<BareServer>(certificateFile, keyFile);
    else if (pane)
        target = std::make_unique<ServerWithPane>(certificateFile, keyFile);
    else
        target = std::make_unique<ServerAlone>(certificateFile, keyFile);
    if (!target->listen(port)) {
        std::fprintf(stderr, "bench_server: cannot listen on port %u\n", unsigned(port));
        return 1;
    }
    // Created before the port is announced, so the confirmation callback is in place by the time a
    // client learns where to connect.
    CommandLoop commands(target.get());
    std::printf("PORT %u\n", unsigned(target->port()));
    std::fflush(stdout);
    return app->exec();
}
