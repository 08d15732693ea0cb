// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "deviceclient.h"
#include "testcertificate.h"
#include "testsupport.h"

#include "server.h"

#include "constants.h"
#include "deviceid.h"
#include "notification.h"

#include <projectexplorer/devicemanager.h>
#include <projectexplorer/idevice.h>
#include <ssh/sshconnection.h>

#include "QelMessages.pb.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

using namespace Tavorin::Internal;
using TestSupport::DeviceClient;
using TestSupport::TestCertificate;

namespace {

// Runs a real Server and real TLS clients in one process and checks what a device and a user of
// the class would see. A typical test starts the server on a port the system picks, connects
// DeviceClient objects and registers them under ids. It then compares the bytes received, the
// server's table, the signals gathered by Recorder and the debug lines caught by the message
// handler. Server and clients need the event loop to make progress, so results are waited for
// rather than read at once. Captured lines, logging rules and known devices are shared by the
// whole process, so init() and cleanup() reset them around every test.
const char ServiceCategory[] = "yor.tavorin.plugin.service";
const char ServiceRule[] = "yor.tavorin.plugin.service.debug=true";

// Whole frames, written as fromHex() reads them and hex() prints them. The first byte counts those
// after it: here 07 is followed by seven bytes, the last three being 61 62 63, ASCII for "abc".
const char ConnectAbcReply[] = "07 0A 05 0A 03 61 62 63";
const char RegisterAppReply[] = "0C 12 0A 0A 03 61 70 70 12 03 61 70 70";
// 0E announces 14 bytes: two of header, then two entries of six bytes, ending in the ASCII codes
// of r1 and r2.
const char ActivateReply[] = "0E 2A 0C 0A 04 0A 02 72 31 0A 04 0A 02 72 32";
const char PongReply[] = "04 22 02 08 01";

// Held in a function so that the list is built on first use, however early the first message
// arrives.
QStringList &serviceLines()
{
    static QStringList lines;
    return lines;
}

// The handler that was installed before captureMessages(). It stays null until initTestCase() has
// run, so it is tested before each call.
QtMessageHandler previousHandler = nullptr;

// Takes the service's lines out of the output and keeps them for the tests. Messages of other
// categories go on to the earlier handler, so the test framework's own reporting keeps working.
void captureMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (context.category && qstrcmp(context.category, ServiceCategory) == 0) {
        serviceLines().append(text);
        return;
    }
    if (previousHandler)
        previousHandler(type, context, text);
}

// Waits for a whole line equal to the given text, not for a part of it. Lines logged earlier in
// the same test count too, so a text that can occur twice needs linesStartingWith() and a count
// instead.
bool waitForLine(const QString &line, int timeoutMs = 5000)
{
    return QTest::qWaitFor([&] { return serviceLines().contains(line); }, timeoutMs);
}

// Counts rather than just finds, so that tests can check that a line came exactly once, or wait
// until one more has come than before.
int linesStartingWith(const QString &prefix)
{
    int count = 0;
    for (const QString &line : qAsConst(serviceLines()))
        count += line.startsWith(prefix) ? 1 : 0;
    return count;
}

// The server has taken this many connections in (their handshakes run off its thread); the
// service's debug lines must be on.
bool waitForAcceptedConnections(int count)
{
    // Relies on the library line being logged once for each connection taken in, which
    // debugLines() checks for a single connection. Without the debug rule the count stays at 0 and
    // the wait runs out after 5 seconds.
    return QTest::qWaitFor(
        [&] { return linesStartingWith("SSL library currently used by OS:") >= count; }, 5000);
}

// Gives upper case pairs with spaces between, such as "02 0A 00", so that a failed comparison
// shows readable bytes and matches the reply constants letter for letter.
QByteArray hex(const QByteArray &raw)
{
    return raw.toHex(' ').toUpper();
}

// The spaces between the pairs are no obstacle: QByteArray::fromHex() skips characters that are
// not hex digits.
QByteArray fromHex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The server's signals as words, in the order of emission.
class Recorder
{
public:
    // The connections hang on m_context, so they end with the recorder. Tests declare it after the
    // server, hence it goes first and hears nothing of the server's own destruction.
    explicit Recorder(Server &server)
    {
        // The number is that of the enum. The tests below expect 0 while running, 1 with a device
        // connected, 2 once stopped and 3 after an error.
        QObject::connect(&server, &Server::statusChanged, &m_context, [this](Server::Status s) {
            events << QStringLiteral("status:%1").arg(int(s));
        });
        QObject::connect(&server, &Server::deviceConnected, &m_context,
                         [this](const DeviceId &id) { events << "connected:" + id.id; });
        QObject::connect(&server, &Server::deviceDisconnected, &m_context,
                         [this](const DeviceId &id) { events << "disconnected:" + id.id; });
        QObject::connect(&server, &Server::applicationRegistered, &m_context,
                         [this](const QString &id) { events << "registered:" + id; });
        QObject::connect(&server, &Server::notificationReceived, &m_context,
                         [this](const QString &id) { events << "received:" + id; });
    }

    // Every word but the status ones, which the status timer adds every second.
    QStringList withoutStatus() const
    {
        // Filtering makes whole sequences comparable: how many status words lie between two others
        // depends on how long the test took.
        QStringList words;
        for (const QString &event : events) {
            if (!event.startsWith("status:"))
                words << event;
        }
        return words;
    }

    // The word right before the first (or, with fromEnd, the last) occurrence of event.
    QString before(const QString &event, bool fromEnd = false) const
    {
        // Both "not found" (-1) and "found as the very first word" (0) have nothing before them
        // and give an empty string, which matches no expected word.
        const int index = fromEnd ? events.lastIndexOf(event) : events.indexOf(event);
        return index > 0 ? events.at(index - 1) : QString();
    }

    // Declared before m_context and so destroyed after it: the connections are cut while the list
    // they write to still exists.
    QStringList events;

private:
    QObject m_context;
};

// Brings the server up with the shared certificate on a free port. It reports through the return
// value and why, since a QVERIFY in here would leave only this helper and let the test run on.
bool startServer(Server &server, QString *why)
{
    const TestCertificate &pair = TestCertificate::shared();
    if (!pair.isValid()) {
        *why = pair.errorString();
        return false;
    }
    server.setCertificateFile(pair.certificateFile());
    server.setKeyFile(pair.keyFile());
    // With port 0 the system picks a free one, so tests do not collide with each other or with a
    // server already running. Clients must ask serverPort() for the number after the start.
    server.setPort(0);
    if (!server.start()) {
        *why = "server did not start: " + server.errorString();
        return false;
    }
    return true;
}

// A macro, because QVERIFY2 returns from the function it stands in: a failed start thus ends the
// test itself. The block keeps the name why from clashing with the test's own variables.
#define START_SERVER(server)                                                                       \
    do {                                                                                           \
        QString why;                                                                               \
        QVERIFY2(startServer(server, &why), qPrintable(why));                                      \
    } while (false)

// Returns only after the client reports its connection as made. That says nothing about the table
// yet: a device gets there by sending its id, see REGISTER.
#define CONNECT_CLIENT(client, server)                                                             \
    QVERIFY2((client).connectToServer((server).serverPort()), qPrintable((client).errorString()))

// Sends connect_device and waits until the server holds one more entry for the id.
bool registerDevice(Server &server, DeviceClient &client, const QString &id)
{
    // The table can hold one id several times, so an increase is awaited rather than presence: a
    // second client under "same" is done when the count goes from 1 to 2.
    const DeviceId deviceId(id);
    const int before = server.devices().count(deviceId);
    // An id this connection already holds adds no entry, and the wait below would run out. A test
    // that repeats an id therefore calls sendConnectDevice() itself.
    if (!client.sendConnectDevice(id))
        return false;
    return QTest::qWaitFor([&] { return server.devices().count(deviceId) > before; }, 5000);
}

// Waits for the table only. The reply to the client may still be under way, so tests that count
// messages also call waitForMessages(1).
#define REGISTER(server, client, id)                                                               \
    QVERIFY2(registerDevice(server, client, id),                                                   \
             qPrintable(QStringLiteral("%1 not registered").arg(id)))

// The server's side of a client's connection.
QSslSocket *serverSide(Server &server, const DeviceClient &client)
{
    // Sockets are found as children of the server, which they become once their handshake is done.
    // Call this after REGISTER, when that is certain, and expect null otherwise.
    const auto sockets = server.findChildren<QSslSocket *>();
    for (QSslSocket *socket : sockets) {
        // The client's local end is the server's peer end. The address is compared along with the
        // port because clients bound to different loopback addresses may have the same port
        // number.
        if (socket->peerPort() == client.socket()->localPort()
            && socket->peerAddress() == client.socket()->localAddress())
            return socket;
    }
    return nullptr;
}

// Counts only pongs, so that other replies and pushes arriving meanwhile are not taken for an
// answer to a ping.
int pongs(const DeviceClient &client)
{
    int count = 0;
    for (const vuk::qel::ServerMessage &message : client.messages())
        count += message.responses_case() == vuk::qel::ServerMessage::kPong ? 1 : 0;
    return count;
}

// Under protocol version 2: a ping gets its pong.
bool pingPong(DeviceClient &client)
{
    // The count is taken before sending, so an earlier pong cannot satisfy the wait. Requests of
    // one connection are answered in order, so a pong also shows that everything sent before the
    // ping has been dealt with.
    const int before = pongs(client);
    if (!client.sendPing())
        return false;
    return QTest::qWaitFor([&] { return pongs(client) > before; }, 5000);
}

// A negative port leaves the URL without one, which isReachable() is tested with. The user name is
// only there to make the parameters complete; nothing here logs in.
QSsh::SshConnectionParameters sshParameters(const QString &host, int port)
{
    QSsh::SshConnectionParameters parameters;
    parameters.setHost(host);
    if (port >= 0)
        parameters.setPort(port);
    parameters.setUserName("defaultuser");
    return parameters;
}

// Puts a device into the global DeviceManager, where the server looks for a match to a
// connection's peer address. cleanup() takes it out again, so the same default id can serve in
// every test.
void addDevice(const QString &type, ProjectExplorer::IDevice::MachineType machineType,
               const QSsh::SshConnectionParameters &parameters, const char *id = "test.device")
{
    ProjectExplorer::DeviceManager::instance()->addDevice(
        ProjectExplorer::IDevice::create(Utils::Id::fromString(type), machineType, Utils::Id(id),
                                         QStringLiteral("Test device"), parameters));
}

// A port whose connection attempts go unanswered, as a device's SSH port behind a firewall
// that drops them: a listening socket with a full queue that never accepts.
class DroppingPort
{
public:
    explicit DroppingPort(const QHostAddress &address)
    {
        sockaddr_in where = {};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = htonl(address.toIPv4Address());
        socklen_t size = sizeof where;
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&where), size) != 0
            || ::listen(m_listener, 0) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&where), &size) != 0)
            return;
        m_port = ntohs(where.sin_port);
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(m_filler, reinterpret_cast<sockaddr *>(&where), size) != 0)
            m_port = 0;
    }
    ~DroppingPort()
    {
        for (const int fd : {m_filler, m_listener}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    quint16 m_port = 0;
};

// A device's daemon speaking TLS through OpenSSL itself, which can end TLS (close_notify)
// and keep its TCP connection open, as Qt's socket cannot.
class RawTlsDevice
{
public:
    ~RawTlsDevice()
    {
        if (m_ssl)
            SSL_free(m_ssl);
        if (m_context)
            SSL_CTX_free(m_context);
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool connect(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where = {};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0)
            return false;
        m_context = SSL_CTX_new(TLS_client_method());
        m_ssl = m_context ? SSL_new(m_context) : nullptr;
        if (!m_ssl || SSL_set_fd(m_ssl, m_fd) != 1)
            return false;
        // Non-blocking, with the event loop running: the server accepts on this thread.
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        return QTest::qWaitFor([this] { return SSL_connect(m_ssl) == 1; }, 5000);
    }

    bool send(const QByteArray &bytes)
    {
        return QTest::qWaitFor(
            [&] { return SSL_write(m_ssl, bytes.constData(), bytes.size()) == bytes.size(); },
            5000);
    }

    // Sends close_notify once, and leaves TCP open.
    bool closeTls() { return SSL_shutdown(m_ssl) >= 0; }

    // True once the server has closed TCP: reading gives end of file or a reset.
    bool tcpClosed() const
    {
        pollfd waiting = {m_fd, POLLIN, 0};
        if (::poll(&waiting, 1, 0) <= 0)
            return false;
        char byte;
        const ssize_t got = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got > 0) {
            // Whatever TLS records are still on their way (the server's own close_notify).
            char drain[4096];
            ::recv(m_fd, drain, sizeof drain, MSG_DONTWAIT);
            return false;
        }
        return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    int m_fd = -1;
    SSL_CTX *m_context = nullptr;
    SSL *m_ssl = nullptr;
};

QByteArray connectDeviceFrame(const QString &id)
{
    vuk::qel::DeviceMessage message;
    message.mutable_connect_device()->set_device_id(id.toStdString());
    return DeviceClient::frame(message);
}

// Fills only the fields a push needs here. pushToEveryConnection() sets the others by hand.
Notification notification(const QString &applicationId, const QString &text)
{
    Notification result;
    result.applicationId = applicationId;
    result.message = text;
    return result;
}

} // namespace

class tst_Server : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dialogue_data();
    void dialogue();
    void connectDeviceIds_data();
    void connectDeviceIds();
    void sameIdTwiceOnOneConnection();
    void twoConnectionsUnderOneId();
    void oneConnectionUnderTwoIds();
    void deviceCloses_data();
    void deviceCloses();
    void tlsCloseWithTcpLeftOpenEndsTheConnection();
    void pushToEveryConnection();
    void pushWhenOneConnectionFails_data();
    void pushWhenOneConnectionFails();
    void pushToUnknownDevice();
    void connectionDestroyedBeforeItsDisconnection();

    void checkDevice_data();
    void checkDevice();
    void checkDeviceProbesEachDeviceOnce();
    void handshakesCompleteInAnyOrder();
    void isReachable_data();
    void isReachable();

    void statusFollowsTheTable();
    void portInUse();
    void portChangeTakesEffectOnNextStart();
    void statusTicks();
    void stopClosesEveryConnection();
    void keyFileReadForEveryConnection();
    void certificateFileReadForEveryConnection();
    void failedHandshakeIsReleased_data();
    void failedHandshakeIsReleased();
    void unreadRepliesStopTheReading();
    void unreadRepliesBoundedOverAllConnections();
    void partialFramesBoundedOverAllConnections();
    void descriptorsRunningOutAreSaid();

    void frameSplitAcrossReads();
    void severalFramesInOneRead();
    void stuckHandshakeIsReleased();
    void manyStuckHandshakesDoNotBlockDevices();
    void hostileDeviceDoesNotDisturbOthers_data();
    void hostileDeviceDoesNotDisturbOthers();

    void debugLines();
    void noDebugLinesWithoutRule();
    // Stays last, as slots run in the order of declaration: it leaves a listening server in the
    // global holder until the process exits.
    void serverHolder();
};

// A failure here skips all the tests, since without a usable certificate or TLS each of them would
// fail for the same reason. The handler goes in last, after these checks.
void tst_Server::initTestCase()
{
    const TestCertificate &pair = TestCertificate::shared();
    QVERIFY2(pair.isValid(), qPrintable(pair.errorString()));
    QVERIFY2(QSslSocket::supportsSsl(), "Qt has no TLS backend here");
    previousHandler = qInstallMessageHandler(captureMessages);
}

// waitForLine() and linesStartingWith() look at everything captured, so lines of the previous test
// would be counted as this one's.
void tst_Server::init()
{
    serviceLines().clear();
}

// Runs after failed tests as well. A debug rule left on would break noDebugLinesWithoutRule(), and
// a device left behind could match the connections of a later test.
void tst_Server::cleanup()
{
    QLoggingCategory::setFilterRules(QString());
    ProjectExplorer::DeviceManager::instance()->removeAllDevices();
}

// Only version 2 sends replies. The neighbours 0, 1 and 3 make sure the check is for that very
// number and not for "at least" or "at most".
void tst_Server::dialogue_data()
{
    QTest::addColumn<uint>("version");
    QTest::newRow("version 2 answers every request") << 2u;
    QTest::newRow("version 1 answers nothing") << 1u;
    QTest::newRow("version 0 answers nothing") << 0u;
    QTest::newRow("version 3 answers nothing") << 3u;
}

// Plays one whole conversation and compares the entire stream after each step, so a reply that is
// extra, missing or out of order shows up at the step that caused it.
void tst_Server::dialogue()
{
    QFETCH(uint, version);
    const bool answers = version == 2;
    QLoggingCategory::setFilterRules(ServiceRule);

    // Each test passes the protocol version in; the later tests use 2 where they need replies and
    // 1 where only pushes should be on the wire.
    Server server(version);
    Recorder recorder(server);
    START_SERVER(server);
    DeviceClient device;
    CONNECT_CLIENT(device, server);
    // Grows with each answered request and stays empty under the other versions, which is how the
    // same comparisons prove that nothing was sent.
    QByteArray expected;

    QVERIFY(device.sendConnectDevice("abc"));
    // The line reads "Reply sent: true" under every version, also where no bytes go out. It shows
    // that the request was handled, and the comparison below shows what reached the device.
    QVERIFY2(waitForLine("Device connected. Reply sent: true"),
             qPrintable(serviceLines().join('\n')));
    if (answers)
        expected += fromHex(ConnectAbcReply);
    QTRY_COMPARE(hex(device.receivedBytes()), hex(expected));
    QCOMPARE(server.devices().size(), 1);
    QCOMPARE(server.status(), Server::Connected);
    QCOMPARE(server.statusText(), QStringLiteral("connected"));

    // The reply and the later push carry "app" in both of their ids; "other" appears in neither.
    QVERIFY(device.sendRegistration("app", "other"));
    QVERIFY(waitForLine("Application registration request. Reply sent: true"));
    QVERIFY(serviceLines().contains("Application registered. ApplicationId: \"app\""));
    if (answers)
        expected += fromHex(RegisterAppReply);
    QTRY_COMPARE(hex(device.receivedBytes()), hex(expected));

    // The log counts all three ids, but the reply has entries for r1 and r2 only: an empty id is
    // left out without spoiling the rest.
    QVERIFY(device.sendActivate({"r1", "", "r2"}));
    QVERIFY(waitForLine("Activate registration request. Reply sent: true"));
    QVERIFY(serviceLines().contains("Has activate registrations request. Size: 3"));
    if (answers)
        expected += fromHex(ActivateReply);
    QTRY_COMPARE(hex(device.receivedBytes()), hex(expected));

    // A request without ids still gets a reply, one with an empty body: 02 2A 00, where the last
    // byte is a length of zero.
    QVERIFY(device.sendActivate({}));
    QVERIFY(waitForLine("Has activate registrations request. Size: 0"));
    if (answers)
        expected += fromHex("02 2A 00");
    QTRY_COMPARE(hex(device.receivedBytes()), hex(expected));

    QVERIFY(device.sendPing());
    QVERIFY(waitForLine("Ping received. Reply sent: true"));
    if (answers)
        expected += fromHex(PongReply);

    // Confirmations are logged but get no reply, so expected does not grow. Only status 0 leads to
    // a notificationReceived signal: P is in the list of events at the end, Q and R are not.
    QVERIFY(device.sendConfirmation("P", 0));
    QVERIFY(waitForLine("Push notification confirmation. PushId: P  Status: 0"));
    QVERIFY(device.sendConfirmation("Q", 1));
    QVERIFY(waitForLine("Push notification confirmation. PushId: Q  Status: 1"));
    QVERIFY(device.sendConfirmation("R", 7));
    QVERIFY(waitForLine("Push notification confirmation. PushId: R  Status: 7"));
    QTRY_COMPARE(hex(device.receivedBytes()), hex(expected));

    // A push goes out under every version, and it is the next thing on the stream: nothing
    // was sent before it but the replies expected.
    const int before = device.messages().size();
    // Five replies under version 2: one for the id, one for the registration, two for the
    // activations and one for the ping.
    QCOMPARE(before, answers ? 5 : 0);
    QVERIFY(server.sendNotification("abc", notification("app", "Hi")));
    QVERIFY(device.waitForMessages(before + 1));
    const vuk::qel::ServerMessage push = device.messages().last();
    QCOMPARE(push.responses_case(), vuk::qel::ServerMessage::kPush);
    QCOMPARE(push.push().application_id(), std::string("app"));
    QCOMPARE(push.push().registration_id(), std::string("app"));
    QCOMPARE(push.push().message(), std::string("Hi"));
    // Encodes the parsed push again and expects the same bytes, since its id is new each time and
    // cannot be part of a constant.
    QCOMPARE(hex(device.receivedBytes()), hex(expected + DeviceClient::frame(push)));

    // The id is taken from the push itself, as a real device would do, and must come back
    // unchanged in the signal.
    const QString pushId = QString::fromStdString(push.push().push_id());
    QVERIFY(device.sendConfirmation(pushId));
    QTRY_VERIFY(recorder.events.contains("received:" + pushId));

    device.disconnectFromServer();
    QTRY_VERIFY(recorder.events.contains("disconnected:abc"));
    // Checked without waiting: by the time the disconnection is signalled, the entry has to be
    // gone and the status has to be back to running.
    QVERIFY(server.devices().isEmpty());
    QCOMPARE(server.status(), Server::Running);

    const QStringList expectedEvents{"connected:abc", "registered:app", "received:P",
                                     "received:" + pushId, "disconnected:abc"};
    QCOMPARE(recorder.withoutStatus(), expectedEvents);
    // The status word stands directly before the connection's word, so a listener to
    // deviceConnected already finds the new status in place. The same holds for the disconnection.
    QCOMPARE(recorder.before("connected:abc"), QStringLiteral("status:1"));
    QCOMPARE(recorder.before("disconnected:abc"), QStringLiteral("status:0"));
}

// The id as sent and the id in the table can differ, so each row gives both, and the reply as hex
// text.
void tst_Server::connectDeviceIds_data()
{
    QTest::addColumn<QByteArray>("wireId");
    QTest::addColumn<QString>("tableId");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("plain id") << QByteArray("abc") << "abc" << QByteArray(ConnectAbcReply);
    QTest::newRow("empty id") << QByteArray() << "" << QByteArray("02 0A 00");
    // The length 3 is needed for the zero byte to be in the array at all. Table and reply both end
    // up with "a" alone, the single byte 61.
    QTest::newRow("text up to the first zero byte")
        << QByteArray("a\0b", 3) << "a" << QByteArray("05 0A 03 0A 01 61");
    // Two bytes on the wire become one character in the table and the same two bytes again in the
    // reply.
    QTest::newRow("UTF-8 decoded")
        << QByteArray("\xC3\xA9") << QStringLiteral("é") << QByteArray("06 0A 04 0A 02 C3 A9");
}

void tst_Server::connectDeviceIds()
{
    QFETCH(QByteArray, wireId);
    QFETCH(QString, tableId);
    QFETCH(QByteArray, reply);

    Server server(2);
    Recorder recorder(server);
    START_SERVER(server);
    DeviceClient device;
    CONNECT_CLIENT(device, server);
    // Built by hand instead of with sendConnectDevice(), so that the exact bytes go out, a zero
    // byte and an empty id included.
    vuk::qel::DeviceMessage message;
    message.mutable_connect_device()->set_device_id(
        std::string(wireId.constData(), size_t(wireId.size())));
    QVERIFY(device.sendMessage(message));
    QVERIFY(device.waitForMessages(1));
    QCOMPARE(hex(device.receivedBytes()), reply);
    QCOMPARE(server.devices().uniqueKeys(), QList<DeviceId>{DeviceId(tableId)});
    QCOMPARE(recorder.withoutStatus(), QStringList{"connected:" + tableId});
}

// Saying the same id again on one connection changes nothing: no second entry, no second signal
// and no second reply.
void tst_Server::sameIdTwiceOnOneConnection()
{
    Server server(2);
    Recorder recorder(server);
    START_SERVER(server);
    DeviceClient device;
    CONNECT_CLIENT(device, server);
    REGISTER(server, device, "abc");
    QVERIFY(device.sendConnectDevice("abc"));
    // The pong is the barrier: once it is here, the repeated request has been handled, and the two
    // messages are the first reply and this pong.
    QVERIFY(pingPong(device));
    QCOMPARE(device.messages().size(), 2);
    QCOMPARE(hex(device.receivedBytes()), hex(fromHex(ConnectAbcReply) + fromHex(PongReply)));
    QCOMPARE(server.devices().size(), 1);
    QCOMPARE(recorder.withoutStatus(), QStringList{"connected:abc"});
}

void tst_Server::twoConnectionsUnderOneId()
{
    Server server(2);
    Recorder recorder(server);
    START_SERVER(server);
    DeviceClient first;
    DeviceClient second;
    CONNECT_CLIENT(first, server);
    CONNECT_CLIENT(second, server);
    REGISTER(server, first, "same");
    REGISTER(server, second, "same");
    QVERIFY(second.waitForMessages(1));
    QCOMPARE(hex(second.receivedBytes()), QByteArray("08 0A 06 0A 04 73 61 6D 65"));
    QCOMPARE(server.devices().size(), 2);
    QCOMPARE(recorder.withoutStatus(), (QStringList{"connected:same", "connected:same"}));

    // A device that reconnected before its old connection ended: the old one closes.
    recorder.events.clear();
    first.disconnectFromServer();
    QTRY_COMPARE(server.devices().size(), 1);
    QTest::qWait(100);
    QVERIFY2(recorder.withoutStatus().isEmpty(), "the device is still connected");
    QVERIFY2(recorder.events.contains("status:1"), "the status is said as for any closing");
    QCOMPARE(server.status(), Server::Connected);
    QVERIFY2(second.isConnected(), "the other connection stays open");
    QVERIFY2(pingPong(second), "and is still served");
    QVERIFY2(server.sendNotification("same", notification("app", "Hi")),
             "and still receives pushes");
    QVERIFY(second.waitForMessages(3));
    QCOMPARE(second.messages().last().push().message(), std::string("Hi"));

    // The last connection of the id closes: now the device leaves.
    recorder.events.clear();
    second.disconnectFromServer();
    QTRY_VERIFY(recorder.events.contains("disconnected:same"));
    QVERIFY(server.devices().isEmpty());
    QCOMPARE(recorder.withoutStatus(), QStringList{"disconnected:same"});
    QCOMPARE(recorder.before("disconnected:same"), QStringLiteral("status:0"));
}

// The reverse case: one connection stands in the table twice, and closing it has to report both
// ids.
void tst_Server::oneConnectionUnderTwoIds()
{
    Server server(2);
    Recorder recorder(server);
    START_SERVER(server);
    DeviceClient device;
    CONNECT_CLIENT(device, server);
    REGISTER(server, device, "one");
    REGISTER(server, device, "two");
    QCOMPARE(server.devices().size(), 2);

    recorder.events.clear();
    device.disconnectFromServer();
    QTRY_COMPARE(recorder.withoutStatus().size(), 2);
    QVERIFY(server.devices().isEmpty());
    QStringList disconnected = recorder.withoutStatus();
    // The order in which the two ids are given up is left open, so the names are sorted before
    // comparing.
    disconnected.sort();
    QCOMPARE(disconnected, (QStringList{"disconnected:one", "disconnected:two"}));
    // One status and one disconnection per id, the first while the other id still stands.
    // A status tick may come after the pairs, never between them.
    const int first = recorder.events.indexOf(QRegularExpression("disconnected:.*"));
    const int last = recorder.events.lastIndexOf(QRegularExpression("disconnected:.*"));
    // At 0 there would be no status word in front of the first disconnection, and the slice below
    // would start at -1.
    QVERIFY(first > 0);
    // Takes everything from the status before the first disconnection to the last disconnection.
    // With the two at 1 and 3 that is mid(0, 4): status, disconnection, status, disconnection.
    const QStringList pairs = recorder.events.mid(first - 1, last - first + 2);
    QCOMPARE(pairs.size(), 4);
    QCOMPARE(pairs.at(0), QStringLiteral("status:1"));
    QVERIFY(pairs.at(1).startsWith("disconnected:"));
    QCOMPARE(pairs.at(2), QStringLiteral("status:0"));
    QVERIFY(pairs.at(3).startsWith("disconnected:"));
}

// An orderly TLS close and a reset reach the server as different socket events, but must have the
// same outcome.
void tst_Server::deviceCloses_data()
{
    QTest::addColumn<bool>("abort");
    QTest::newRow("TLS close") << false;
    QTest::newRow("connection reset") << true;
}

// Follows the server's sockets as well as its table, to see that closed connections are really let
// go and that the one without an id is left alone meanwhile.
void tst_Server::deviceCloses()
{
    QFETCH(bool, abort);
    Server server(2);
    Recorder recorder(server);
    START_SERVER(server);
    DeviceClient device;
    DeviceClient unregistered;
    CONNECT_CLIENT(device, server);
    CONNECT_CLIENT(unregistered, server);
    REGISTER(server, device, "abc");
    // Each connection reaches the server's thread once its own handshake is done.
    QTRY_COMPARE(server.findChildren<QSslSocket *>().size(), 2);

    if (abort)
        device.abort();
    else
        device.disconnectFromServer();
    QTRY_VERIFY(recorder.events.contains("disconnected:abc"));
    QVERIFY(server.devices().isEmpty());
    // Waited for, although the table was checked at once: the socket object may live a little
    // longer than its entry. One socket is left, that of the unregistered client.
    QTRY_COMPARE_WITH_TIMEOUT(server.findChildren<QSslSocket *>().size(), 1, 5000);

    recorder.events.clear();
    unregistered.disconnectFromServer();
    QTRY_COMPARE_WITH_TIMEOUT(server.findChildren<QSslSocket *>().size(), 0, 5000);
    QVERIFY2(recorder.withoutStatus().isEmpty(),
             "a connection without an id closes without a signal");
}

void tst_Server::tlsCloseWithTcpLeftOpenEndsTheConnection()
{
    Server server(2);
    Recorder recorder(server);
    START_SERVER(server);
    QLoggingCategory::setFilterRules(ServiceRule);
    RawTlsDevice device;
    QVERIFY2(device.connect(server.serverPort()), "no TLS connection");
    QVERIFY(device.send(connectDeviceFrame("phone")));
    QTRY_COMPARE(server.devices().size(), 1);

    const int closedLines = linesStartingWith("Socket disconnected. Error:");
    recorder.events.clear();
    QVERIFY(device.closeTls());
    QTRY_VERIFY2(recorder.events.contains("disconnected:phone"),
                 "the device leaves when it ends TLS, not when TCP closes");
    QVERIFY(server.devices().isEmpty());
    QCOMPARE(recorder.withoutStatus(), QStringList{"disconnected:phone"});
    QCOMPARE(recorder.before("disconnected:phone"), QStringLiteral("status:0"));
    QCOMPARE(linesStartingWith("Socket disconnected. Error:"), closedLines + 1);
    QTRY_VERIFY2(device.tcpClosed(), "the server closes its side of TCP");
    QTRY_COMPARE(server.findChildren<QSslSocket *>().size(), 0);
}

// Uses version 1, where connecting gets no reply, so the first message each client receives is the
// push.
void tst_Server::pushToEveryConnection()
{
    Server server(1);
    START_SERVER(server);
    DeviceClient first;
    DeviceClient second;
    CONNECT_CLIENT(first, server);
    CONNECT_CLIENT(second, server);
    REGISTER(server, first, "dev");
    REGISTER(server, second, "dev");

    Notification push;
    // The field on the wire is unsigned with 32 bits, so -1 arrives as 2^32 - 1 = 4294967295.
    push.category = -1;
    push.priority = 5;
    push.applicationId = "app";
    push.message = "text";
    push.data = "data";
    push.title = "title";
    push.action = "action";
    push.image = "image";
    push.sound = "sound";
    QVERIFY(server.sendNotification("dev", push));
    QVERIFY(first.waitForMessages(1));
    QVERIFY(second.waitForMessages(1));
    // Equal bytes mean that both connections got the same push id: it is made once for a push, not
    // once for a connection.
    QCOMPARE(hex(first.receivedBytes()), hex(second.receivedBytes()));
    const vuk::qel::Push &received = first.messages().at(0).push();
    QCOMPARE(received.category_id(), 4294967295u);
    QCOMPARE(received.priority(), 5u);
    QCOMPARE(received.title(), std::string("title"));
    QCOMPARE(received.sound(), std::string("sound"));
    QCOMPARE(received.push_id().size(), size_t(38));

    QVERIFY(server.sendNotification("dev", push));
    QVERIFY(first.waitForMessages(2));
    QVERIFY2(first.messages().at(1).push().push_id() != received.push_id(), "a new id per push");
}

// Both positions are tried, so that giving up at the first failure cannot pass by luck of the
// order.
void tst_Server::pushWhenOneConnectionFails_data()
{
    QTest::addColumn<int>("broken");
    QTest::newRow("first registered connection fails") << 0;
    QTest::newRow("second registered connection fails") << 1;
}

void tst_Server::pushWhenOneConnectionFails()
{
    QFETCH(int, broken);
    Server server(2);
    START_SERVER(server);
    DeviceClient clients[2];
    for (DeviceClient &client : clients) {
        CONNECT_CLIENT(client, server);
        REGISTER(server, client, "dev");
        QVERIFY(client.waitForMessages(1));
    }
    // Closed under the server's feet: it does not learn of it, and the entry stays.
    QSslSocket *socket = serverSide(server, clients[broken]);
    QVERIFY(socket);
    socket->blockSignals(true);
    socket->abort();
    QCOMPARE(server.devices().count(DeviceId("dev")), 2);

    QVERIFY2(!server.sendNotification("dev", notification("app", "Hi")),
             "not sent on every connection");
    DeviceClient &working = clients[1 - broken];
    QVERIFY2(working.waitForMessages(2), "the other connection is still tried");
    QCOMPARE(working.messages().last().push().message(), std::string("Hi"));

    delete socket;
    QCOMPARE(server.devices().count(DeviceId("dev")), 1);
    QVERIFY2(server.sendNotification("dev", notification("app", "Again")),
             "the connection left is the device's");
}

// An id has to match as a whole: "ab" is only the beginning of "abc" and finds no device. Two
// messages at the end, reply and pong, show that no push went out by mistake.
void tst_Server::pushToUnknownDevice()
{
    Server server(2);
    START_SERVER(server);
    DeviceClient device;
    CONNECT_CLIENT(device, server);
    REGISTER(server, device, "abc");
    QVERIFY(!server.sendNotification("other", notification("app", "Hi")));
    QVERIFY(!server.sendNotification("ab", notification("app", "Hi")));
    QVERIFY(pingPong(device));
    QCOMPARE(device.messages().size(), 2);
}

void tst_Server::connectionDestroyedBeforeItsDisconnection()
{
    Server server(2);
    START_SERVER(server);
    DeviceClient device;
    DeviceClient other;
    CONNECT_CLIENT(device, server);
    CONNECT_CLIENT(other, server);
    REGISTER(server, device, "one");
    REGISTER(server, device, "two");
    REGISTER(server, other, "two");
    QSslSocket *socket = serverSide(server, device);
    QVERIFY(socket);

    // What the pane does on a disconnection: look at the table and check the devices.
    QStringList disconnected;
    bool deadInTable = false;
    QObject context;
    QObject::connect(&server, &Server::deviceDisconnected, &context, [&](const DeviceId &id) {
        disconnected << id.id;
        for (QTcpSocket *entry : server.devices())
            deadInTable = deadInTable || entry == socket;
        for (const DeviceId &remaining : server.devices().uniqueKeys()) {
            server.checkDevice(remaining);
            server.sendNotification(remaining.id, notification("app", "Hi"));
        }
    });
    socket->blockSignals(true);
    delete socket;

    QCOMPARE(disconnected, QStringList{"one"});
    QVERIFY2(!deadInTable, "a destroyed connection is out of the table before any signal");
    QCOMPARE(server.devices().keys(), QList<DeviceId>{DeviceId("two")});
    QVERIFY(device.waitForDisconnected());
    QVERIFY2(pingPong(other), "the other connection is still served");
}

// "matched" says whether the socket carries the device's SSH parameters, "dropped" whether
// checkDevice() closes the connection. The rows change one condition at a time from the first one,
// which is the only one that leads to a drop.
void tst_Server::checkDevice_data()
{
    QTest::addColumn<QString>("localAddress");
    QTest::addColumn<QString>("deviceType");
    QTest::addColumn<int>("machineType");
    QTest::addColumn<QString>("sshHost");
    QTest::addColumn<bool>("sshAnswers");
    QTest::addColumn<bool>("matched");
    QTest::addColumn<bool>("dropped");

    const QString yor = Tavorin::Internal::Constants::DEVICE_TYPE;
    const int hardware = ProjectExplorer::IDevice::Hardware;
    const int emulator = ProjectExplorer::IDevice::Emulator;
    QTest::newRow("hardware whose SSH port is closed: dropped")
        << "127.0.0.2" << yor << hardware << "127.0.0.2" << false << true << true;
    QTest::newRow("hardware whose SSH port answers: kept")
        << "127.0.0.2" << yor << hardware << "127.0.0.2" << true << true << false;
    QTest::newRow("emulator never matches")
        << "127.0.0.2" << yor << emulator << "127.0.0.2" << false << false << false;
    QTest::newRow("device of another type")
        << "127.0.0.2"
        << "Other.Device.Type" << hardware << "127.0.0.2" << false << false << false;
    // The address comparison needs a literal address; a host name such as "localhost" is not
    // resolved, so this device is not found.
    QTest::newRow("SSH host given as a name")
        << "127.0.0.2" << yor << hardware << "localhost" << false << false << false;
    QTest::newRow("no device at the peer address")
        << "127.0.0.2" << yor << hardware << "127.0.0.3" << false << false << false;
    QTest::newRow("loopback peer is never probed")
        << "127.0.0.1" << yor << hardware << "127.0.0.1" << false << true << false;
}

void tst_Server::checkDevice()
{
    QFETCH(QString, localAddress);
    QFETCH(QString, deviceType);
    QFETCH(int, machineType);
    QFETCH(QString, sshHost);
    QFETCH(bool, sshAnswers);
    QFETCH(bool, matched);
    QFETCH(bool, dropped);

    const QHostAddress sshAddress(sshHost);
    QTcpServer sshStandIn;
    quint16 sshPort = 22;
    if (!sshAddress.isNull()) {
        if (sshAnswers) {
            QVERIFY2(sshStandIn.listen(sshAddress, 0), qPrintable(sshStandIn.errorString()));
            sshPort = sshStandIn.serverPort();
        } else {
            // A port with nobody listening gives a refused connection. 0 would mean that no such
            // port was found.
            sshPort = TestSupport::portForLaterListen(sshAddress);
            QVERIFY(sshPort != 0);
        }
    }
    const QSsh::SshConnectionParameters parameters = sshParameters(sshHost, sshPort);
    // Comes before the client connects, because the socket is expected to have its SSH parameters
    // by the time the id is registered.
    addDevice(deviceType, ProjectExplorer::IDevice::MachineType(machineType), parameters);

    Server server(2);
    Recorder recorder(server);
    START_SERVER(server);
    DeviceClient device;
    // Binds the client's end, so that the server sees the chosen loopback address as the peer and
    // can tell devices apart on one machine.
    device.setLocalAddress(QHostAddress(localAddress));
    CONNECT_CLIENT(device, server);
    REGISTER(server, device, "dev");
    QSslSocket *socket = serverSide(server, device);
    QVERIFY(socket);
    QCOMPARE(socket->peerAddress(), QHostAddress(localAddress));

    const QVariant property
        = socket->property(Tavorin::Internal::Constants::SSH_PARAMETERS_PROPERTY);
    QCOMPARE(property.isValid(), matched);
    if (matched) {
        QCOMPARE(property.userType(), qMetaTypeId<QSsh::SshConnectionParameters>());
        QVERIFY(property.value<QSsh::SshConnectionParameters>() == parameters);
    }

    recorder.events.clear();
    server.checkDevice(DeviceId("dev"));
    // The drop looks like any other disconnection to listeners: the entry is gone, and the running
    // status is announced directly before the signal.
    if (dropped) {
        QVERIFY2(device.waitForDisconnected(), "the unreachable device's connection is dropped");
        QVERIFY(server.devices().isEmpty());
        QCOMPARE(recorder.withoutStatus(), QStringList{"disconnected:dev"});
        QCOMPARE(recorder.before("disconnected:dev"), QStringLiteral("status:0"));
    } else {
        QCOMPARE(server.devices().size(), 1);
        QVERIFY(recorder.withoutStatus().isEmpty());
        QVERIFY2(pingPong(device), "the connection is left alone");
    }
    // An id that is not in the table must be accepted without effect. There is nothing to compare;
    // the call only has to come back.
    server.checkDevice(DeviceId("unknown"));
}

void tst_Server::checkDeviceProbesEachDeviceOnce()
{
    // A phone that reconnected many times and then went out of reach: every connection
    // carries the same device's parameters, and its SSH port drops connection attempts.
    const QHostAddress deviceAddress("127.0.0.2");
    const DroppingPort ssh(deviceAddress);
    QVERIFY2(ssh.port() != 0, "no dropping port");
    {
        QTcpSocket probe;
        probe.connectToHost(deviceAddress, ssh.port());
        QVERIFY2(!probe.waitForConnected(300), "the port answers: a probe would not wait");
    }
    addDevice(Tavorin::Internal::Constants::DEVICE_TYPE, ProjectExplorer::IDevice::Hardware,
              sshParameters(deviceAddress.toString(), ssh.port()));

    Server server(2);
    Recorder recorder(server);
    START_SERVER(server);
    const int count = 40;
    std::vector<std::unique_ptr<DeviceClient>> connections;
    for (int i = 0; i < count; ++i) {
        connections.push_back(std::make_unique<DeviceClient>());
        connections.back()->setLocalAddress(deviceAddress);
        CONNECT_CLIENT(*connections.back(), server);
        REGISTER(server, *connections.back(), "phone");
    }
    QCOMPARE(server.devices().count(DeviceId("phone")), count);

    recorder.events.clear();
    QElapsedTimer held;
    held.start();
    server.checkDevice(DeviceId("phone"));
    const qint64 elapsed = held.elapsed();
    // One probe and one shared wait for the dropped connections, not one each (40 s and more).
    QVERIFY2(elapsed < 4000, qPrintable(QStringLiteral("held the caller %1 ms").arg(elapsed)));
    QTRY_VERIFY2(server.devices().isEmpty(), "every connection of the device is dropped");
    QCOMPARE(recorder.withoutStatus(), QStringList{"disconnected:phone"});
    QCOMPARE(recorder.before("disconnected:phone"), QStringLiteral("status:0"));
    for (const auto &connection : connections)
        QVERIFY(connection->waitForDisconnected());
}

// Two connections overtake each other: the first is accepted but starts TLS only after the second
// is finished. SSH parameters must follow the socket's own peer address and not the order of
// arrival.
void tst_Server::handshakesCompleteInAnyOrder()
{
    addDevice(Tavorin::Internal::Constants::DEVICE_TYPE, ProjectExplorer::IDevice::Hardware,
              sshParameters("127.0.0.2", TestSupport::portForLaterListen(QHostAddress("127.0.0.2"))));
    Server server(2);
    START_SERVER(server);

    QLoggingCategory::setFilterRules(ServiceRule);
    DeviceClient early;
    early.setLocalAddress(QHostAddress("127.0.0.2"));
    QVERIFY2(early.connectTcp(server.serverPort()), qPrintable(early.errorString()));
    // Makes sure the first connection really is in the server's hands before the second one
    // begins; otherwise the order under test would be left to chance.
    QVERIFY(waitForAcceptedConnections(1));

    DeviceClient late;
    late.setLocalAddress(QHostAddress("127.0.0.3"));
    CONNECT_CLIENT(late, server);
    REGISTER(server, late, "late");
    QVERIFY(late.waitForMessages(1));

    // Only now does the first client begin its handshake, well within the default limit of 5000
    // ms, as long as the steps above are quick.
    QVERIFY2(early.startTls(), qPrintable(early.errorString()));
    REGISTER(server, early, "early");
    QVERIFY(early.waitForMessages(1));

    const QByteArray property = Tavorin::Internal::Constants::SSH_PARAMETERS_PROPERTY;
    QVERIFY2(serverSide(server, early)->property(property).isValid(),
             "the connection from the device's address carries its SSH parameters");
    QVERIFY2(!serverSide(server, late)->property(property).isValid(),
             "the other connection does not");
    QVERIFY(pingPong(early));
    QVERIFY(pingPong(late));
}

// Covers an explicit port and none at all. Without one the URL reports -1, which becomes 65535 in
// an unsigned 16-bit port.
void tst_Server::isReachable_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<bool>("withPort");
    QTest::addColumn<bool>("reachable");
    QTest::newRow("closed port") << false << true << false;
    QTest::newRow("open port") << true << true << true;
    QTest::newRow("no port probes 65535, open") << true << false << true;
    QTest::newRow("no port probes 65535, closed") << false << false << false;
}

void tst_Server::isReachable()
{
    QFETCH(bool, listening);
    QFETCH(bool, withPort);
    QFETCH(bool, reachable);

    // An address of the loopback range of its own, so that port 65535 is free there.
    QTcpServer standIn;
    QHostAddress address;
    for (int attempt = 0; attempt < 50 && address.isNull(); ++attempt) {
        const QHostAddress candidate(QStringLiteral("127.%1.%2.%3")
                                         .arg(QRandomGenerator::global()->bounded(1, 255))
                                         .arg(QRandomGenerator::global()->bounded(1, 255))
                                         .arg(QRandomGenerator::global()->bounded(1, 255)));
        if (standIn.listen(candidate, withPort ? 0 : 65535))
            address = candidate;
    }
    QVERIFY2(!address.isNull(), "no free loopback address found");
    const quint16 port = standIn.serverPort();
    if (!listening)
        standIn.close();

    const QSsh::SshConnectionParameters parameters
        = sshParameters(address.toString(), withPort ? port : -1);
    QCOMPARE(parameters.url.port(), withPort ? int(port) : -1);
    QCOMPARE(Tavorin::Internal::isReachable(parameters), reachable);
}

// Running turns into Connected through an entry in the table, not through a connection: after the
// TLS connection alone the status is still Running.
void tst_Server::statusFollowsTheTable()
{
    Server server(2);
    QCOMPARE(server.status(), Server::Stopped);
    QCOMPARE(server.statusText(), QStringLiteral("stopped"));
    START_SERVER(server);
    QCOMPARE(server.status(), Server::Running);
    QCOMPARE(server.statusText(), QStringLiteral("running"));
    DeviceClient device;
    CONNECT_CLIENT(device, server);
    QCOMPARE(server.status(), Server::Running);
    REGISTER(server, device, "abc");
    QCOMPARE(server.status(), Server::Connected);
    QCOMPARE(server.devices().uniqueKeys().size(), 1);
    device.disconnectFromServer();
    QTRY_COMPARE(server.status(), Server::Running);
    server.stop();
    QCOMPARE(server.status(), Server::Stopped);
    QCOMPARE(server.statusText(), QStringLiteral("stopped"));
}

// A failed start has to be reported exactly once and must leave the server usable for another try.
void tst_Server::portInUse()
{
    QTcpServer blocker;
    QVERIFY(blocker.listen(QHostAddress::AnyIPv4, 0));
    QLoggingCategory::setFilterRules(ServiceRule);

    Server server(2);
    const TestCertificate &pair = TestCertificate::shared();
    server.setCertificateFile(pair.certificateFile());
    server.setKeyFile(pair.keyFile());
    server.setPort(blocker.serverPort());
    QSignalSpy spy(&server, &Server::statusChanged);
    QVERIFY(!server.start());
    QVERIFY(!server.isListening());
    QCOMPARE(server.status(), Server::Error);
    QCOMPARE(server.statusText(), QStringLiteral("error"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<Server::Status>(), Server::Error);
    QCOMPARE(linesStartingWith("SSL support: true \nError: \""), 1);

    blocker.close();
    // The same object is started again without setting anything anew, so the failed attempt must
    // have kept port and files.
    QVERIFY2(server.start(), "a later start succeeds once the port is free");
    QCOMPARE(server.status(), Server::Running);
    server.stop();
}

// setPort() only stores the number. The listening socket keeps its port, and devices keep their
// connection, until the server is stopped and started.
void tst_Server::portChangeTakesEffectOnNextStart()
{
    Server server(2);
    START_SERVER(server);
    const quint16 first = server.serverPort();
    // Finds a free port without holding on to it, so that the server itself can listen there
    // later.
    const quint16 next = TestSupport::portForLaterListen(QHostAddress::AnyIPv4);
    QVERIFY(next != 0 && next != first);
    server.setPort(next);
    QCOMPARE(server.serverPort(), first);
    server.stop();
    QVERIFY(server.start());
    QCOMPARE(server.serverPort(), next);
}

// The status is announced once by start() itself and then repeated by the timer, with the value
// unchanged.
void tst_Server::statusTicks()
{
    Server server(2);
    QSignalSpy spy(&server, &Server::statusChanged);
    START_SERVER(server);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<Server::Status>(), Server::Running);
    // Three signals are the one from the start and at least two ticks, which proves that the timer
    // repeats.
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 3, 10000);
    for (const QList<QVariant> &arguments : qAsConst(spy))
        QCOMPARE(arguments.at(0).value<Server::Status>(), Server::Running);
    server.stop();
    QCOMPARE(spy.last().at(0).value<Server::Status>(), Server::Stopped);
    spy.clear();
    // Longer than the one second between ticks, so a timer still running would show itself.
    QTest::qWait(1500);
    QVERIFY2(spy.isEmpty(), "no ticks after stop");
}

// Stopping also closes connections that were made earlier, with or without an id, and only the one
// with an id is worth a signal.
void tst_Server::stopClosesEveryConnection()
{
    Server server(2);
    Recorder recorder(server);
    START_SERVER(server);
    const quint16 port = server.serverPort();
    DeviceClient registered;
    DeviceClient unregistered;
    CONNECT_CLIENT(registered, server);
    CONNECT_CLIENT(unregistered, server);
    REGISTER(server, registered, "abc");
    QTRY_COMPARE(server.findChildren<QSslSocket *>().size(), 2);

    recorder.events.clear();
    server.stop();
    QVERIFY(!server.isListening());
    // Read before the event loop runs again, so this is the last word stop() itself emitted. The
    // disconnection is waited for separately below.
    QCOMPARE(recorder.events.last(), QStringLiteral("status:2"));
    QVERIFY2(registered.waitForDisconnected(), "a registered connection is closed");
    QTRY_VERIFY(recorder.events.contains("disconnected:abc"));
    QVERIFY(server.devices().isEmpty());
    QVERIFY2(unregistered.waitForDisconnected(),
             "a connection without an id is closed too: it could register after the stop");
    QCOMPARE(recorder.withoutStatus(), QStringList{"disconnected:abc"});

    DeviceClient late;
    QVERIFY2(!late.connectToServer(port, 3000), "the server no longer listens");
}

void tst_Server::keyFileReadForEveryConnection()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const TestCertificate &pair = TestCertificate::shared();
    const TestCertificate other = TestCertificate::create(folder.path(), "other.pem", "other.key");
    QVERIFY2(other.isValid(), qPrintable(other.errorString()));
    QString certificateFile;
    QString keyFile;
    QVERIFY(pair.copyTo(folder.path(), &certificateFile, &keyFile));

    Server server(2);
    Recorder recorder(server);
    server.setCertificateFile(certificateFile);
    server.setKeyFile(keyFile);
    server.setPort(0);
    QVERIFY(server.start());
    DeviceClient device;
    CONNECT_CLIENT(device, server);
    REGISTER(server, device, "abc");

    // A key that fits no certificate, put in while listening: no device could be served.
    QLoggingCategory::setFilterRules(ServiceRule);
    QVERIFY(TestSupport::writeFile(keyFile, other.keyPem()));
    recorder.events.clear();
    DeviceClient refused;
    QVERIFY2(!refused.connectToServer(server.serverPort(), 3000), "served with a wrong key");
    QTRY_COMPARE(server.status(), Server::Error);
    QVERIFY(!server.isListening());
    QVERIFY(recorder.events.contains("status:3"));
    QCOMPARE(linesStartingWith(QStringLiteral("Server stopped: key file \"%1\" unusable: the key "
                                              "does not belong to the certificate")
                                   .arg(keyFile)),
             1);
    // It ends as a stop does: nothing served under the old files stays, and no status ticks.
    QVERIFY2(device.waitForDisconnected(), "a connection made before is ended");
    QTRY_VERIFY(recorder.events.contains("disconnected:abc"));
    QVERIFY(server.devices().isEmpty());
    recorder.events.clear();
    QTest::qWait(1500);
    QVERIFY2(recorder.events.isEmpty(), qPrintable("status ticks: " + recorder.events.join(' ')));
    QCOMPARE(server.status(), Server::Error);
    QCOMPARE(server.statusText(), QStringLiteral("error"));

    // Mended, the next start serves.
    QVERIFY(TestSupport::writeFile(keyFile, pair.keyPem()));
    QVERIFY(server.start());
    DeviceClient mended;
    CONNECT_CLIENT(mended, server);
    QVERIFY(pingPong(mended));
}

// The counterpart for a pair that is replaced as a whole and stays valid: the server carries on
// and serves the new certificate from the next connection on.
void tst_Server::certificateFileReadForEveryConnection()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const TestCertificate &pair = TestCertificate::shared();
    const TestCertificate other = TestCertificate::create(folder.path(), "other.pem", "other.key");
    QVERIFY2(other.isValid(), qPrintable(other.errorString()));
    QString certificateFile;
    QString keyFile;
    QVERIFY(pair.copyTo(folder.path(), &certificateFile, &keyFile));

    Server server(2);
    server.setCertificateFile(certificateFile);
    server.setKeyFile(keyFile);
    server.setPort(0);
    QVERIFY(server.start());

    DeviceClient trustsFirst;
    DeviceClient trustsOther;
    trustsOther.setTrustedCertificate(other.certificate());
    CONNECT_CLIENT(trustsFirst, server);
    // Fails because the server still shows the first certificate. This proves that the success
    // further down is owed to the exchange.
    QVERIFY(!trustsOther.connectToServer(server.serverPort()));

    // Has to land on the paths the server was given, as these are not set a second time.
    QVERIFY(other.copyTo(folder.path(), &certificateFile, &keyFile));
    CONNECT_CLIENT(trustsOther, server);
    DeviceClient trustsFirstAgain;
    QVERIFY2(!trustsFirstAgain.connectToServer(server.serverPort()),
             "a new connection is served with the new certificate");
    QVERIFY2(pingPong(trustsFirst), "an earlier connection keeps its own");
    QVERIFY(pingPong(trustsOther));
}

void tst_Server::failedHandshakeIsReleased_data()
{
    QTest::addColumn<QByteArray>("bytes"); // sent instead of a handshake, then closed or not
    QTest::addColumn<bool>("close");
    // The peer stays connected here, so it is up to the server to close. In the other rows the
    // peer goes away first.
    QTest::newRow("plain text") << QByteArray("GET / HTTP/1.0\r\n\r\n") << false;
    // The six bytes are counted explicitly because one of them is zero and would otherwise end the
    // text early.
    QTest::newRow("hello cut short, then closed") << QByteArray("\x16\x03\x01\x02\x00\x01", 6)
                                                  << true;
    QTest::newRow("closed at once") << QByteArray() << true;
}

void tst_Server::failedHandshakeIsReleased()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, close);
    Server server(2);
    START_SERVER(server);
    QLoggingCategory::setFilterRules(ServiceRule);
    // Three rounds with an exact count show that each failure is released once, and that none uses
    // up something the next connection needs.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        DeviceClient peer;
        QVERIFY2(peer.connectTcp(server.serverPort()), qPrintable(peer.errorString()));
        if (!bytes.isEmpty()) {
            QCOMPARE(peer.socket()->write(bytes), qint64(bytes.size()));
            peer.socket()->flush();
        }
        if (close)
            peer.abort();
        else
            QVERIFY2(peer.waitForDisconnected(), "the server closes a failed handshake");
        QTRY_COMPARE(linesStartingWith("Handshake not completed. Connection released."), attempt);
    }
    QCOMPARE(server.status(), Server::Running);
    DeviceClient device;
    CONNECT_CLIENT(device, server);
    QVERIFY(pingPong(device));
}

namespace {

// A device that reads nothing: the server's replies stay with the server.
struct SilentReader
{
    QSslSocket socket;

    // The spy is set up before connecting so that the signal cannot be missed. It is false if
    // encryption is not reached within 5 seconds.
    bool connect(quint16 port)
    {
        // A QSslSocket with a full read buffer stops taking data from the network. With nobody
        // calling read, the system's buffers fill up next, and after that the replies pile up at
        // the server.
        socket.setReadBufferSize(16 * 1024);
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        QSignalSpy encrypted(&socket, &QSslSocket::encrypted);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        return encrypted.wait(5000);
    }
};

// Counts what waits before encryption and what is encrypted but not yet sent, since a reply can
// sit in either place.
qint64 queuedAtServer(const QSslSocket *socket)
{
    return socket ? socket->bytesToWrite() + socket->encryptedBytesToWrite() : -1;
}

} // namespace

// A device that asks but does not read must not make the server store replies without limit. The
// server pauses reading its requests instead and resumes once the replies drain.
void tst_Server::unreadRepliesStopTheReading()
{
    Server server(2);
    START_SERVER(server);
    QLoggingCategory::setFilterRules(ServiceRule);
    SilentReader silent;
    QVERIFY2(silent.connect(server.serverPort()), qPrintable(silent.socket.errorString()));
    QTRY_COMPARE(server.findChildren<QSslSocket *>().size(), 1);
    QSslSocket *serverSide = server.findChildren<QSslSocket *>().first();

    // Each request is answered with a reply of its own size: 40 MiB of replies in all.
    vuk::qel::DeviceMessage request;
    auto activation = request.mutable_activate_registrations_request();
    // A thousand ids of 1000 characters make a frame of little more than 1,000,000 bytes, still
    // below the largest frame accepted, 1 MiB or 1,048,576 bytes.
    for (int i = 0; i < 1000; ++i)
        activation->add_registration_ids(std::string(1000, char('a' + i % 26)));
    const QByteArray bytes = DeviceClient::frame(request);
    for (int i = 0; i < 40; ++i)
        silent.socket.write(bytes);

    QTRY_VERIFY2_WITH_TIMEOUT(
        linesStartingWith("Replies not read by the device. Reading paused.") > 0,
        "the server stops reading", 20000);
    // Leaves time for the queue to go on growing, in case the pause was only announced and not
    // kept.
    QTest::qWait(300);
    // The bound lies far below the 40 MiB requested, so staying under it is only possible if most
    // requests are still unread.
    QVERIFY2(queuedAtServer(serverSide) < 8 * 1024 * 1024,
             qPrintable(QStringLiteral("%1 bytes queued").arg(queuedAtServer(serverSide))));

    DeviceClient bystander;
    CONNECT_CLIENT(bystander, server);
    REGISTER(server, bystander, "bystander");
    QVERIFY2(pingPong(bystander), "another device is served meanwhile");

    // Once the device reads, so does the server again: every request gets its reply.
    qint64 received = 0;
    // From here on everything is read as it arrives, which empties the buffer and lets the network
    // move again.
    QObject::connect(&silent.socket, &QIODevice::readyRead,
                     [&] { received += silent.socket.readAll().size(); });
    // Takes what already lies in the full buffer. No readyRead comes for old data, and no new data
    // can come until there is room, so without this line nothing would start.
    received += silent.socket.readAll().size();
    // Each reply repeats all the ids of its request with framing of its own. The request's size
    // less a few bytes is therefore a lower limit for one reply, and 40 of them are due.
    QTRY_VERIFY_WITH_TIMEOUT(received >= 40 * (bytes.size() - 8), 20000);
}

void tst_Server::unreadRepliesBoundedOverAllConnections()
{
    Server server(2);
    START_SERVER(server);
    const qint64 budget = 12 * 1024 * 1024;
    server.setReplyBudget(budget);
    QLoggingCategory::setFilterRules(ServiceRule);

    // Each request is answered with a reply of its own size, about 1 MB; each device asks for
    // 8 MB and reads nothing, and each connection alone stays under its own bound.
    vuk::qel::DeviceMessage request;
    auto activation = request.mutable_activate_registrations_request();
    for (int i = 0; i < 1000; ++i)
        activation->add_registration_ids(std::string(1000, char('a' + i % 26)));
    const QByteArray bytes = DeviceClient::frame(request);
    const int devices = 6;
    std::vector<std::unique_ptr<SilentReader>> silent;
    for (int i = 0; i < devices; ++i) {
        silent.push_back(std::make_unique<SilentReader>());
        QVERIFY2(silent.back()->connect(server.serverPort()),
                 qPrintable(silent.back()->socket.errorString()));
        for (int request = 0; request < 8; ++request)
            silent.back()->socket.write(bytes);
    }

    QTRY_VERIFY_WITH_TIMEOUT(linesStartingWith("Unread replies over 12582912 bytes in all. "
                                               "Connection closed. Queued:")
                                 > 0,
                             20000);
    QTest::qWait(500);
    qint64 queued = 0;
    int open = 0;
    for (QSslSocket *socket : server.findChildren<QSslSocket *>()) {
        if (socket->state() == QAbstractSocket::ConnectedState) {
            queued += queuedAtServer(socket);
            ++open;
        }
    }
    // A connection may pass the budget by the reply that took it over.
    QVERIFY2(queued <= budget + 2 * bytes.size(),
             qPrintable(QStringLiteral("%1 bytes queued in all").arg(queued)));
    QVERIFY2(open > 0 && open < devices, qPrintable(QStringLiteral("%1 left open").arg(open)));

    DeviceClient bystander;
    CONNECT_CLIENT(bystander, server);
    REGISTER(server, bystander, "bystander");
    QVERIFY2(pingPong(bystander), "another device is served meanwhile");
}

// One unfinished frame is within the limit for a single connection; the sum over many of them is
// what has to be bounded.
void tst_Server::partialFramesBoundedOverAllConnections()
{
    Server server(2);
    START_SERVER(server);
    QLoggingCategory::setFilterRules(ServiceRule);
    // 80 connections, each holding all but the last bytes of a frame of almost 1 MiB.
    vuk::qel::DeviceMessage registration;
    registration.mutable_registration()->set_application_id(std::string(1000 * 1000, 'a'));
    QByteArray partial = DeviceClient::frame(registration);
    // Without its end the frame cannot be handled, so the server has to keep about 1,000,000 bytes
    // for each connection.
    partial.chop(10);
    std::vector<std::unique_ptr<DeviceClient>> holders;
    for (int i = 0; i < 80; ++i) {
        // Held by pointer, so the clients stay where they are in memory while the vector grows.
        holders.push_back(std::make_unique<DeviceClient>());
        QVERIFY2(holders.back()->connectToServer(server.serverPort()),
                 qPrintable(holders.back()->errorString()));
        QVERIFY(holders.back()->sendRaw(partial));
    }
    const auto closed = [&] {
        return int(std::count_if(holders.begin(), holders.end(),
                                 [](const auto &holder) { return !holder->isConnected(); }));
    };
    // 64 MiB in all, so at least 80 - 67 connections go.
    QTRY_VERIFY_WITH_TIMEOUT(closed() >= 13, 20000);
    // 64 MiB are 67,108,864 bytes, room for 67 such parts but not for 68. At least 13 of the 80
    // must go, each with a line of its own.
    QVERIFY(linesStartingWith("Partial frames over") >= 13);
    // The upper limit makes sure that connections are closed only as far as needed, not all of
    // them once the bound is reached.
    QVERIFY2(closed() <= 20, qPrintable(QStringLiteral("%1 closed").arg(closed())));

    DeviceClient bystander;
    CONNECT_CLIENT(bystander, server);
    REGISTER(server, bystander, "bystander");
    QVERIFY2(pingPong(bystander), "small frames are still taken");
}

// Takes away all free file descriptors while a connection is waiting to be accepted. The server
// has to say so and take connections again afterwards.
void tst_Server::descriptorsRunningOutAreSaid()
{
    Server server(2);
    START_SERVER(server);
    DeviceClient first;
    CONNECT_CLIENT(first, server);
    QLoggingCategory::setFilterRules(ServiceRule);

    // The client's descriptor is made at once; then none is left for the server's accept.
    QTcpSocket crowd;
    crowd.connectToHost(QHostAddress::LocalHost, server.serverPort());
    // Blocking: the connection waits in the listen queue, not yet accepted.
    QVERIFY(crowd.waitForConnected(5000));
    // Every descriptor below a lowered limit taken (poll needs the limit above its count).
    struct rlimit saved = {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit tight = saved;
    // open() returns the lowest free number. It is closed again at once; only the number matters,
    // as a base for the limit.
    const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    QVERIFY(lowest >= 0);
    ::close(lowest);
    // Only the soft limit is lowered, so it can be raised again without privileges. At most 64
    // descriptors from this number up are left to be filled.
    tight.rlim_cur = rlim_t(lowest + 64);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> fillers;
    // Goes on until open() fails, at which point the accept in the server will fail for the same
    // reason.
    for (int filler; (filler = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(filler);
    // The result is stored and not checked here: a failing QVERIFY would return with the
    // descriptors taken and the limit lowered, and all later tests would suffer.
    const bool said = waitForLine(QStringLiteral("No file descriptor left for a new connection. "
                                                 "Accepting again once one is free"),
                                  5000);
    for (int filler : fillers)
        ::close(filler);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    QVERIFY2(said, qPrintable(serviceLines().join('\n')));

    // The key and certificate are held: the next device needs no descriptor for them.
    DeviceClient next;
    // Shows that accepting has resumed by itself, with no restart of the server.
    CONNECT_CLIENT(next, server);
    QVERIFY(pingPong(next));
}

// Frames have no relation to the reads they arrive in. The smallest possible reads make the server
// wait in the length, inside the body and between two frames.
void tst_Server::frameSplitAcrossReads()
{
    QLoggingCategory::setFilterRules(ServiceRule);
    Server server(2);
    Recorder recorder(server);
    START_SERVER(server);
    DeviceClient device;
    CONNECT_CLIENT(device, server);

    vuk::qel::DeviceMessage connect;
    connect.mutable_connect_device()->set_device_id("abc");
    vuk::qel::DeviceMessage registration;
    registration.mutable_registration()->set_application_id("app");
    vuk::qel::DeviceMessage ping;
    ping.mutable_ping();
    const QByteArray stream = DeviceClient::frame(connect) + DeviceClient::frame(registration)
                              + DeviceClient::frame(ping);

    for (int i = 0; i < stream.size(); ++i) {
        const int reads = linesStartingWith("Data received:");
        QVERIFY(device.sendRaw(stream.mid(i, 1)));
        // Waiting for the server's read keeps every byte a read of its own.
        QVERIFY2(QTest::qWaitFor([&] { return linesStartingWith("Data received:") > reads; }, 5000),
                 qPrintable(QStringLiteral("byte %1 not read").arg(i)));
    }
    // One read for each byte, no more and no fewer, so the stream really was split everywhere.
    QCOMPARE(linesStartingWith("Data received:"), stream.size());
    QVERIFY(device.waitForMessages(3));
    QCOMPARE(hex(device.receivedBytes()),
             hex(fromHex(ConnectAbcReply) + fromHex(RegisterAppReply) + fromHex(PongReply)));
    QCOMPARE(recorder.withoutStatus(), (QStringList{"connected:abc", "registered:app"}));
}

// The opposite case: five pieces in a single read. Every complete frame must be handled in order,
// and the incomplete one at the end must be kept.
void tst_Server::severalFramesInOneRead()
{
    QLoggingCategory::setFilterRules(ServiceRule);
    Server server(2);
    Recorder recorder(server);
    START_SERVER(server);
    DeviceClient device;
    CONNECT_CLIENT(device, server);

    vuk::qel::DeviceMessage ping;
    ping.mutable_ping();
    vuk::qel::DeviceMessage registration;
    registration.mutable_registration()->set_application_id("app");
    vuk::qel::DeviceMessage connect;
    connect.mutable_connect_device()->set_device_id("abc");
    // The second frame holds the byte FF, which is not valid UTF-8. It is dropped without a reply,
    // and the frames after it are still found because its length is right.
    const QByteArray stream = DeviceClient::frame(ping) + fromHex("05 0A 03 0A 01 FF")
                              + DeviceClient::frame(registration) + DeviceClient::frame(connect)
                              + DeviceClient::frame(ping).left(1);
    QVERIFY(device.sendRaw(stream));
    QVERIFY(device.waitForMessages(3));
    // Confirms that everything came in one read, without which the test would prove nothing about
    // several frames. The size in the line is that of the whole stream.
    QCOMPARE(linesStartingWith("Data received:"), 1);
    const QString read = serviceLines().filter("Data received:").first();
    QVERIFY2(read.endsWith(QStringLiteral(", size: %1").arg(stream.size())), qPrintable(read));
    QCOMPARE(hex(device.receivedBytes()),
             hex(fromHex(PongReply) + fromHex(RegisterAppReply) + fromHex(ConnectAbcReply)));
    QCOMPARE(recorder.withoutStatus(), (QStringList{"registered:app", "connected:abc"}));

    // The last frame's first byte waits for the rest.
    QVERIFY(device.sendRaw(DeviceClient::frame(ping).mid(1)));
    QVERIFY(device.waitForMessages(4));
    QCOMPARE(device.messages().last().responses_case(), vuk::qel::ServerMessage::kPong);
}

void tst_Server::stuckHandshakeIsReleased()
{
    Server server(2);
    // The default in milliseconds. It is shortened next to keep the test quick.
    QCOMPARE(server.handshakeTimeout(), 5000);
    server.setHandshakeTimeout(1000);
    START_SERVER(server);
    QLoggingCategory::setFilterRules(ServiceRule);
    DeviceClient stuck;
    QVERIFY2(stuck.connectTcp(server.serverPort()), qPrintable(stuck.errorString()));
    // The stuck connection must be accepted before the good one comes, or the test would not show
    // that one waiting handshake lets another through.
    QVERIFY(waitForAcceptedConnections(1));

    DeviceClient device;
    CONNECT_CLIENT(device, server);
    REGISTER(server, device, "abc");
    QVERIFY(device.waitForMessages(1));

    QVERIFY2(stuck.waitForDisconnected(20000), "a handshake that never completes is given up");
    // Only the good connection's socket is left; the one given up leaves none behind.
    QTRY_COMPARE(server.findChildren<QSslSocket *>().size(), 1);
    QVERIFY(pingPong(device));
    QCOMPARE(server.devices().size(), 1);
}

// Handshakes must not hold up accepting: a device arriving behind a crowd of silent connections is
// served all the same.
void tst_Server::manyStuckHandshakesDoNotBlockDevices()
{
    Server server(2);
    server.setHandshakeTimeout(2000);
    START_SERVER(server);
    // More than the listen backlog and the base class's pending limit together.
    const int stuckCount = 200;
    std::vector<std::unique_ptr<DeviceClient>> stuck;
    for (int i = 0; i < stuckCount; ++i) {
        stuck.push_back(std::make_unique<DeviceClient>());
        QVERIFY2(stuck.back()->connectTcp(server.serverPort()),
                 qPrintable(stuck.back()->errorString()));
    }

    // Well before the stuck ones are given up.
    DeviceClient device;
    // Three seconds are the point of the test: a server working through the 200 one after another,
    // at 2 seconds each, would need far longer.
    QVERIFY2(device.connectToServer(server.serverPort(), 3000), qPrintable(device.errorString()));
    REGISTER(server, device, "abc");
    QVERIFY(device.waitForMessages(1));
    for (const auto &client : stuck)
        QVERIFY2(client->waitForDisconnected(30000), "every stuck handshake is given up");
    QTRY_COMPARE(server.findChildren<QSslSocket *>().size(), 1);
    QVERIFY(pingPong(device));
}

// What decides is whether the next frame can still be found. The first four rows have a correct
// length and a bad or empty content; the last three have a length that cannot be used.
void tst_Server::hostileDeviceDoesNotDisturbOthers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("closed");
    QTest::newRow("garbage in a frame") << fromHex("05 FF FF FF FF FF") << false;
    QTest::newRow("invalid UTF-8") << fromHex("05 0A 03 0A 01 FF") << false;
    QTest::newRow("zero key") << fromHex("03 22 00 00") << false;
    QTest::newRow("unknown fields only") << fromHex("02 40 01") << false;
    // Seven bits from each byte, lowest first: four times FF gives 28 ones and 0F four more,
    // together 2^32 - 1 = 4294967295 bytes announced.
    QTest::newRow("huge length prefix") << fromHex("FF FF FF FF 0F 22 00") << true;
    // A number of 64 bits needs at most ten bytes in this encoding. Here the tenth still says that
    // more follow.
    QTest::newRow("prefix beyond ten bytes") << fromHex("FF FF FF FF FF FF FF FF FF FF 01") << true;
    // 1 + 0 * 128 + 64 * 16384 = 1048577, one byte more than 1 MiB. The connection is closed on
    // the length alone, with no content sent.
    QTest::newRow("just over the bound") << fromHex("81 80 40") << true;
}

void tst_Server::hostileDeviceDoesNotDisturbOthers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, closed);

    Server server(2);
    Recorder recorder(server);
    START_SERVER(server);
    DeviceClient good;
    DeviceClient hostile;
    CONNECT_CLIENT(good, server);
    CONNECT_CLIENT(hostile, server);
    REGISTER(server, good, "good");
    REGISTER(server, hostile, "bad");
    QVERIFY(good.waitForMessages(1));
    QVERIFY(hostile.waitForMessages(1));

    QVERIFY(hostile.sendRaw(bytes));
    if (closed) {
        QVERIFY2(hostile.waitForDisconnected(), "an unusable stream closes its connection");
        QTRY_VERIFY(recorder.events.contains("disconnected:bad"));
    } else {
        QVERIFY2(pingPong(hostile), "only the bad frame is dropped");
        // The reply to the id and the pong. The bad frame got no answer of its own.
        QCOMPARE(hostile.messages().size(), 2);
    }

    QVERIFY(pingPong(good));
    QVERIFY(server.sendNotification("good", notification("app", "still here")));
    // Reply, pong and push: the good device gets exactly what it would without the other one.
    QVERIFY(good.waitForMessages(3));
    QCOMPARE(good.messages().last().push().message(), std::string("still here"));
    QCOMPARE(server.devices().count(DeviceId("good")), 1);
    QCOMPARE(server.devices().count(DeviceId("bad")), closed ? 0 : 1);
}

// Fixes the wording of the lines, including odd spaces and quotes, since the other tests search
// for these very texts.
void tst_Server::debugLines()
{
    // Set before the server is built, because the first line comes from its constructor.
    QLoggingCategory::setFilterRules(ServiceRule);
    Server server(2);
    QVERIFY(serviceLines().contains("Server internal protocol version: 2"));
    START_SERVER(server);
    DeviceClient device;
    CONNECT_CLIENT(device, server);
    QVERIFY(linesStartingWith("SSL library used in compile time:\t \"") == 1);
    QVERIFY(linesStartingWith("SSL library currently used by OS:\t \"") == 1);
    // 2 is the value of QSslSocket::SslServerMode, so the line shows the socket taking the
    // server's part in the handshake.
    QVERIFY2(serviceLines().contains("Mode changed: 2"), qPrintable(serviceLines().join('\n')));
    QVERIFY(pingPong(device));
    QVERIFY(serviceLines().contains("Ping received. Reply sent: true"));
    QVERIFY2(serviceLines().contains("Data received: \"\\u0004\\\"\\u0002\\b\\u0001\" , size: 5"),
             qPrintable(serviceLines().join('\n')));
    REGISTER(server, device, "abc");
    QVERIFY(serviceLines().contains("Device connected. Reply sent: true"));
    device.disconnectFromServer();
    QTRY_COMPARE(linesStartingWith("Socket disconnected. Error: \""), 1);

    Server quiet(1);
    QVERIFY(serviceLines().contains("Server internal protocol version: 1"));
}

// Goes through a whole session with the category at its defaults. The service must stay silent,
// also while closing and stopping.
void tst_Server::noDebugLinesWithoutRule()
{
    Server server(2);
    START_SERVER(server);
    DeviceClient device;
    CONNECT_CLIENT(device, server);
    REGISTER(server, device, "abc");
    QVERIFY(pingPong(device));
    device.disconnectFromServer();
    QTRY_VERIFY(server.devices().isEmpty());
    server.stop();
    QVERIFY2(serviceLines().isEmpty(), qPrintable(serviceLines().join('\n')));
}

// Follows the global holder, which owns the server handed to it. The QPointers turn null when
// their object is deleted and so show what became of it.
void tst_Server::serverHolder()
{
    QVERIFY(!serverInstance());
    QPointer<Server> first = new Server(2);
    resetServerInstance(first);
    QCOMPARE(serverInstance(), first.data());
    // Replacing the held server by itself must not delete it first, or the holder would keep a
    // dead pointer.
    resetServerInstance(first);
    QVERIFY2(first, "handing the held server again keeps it");

    QPointer<Server> second = new Server(1);
    resetServerInstance(second);
    QVERIFY2(!first, "the previous server is deleted");
    QCOMPARE(serverInstance(), second.data());

    // The last one stays held, listening, with a device connected: the holder deletes it
    // at exit, after the application object is gone.
    START_SERVER(*second);
    // Static, so that the client outlives this function and is still connected when the process
    // begins to shut down.
    static std::unique_ptr<DeviceClient> device = std::make_unique<DeviceClient>();
    CONNECT_CLIENT(*device, *second);
    REGISTER(*second, *device, "abc");
}

// A QCoreApplication without a GUI is enough: the tests need its event loop for sockets and
// timers, but no display.
QTEST_GUILESS_MAIN(tst_Server)

#include "tst_server.moc"
