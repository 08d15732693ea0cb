// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "deviceclient.h"
#include "testcertificate.h"
#include "testsupport.h"

#include "optionspage.h"
#include "plugin.h"
#include "server.h"
#include "settings.h"
#include "tavorinpluginprivate.h"

#include <core/icore.h>
#include <core/ioptionspage.h>
#include <core/ioutputpane.h>
#include <extensionsystem/pluginmanager.h>
#include <utils/pathchooser.h>

#include <QFile>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Tavorin::Internal;
using TestSupport::DeviceClient;
using TestSupport::TestCertificate;

namespace {

// Checks the plug-in's start-up, settings handling and shut-down inside the test process. Each
// test gets a fresh directory, settings store, core object and port, stores its settings first,
// and then creates the plug-in or just its private object. It then changes settings through an
// options page or its signal and watches the results in three places: the process-wide server
// object, the saved file and a connected DeviceClient. Debug lines gathered by a message handler
// show decisions that leave no other trace. The server, the page list and the handler are shared
// by the whole process, so clean-up after each test has to reset them.
Core::IOptionsPage *page(const char *id)
{
    for (Core::IOptionsPage *page : Core::IOptionsPage::allOptionsPages()) {
        if (page->id() == Utils::Id(id))
            return page;
    }
    return nullptr;
}

// A Qt message handler is a plain function without user data, so what it gathers has to be global.
// init empties it.
QStringList s_debugLines;

// While this handler is installed, every message it does not keep is dropped, warnings included.
// Debug output reaches it just for categories that the filter rules enable.
void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && context.category && QByteArray(context.category).startsWith("yor.tavorin"))
        s_debugLines << message;
}

// The first listen comes from the watchdog, about five seconds after start-up.
const int FIRST_LISTEN_TIMEOUT_MS = 9000;

} // namespace

class tst_Plugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstListenComesFromTheWatchdog();
    void neverListensWithAnEmptyPath_data();
    void neverListensWithAnEmptyPath();
    void messageDefaultsSaveWithoutRestart();
    void certificateChangeRestartsTheServer();
    void addressAloneNeverRestarts();
    void saveRequestStoresTheSettings();
    void pagesAndPaneAreCreated();
    void destroyedBeforeInitialize();
    void missingTranslationOnlyLogged_data();
    void missingTranslationOnlyLogged();
    void serverOutlivesThePlugin();

private:
    void storeSettings(const Settings &settings);
    Settings storedSettings();
    void startPlugin();
    // Starts the plug-in's private object with a certificate and key and runs the watchdog's
    // tick at once, as its timer would after five seconds.
    void startListening();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSettings> m_store;
    std::unique_ptr<Core::ICore> m_core;
    // A test uses one of these two: the whole plug-in, started through initialize, or just its
    // private object, whose tick the test calls by hand.
    std::unique_ptr<Plugin> m_plugin;
    std::unique_ptr<TavorinPluginPrivate> m_private;
    Settings m_settings;
};

void tst_Plugin::initTestCase()
{
    QVERIFY(TestCertificate::shared().isValid());
    // Tests store a Settings record before they create their own plug-in, so the types are
    // registered by this short-lived one.
    Plugin registersMetaTypes;
}

void tst_Plugin::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_store = std::make_unique<QSettings>(m_dir->filePath("ide-host.ini"), QSettings::IniFormat);
    m_core = std::make_unique<Core::ICore>(m_store.get());
    ExtensionSystem::PluginManager::setSettings(m_store.get());

    m_settings = Settings();
    QVERIFY(TestCertificate::shared().copyTo(m_dir->path(), &m_settings.configuration.certificateFile,
                                             &m_settings.configuration.keyFile));
    m_settings.configuration.endpoint.port = TestSupport::portForLaterListen();
    s_debugLines.clear();
}

// The order matters: the plug-in goes while the server, core and store still exist; the server is
// dropped separately because it outlives the plug-in; the core goes before the store it was given;
// and the directory goes last, since a store may still write its file when destroyed.
void tst_Plugin::cleanup()
{
    m_plugin.reset();
    m_private.reset();
    resetServerInstance(nullptr);
    m_core.reset();
    m_store.reset();
    m_dir.reset();
    qInstallMessageHandler(nullptr);
    QLoggingCategory::setFilterRules(QString());
}

void tst_Plugin::storeSettings(const Settings &settings)
{
    settings.save(m_store.get());
}

Settings tst_Plugin::storedSettings()
{
    // QSettings objects on one file share their data within a process, so this reader sees a
    // change before it is synced to disk.
    QSettings reader(m_store->fileName(), QSettings::IniFormat);
    Settings settings;
    settings.load(&reader);
    return settings;
}

void tst_Plugin::startPlugin()
{
    m_plugin = std::make_unique<Plugin>();
    QString error;
    QVERIFY(m_plugin->initialize({}, &error));
    QVERIFY(serverInstance());
}

// A failed check in this helper returns from the helper alone; the calling test still goes on.
void tst_Plugin::startListening()
{
    storeSettings(m_settings);
    m_private = std::make_unique<TavorinPluginPrivate>();
    QVERIFY(serverInstance());
    QVERIFY(!serverInstance()->isListening());
    m_private->onWatchdogTimer();
    QVERIFY(serverInstance()->isListening());
}

void tst_Plugin::firstListenComesFromTheWatchdog()
{
    storeSettings(m_settings);
    startPlugin();
    QVERIFY(!serverInstance()->isListening());
    // Two quiet seconds rule out a listen from a zero-delay timer; qWait runs the event loop, so
    // such a timer would have fired.
    QTest::qWait(2000);
    QVERIFY(!serverInstance()->isListening());
    QTRY_VERIFY_WITH_TIMEOUT(serverInstance()->isListening(), FIRST_LISTEN_TIMEOUT_MS);
    QCOMPARE(serverInstance()->serverPort(), m_settings.configuration.endpoint.port);

    // The stored certificate and key serve a real device.
    DeviceClient client;
    QVERIFY2(client.connectToServer(m_settings.configuration.endpoint.port),
             qPrintable(client.errorString()));
    QVERIFY(client.sendConnectDevice("device-1"));
    QVERIFY(client.waitForMessages(1));
}

void tst_Plugin::neverListensWithAnEmptyPath_data()
{
    QTest::addColumn<bool>("emptyCertificate");
    QTest::addColumn<bool>("emptyKey");
    QTest::newRow("no certificate") << true << false;
    QTest::newRow("no key") << false << true;
}

void tst_Plugin::neverListensWithAnEmptyPath()
{
    QFETCH(bool, emptyCertificate);
    QFETCH(bool, emptyKey);
    if (emptyCertificate)
        m_settings.configuration.certificateFile.clear();
    if (emptyKey)
        m_settings.configuration.keyFile.clear();
    storeSettings(m_settings);
    m_private = std::make_unique<TavorinPluginPrivate>();
    m_private->onWatchdogTimer();
    QVERIFY(!serverInstance()->isListening());
    // A second tick shows that an empty path is refused again, not just on the first try.
    m_private->onWatchdogTimer();
    QVERIFY(!serverInstance()->isListening());
}

void tst_Plugin::messageDefaultsSaveWithoutRestart()
{
    startListening();
    DeviceClient client;
    QVERIFY(client.connectToServer(m_settings.configuration.endpoint.port));
    QVERIFY(client.sendConnectDevice("device-1"));
    QVERIFY(client.waitForMessages(1));

    QLoggingCategory::setFilterRules("yor.tavorin.plugin.service.debug=true");
    qInstallMessageHandler(collect);

    Core::IOptionsPage *messages = page("Yor.Tavorin.Plugin.Settings.Page2");
    QVERIFY(messages);
    // The page never deletes its widget; here no settings dialog takes it over.
    const std::unique_ptr<QWidget> widget(messages->widget());
    auto category = widget->findChild<QSpinBox *>("categorySpinBox");
    QVERIFY(category);
    // setValue clamps to the range of the box, so 42 must lie inside it for the comparison below
    // to hold.
    category->setValue(42);
    messages->apply();

    QCOMPARE(storedSettings().notification.category, 42);
    QVERIFY2(s_debugLines.contains("Server restart: false"), qPrintable(s_debugLines.join('\n')));
    QVERIFY(serverInstance()->isListening());
    // A restart would close this connection; half a second is allowed for that to show.
    QVERIFY(!client.waitForDisconnected(500));
    QCOMPARE(serverInstance()->devices().size(), 1);
}

void tst_Plugin::certificateChangeRestartsTheServer()
{
    startListening();
    DeviceClient client;
    QVERIFY(client.connectToServer(m_settings.configuration.endpoint.port));
    QVERIFY(client.sendConnectDevice("device-1"));
    QVERIFY(client.waitForMessages(1));

    const QString otherFolder = m_dir->filePath("other");
    QVERIFY(QDir().mkpath(otherFolder));
    QString certificate;
    QString key;
    // The copy is the same certificate under a new path, so a changed path alone has to trigger
    // the restart, and the old key still fits.
    QVERIFY(TestCertificate::shared().copyTo(otherFolder, &certificate, &key));

    Core::IOptionsPage *service = page("Yor.Tavorin.Plugin.Settings.Page1");
    QVERIFY(service);
    const std::unique_ptr<QWidget> widget(service->widget());
    auto chooser = widget->findChild<Utils::PathChooser *>("certFileChooser");
    QVERIFY(chooser);
    chooser->setPath(certificate);
    service->apply();

    // Stopped at once: the device's connection closes.
    QVERIFY(!serverInstance()->isListening());
    QVERIFY(client.waitForDisconnected(5000));
    QCOMPARE(storedSettings().configuration.certificateFile, certificate);

    // Applying stops the server but does not reopen it; that is left to the next tick.
    m_private->onWatchdogTimer();
    QVERIFY(serverInstance()->isListening());
    DeviceClient again;
    QVERIFY(again.connectToServer(m_settings.configuration.endpoint.port));
}

void tst_Plugin::addressAloneNeverRestarts()
{
    startListening();
    DeviceClient client;
    QVERIFY(client.connectToServer(m_settings.configuration.endpoint.port));
    QVERIFY(client.sendConnectDevice("device-1"));
    QVERIFY(client.waitForMessages(1));

    // No page edits the address; the handler still sees it when a record carries it.
    auto service = qobject_cast<OptionsPage *>(page("Yor.Tavorin.Plugin.Settings.Page1"));
    QVERIFY(service);
    // A copy of the stored settings, so that the address is the sole difference the handler can
    // find.
    Settings changed = m_settings;
    changed.configuration.endpoint.address = QHostAddress("10.1.2.3");
    emit service->settingsChanged(changed);

    QCOMPARE(storedSettings().configuration.endpoint.address, QHostAddress("10.1.2.3"));
    QVERIFY(serverInstance()->isListening());
    QVERIFY(!client.waitForDisconnected(500));
}

void tst_Plugin::saveRequestStoresTheSettings()
{
    m_settings.notification.title = "stored title";
    storeSettings(m_settings);
    startPlugin();
    // The stored record is wiped after the plug-in has read it, so what comes back can only be the
    // copy in the plug-in's memory.
    m_store->remove("TavorinPlugin");
    m_store->sync();
    QVERIFY(!storedSettings().configuration.certificateFile.size());

    Core::ICore::saveSettings(Core::ICore::MainWindowClosing);
    const Settings stored = storedSettings();
    QVERIFY(stored == m_settings);
}

void tst_Plugin::pagesAndPaneAreCreated()
{
    storeSettings(m_settings);
    startPlugin();
    Core::IOptionsPage *service = page("Yor.Tavorin.Plugin.Settings.Page1");
    Core::IOptionsPage *messages = page("Yor.Tavorin.Plugin.Settings.Page2");
    QVERIFY(service && messages);
    QCOMPARE(service->displayName(), QString("Push Server"));
    QCOMPARE(messages->displayName(), QString("Message Defaults"));
    QCOMPARE(service->category(), Utils::Id("W.Yor.1"));
    QCOMPARE(service->displayCategory(), QString("Push Notifications"));
    QVERIFY(!service->categoryIcon().isNull());

    // The comparison adds 0 or 1, so a pane created twice would be caught too.
    int panes = 0;
    for (Core::IOutputPane *pane : Core::IOutputPane::allPanes())
        panes += pane->displayName() == "Push Notifications";
    QCOMPARE(panes, 1);

    // Shut-down removes the pages and the pane with the plug-in.
    m_plugin.reset();
    QVERIFY(!page("Yor.Tavorin.Plugin.Settings.Page1"));
    QVERIFY(Core::IOutputPane::allPanes().isEmpty());
}

void tst_Plugin::destroyedBeforeInitialize()
{
    // Compared with the earlier pointer instead of null, so the test holds whether or not a server
    // exists.
    Server *before = serverInstance();
    { Plugin plugin; }
    QCOMPARE(serverInstance(), before);
}

void tst_Plugin::missingTranslationOnlyLogged_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("logged");
    // Rules without a wildcard match one category exactly. The last row therefore enables the
    // service category and still expects no translator line, although collect would accept both.
    QTest::newRow("no rule") << QString() << false;
    QTest::newRow("plug-in category") << "yor.tavorin.plugin.debug=true" << true;
    QTest::newRow("server category only") << "yor.tavorin.plugin.service.debug=true" << false;
}

void tst_Plugin::missingTranslationOnlyLogged()
{
    QFETCH(QString, rules);
    QFETCH(bool, logged);

    // Must match the path the plug-in logs. With the program in /b/tests, the inner cleanPath
    // gives /b/Resources and the outer one /b/Resources/translations.
    const QString folder = QDir::cleanPath(
        QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../Resources") + "/translations");
    QVERIFY2(!QDir(folder).exists(), qPrintable(folder + " must not exist for this test"));
    QLoggingCategory::setFilterRules(rules);
    qInstallMessageHandler(collect);
    storeSettings(m_settings);
    startPlugin();

    const QString line = "Failed to load translator: \"" + folder + "\" Tavorin";
    QVERIFY2(s_debugLines.contains(line) == logged, qPrintable(s_debugLines.join('\n')));
    if (!logged) {
        QVERIFY2(s_debugLines.filter("translator").isEmpty(), qPrintable(s_debugLines.join('\n')));
    }
    if (rules.isEmpty())
        QVERIFY2(s_debugLines.isEmpty(), qPrintable(s_debugLines.join('\n')));
    // The missing file does not stop the start-up: the page exists and shows its source text.
    QVERIFY(page("Yor.Tavorin.Plugin.Settings.Page1"));
    QCOMPARE(page("Yor.Tavorin.Plugin.Settings.Page1")->displayName(), QString("Push Server"));
}

void tst_Plugin::serverOutlivesThePlugin()
{
    storeSettings(m_settings);
    startPlugin();
    Server *server = serverInstance();
    server->start();
    QVERIFY(server->isListening());
    m_plugin.reset();
    // The server stays up until cleanup resets the instance.
    QCOMPARE(serverInstance(), server);
    QVERIFY(server->isListening());
}

// The pages create widgets, so a QApplication is needed.
QTEST_MAIN(tst_Plugin)
#include "tst_plugin.moc"
