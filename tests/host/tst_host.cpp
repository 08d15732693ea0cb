// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "hostdriver.h"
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

#include <sys/resource.h>

namespace {

// Runs the built ide-host as a child process and judges it from outside: by exit status, standard
// error, the settings file and screenshots. A test fills the folders of a HostRun, calls start()
// and waitReady(), may send commands over the driver's socket, and ends with stop(), which signals
// the process and collects its output. Reports and saved settings are checked after stop(), when
// the host has finished writing them. What the plug-ins went through is read from the keys they
// leave in ide-host.ini.
QString pluginFile(const QString &name)
{
    return QStringLiteral(TEST_PLUGIN_DIR "/libtstplugin_") + name + QStringLiteral(".so");
}

// One run of ide-host in its own temporary folder.
class HostRun
{
public:
    // Only the plug-in folder is created, because QFile::copy() does not make missing folders. The
    // settings folder stays a mere path, so that a test can check that the host creates it.
    HostRun()
    {
        settingsDir = tempDir.filePath("settings");
        pluginDir = tempDir.filePath("plugins");
        QDir().mkpath(pluginDir);
    }

    // Must come before start(). "parent" is copied to plugins/libtstplugin_parent.so; the result
    // is false if the source is missing or the target already exists, since QFile::copy() does not
    // overwrite.
    bool addPlugin(const QString &name) const
    {
        return QFile::copy(pluginFile(name), pluginDir + "/" + QFileInfo(pluginFile(name)).fileName());
    }

    // Creates the parent folder first and replaces earlier content. A short write counts as
    // failure, so a test does not go on with half a file.
    bool writeFile(const QString &fileName, const QByteArray &content) const
    {
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        QFile file(fileName);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    void start(const QStringList &extraArguments)
    {
        const QString host = qEnvironmentVariable("TAVORIN_BUILD_DIR") + "/bin/ide-host";
        // The result is ignored on purpose of reuse: when two runs share a plug-in folder, the
        // driver is already there and the second copy fails without harm.
        QFile::copy(TEST_DRIVER_PLUGIN, pluginDir + "/" + QFileInfo(TEST_DRIVER_PLUGIN).fileName());
        QProcessEnvironment env = TestSupport::HostDriver::environment(driverSocket());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        const QString runtimeDir = tempDir.filePath("runtime");
        QDir().mkpath(runtimeDir);
        // Qt warns about a runtime folder that others can access, and that line would fail the
        // tests that expect no alarming output.
        QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert("XDG_RUNTIME_DIR", runtimeDir);
        // Keeps the configuration of the user who runs the tests out of the result.
        env.insert("XDG_CONFIG_HOME", tempDir.filePath("config"));
        process.setProcessEnvironment(env);
        process.start(host, QStringList{"-settingspath", settingsDir, "-pluginpath", pluginDir}
                                + extraArguments);
    }

    // Lies in the run's own temporary folder, so runs that share settings and plug-ins still have
    // separate sockets.
    QString driverSocket() const { return tempDir.filePath("driver.sock"); }

    // The window is up: the driver plug-in answers.
    bool waitReady() { return driver.waitReady(driverSocket(), process); }

    // True means only that the process ended in time. Whether it ended well is for the caller to
    // check, through exitStatus() and exitCode().
    bool stop(int signalNumber)
    {
        TestSupport::signalProcess(process, signalNumber);
        return finish();
    }

    bool finish()
    {
        // Waits at most 30 seconds. QProcess also answers false for a process it has already seen
        // end. The output is collected in either case, so a failure message can show it.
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
        // Empty lines are already gone, so output made up only of such notes yields an empty
        // string, which is what the callers test for.
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const QString &line) {
                                       return line.startsWith("This plugin does not support ");
                                   }),
                    lines.end());
        return lines.join('\n');
    }

    // Declared first and so destroyed last: QProcess kills a host that is still running before the
    // folder it works in is removed.
    QTemporaryDir tempDir;
    QString settingsDir;
    QString pluginDir;
    QProcess process;
    TestSupport::HostDriver driver;
    QByteArray stdOut;
    QByteArray stdErr;
};

} // namespace

// Qt Test runs the slots in the order of declaration and calls a test once for each row that its
// _data slot adds.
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
    void openFileLimitRaised();

private:
    QString m_host;
};

void tst_Host::initTestCase()
{
    // HostRun::start() builds the same path from the same variable, so a change of location has to
    // be made in both places.
    m_host = qEnvironmentVariable("TAVORIN_BUILD_DIR") + "/bin/ide-host";
    // A failure here makes Qt Test skip the other tests, so a missing build shows up as one clear
    // error.
    QVERIFY2(QFileInfo(m_host).isExecutable(), qPrintable(m_host + " is not built"));
}

void tst_Host::startsAndStopsCleanly_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QStringList>("plugins");
    QTest::addColumn<QString>("page");
    QTest::newRow("SIGTERM") << int(SIGTERM) << QStringList() << QString();
    QTest::newRow("SIGINT") << int(SIGINT) << QStringList() << QString();
    QTest::newRow("SIGTERM with a pane") << int(SIGTERM) << QStringList{"parent", "child"}
                                         << QString();
    // No command closes the dialog, so it is still open when the signal arrives; the host must
    // exit with code 0 all the same.
    QTest::newRow("SIGTERM while the settings dialog is open")
        << int(SIGTERM) << QStringList{"parent", "child"} << "TestChild.Page";
}

void tst_Host::startsAndStopsCleanly()
{
    QFETCH(int, signalNumber);
    QFETCH(QStringList, plugins);
    QFETCH(QString, page);

    HostRun run;
    QVERIFY(run.tempDir.isValid());
    // Makes the later check meaningful: a settings folder found after startup can only have been
    // created since.
    QVERIFY(!QFileInfo::exists(run.settingsDir));
    for (const QString &plugin : plugins)
        QVERIFY(run.addPlugin(plugin));
    run.start({});
    QVERIFY2(run.waitReady(), qPrintable(run.process.errorString() + run.stdErrText()));
    if (!page.isEmpty())
        QCOMPARE(run.driver.run("page " + page), QString("ok"));
    QVERIFY2(QFileInfo(run.settingsDir).isDir(), "the settings folder is created");
    QVERIFY(run.stop(signalNumber));
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), 0);
    QVERIFY2(run.alarmingStdErr().isEmpty(), qPrintable(run.stdErrText()));
    // The rows without plug-ins have nobody to write the key. The others include "child", whose
    // handler for coreAboutToClose sets it.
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
    // The content is unused here: the test passes a path at which it never creates a file.
    QTest::newRow("explicit file missing") << QByteArray() << true << true;
    // The key file does not exist, yet no report is expected: the row is about reading the list,
    // not about reaching the device.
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
        // Without -devices the host is expected to look for this name in its settings folder, so
        // the file must be in place before start().
        devicesFile = run.settingsDir + "/devices.json";
        QVERIFY(run.writeFile(devicesFile, content));
    }
    run.start(arguments);
    QVERIFY2(run.waitReady(), qPrintable(run.stdErrText()));
    QVERIFY(run.stop(SIGTERM));
    // A bad devices file is reported but does not change the exit code.
    QCOMPARE(run.process.exitCode(), 0);
    if (reported) {
        QVERIFY2(run.stdErrText().contains(QDir::toNativeSeparators(devicesFile)),
                 qPrintable("the report names the file: " + run.stdErrText()));
        // Guards against a report that is just the path. For a path of 40 characters, trimmed
        // output of up to 42 counts as giving no reason; the 2 leaves room for punctuation.
        QVERIFY2(run.stdErrText().trimmed().size()
                     > QDir::toNativeSeparators(devicesFile).size() + 2,
                 qPrintable("the report gives a reason: " + run.stdErrText()));
    } else {
        QVERIFY2(run.alarmingStdErr().isEmpty(), qPrintable(run.stdErrText()));
    }
}

void tst_Host::pluginReported_data()
{
    // The reasons are compared with the host's own wording, so a message changed there must be
    // changed here too.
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
    // A plug-in that cannot be used must not keep the host from starting, nor, as checked below,
    // from exiting with code 0.
    QVERIFY2(run.waitReady(), qPrintable(run.stdErrText()));
    QVERIFY(run.stop(SIGTERM));
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), 0);
    const QString fileName = QFileInfo(pluginFile(plugin)).fileName();
    // File name and reason must stand together, as in "libtstplugin_wrongiid.so: wrong interface
    // id", so a reason printed for another library does not pass.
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
    // Opened after the host has exited, so the values come from what it really wrote to disk.
    QSettings ini(iniFile, QSettings::IniFormat);
    QCOMPARE(ini.value("TestParent/LastSaveReason").toInt(), 3); // MainWindowClosing
    QCOMPARE(ini.value("TestChild/LastSaveReason").toInt(), 3);
    QCOMPARE(ini.value("TestChild/AboutToClose").toBool(), true);
}

void tst_Host::pluginValuesAndWidgetsOutliveTheLibrary_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("plain") << QString();
    QTest::newRow("settings dialog open") << "TestChild.Page";
}

// The plug-in leaves values of its own metatype in the settings store and a widget of its own
// class in the window; the host must be done with both before the library is unmapped.
void tst_Host::pluginValuesAndWidgetsOutliveTheLibrary()
{
    QFETCH(QString, page);

    HostRun first;
    // "customvalue" is the subject; "child" supplies the settings page for the second row.
    for (const char *plugin : {"customvalue", "parent", "child"})
        QVERIFY(first.addPlugin(plugin));
    const QString iniFile = first.settingsDir + "/ide-host.ini";

    // Round 1 finds no stored record, so the plug-in saves ReadBack=false along with a record.
    // Round 2 starts a new process on the same settings, reads that record back and saves
    // ReadBack=true.
    for (int round = 1; round <= 2; ++round) {
        HostRun again;
        // The second round needs a fresh process, driver and socket, but uses the folders of the
        // first run, which therefore has to outlive the loop.
        HostRun &run = round == 1 ? first : again;
        run.settingsDir = first.settingsDir;
        run.pluginDir = first.pluginDir;
        run.start({});
        QVERIFY2(run.waitReady(), qPrintable(run.stdErrText()));
        // Shows the pane whose tool-bar widget has its virtual table in the plug-in library.
        QCOMPARE(run.driver.run("pane TestCustomValue Pane"), QString("ok"));
        if (!page.isEmpty())
            QCOMPARE(run.driver.run("page " + page), QString("ok"));
        QVERIFY(run.stop(SIGTERM));
        // Calling into a library that is already unmapped would end the process with a signal,
        // which QProcess reports as a crash exit.
        QVERIFY2(run.process.exitStatus() == QProcess::NormalExit,
                 qPrintable(QString("round %1 crashed: %2").arg(round).arg(run.stdErrText())));
        QCOMPARE(run.process.exitCode(), 0);
        QVERIFY2(run.alarmingStdErr().isEmpty(), qPrintable(run.stdErrText()));

        QFile ini(iniFile);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray text = ini.readAll();
        // QSettings stores a custom type in an INI file as "@Variant(" followed by its streamed
        // form, which includes the type name. Both texts together show that the record itself was
        // saved.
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
    // The unclosed header is still expected to open the group: the test looks for Kept/first in
    // this row as well.
    QTest::newRow("an open section header")
        << QByteArray("[Kept\nfirst=1\n[Other]\nsecond=2\n") << false << malformed << 0;
    QByteArray noise;
    quint32 state = 12345;
    // A fixed seed gives the same 4096 bytes in each run, so a failure can be repeated. The
    // unsigned product wraps at 32 bits and the top byte is taken, as the low bits of such a
    // generator repeat quickly; the first state is 3554416254, which gives the byte 211.
    for (int i = 0; i < 4096; ++i) {
        state = state * 1103515245u + 12345u;
        noise.append(char(state >> 24));
    }
    QTest::newRow("binary noise") << noise << false << malformed << 0;
    // A folder can be neither read nor replaced as a file, so both reports are expected, and this
    // is the only row with exit code 1.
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
    // Each text is looked for by itself, and the path of the settings file must appear as well, so
    // that the user learns which file is meant.
    for (const QString &text : reported) {
        QVERIFY2(run.stdErrText().contains(text), qPrintable(run.stdErrText()));
        QVERIFY2(run.stdErrText().contains(iniFile), qPrintable(run.stdErrText()));
    }
    // There is no file content to keep or to read back in this row.
    if (folder)
        return;

    QFile kept(iniFile + ".malformed");
    QVERIFY2(kept.open(QIODevice::ReadOnly), "the file as it was is kept");
    // The copy must match byte for byte, including what the parser could not understand.
    QCOMPARE(kept.readAll(), content);
    QSettings ini(iniFile, QSettings::IniFormat);
    // The host must still be able to save after bad input, so the plug-in's value has to be in the
    // new file.
    QCOMPARE(ini.value("TestChild/AboutToClose").toBool(), true);
    // True for both text rows but not for the noise: the valid entries around the bad line must
    // survive.
    if (content.startsWith("[Kept")) {
        QCOMPARE(ini.value("Kept/first").toInt(), 1);
        QCOMPARE(ini.value("Other/second").toInt(), 2);
    }
}

void tst_Host::screenshots_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("main window") << QString();
    QTest::newRow("settings dialog") << "TestChild.Page";
}

// What the screenshots take: the main window with a pane shown, or the settings dialog.
void tst_Host::screenshots()
{
    QFETCH(QString, page);

    HostRun run;
    QVERIFY(run.addPlugin("parent"));
    QVERIFY(run.addPlugin("child"));
    run.start({});
    QVERIFY2(run.waitReady(), qPrintable(run.stdErrText()));
    QCOMPARE(run.driver.run("pane TestChild Pane"), QString("ok"));
    // Unknown names get an error answer, and the commands that follow show that the host goes on
    // serving.
    QCOMPARE(run.driver.run("pane No Such Pane"), QString("error: no pane"));
    QCOMPARE(run.driver.run("page No.Such.Page"), QString("error: no settings page"));
    if (!page.isEmpty())
        QCOMPARE(run.driver.run("page " + page), QString("ok"));
    const QString png = run.tempDir.filePath("shot.png");
    QCOMPARE(run.driver.run("grab " + png), QString("ok"));
    const QImage image(png);
    QVERIFY2(!image.isNull(), "the screenshot is a PNG");
    // A lower bound that rules out an empty or collapsed window without tying the test to an exact
    // size.
    QVERIFY(image.width() > 200 && image.height() > 200);
    if (!page.isEmpty()) {
        // Closed, the main window is grabbed again.
        QCOMPARE(run.driver.run("close"), QString("ok"));
        const QString window = run.tempDir.filePath("window.png");
        QCOMPARE(run.driver.run("grab " + window), QString("ok"));
        // The size tells which window was grabbed, so this relies on the dialog and the main
        // window differing in size.
        QVERIFY(QImage(window).size() != image.size());
    }
    QVERIFY(run.stop(SIGTERM));
    QCOMPARE(run.process.exitCode(), 0);
    QVERIFY2(run.alarmingStdErr().isEmpty(), qPrintable(run.stdErrText()));
}

// The host takes every descriptor the system allows it, as servers do: each device holds a
// connection.
void tst_Host::openFileLimitRaised()
{
    rlimit limit{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Limits belong to the whole test process, so the old values are kept to be put back.
    const rlimit saved = limit;
    if (limit.rlim_max < 64)
        QSKIP("the hard open-file limit is too low to lower the soft one");
    // The host inherits a soft limit below the hard one.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max / 2, 1024);
    // A hard limit of 4096 gives min(2048, 1024) = 1024, and one of 1024 gives 512. The soft limit
    // is thus below the hard one, and the host has something to raise.
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &limit), 0);
    HostRun run;
    run.start({});
    // The child has its own copy of the limits once start() has forked it, so they can be restored
    // now, before a failing check could leave the test process with the lowered one.
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &saved), 0);
    QVERIFY2(run.waitReady(), qPrintable(run.stdErrText()));

    // Asks the kernel for the limits in force in the running host, so this has to happen before
    // stop().
    QFile limits(QStringLiteral("/proc/%1/limits").arg(run.process.processId()));
    QVERIFY(limits.open(QIODevice::ReadOnly));
    QByteArray line;
    for (const QByteArray &each : limits.readAll().split('\n')) {
        if (each.startsWith("Max open files"))
            line = each;
    }
    // Cutting off the label, which itself has spaces, and collapsing the padding leaves the soft
    // limit, the hard limit and the unit, such as "1024", "4096", "files". If the line was not
    // found, the split gives a single empty field and the size check fails.
    const QList<QByteArray> fields = line.mid(int(qstrlen("Max open files"))).simplified().split(' ');
    QVERIFY2(fields.size() >= 2, line.constData());
    // The kernel prints a missing limit as a word, not as a number.
    const QByteArray hard = limit.rlim_max == RLIM_INFINITY ? "unlimited"
                                                             : QByteArray::number(quint64(limit.rlim_max));
    // The soft limit must have risen to the hard one, and the hard one must be unchanged.
    QCOMPARE(fields.at(0), hard);
    QCOMPARE(fields.at(1), hard);
    QVERIFY(run.stop(SIGTERM));
}

// Needs no display: the windows belong to the host process, and QImage can load a PNG without a
// GUI application.
QTEST_GUILESS_MAIN(tst_Host)

#include "tst_host.moc"
