// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "deviceclient.h"
#include "hostdriver.h"
#include "testcertificate.h"
#include "testsupport.h"

#include "QelMessages.pb.h"
#include "settings.h"

#include <extensionsystem/pluginmanager.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace Tavorin::Internal;
using TestSupport::DeviceClient;
using TestSupport::TestCertificate;

namespace {

// Starts a real host process with the plug-in loaded and follows one push from the stored settings
// to the device and back. The test writes the settings and device list, then talks to the host
// over two channels: DeviceClient plays the device on the server's port, and HostDriver sends
// commands over a local socket and hands back the replies. Later steps build on earlier ones,
// since the host, the connection and the list of received messages live through the whole test.
// The plug-in folder is prepared once before the tests; the metadata check needs no host.
QJsonObject device(const QString &id, const QString &machineType, const QString &host, int port)
{
    return QJsonObject{{"id", id},
                       {"displayName", id},
                       {"type", "Yor.Device.Type"},
                       {"machineType", machineType},
                       {"ssh", QJsonObject{{"host", host}, {"port", port}, {"user", "defaultuser"}}}};
}

} // namespace

class tst_EndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wholeRoad();
    void metaData();

private:
    QTemporaryDir m_dir;
    QString m_pluginDir;
};

void tst_EndToEnd::initTestCase()
{
    registerSettingsMetaTypes();
    QVERIFY(m_dir.isValid());
    QVERIFY(TestCertificate::shared().isValid());
    m_pluginDir = m_dir.filePath("plugins");
    QVERIFY(QDir().mkpath(m_pluginDir));
    // The host is offered a folder with just these two libraries. They are links, so it loads the
    // built files themselves.
    QVERIFY(QFile::link(TAVORIN_PLUGIN, m_pluginDir + "/libTavorin.so"));
    QVERIFY(QFile::link(TEST_DRIVER_PLUGIN, m_pluginDir + "/libtavorintestdriver.so"));
}

void tst_EndToEnd::wholeRoad()
{
    const QString settingsDir = m_dir.filePath("settings");
    QVERIFY(QDir().mkpath(settingsDir));
    QString certificate;
    QString key;
    QVERIFY(TestCertificate::shared().copyTo(settingsDir, &certificate, &key));
    // The port is picked before anything listens on it, because it must be in the settings file
    // when the host starts.
    const quint16 port = TestSupport::portForLaterListen();

    Settings stored;
    stored.configuration.certificateFile = certificate;
    stored.configuration.keyFile = key;
    stored.configuration.endpoint.port = port;
    stored.notification.category = 3;
    stored.notification.priority = 7;
    stored.notification.data = "{\"deep\":\"link\"}";
    stored.notification.title = "Test title";
    stored.notification.action = "open";
    stored.notification.image = "image.png";
    stored.notification.sound = "ding.wav";
    {
        // The store writes its pending values when it goes out of scope, so the file is complete
        // before the host reads it.
        QSettings store(settingsDir + "/ide-host.ini", QSettings::IniFormat);
        stored.save(&store);
    }
    QFile devices(settingsDir + "/devices.json");
    QVERIFY(devices.open(QIODevice::WriteOnly));
    devices.write(QJsonDocument(QJsonArray{device("emulator", "Emulator", "127.0.0.1", 2223),
                                           device("phone", "Hardware", "127.0.0.3", 22)})
                      .toJson());
    devices.close();

    const QString driverSocket = m_dir.filePath("driver.sock");
    QProcess host;
    host.setProcessEnvironment(TestSupport::HostDriver::environment(driverSocket));
    host.start(IDE_HOST, {"-settingspath", settingsDir, "-pluginpath", m_pluginDir});
    QVERIFY2(host.waitForStarted(), qPrintable(host.errorString()));
    TestSupport::HostDriver driver;
    QVERIFY2(driver.waitReady(driverSocket, host), host.readAllStandardError().constData());

    // The server listens from the plug-in's watchdog, some seconds after start-up.
    DeviceClient client;
    // Attempts made before the server listens may fail; the macro repeats the call until one
    // succeeds or 20 seconds pass.
    QTRY_VERIFY_WITH_TIMEOUT(client.connectToServer(port, 1000), 20000);

    // Longer than eight characters, so that the short form in the host's text, e2e-0123...,
    // differs from the full id sent on the wire.
    const QString deviceId = "e2e-0123456789ab";
    QVERIFY(client.sendConnectDevice(deviceId));
    // The counts are running totals: the waits for 1, 2 and 3 go with messages 0, 1 and 2.
    QVERIFY(client.waitForMessages(1));
    QCOMPARE(client.messages().at(0).device_status().device_id(), deviceId.toStdString());
    QVERIFY(client.sendRegistration("com.example.push"));
    QVERIFY(client.waitForMessages(2));
    QCOMPARE(client.messages().at(1).application_status().application_id(),
             std::string("com.example.push"));

    // The reply to the device does not prove that the host has shown its line yet, so the text is
    // polled.
    QTRY_VERIFY_WITH_TIMEOUT(driver.run("text").contains("Device connected: e2e-0123..."), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(driver.run("text").contains("Application registered: com.example.push"),
                             5000);
    QCOMPARE(driver.run("appid"), QString("com.example.push"));

    QCOMPARE(driver.run("tick"), QString("1"));
    // The %1 must survive untouched; it would be swallowed if the text were used as a format for
    // QString::arg.
    QCOMPARE(driver.run("message Hello %1 world"), QString("sent"));
    QVERIFY(client.waitForMessages(3));
    const vuk::qel::Push push = client.messages().at(2).push();
    QCOMPARE(push.application_id(), std::string("com.example.push"));
    QCOMPARE(push.registration_id(), std::string("com.example.push"));
    QCOMPARE(push.message(), std::string("Hello %1 world"));
    QCOMPARE(push.category_id(), 3u);
    QCOMPARE(push.priority(), 7u);
    QCOMPARE(push.data(), std::string("{\"deep\":\"link\"}"));
    QCOMPARE(push.title(), std::string("Test title"));
    QCOMPARE(push.action(), std::string("open"));
    QCOMPARE(push.image(), std::string("image.png"));
    QCOMPARE(push.sound(), std::string("ding.wav"));
    // A UUID in braces: 32 hex digits, 4 hyphens and 2 braces make 38.
    QCOMPARE(push.push_id().size(), size_t(38));
    QVERIFY(driver.run("text").contains("Message sent: e2e-0123... com.example.push: Hello %1 world"));

    const QString pushId = QString::fromStdString(push.push_id());
    QVERIFY(client.sendConfirmation(pushId));
    QTRY_VERIFY_WITH_TIMEOUT(driver.run("text").contains("Notification received: " + pushId), 5000);

    // The host exits cleanly while the device is still connected.
    host.terminate();
    QVERIFY(host.waitForFinished(20000));
    const QByteArray errors = host.readAllStandardError();
    // On Unix terminate() sends a signal; a host killed by it, instead of leaving its event loop,
    // would report CrashExit.
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QVERIFY2(host.exitCode() == 0, errors.constData());
    // Some sanitizer reports leave the exit code at 0, so the output is searched as well.
    QVERIFY2(!errors.contains("AddressSanitizer") && !errors.contains("runtime error"),
             errors.constData());
    // Nothing but the offscreen platform's and the environment's notes.
    for (const QByteArray &line : errors.split('\n')) {
        QVERIFY2(line.isEmpty() || line.startsWith("This plugin does not support ")
                     || line.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set"),
                 errors.constData());
    }
    QVERIFY(client.waitForDisconnected(5000));

    // The ticked device is stored for the next run.
    QSettings store(settingsDir + "/ide-host.ini", QSettings::IniFormat);
    // The fixed seed 0 makes the hash the same in both processes. A lone entry read from an INI
    // file comes back as a plain string, which toStringList turns into a list of one.
    QCOMPARE(store.value("TavorinPlugin/CurrentDevice").toStringList(),
             QStringList{QString::number(qHash(deviceId, 0))});
}

void tst_EndToEnd::metaData()
{
    ExtensionSystem::PluginSpec spec;
    QVERIFY2(ExtensionSystem::PluginManager::readMetaData(TAVORIN_PLUGIN, &spec),
             qPrintable(spec.errorString));
    const QJsonObject data = spec.metaData;
    QCOMPARE(data.value("Name").toString(), QString("Tavorin"));
    QCOMPARE(data.value("Version").toString(), QString("4.15.2"));
    QCOMPARE(data.value("CompatVersion").toString(), QString("4.15.0"));
    QCOMPARE(data.value("License").toString(), QString("Proprietary"));
    QCOMPARE(data.value("Description").toString(),
             QString("Plugin for push notifications for Brumo OS"));
    QStringList dependencies;
    for (const QJsonValue &entry : data.value("Dependencies").toArray()) {
        const QJsonObject object = entry.toObject();
        // keys() is sorted, so this fixes the exact set of fields and rejects an extra one. The
        // outer parentheses keep the macro from splitting at the comma.
        QCOMPARE(object.keys(), (QStringList{"Name", "Version"}));
        dependencies << object.value("Name").toString() + ' ' + object.value("Version").toString();
    }
    QCOMPARE(dependencies, (QStringList{"BrumoOS 4.15.2", "Core 4.15.2", "ProjectExplorer 4.15.2",
                                        "BrumoOS 4.15.2", "Core 4.15.2", "ProjectExplorer 4.15.2"}));
}

QTEST_GUILESS_MAIN(tst_EndToEnd)
#include "tst_endtoend.moc"
