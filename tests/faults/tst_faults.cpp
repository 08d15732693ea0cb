// Copyright (C) 2026 The Tavorin authors. All rights reserved.
// Faults against a running push server: connections that never speak TLS, resets, hostile
// byte streams, frames cut into single bytes or packed by the thousand, unusable certificate
// and key files, and a broken settings store under the host.
#include "server.h"
#include "settings.h"

#include "deviceclient.h"
#include "hostdriver.h"
#include "testcertificate.h"

#include "QelMessages.pb.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>

#if defined(__SANITIZE_ADDRESS__)
#define TAVORIN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVORIN_ASAN 1
#endif
#endif
#ifdef TAVORIN_ASAN
// From the sanitizer runtime; GCC ships no header for it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

using namespace Tavorin::Internal;
using TestSupport::DeviceClient;
using TestSupport::TestCertificate;

namespace {

// Bytes the process has allocated and not freed.
qint64 heapInUse()
{
#ifdef TAVORIN_ASAN
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#endif
}

// The largest heap growth seen while the event loop runs, sampled every few milliseconds.
class HeapWatch
{
public:
    HeapWatch()
        : m_base(heapInUse())
    {
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { sample(); });
        m_timer.start();
    }
    void sample() { m_peak = std::max(m_peak, heapInUse() - m_base); }
    qint64 peakGrowth() const { return m_peak; }

private:
    QTimer m_timer;
    qint64 m_base;
    qint64 m_peak = 0;
};

// A TCP reset instead of an orderly close.
void resetConnection(QAbstractSocket *socket)
{
    const linger reset{1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    socket->abort();
}

Notification testNotification()
{
    Notification notification;
    notification.applicationId = QStringLiteral("com.example.faults");
    notification.message = QStringLiteral("still served");
    return notification;
}

// Position of a process's file descriptor (how far it has read a file), or -1.
qint64 readPosition(qint64 pid, int fd)
{
    QFile info(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid).arg(fd));
    if (!info.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = info.readAll();
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith("pos:"))
            return line.mid(4).trimmed().toLongLong();
    }
    return -1;
}

QByteArray fileContents(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / int(sizeof(quint32)));
    return bytes;
}

} // namespace

class tst_Faults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void idleConnectionsDoNotLockOutDevices();
    void resetMidFrameLeavesTheTableAtOnce();
    void hostileStream_data();
    void hostileStream();
    void frameByteByByte();
    void thousandFramesInOneWrite();
    void unusableCertificateOrKey_data();
    void unusableCertificateOrKey();
    void brokenSettingsStoreStillStartsTheHost_data();
    void brokenSettingsStoreStillStartsTheHost();

private:
    bool startServer(const QString &certificateFile, const QString &keyFile);
    bool startServer();
    // A registered device that must keep getting replies and pushes whatever the others do.
    bool connectBystander(DeviceClient &bystander, const QString &id, QString *why);
    bool bystanderIsServed(DeviceClient &bystander, const QString &id, QString *why);

    std::unique_ptr<Server> m_server;
    static QStringList m_serviceLines;
    static QtMessageHandler m_previousHandler;
};

QStringList tst_Faults::m_serviceLines;
QtMessageHandler tst_Faults::m_previousHandler = nullptr;

void tst_Faults::initTestCase()
{
    // The server's debug lines, written on the test's thread.
    m_previousHandler = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (context.category && qstrcmp(context.category, "yor.tavorin.plugin.service") == 0)
                m_serviceLines.append(text);
            else if (m_previousHandler)
                m_previousHandler(type, context, text);
        });
    registerSettingsMetaTypes();
    const TestCertificate &pair = TestCertificate::shared();
    QVERIFY2(pair.isValid(), qPrintable(pair.errorString()));
}

void tst_Faults::cleanup()
{
    m_server.reset();
    QLoggingCategory::setFilterRules(QString());
    m_serviceLines.clear();
}

bool tst_Faults::startServer(const QString &certificateFile, const QString &keyFile)
{
    m_server = std::make_unique<Server>(2);
    m_server->setCertificateFile(certificateFile);
    m_server->setKeyFile(keyFile);
    m_server->setPort(0);
    return m_server->start();
}

bool tst_Faults::startServer()
{
    const TestCertificate &pair = TestCertificate::shared();
    return startServer(pair.certificateFile(), pair.keyFile());
}

bool tst_Faults::connectBystander(DeviceClient &bystander, const QString &id, QString *why)
{
    if (!bystander.connectToServer(m_server->serverPort())) {
        *why = QStringLiteral("bystander cannot connect: ") + bystander.errorString();
        return false;
    }
    bystander.sendConnectDevice(id);
    if (!bystander.waitForMessages(1) || !m_server->devices().contains(DeviceId(id))) {
        *why = QStringLiteral("bystander is not registered");
        return false;
    }
    return true;
}

bool tst_Faults::bystanderIsServed(DeviceClient &bystander, const QString &id, QString *why)
{
    const int before = bystander.messages().size();
    if (!bystander.sendPing() || !bystander.waitForMessages(before + 1)
        || !bystander.messages().last().has_pong()) {
        *why = QStringLiteral("bystander got no pong");
        return false;
    }
    if (!m_server->sendNotification(id, testNotification())) {
        *why = QStringLiteral("push to the bystander not sent");
        return false;
    }
    if (!bystander.waitForMessages(before + 2) || !bystander.messages().last().has_push()
        || bystander.messages().last().push().message() != "still served") {
        *why = QStringLiteral("bystander got no push");
        return false;
    }
    return true;
}

void tst_Faults::idleConnectionsDoNotLockOutDevices()
{
    // Locked out would mean served only once the idle ones are given up; with a deadline far
    // beyond the waits below, a device served at all was served beside them.
    QVERIFY(startServer());
    m_server->setHandshakeTimeout(120000);
    const quint16 port = m_server->serverPort();

    QObject holder;
    std::vector<QTcpSocket *> idle;
    for (int i = 0; i < 200; ++i) {
        auto socket = new QTcpSocket(&holder);
        socket->connectToHost(QHostAddress::LocalHost, port);
        idle.push_back(socket);
    }
    const auto connectedCount = [&] {
        return int(std::count_if(idle.begin(), idle.end(), [](QTcpSocket *s) {
            return s->state() == QAbstractSocket::ConnectedState;
        }));
    };
    // Not asserted: a server may hold some in the listen queue. The device below is the test.
    const bool allConnected = QTest::qWaitFor([&] { return connectedCount() == int(idle.size()); }, 3000);
    Q_UNUSED(allConnected)
    const int held = connectedCount();

    QSignalSpy registered(m_server.get(), &Server::applicationRegistered);
    DeviceClient device;
    const bool connected = device.connectToServer(port, 20000);
    QVERIFY2(connected, qPrintable(QStringLiteral("no TLS beside 200 idle connections "
                                                  "(%1 of them connected): %2")
                                       .arg(connectedCount()).arg(device.errorString())));
    QVERIFY(device.sendConnectDevice(QStringLiteral("device-beside-idle")));
    QVERIFY(device.sendRegistration(QStringLiteral("com.example.idle")));
    QVERIFY2(device.waitForMessages(2, 20000),
             qPrintable(QStringLiteral("%1 replies").arg(device.messages().size())));
    QVERIFY(m_server->devices().contains(DeviceId(QStringLiteral("device-beside-idle"))));
    QCOMPARE(registered.count(), 1);
    QVERIFY2(connectedCount() >= held, "served while the idle connections were held");
}

void tst_Faults::resetMidFrameLeavesTheTableAtOnce()
{
    QVERIFY(startServer());
    QString why;
    DeviceClient bystander;
    QVERIFY2(connectBystander(bystander, QStringLiteral("bystander"), &why), qPrintable(why));

    DeviceClient device;
    QVERIFY2(device.connectToServer(m_server->serverPort()), qPrintable(device.errorString()));
    const QString id = QStringLiteral("reset-device");
    QVERIFY(device.sendConnectDevice(id));
    QVERIFY(device.waitForMessages(1));

    QStringList events;
    QObject context;
    connect(m_server.get(), &Server::statusChanged, &context,
            [&](Server::Status status) { events.append(QStringLiteral("status %1").arg(status)); });
    connect(m_server.get(), &Server::deviceDisconnected, &context,
            [&](const DeviceId &gone) { events.append(QStringLiteral("gone ") + gone.id); });

    vuk::qel::DeviceMessage registration;
    registration.mutable_registration()->set_application_id("com.example.cut");
    const QByteArray frame = DeviceClient::frame(registration);
    QVERIFY(device.sendRaw(frame.left(frame.size() / 2)));
    QTest::qWait(50);
    resetConnection(device.socket());

    QTRY_VERIFY2_WITH_TIMEOUT(!m_server->devices().contains(DeviceId(id)),
                              "the reset device is still in the table", 1000);
    QTest::qWait(300);
    QCOMPARE(events.count(QStringLiteral("gone ") + id), 1);
    const int gone = events.indexOf(QStringLiteral("gone ") + id);
    QVERIFY2(gone > 0 && events.at(gone - 1).startsWith(QStringLiteral("status ")),
             qPrintable(events.join(QStringLiteral(", "))));
    QVERIFY(m_server->devices().contains(DeviceId(QStringLiteral("bystander"))));
    QVERIFY2(bystanderIsServed(bystander, QStringLiteral("bystander"), &why), qPrintable(why));
}

void tst_Faults::hostileStream_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("heapBound");

    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("random bytes from seed %u", seed);
    // A server that kept what it cannot frame would grow by about the stream's size.
    QTest::newRow("10 MB of random bytes")
        << randomBytes(10 * 1000 * 1000, seed) << qint64(8 * 1024 * 1024);
    QTest::newRow("4 GiB length prefix, then 16 MiB")
        << (QByteArray::fromHex("FFFFFFFF0F") + randomBytes(16 * 1024 * 1024, seed))
        << qint64(8 * 1024 * 1024);
}

// The hostile peer is openssl s_client in its own process, so that this process's heap is
// the server's alone.
void tst_Faults::hostileStream()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, heapBound);

    QVERIFY(startServer());
    QString why;
    DeviceClient bystander;
    QVERIFY2(connectBystander(bystander, QStringLiteral("bystander"), &why), qPrintable(why));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString input = dir.filePath(QStringLiteral("hostile.bin"));
    QVERIFY(TestSupport::writeFile(input, bytes));

    HeapWatch heap;
    QProcess hostile;
    hostile.setStandardInputFile(input);
    hostile.setStandardOutputFile(QProcess::nullDevice());
    hostile.setStandardErrorFile(QProcess::nullDevice());
    hostile.start(QStringLiteral("openssl"),
                  {QStringLiteral("s_client"), QStringLiteral("-quiet"), QStringLiteral("-connect"),
                   QStringLiteral("127.0.0.1:%1").arg(m_server->serverPort()),
                   QStringLiteral("-servername"), QStringLiteral("localhost")});
    QVERIFY2(hostile.waitForStarted(5000), qPrintable(hostile.errorString()));

    const auto sent = [&] { return readPosition(hostile.processId(), 0); };
    const bool halfSent = QTest::qWaitFor(
        [&] { return sent() >= bytes.size() / 2 || hostile.state() == QProcess::NotRunning; }, 30000);
    QVERIFY2(halfSent, "the hostile client is stuck");
    QVERIFY2(bystanderIsServed(bystander, QStringLiteral("bystander"), &why),
             qPrintable(why + QStringLiteral(" while the stream arrives")));
    const bool allSent = QTest::qWaitFor(
        [&] { return sent() >= bytes.size() || hostile.state() == QProcess::NotRunning; }, 30000);
    QVERIFY2(allSent, "the hostile client is stuck");
    // What was read from the file may still be on its way through TLS.
    QTest::qWait(500);
    heap.sample();

    QVERIFY2(m_server->isListening(), "the server stopped listening");
    QVERIFY2(heap.peakGrowth() < heapBound,
             qPrintable(QStringLiteral("heap grew by %1 bytes").arg(heap.peakGrowth())));
    QVERIFY2(bystanderIsServed(bystander, QStringLiteral("bystander"), &why), qPrintable(why));
    DeviceClient newcomer;
    QVERIFY2(connectBystander(newcomer, QStringLiteral("newcomer"), &why), qPrintable(why));

    hostile.kill();
    hostile.waitForFinished(5000);
}

void tst_Faults::frameByteByByte()
{
    QVERIFY(startServer());
    QString why;
    DeviceClient bystander;
    QVERIFY2(connectBystander(bystander, QStringLiteral("bystander"), &why), qPrintable(why));

    DeviceClient device;
    QVERIFY2(device.connectToServer(m_server->serverPort()), qPrintable(device.errorString()));
    int connected = 0;
    QObject context;
    connect(m_server.get(), &Server::deviceConnected, &context, [&] { ++connected; });
    vuk::qel::DeviceMessage message;
    message.mutable_connect_device()->set_device_id("bytewise-device");
    message.mutable_connect_device()->set_version(2);
    const QByteArray frame = DeviceClient::frame(message);

    for (int i = 0; i + 1 < frame.size(); ++i) {
        QVERIFY(device.sendRaw(frame.mid(i, 1)));
        QTest::qWait(5);
        if (i == frame.size() / 2)
            QVERIFY2(bystanderIsServed(bystander, QStringLiteral("bystander"), &why), qPrintable(why));
    }
    QTest::qWait(200);
    QVERIFY2(device.receivedBytes().isEmpty(), "a reply came before the frame was complete");
    QCOMPARE(connected, 0);

    QVERIFY(device.sendRaw(frame.right(1)));
    QVERIFY(device.waitForMessages(1));
    QTest::qWait(200);
    QCOMPARE(device.messages().size(), 1);
    QCOMPARE(device.messages().at(0).device_status().device_id(), std::string("bytewise-device"));
    QCOMPARE(connected, 1);
    QVERIFY(m_server->devices().contains(DeviceId(QStringLiteral("bytewise-device"))));
}

void tst_Faults::thousandFramesInOneWrite()
{
    QVERIFY(startServer());
    QString why;
    DeviceClient bystander;
    QVERIFY2(connectBystander(bystander, QStringLiteral("bystander"), &why), qPrintable(why));

    DeviceClient device;
    QVERIFY2(device.connectToServer(m_server->serverPort()), qPrintable(device.errorString()));
    QSignalSpy registered(m_server.get(), &Server::applicationRegistered);
    vuk::qel::DeviceMessage ping;
    ping.mutable_ping()->set_ping(true);
    vuk::qel::DeviceMessage registration;
    registration.mutable_registration()->set_application_id("com.example.last");
    QByteArray frames;
    for (int i = 0; i < 999; ++i)
        frames += DeviceClient::frame(ping);
    frames += DeviceClient::frame(registration);
    QVERIFY(device.sendRaw(frames));

    QVERIFY2(device.waitForMessages(1000, 20000),
             qPrintable(QStringLiteral("%1 replies to 1000 frames").arg(device.messages().size())));
    QVERIFY2(bystanderIsServed(bystander, QStringLiteral("bystander"), &why), qPrintable(why));
    QTest::qWait(200);
    const QList<vuk::qel::ServerMessage> replies = device.messages();
    QCOMPARE(replies.size(), 1000);
    QCOMPARE(device.malformedFrames(), 0);
    for (int i = 0; i < 999; ++i)
        QVERIFY2(replies.at(i).has_pong(), qPrintable(QStringLiteral("reply %1").arg(i)));
    QCOMPARE(replies.at(999).application_status().application_id(), std::string("com.example.last"));
    QCOMPARE(registered.count(), 1);
}

namespace {

// A key made by openssl with the given arguments after "genpkey -out FILE"; empty on failure.
QByteArray opensslKey(const QString &folder, const QStringList &arguments)
{
    const QString file = QDir(folder).filePath(QStringLiteral("made.key"));
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), QStringList{"genpkey", "-out", file} + arguments);
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        return {};
    return fileContents(file);
}

} // namespace

void tst_Faults::unusableCertificateOrKey_data()
{
    QTest::addColumn<QString>("broken"); // which file
    QTest::addColumn<QString>("kind");   // what it is instead
    QTest::addColumn<QString>("reason"); // part of the debug line

    const auto row = [](const char *name, const char *broken, const char *kind, const char *reason) {
        QTest::newRow(name) << QString::fromLatin1(broken) << QString::fromLatin1(kind)
                            << QString::fromLatin1(reason);
    };
    row("certificate file missing", "cert", "missing", "No such file");
    row("key file missing", "key", "missing", "No such file");
    row("certificate file empty", "cert", "empty", "no certificate");
    row("key file empty", "key", "empty", "no RSA private key");
    row("key file not a key", "key", "garbage", "no RSA private key");
    row("key file a folder", "key", "folder", "not a regular file");
    row("certificate file a FIFO", "cert", "fifo", "not a regular file");
    row("key file a FIFO", "key", "fifo", "not a regular file");
    row("key file an endless device", "key", "/dev/zero", "not a regular file");
    row("certificate file an endless device", "cert", "/dev/zero", "not a regular file");
    row("key file over a mebibyte", "key", "huge", "larger than");
    row("key in DER form", "key", "der", "no RSA private key");
    row("key and certificate swapped", "key", "swapped", "no RSA private key");
    row("key of another certificate", "key", "other", "does not belong");
    row("key with a pass phrase", "key", "encrypted", "no RSA private key");
    row("EC key", "key", "ec", "no RSA private key");
    row("RSA key of 1024 bits", "key", "rsa1024", "fewer than 2048");
}

void tst_Faults::unusableCertificateOrKey()
{
    QFETCH(QString, broken);
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString certificateFile;
    QString keyFile;
    const TestCertificate &pair = TestCertificate::shared();
    QVERIFY(pair.copyTo(dir.path(), &certificateFile, &keyFile));
    QString brokenFile = broken == QLatin1String("cert") ? certificateFile : keyFile;
    QVERIFY(QFile::remove(brokenFile));
    const QString mendedFile = brokenFile;
    const QByteArray path = QFile::encodeName(brokenFile);
    QByteArray contents;
    if (kind == "empty") {
        contents = "";
    } else if (kind == "garbage") {
        contents = "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n";
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(brokenFile));
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    } else if (kind.startsWith('/')) {
        brokenFile = kind;
    } else if (kind == "huge") {
        contents = pair.keyPem() + QByteArray(2 * 1024 * 1024, '\n');
    } else if (kind == "der") {
        contents = QSslKey(pair.keyPem(), QSsl::Rsa).toDer();
    } else if (kind == "swapped") {
        contents = pair.certificatePem();
    } else if (kind == "other") {
        const TestCertificate other = TestCertificate::create(dir.path(), "other.pem", "other.key");
        QVERIFY2(other.isValid(), qPrintable(other.errorString()));
        contents = other.keyPem();
    } else if (kind == "encrypted") {
        contents = opensslKey(dir.path(), {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
                                           "-aes-128-cbc", "-pass", "pass:secret"});
    } else if (kind == "ec") {
        contents = opensslKey(dir.path(), {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"});
    } else if (kind == "rsa1024") {
        contents = opensslKey(dir.path(), {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024"});
    }
    if (!contents.isNull()) {
        QVERIFY2(kind == "empty" || !contents.isEmpty(), "openssl made no key");
        QVERIFY(TestSupport::writeFile(brokenFile, contents));
    }
    if (broken == QLatin1String("cert"))
        certificateFile = brokenFile;
    else
        keyFile = brokenFile;

    // Said, not reported as running; and no thread is blocked on a FIFO or an endless file.
    QLoggingCategory::setFilterRules(QStringLiteral("yor.tavorin.plugin.service.debug=true"));
    QVERIFY2(!startServer(certificateFile, keyFile), "started with an unusable file");
    QVERIFY(!m_server->isListening());
    QCOMPARE(m_server->status(), Server::Error);
    QCOMPARE(m_server->statusText(), QStringLiteral("error"));
    const QStringList lines = m_serviceLines.filter(QStringLiteral("Server not started:"));
    QVERIFY2(lines.size() == 1 && lines.first().contains(brokenFile)
                 && lines.first().contains(reason),
             qPrintable(m_serviceLines.join('\n')));

    // Mended, the next start (the plug-in's watchdog) serves devices.
    if (QFileInfo(mendedFile).isDir())
        QVERIFY(QDir().rmdir(mendedFile));
    else if (QFileInfo::exists(mendedFile) || QFileInfo(mendedFile).isSymLink())
        QVERIFY(QFile::remove(mendedFile));
    QVERIFY(pair.copyTo(dir.path(), &certificateFile, &keyFile));
    m_server->setCertificateFile(certificateFile);
    m_server->setKeyFile(keyFile);
    QVERIFY(m_server->start());
    QString why;
    DeviceClient repaired;
    QVERIFY2(connectBystander(repaired, QStringLiteral("after-repair"), &why), qPrintable(why));
}

void tst_Faults::brokenSettingsStoreStillStartsTheHost_data()
{
    QTest::addColumn<QByteArray>("store"); // null: the store is a folder, so it cannot be read

    QTest::newRow("store unreadable") << QByteArray();
    QTest::newRow("values of the wrong type")
        << QByteArray("[TavorinPlugin]\n"
                      "EmulatorConfiguration=@Variant(\\0\\0\\0\\n\\0\\0\\0\\x4junk)\n"
                      "NotificationDefaults=just a string\n");
    QTest::newRow("garbage bytes") << QByteArray("\xff\xfe\x00[Tavorin\x01Plugin\n=@Variant(", 26);
}

void tst_Faults::brokenSettingsStoreStillStartsTheHost()
{
    QFETCH(QByteArray, store);

    const QString host = qEnvironmentVariable("TAVORIN_BUILD_DIR") + QStringLiteral("/bin/ide-host");
    QVERIFY2(QFile::exists(host), qPrintable(host));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pluginDir = dir.filePath(QStringLiteral("plugins"));
    QVERIFY(QDir().mkpath(pluginDir));
    QVERIFY(QFile::link(QStringLiteral(TAVORIN_PLUGIN), pluginDir + QStringLiteral("/libTavorin.so")));
    QVERIFY(QFile::link(QStringLiteral(TEST_DRIVER_PLUGIN),
                        pluginDir + QStringLiteral("/libtavorintestdriver.so")));
    const QString settingsDir = dir.filePath(QStringLiteral("settings"));
    QVERIFY(QDir().mkpath(settingsDir));
    const QString storeFile = settingsDir + QStringLiteral("/ide-host.ini");
    if (store.isNull())
        QVERIFY(QDir().mkpath(storeFile));
    else
        QVERIFY(TestSupport::writeFile(storeFile, store));

    QProcess process;
    const QString driverSocket = dir.filePath(QStringLiteral("driver.sock"));
    QProcessEnvironment environment = TestSupport::HostDriver::environment(driverSocket);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    const QString runtimeDir = dir.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtimeDir));
    QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    // The plug-in's debug line "Settings:" shows that it loaded and read the store.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("yor.tavorin.plugin.debug=true"));
    process.setProcessEnvironment(environment);
    process.start(host, {QStringLiteral("-settingspath"), settingsDir, QStringLiteral("-pluginpath"),
                         pluginDir});
    QVERIFY2(process.waitForStarted(10000), qPrintable(process.errorString()));

    TestSupport::HostDriver driver;
    const bool ready = driver.waitReady(driverSocket, process);
    QByteArray errors = process.readAllStandardError();
    QVERIFY2(ready, qPrintable(QString::fromLocal8Bit(errors)));

    process.terminate();
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    errors += process.readAllStandardError();
    QVERIFY2(errors.contains("Settings:"),
             qPrintable(QStringLiteral("the plug-in did not read its settings:\n")
                        + QString::fromLocal8Bit(errors)));
    if (store.isNull())
        return;
    // The host saved on exit what the plug-in had taken: the defaults.
    QSettings saved(storeFile, QSettings::IniFormat);
    Settings settings;
    settings.protocolVersion = 0;
    settings.load(&saved);
    QVERIFY2(settings == Settings(), qPrintable(QString::fromLocal8Bit(fileContents(storeFile))));
}

QTEST_GUILESS_MAIN(tst_Faults)

#include "tst_faults.moc"
