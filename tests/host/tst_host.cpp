// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "testsupport.h"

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
        TestSupport::signalProcess(process, signalNumber);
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
    void pluginValuesAndWidgetsOutliveTheLibrary_data();
    void pluginValuesAndWidgetsOutliveTheLibrary();
    void brokenSettingsFile_data();
    void brokenSettingsFile();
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

void tst_Host::pluginValuesAndWidgetsOutliveTheLibrary_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("plain") << QStringList();
    QTest::newRow("settings dialog open") << QStringList{"-settings-page", "TestChild.Page"};
}

// The plug-in leaves values of its own metatype in the settings store and a widget of its own
// class in the window; the host must be done with both before the library is unmapped.
void tst_Host::pluginValuesAndWidgetsOutliveTheLibrary()
{
    QFETCH(QStringList, arguments);

    HostRun first;
    for (const char *plugin : {"customvalue", "parent", "child"})
        QVERIFY(first.addPlugin(plugin));
    const QString iniFile = first.settingsDir + "/ide-host.ini";

    for (int round = 1; round <= 2; ++round) {
        HostRun again;
        HostRun &run = round == 1 ? first : again;
        run.settingsDir = first.settingsDir;
        run.pluginDir = first.pluginDir;
        run.start(arguments + QStringList{"-pane", "TestCustomValue Pane"});
        QVERIFY2(run.waitReady(), qPrintable(run.stdErrText()));
        QVERIFY(run.stop(SIGTERM));
        QVERIFY2(run.process.exitStatus() == QProcess::NormalExit,
                 qPrintable(QString("round %1 crashed: %2").arg(round).arg(run.stdErrText())));
        QCOMPARE(run.process.exitCode(), 0);
        QVERIFY2(run.alarmingStdErr().isEmpty(), qPrintable(run.stdErrText()));

        QFile ini(iniFile);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray text = ini.readAll();
        QVERIFY2(text.contains("@Variant(") && text.contains("TestPlugins::Record"),
                 text.constData());
        // Read as text: this process does not know the plug-in's type.
        const QByteArray readBack = round == 2 ? "ReadBack=true" : "ReadBack=false";
        QVERIFY2(text.contains(readBack), text.constData());
    }
}

void tst_Host::brokenSettingsFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QStringList>("reported");
    QTest::addColumn<int>("exitCode");

    const QStringList malformed{"had lines that are not valid settings", "ide-host.ini.malformed"};
    QTest::newRow("a line without a value")
        << QByteArray("[Kept]\nfirst=1\nnot a setting\n[Other]\nsecond=2\n") << false << malformed
        << 0;
    QTest::newRow("an open section header")
        << QByteArray("[Kept\nfirst=1\n[Other]\nsecond=2\n") << false << malformed << 0;
    QByteArray noise;
    quint32 state = 12345;
    for (int i = 0; i < 4096; ++i) {
        state = state * 1103515245u + 12345u;
        noise.append(char(state >> 24));
    }
    QTest::newRow("binary noise") << noise << false << malformed << 0;
    QTest::newRow("a folder in its place")
        << QByteArray() << true
        << QStringList{"cannot read the settings file", "cannot write the settings file"} << 1;
}

// Bad settings never crash the host; what it cannot parse it reports and keeps a copy of.
void tst_Host::brokenSettingsFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, folder);
    QFETCH(QStringList, reported);
    QFETCH(int, exitCode);

    HostRun run;
    QVERIFY(run.addPlugin("parent"));
    QVERIFY(run.addPlugin("child"));
    const QString iniFile = run.settingsDir + "/ide-host.ini";
    if (folder)
        QVERIFY(QDir().mkpath(iniFile));
    else
        QVERIFY(run.writeFile(iniFile, content));
    run.start({});
    QVERIFY2(run.waitReady(), qPrintable(run.stdErrText()));
    QVERIFY(run.stop(SIGTERM));
    QVERIFY2(run.process.exitStatus() == QProcess::NormalExit, qPrintable(run.stdErrText()));
    QCOMPARE(run.process.exitCode(), exitCode);
    for (const QString &text : reported) {
        QVERIFY2(run.stdErrText().contains(text), qPrintable(run.stdErrText()));
        QVERIFY2(run.stdErrText().contains(iniFile), qPrintable(run.stdErrText()));
    }
    if (folder)
        return;

    QFile kept(iniFile + ".malformed");
    QVERIFY2(kept.open(QIODevice::ReadOnly), "the file as it was is kept");
    QCOMPARE(kept.readAll(), content);
    QSettings ini(iniFile, QSettings::IniFormat);
    QCOMPARE(ini.value("TestChild/AboutToClose").toBool(), true);
    if (content.startsWith("[Kept")) {
        QCOMPARE(ini.value("Kept/first").toInt(), 1);
        QCOMPARE(ini.value("Other/second").toInt(), 2);
    }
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
