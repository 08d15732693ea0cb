// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>

namespace {

QString pluginFile(const QString &name)
{
    return QStringLiteral(TEST_PLUGIN_DIR "/libtstplugin_") + name + QStringLiteral(".so");
}

// One run of ide-host in its own temporary folder.
class HostRun
{
public:
    HostRun()
    {
        settingsDir = tempDir.filePath("settings");
        pluginDir = tempDir.filePath("plugins");
        QDir().mkpath(pluginDir);
    }

    bool addPlugin(const QString &name) const
    {
        return QFile::copy(pluginFile(name), pluginDir + "/" + QFileInfo(pluginFile(name)).fileName());
    }

    bool writeFile(const QString &fileName, const QByteArray &content) const
    {
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        QFile file(fileName);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    void start(const QStringList &extraArguments)
    {
        const QString host = qEnvironmentVariable("TAVORIN_BUILD_DIR") + "/bin/ide-host";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        const QString runtimeDir = tempDir.filePath("runtime");
        QDir().mkpath(runtimeDir);
        QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert("XDG_RUNTIME_DIR", runtimeDir);
        env.insert("XDG_CONFIG_HOME", tempDir.filePath("config"));
        process.setProcessEnvironment(env);
        process.start(host, QStringList{"-settingspath", settingsDir, "-pluginpath", pluginDir,
                                        "-print-ready"}
                                + extraArguments);
    }

    bool waitReady()
    {
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            if (process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(200);
            stdOut += process.readAllStandardOutput();
            if (stdOut.contains("ide-host: ready\n"))
                return true;
        }
        return false;
    }

    bool stop(int signalNumber)
    {
        ::kill(pid_t(process.processId()), signalNumber);
        return finish();
    }

    bool finish()
    {
        const bool finished = process.waitForFinished(30000);
        stdOut += process.readAllStandardOutput();
        stdErr += process.readAllStandardError();
        return finished;
    }

    QString stdErrText() const { return QString::fromLocal8Bit(stdErr); }

    // Standard error without the offscreen platform's notes on window features it lacks.
    QString alarmingStdErr() const
    {
        QStringList lines = stdErrText().split('\n', Qt::SkipEmptyParts);
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const QString &line) {
                                       return line.startsWith("This plugin does not support ");
                                   }),
                    lines.end());
        return lines.join('\n');
    }

    QTemporaryDir tempDir;
    QString settingsDir;
    QString pluginDir;
    QProcess process;
    QByteArray stdOut;
    QByteArray stdErr;
};

} // namespace

class tst_Host : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startsAndStopsCleanly_data();
    void startsAndStopsCleanly();
    void devicesFile_data();
    void devicesFile();
    void pluginReported_data();
    void pluginReported();
    void exitSavesPluginSettings();
    void screenshots_data();
    void screenshots();

private:
    QString m_host;
};

void tst_Host::initTestCase()
{
    m_host = qEnvironmentVariable("TAVORIN_BUILD_DIR") + "/bin/ide-host";
    QVERIFY2(QFileInfo(m_host).isExecutable(), qPrintable(m_host + " is not built"));
}

void tst_Host::startsAndStopsCleanly_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QStringList>("plugins");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("SIGTERM") << int(SIGTERM) << QStringList() << QStringList();
    QTest::newRow("SIGINT") << int(SIGINT) << QStringList() << QStringList();
    QTest::newRow("SIGTERM with a pane") << int(SIGTERM) << QStringList{"parent", "child"}
                                         << QStringList();
    QTest::newRow("SIGTERM while the settings dialog is open")
        << int(SIGTERM) << QStringList{"parent", "child"}
        << QStringList{"-settings-page", "TestChild.Page"};
}

void tst_Host::startsAndStopsCleanly()
{
    QFETCH(int, signalNumber);
    QFETCH(QStringList, plugins);
    QFETCH(QStringList, arguments);

    HostRun run;
    QVERIFY(run.tempDir.isValid());
    QVERIFY(!QFileInfo::exists(run.settingsDir));
    for (const QString &plugin : plugins)
        QVERIFY(run.addPlugin(plugin));
    run.start(arguments);
    QVERIFY2(run.waitReady(), qPrintable(run.process.errorString() + run.stdErrText()));
    QVERIFY2(QFileInfo(run.settingsDir).isDir(), "the settings folder is created");
    QVERIFY(run.stop(signalNumber));
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), 0);
    QVERIFY2(run.alarmingStdErr().isEmpty(), qPrintable(run.stdErrText()));
    if (!plugins.isEmpty()) {
        QSettings ini(run.settingsDir + "/ide-host.ini", QSettings::IniFormat);
        QVERIFY2(ini.value("TestChild/AboutToClose").toBool(), "the plug-ins were shut down");
    }
}

void tst_Host::devicesFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("explicitFile");
    QTest::addColumn<bool>("reported");

    QTest::newRow("malformed default file") << QByteArray("[ { \"id\": ") << false << true;
    QTest::newRow("not a list") << QByteArray("{ \"id\": \"x\" }") << false << true;
    QTest::newRow("explicit file missing") << QByteArray() << true << true;
    QTest::newRow("valid file") << QByteArray(R"([ { "id": "emu1", "displayName": "Emulator",
        "type": "Yor.Device.Type", "machineType": "Emulator",
        "ssh": { "host": "127.0.0.1", "port": 2223, "user": "defaultuser",
                 "keyFile": "/nonexistent/key" } } ])")
                                << false << false;
}

void tst_Host::devicesFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, explicitFile);
    QFETCH(bool, reported);

    HostRun run;
    QString devicesFile;
    QStringList arguments;
    if (explicitFile) {
        devicesFile = run.tempDir.filePath("no-such-devices.json");
        arguments << "-devices" << devicesFile;
    } else {
        devicesFile = run.settingsDir + "/devices.json";
        QVERIFY(run.writeFile(devicesFile, content));
    }
    run.start(arguments);
    QVERIFY2(run.waitReady(), qPrintable(run.stdErrText()));
    QVERIFY(run.stop(SIGTERM));
    QCOMPARE(run.process.exitCode(), 0);
    if (reported) {
        QVERIFY2(run.stdErrText().contains(QDir::toNativeSeparators(devicesFile)),
                 qPrintable("the report names the file: " + run.stdErrText()));
        QVERIFY2(run.stdErrText().trimmed().size()
                     > QDir::toNativeSeparators(devicesFile).size() + 2,
                 qPrintable("the report gives a reason: " + run.stdErrText()));
    } else {
        QVERIFY2(run.alarmingStdErr().isEmpty(), qPrintable(run.stdErrText()));
    }
}

void tst_Host::pluginReported_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing dependency") << "missingdep" << "missing dependency \"NoSuchPlugin\"";
    QTest::newRow("wrong interface id") << "wrongiid" << "wrong interface id";
    QTest::newRow("no metadata") << "nometadata" << "no plug-in metadata";
}

void tst_Host::pluginReported()
{
    QFETCH(QString, plugin);
    QFETCH(QString, reason);

    HostRun run;
    QVERIFY(run.addPlugin(plugin));
    run.start({});
    QVERIFY2(run.waitReady(), qPrintable(run.stdErrText()));
    QVERIFY(run.stop(SIGTERM));
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), 0);
    const QString fileName = QFileInfo(pluginFile(plugin)).fileName();
    QVERIFY2(run.stdErrText().contains(fileName + ": " + reason), qPrintable(run.stdErrText()));
}

void tst_Host::exitSavesPluginSettings()
{
    HostRun run;
    QVERIFY(run.addPlugin("parent"));
    QVERIFY(run.addPlugin("child"));
    run.start({});
    QVERIFY2(run.waitReady(), qPrintable(run.stdErrText()));
    QVERIFY(run.stop(SIGTERM));
    QCOMPARE(run.process.exitCode(), 0);
    QVERIFY2(run.alarmingStdErr().isEmpty(), qPrintable(run.stdErrText()));

    const QString iniFile = run.settingsDir + "/ide-host.ini";
    QVERIFY2(QFileInfo::exists(iniFile), "the settings are written to DIR/ide-host.ini");
    QSettings ini(iniFile, QSettings::IniFormat);
    QCOMPARE(ini.value("TestParent/LastSaveReason").toInt(), 3); // MainWindowClosing
    QCOMPARE(ini.value("TestChild/LastSaveReason").toInt(), 3);
    QCOMPARE(ini.value("TestChild/AboutToClose").toBool(), true);
}

void tst_Host::screenshots_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("main window") << QStringList{"-pane", "TestChild Pane"};
    QTest::newRow("settings dialog") << QStringList{"-settings-page", "TestChild.Page"};
}

void tst_Host::screenshots()
{
    QFETCH(QStringList, arguments);

    HostRun run;
    QVERIFY(run.addPlugin("parent"));
    QVERIFY(run.addPlugin("child"));
    const QString png = run.tempDir.filePath("shot.png");
    run.start(arguments + QStringList{"-screenshot", png, "-screenshot-delay", "100"});
    QVERIFY2(run.finish(), "the host quits by itself after a screenshot");
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), 0);
    QVERIFY2(run.alarmingStdErr().isEmpty(), qPrintable(run.stdErrText()));
    const QImage image(png);
    QVERIFY2(!image.isNull(), "the screenshot is a PNG");
    QVERIFY(image.width() > 200 && image.height() > 200);
}

QTEST_GUILESS_MAIN(tst_Host)

#include "tst_host.moc"
