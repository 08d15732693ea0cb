// Copyright (C) 2026 The Tavorin authors. All rights reserved.
// Writes FOLDER/NAME.png for each shot (every shot when none is named). Each shot runs the host
// with the plug-in and the test driver plug-in in a fresh settings folder whose devices file
// holds an emulator and a phone on loopback addresses; nothing talks beyond 127.0.0.0/8.
#include "deviceclient.h"
#include "hostdriver.h"
#include "sshserverfixture.h"
#include "testcertificate.h"
#include "testsupport.h"

#include "settings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <functional>

using namespace Tavorin::Internal;
using TestSupport::DeviceClient;
using TestSupport::HostDriver;

namespace {

// Starts a host process for each requested picture set, steers it with text commands through a
// driver and lets it save the images. main matches the names on the command line to shot
// functions, which share the Host class. A shot writes settings and devices first, then starts the
// host, opens a pane or page, and grabs it. Steps return false and fill an error text on failure,
// so a shot ends at the first step that fails and main reports the reason.
const char SERVICE_PAGE[] = "Yor.Tavorin.Plugin.Settings.Page1";
const char MESSAGE_PAGE[] = "Yor.Tavorin.Plugin.Settings.Page2";

// Builds one entry for devices.json, with the connection data in a nested "ssh" object. The key
// file stays empty unless the caller has a server that accepts one.
QJsonObject device(const QString &id, const QString &name, const QString &machineType,
                   const QString &host, int port, const QString &user = "defaultuser",
                   const QString &keyFile = QString())
{
    return QJsonObject{{"id", id},
                       {"displayName", name},
                       {"type", "Yor.Device.Type"},
                       {"machineType", machineType},
                       {"ssh", QJsonObject{{"host", host}, {"port", port}, {"user", user},
                                           {"keyFile", keyFile}}}};
}

// One run of the host in its own settings folder.
class Host
{
public:
    // Links the two plug-ins into a folder of their own instead of copying them. It also writes a
    // default device list, so a shot that needs no special devices can start the host at once.
    Host()
    {
        m_settingsDir = m_dir.filePath("settings");
        m_pluginDir = m_dir.filePath("plugins");
        QDir().mkpath(m_settingsDir);
        QDir().mkpath(m_pluginDir);
        QFile::link(TAVORIN_PLUGIN, m_pluginDir + "/libTavorin.so");
        QFile::link(TEST_DRIVER_PLUGIN, m_pluginDir + "/libtavorintestdriver.so");
        setDevices({device("brumo-emulator", "BrumoOS Emulator", "Emulator", "127.0.0.2", 2223),
                    device("brumo-phone", "BrumoOS Phone", "Hardware", "127.0.0.3", 22)});
    }
    // Asks the process to end and waits up to 20 seconds, so the host is normally gone before its
    // settings folder is deleted.
    ~Host()
    {
        TestSupport::signalProcess(m_process, SIGTERM);
        m_process.waitForFinished(20000);
    }

    QString settingsDir() const { return m_settingsDir; }
    // Call this before start(), so that the host finds the values when it comes up. The local
    // store object writes the file when the function returns.
    void store(const Settings &settings)
    {
        QSettings store(m_settingsDir + "/ide-host.ini", QSettings::IniFormat);
        settings.save(&store);
    }
    // Replaces the whole list, because opening with WriteOnly empties the file. A shot can
    // therefore override the default devices before it calls start().
    void setDevices(const QJsonArray &devices)
    {
        QFile file(m_settingsDir + "/devices.json");
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(devices).toJson());
    }

    bool start(QString *error)
    {
        // The socket lies in the temporary folder of this run, so two hosts never share one.
        const QString socket = m_dir.filePath("driver.sock");
        m_process.setProcessEnvironment(HostDriver::environment(socket));
        // Passes the error output of the host through to this program, where it helps to explain a
        // failed shot.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(IDE_HOST, {"-settingspath", m_settingsDir, "-pluginpath", m_pluginDir});
        // Receives the process as well as the socket path. No command may be sent before this has
        // succeeded.
        if (m_driver.waitReady(socket, m_process))
            return true;
        *error = "the host did not start";
        return false;
    }

    // The driver's reply when it is "ok", else false with the reply as the reason.
    bool run(const QString &command, QString *error)
    {
        // The error starts with the first word of the command: an unanswered "grab /tmp/a.png"
        // gives "grab: no reply".
        const QString reply = m_driver.run(command);
        if (reply == QLatin1String("ok"))
            return true;
        *error = command.section(' ', 0, 0) + ": " + (reply.isEmpty() ? "no reply" : reply);
        return false;
    }
    // Returns the reply unjudged, for commands that answer with a value such as "2" or "sent" and
    // not with "ok".
    QString ask(const QString &command) { return m_driver.run(command); }

private:
    // Declared first and so destroyed last, after the process and the driver that use files in it.
    QTemporaryDir m_dir;
    QString m_settingsDir;
    QString m_pluginDir;
    QProcess m_process;
    HostDriver m_driver;
};

// The && chain stops at the first failing step, which leaves that step's reason in error. The host
// ends when the function returns, after the picture has been requested.
bool mainWindow(const QString &folder, QString *error)
{
    Host host;
    return host.start(error) && host.run("pane Push Notifications", error)
           && host.run("grab " + folder + "/main-window.png", error);
}

// Stores the settings before the start, so the page opens with these values. Passing default
// settings shows the page as it looks without any changes.
bool settingsPage(const QString &file, const char *page, const Settings &stored, QString *error)
{
    Host host;
    host.store(stored);
    return host.start(error) && host.run(QString("page ") + page, error)
           && host.run("grab " + file, error);
}

// Serves two shots: as the content of the settings page and as the base to which afterTheRoad adds
// a certificate and a port.
Settings messageDefaults()
{
    Settings defaults;
    defaults.notification.category = 1;
    defaults.notification.priority = 2;
    defaults.notification.title = "Build finished";
    defaults.notification.action = "open";
    defaults.notification.sound = "chime";
    return defaults;
}

// A live server, two devices, a registration, a sent push and its confirmation.
bool afterTheRoad(const QString &folder, QString *error)
{
    Host host;
    Settings stored = messageDefaults();
    // Copies the certificate and key into the settings folder of this host and fills in both
    // paths, so the copies vanish with the folder.
    if (!TestSupport::TestCertificate::shared().copyTo(host.settingsDir(),
                                                      &stored.configuration.certificateFile,
                                                      &stored.configuration.keyFile)) {
        *error = "no test certificate";
        return false;
    }
    // The port must be known now, because the host reads it from the settings and the devices
    // connect to the same number later.
    stored.configuration.endpoint.port = TestSupport::portForLaterListen();
    host.store(stored);
    if (!host.start(error))
        return false;

    // The server listens from the plug-in's watchdog, some seconds after start-up.
    DeviceClient phone;
    DeviceClient emulator;
    const quint16 port = stored.configuration.endpoint.port;
    // The phone keeps trying for up to 20 seconds. Once it is connected the server is listening,
    // so one attempt is enough for the emulator.
    if (!QTest::qWaitFor([&] { return phone.connectToServer(port, 1000); }, 20000)
        || !emulator.connectToServer(port)) {
        *error = "a device could not connect";
        return false;
    }
    phone.sendConnectDevice("8f14e45fceea167a5a36dedd4bea2543");
    emulator.sendConnectDevice("c9f0f895fb98ab9159f51fd0297e236d");
    phone.sendRegistration("com.example.pushdemo");
    // The phone has sent a connect and a registration and waits for two messages; the emulator has
    // sent a connect alone and waits for one.
    if (!phone.waitForMessages(2) || !emulator.waitForMessages(1)) {
        *error = "the devices were not answered";
        return false;
    }
    // Polls, because the pane may list the devices a little later than they receive their answers.
    if (!QTest::qWaitFor([&] { return host.ask("tick") == "2"; }, 5000)) {
        *error = "the pane does not list both devices";
        return false;
    }
    // The push is the third message on the phone, after the two awaited above.
    if (host.ask("message Your build is ready") != "sent" || !phone.waitForMessages(3)) {
        *error = "no push arrived";
        return false;
    }
    // Index 2 is that third message, and the wait above guarantees that it exists. The
    // confirmation has to carry the id of this very push.
    phone.sendConfirmation(QString::fromStdString(phone.messages().at(2).push().push_id()));
    if (!QTest::qWaitFor([&] { return host.ask("text").contains("Notification received"); }, 5000)) {
        *error = "the confirmation was not shown";
        return false;
    }
    // Both pictures show the same state, first the pane alone and then the larger view.
    return host.run("pane Push Notifications", error)
           && host.run("grab-pane " + folder + "/pane.png", error)
           && host.run("grab " + folder + "/host-after-road.png", error);
}

// The emulator answers over SSH (a private sshd on 127.0.0.2), so the page shows the result
// of its configuration file check.
bool pushServerPage(const QString &folder, QString *error)
{
    // Declared before the host and so destroyed after it, which keeps the SSH server running as
    // long as the host may use it. The listen address is set before the start.
    TestSupport::SshServerFixture sshd;
    sshd.setListenAddress("127.0.0.2");
    if (!sshd.start(error))
        return false;
    Host host;
    // Comes after the start of sshd, whose port, user and key file go into the emulator entry. The
    // phone entry is the same as in the default list.
    host.setDevices({device("brumo-emulator", "BrumoOS Emulator", "Emulator", "127.0.0.2",
                            sshd.port(), sshd.userName(), sshd.clientKeyFile()),
                     device("brumo-phone", "BrumoOS Phone", "Hardware", "127.0.0.3", 22)});
    Settings shown;
    shown.configuration.certificateFile = "/home/developer/push/server.crt";
    shown.configuration.keyFile = "/home/developer/push/server.key";
    host.store(shown);
    if (!host.start(error) || !host.run(QString("page ") + SERVICE_PAGE, error)
        || !host.run("choose deviceComboBox BrumoOS Emulator", error))
        return false;
    QString state;
    // The lambda keeps the last label text in state, so the error can show what the page said when
    // the 15 seconds ran out.
    if (!QTest::qWaitFor([&] { return (state = host.ask("label deviceStateLabel")).startsWith("config file"); },
                         15000)) {
        *error = "the page showed no result of the configuration file check: " + state;
        return false;
    }
    return host.run("grab " + folder + "/push-server-page.png", error);
}

} // namespace

// Returns 0 when the wanted shots succeeded, 1 when at least one failed and 2 for a missing folder
// or an unknown name.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: screenshots FOLDER [NAME...]\n");
        return 2;
    }
    // The path is sent to another process, so it is made absolute and does not depend on that
    // process's working directory.
    const QString folder = QDir(arguments.takeFirst()).absolutePath();
    // Must come before the first shot, since storing settings writes the records as variants of
    // registered types.
    registerSettingsMetaTypes();

    // A shot's function may write several pictures; each is named after the first.
    using Shot = std::function<bool(QString *)>;
    // Pairs the picture names of a shot with its function. Asking for "pane", "host-after-road" or
    // both runs the same function once and writes both pictures. The lambdas refer to folder,
    // which lives until main returns.
    const std::vector<std::pair<QStringList, Shot>> shots = {
        {{"main-window"}, [&](QString *e) { return mainWindow(folder, e); }},
        {{"settings-push-server"},
         [&](QString *e) { return settingsPage(folder + "/settings-push-server.png", SERVICE_PAGE, Settings(), e); }},
        {{"settings-message-defaults"},
         [&](QString *e) { return settingsPage(folder + "/settings-message-defaults.png", MESSAGE_PAGE, Settings(), e); }},
        {{"message-defaults"},
         [&](QString *e) { return settingsPage(folder + "/message-defaults.png", MESSAGE_PAGE, messageDefaults(), e); }},
        {{"pane", "host-after-road"}, [&](QString *e) { return afterTheRoad(folder, e); }},
        {{"push-server-page"}, [&](QString *e) { return pushServerPage(folder, e); }},
    };
    QStringList known;
    for (const auto &shot : shots)
        known += shot.first;
    // Checks all names before the first host is started, so a typing error is reported at once and
    // not after several slow shots.
    for (const QString &name : qAsConst(arguments)) {
        if (!known.contains(name)) {
            std::fprintf(stderr, "screenshots: unknown shot \"%s\"; the shots are: %s\n",
                         qPrintable(name), qPrintable(known.join(' ')));
            return 2;
        }
    }

    // A failed shot sets this flag and the loop goes on, so one run reports the result of each
    // wanted shot.
    int failed = 0;
    for (const auto &shot : shots) {
        const bool wanted = arguments.isEmpty()
                            || std::any_of(shot.first.cbegin(), shot.first.cend(),
                                           [&](const QString &name) { return arguments.contains(name); });
        if (!wanted)
            continue;
        QString error;
        if (shot.second(&error)) {
            // Prints the full list of names, even if just one of them was asked for, because the
            // function has written them all.
            for (const QString &name : shot.first)
                std::printf("screenshots: %s/%s.png\n", qPrintable(folder), qPrintable(name));
        } else {
            std::fprintf(stderr, "screenshots: %s failed: %s\n", qPrintable(shot.first.join(", ")),
                         qPrintable(error));
            failed = 1;
        }
        // Standard output may be buffered when it goes to a file or pipe; flushing after each shot
        // keeps the progress visible and in order with the error output.
        std::fflush(stdout);
    }
    return failed;
}
