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

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

#include <errno.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace Tavorin::Internal;
using TestSupport::DeviceClient;
using TestSupport::TestCertificate;

namespace {

// Searches the host's registered options pages by id and gives null when none matches. Tests use
// the null to show that shut-down has removed a page.
Core::IOptionsPage *page(const char *id)
{
    for (Core::IOptionsPage *page : Core::IOptionsPage::allOptionsPages()) {
        if (page->id() == Utils::Id(id))
            return page;
    }
    return nullptr;
}

// Filled by collect() and shared by all tests. init() empties both lists, and a test clears
// s_warningLines again before a step whose warnings it wants to judge alone.
QStringList s_debugLines;
QStringList s_warningLines;

// Installed as Qt's message handler by the tests that read log lines. It matches the category by
// prefix, so "yor.tavorin.plugin" and "yor.tavorin.plugin.service" both pass. It keeps the bare
// message text of debug and warning lines and drops other types. While it is installed nothing is
// printed; cleanup() puts the default handler back.
void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!context.category || !QByteArray(context.category).startsWith("yor.tavorin"))
        return;
    if (type == QtDebugMsg)
        s_debugLines << message;
    else if (type == QtWarningMsg)
        s_warningLines << message;
}

// Makes a settings folder refuse writes, and take them again (unblock may run twice).
struct FolderBlocker
{
    // Gives why this machine cannot block the folder this way, or nothing.
    std::function<QString(const QString &folder)> block;
    std::function<void(const QString &folder)> unblock;
};

// Mounts of this test stay in a mount namespace of its main thread, which does all the
// store's file work; gives why there is none, or nothing.
QString privateMountNamespace()
{
    // The lambda runs once per process, and later callers get the same answer, so the namespace is
    // made a single time. The mount is tried only after unshare succeeded. MS_REC | MS_PRIVATE
    // cuts propagation for the whole tree; on a system whose root is shared, the mounts of these
    // tests would otherwise show up outside the new namespace.
    static const QString failure = [] {
        if (unshare(CLONE_NEWNS) != 0
            || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return QStringLiteral("cannot mount here: ") + QString::fromLocal8Bit(strerror(errno));
        return QString();
    }();
    return failure;
}

// Reads errno, so it has to be called directly after the mount call that failed.
QString mountError(const char *what)
{
    return QStringLiteral("cannot mount %1: %2")
        .arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
}

const char STORE_NAME[] = "ide-host.ini";

// What the file holds on disk: a second store object on the same file would share the unwritten
// values of the first.
Settings settingsOnDisk(const QString &fileName)
{
    // Copies the bytes to a file of another name, because QSettings objects share their values by
    // file name. When a step fails the result is a default Settings, which then differs from the
    // settings a test expects.
    QFile file(fileName);
    QTemporaryFile copy;
    // The flush matters: the reader below opens the copy by name and would miss bytes still held
    // in this object's buffer.
    if (!file.open(QIODevice::ReadOnly) || !copy.open() || copy.write(file.readAll()) < 0
        || !copy.flush())
        return Settings();
    QSettings reader(copy.fileName(), QSettings::IniFormat);
    Settings settings;
    settings.load(&reader);
    return settings;
}

// Message boxes with a parent are windows too, so they appear among the top-level widgets. Hidden
// boxes, such as one just answered, are not counted.
QList<QMessageBox *> visibleBoxes()
{
    QList<QMessageBox *> boxes;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto box = qobject_cast<QMessageBox *>(window); box && box->isVisible())
            boxes << box;
    }
    return boxes;
}

// Runs work on the host's settings dialog, opened at the "Push Server" page; work ends by
// pressing OK, or the dialog is cancelled.
void inSettingsDialog(const std::function<void(QDialog *dialog)> &work)
{
    // The connection has no context object to end it, and the lambda holds work by reference. It
    // therefore has to be disconnected before this function returns.
    const QMetaObject::Connection connection = QObject::connect(
        Core::ICore::instance(), &Core::ICore::optionsDialogShown, [&work](QWidget *shown) {
            auto dialog = qobject_cast<QDialog *>(shown);
            // A failed check inside work returns from work only, so this guard is what still ends
            // the modal dialog. The call is queued so that it runs after this handler has returned
            // to the event loop. If the dialog is destroyed first, Qt drops the queued call.
            const auto cancel = qScopeGuard(
                [dialog] { QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection); });
            work(dialog);
        });
    Core::ICore::showOptionsDialog(Utils::Id("Yor.Tavorin.Plugin.Settings.Page1"));
    QObject::disconnect(connection);
}

// Finds the two choosers by object name and uses them directly, so the widget passed in must
// already contain both. Nothing is applied until a button is pressed.
void setPaths(QWidget *dialog, const QString &certificate, const QString &key)
{
    dialog->findChild<Utils::PathChooser *>("certFileChooser")->setPath(certificate);
    dialog->findChild<Utils::PathChooser *>("keyFileChooser")->setPath(key);
}

// click() runs the connected handlers before it returns, so direct effects of OK or Apply can be
// checked on the next line. Message boxes may come later, and the tests wait for those.
void press(QDialog *dialog, QDialogButtonBox::StandardButton which)
{
    dialog->findChild<QDialogButtonBox *>()->button(which)->click();
}

// The first listen comes from the watchdog, about five seconds after start-up.
const int FIRST_LISTEN_TIMEOUT_MS = 9000;

} // namespace

// Lets QTest::addColumn and QFETCH carry a FolderBlocker in a data table. The macro has to stand
// at global scope, outside the unnamed namespace that holds the type.
Q_DECLARE_METATYPE(FolderBlocker)

class tst_Plugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // QtTest runs init() and cleanup() around each test function and around each row of a data
    // table, so every row gets its own folder, store and host core.
    void init();
    void cleanup();

    void firstListenComesFromTheWatchdog();
    void neverListensWithAnEmptyPath_data();
    void neverListensWithAnEmptyPath();
    void messageDefaultsSaveWithoutRestart();
    void certificateChangeRestartsTheServer();
    void addressAloneNeverRestarts();
    void saveRequestStoresTheSettings();
    void refusedSaveIsSaidAtOnce_data();
    void refusedSaveIsSaidAtOnce();
    void pagesAndPaneAreCreated();
    void destroyedBeforeInitialize();
    void missingTranslationOnlyLogged_data();
    void missingTranslationOnlyLogged();
    void serverOutlivesThePlugin();

private:
    void useStore(const QString &fileName);
    void storeSettings(const Settings &settings);
    Settings storedSettings();
    void startPlugin();
    // Starts the plug-in's private object with a certificate and key and runs the watchdog's
    // tick at once, as its timer would after five seconds.
    void startListening();

    std::unique_ptr<QTemporaryDir> m_dir;
    // m_core and the plug-in manager hold this object by raw pointer, so it has to outlive m_core
    // and is replaced only through useStore().
    std::unique_ptr<QSettings> m_store;
    std::unique_ptr<Core::ICore> m_core;
    // A test uses either this, started through initialize(), or m_private, whose watchdog tick can
    // be called directly without the five-second wait.
    std::unique_ptr<Plugin> m_plugin;
    std::unique_ptr<TavorinPluginPrivate> m_private;
    // The values a test expects, with a valid certificate, key and port. They reach the plug-in
    // only when the test stores them before starting it.
    Settings m_settings;
};

void tst_Plugin::initTestCase()
{
    QVERIFY(TestCertificate::shared().isValid());
    // Built only for what its construction does; it is destroyed at the end of this function
    // without being initialized.
    Plugin registersMetaTypes;
}

void tst_Plugin::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_store = std::make_unique<QSettings>(m_dir->filePath("ide-host.ini"), QSettings::IniFormat);
    m_core = std::make_unique<Core::ICore>(m_store.get());
    // The plug-in manager gets the same object as the core, so settings read through either come
    // from one store.
    ExtensionSystem::PluginManager::setSettings(m_store.get());

    m_settings = Settings();
    // Puts a copy of the shared pair into this test's folder and writes both paths into
    // m_settings.
    QVERIFY(TestCertificate::shared().copyTo(m_dir->path(), &m_settings.configuration.certificateFile,
                                             &m_settings.configuration.keyFile));
    m_settings.configuration.endpoint.port = TestSupport::portForLaterListen();
    s_debugLines.clear();
    s_warningLines.clear();
}

// The order matters: the plug-in goes first, then the server, which survives the plug-in and would
// otherwise keep listening into the next test. The core goes before the store it points to, and
// the store before the folder that holds its file. The message handler and filter rules are
// global, so they are reset here even when a test failed halfway.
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

// Moves the host to another settings file. The old core is dropped first because it points to the
// store being replaced. Call it before the plug-in is created.
void tst_Plugin::useStore(const QString &fileName)
{
    m_core.reset();
    m_store = std::make_unique<QSettings>(fileName, QSettings::IniFormat);
    m_core = std::make_unique<Core::ICore>(m_store.get());
    ExtensionSystem::PluginManager::setSettings(m_store.get());
}

void tst_Plugin::storeSettings(const Settings &settings)
{
    settings.save(m_store.get());
}

// Opens a second QSettings on the same file, which shares values not yet written with m_store. The
// result shows what the store holds, not what is on disk; settingsOnDisk() answers the latter.
Settings tst_Plugin::storedSettings()
{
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

// The settings go into the store before the object is built, since nothing else hands them over.
// The check before the tick shows that construction alone does not listen.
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
    // Two seconds is well short of the watchdog's five, so a server that listens at start-up or
    // soon after is caught here.
    QTest::qWait(2000);
    QVERIFY(!serverInstance()->isListening());
    // The limit counts from here, after the two seconds above. A tick at about 5 s ends the wait
    // after about 3 s, and the test gives up at about 11 s from the start.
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
    // Each row empties one path only, which shows that either one missing is enough to keep the
    // server from listening.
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
    // The refusal has to hold on later ticks as well, not just on the first one.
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

    // Set after the server is up, so the lines collected are those of the Apply below. The rule
    // lets the service category's debug lines through, which is where the restart decision is
    // read.
    QLoggingCategory::setFilterRules("yor.tavorin.plugin.service.debug=true");
    qInstallMessageHandler(collect);

    Core::IOptionsPage *messages = page("Yor.Tavorin.Plugin.Settings.Page2");
    QVERIFY(messages);
    // The page never deletes its widget; here no settings dialog takes it over.
    const std::unique_ptr<QWidget> widget(messages->widget());
    auto category = widget->findChild<QSpinBox *>("categorySpinBox");
    QVERIFY(category);
    category->setValue(42);
    messages->apply();

    QCOMPARE(storedSettings().notification.category, 42);
    QVERIFY2(s_debugLines.contains("Server restart: false"), qPrintable(s_debugLines.join('\n')));
    QVERIFY(serverInstance()->isListening());
    // isListening() alone would also be true after a quick stop and start. The open connection and
    // the device still being registered are what rule out a restart. This check passes by timing
    // out, so it always costs half a second.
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
    // The same shared pair is copied to a second folder. Only the certificate path is changed on
    // the page, so the restart has to come from the path alone, while the key stays where it was.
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

    // Apply only stops the server; the next watchdog tick starts it again with the new path. The
    // tick is called by hand here to avoid the wait.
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
    Settings changed = m_settings;
    changed.configuration.endpoint.address = QHostAddress("10.1.2.3");
    // Stands in for the page's own Apply. The handler runs inside the emit, so the store can be
    // checked on the next line.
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
    // Empties the plug-in's group behind its back. Whatever is found after the save request must
    // then come from the values the plug-in holds in memory.
    m_store->remove("TavorinPlugin");
    m_store->sync();
    QVERIFY(!storedSettings().configuration.certificateFile.size());

    Core::ICore::saveSettings(Core::ICore::MainWindowClosing);
    const Settings stored = storedSettings();
    QVERIFY(stored == m_settings);
}

// Each row gives a way to block the folder and the system messages that count as its reason. One
// match is enough, as the wording depends on how the folder was blocked.
void tst_Plugin::refusedSaveIsSaidAtOnce_data()
{
    QTest::addColumn<FolderBlocker>("blocker");
    QTest::addColumn<QStringList>("reasons");

    QTest::newRow("folder is a regular file") << FolderBlocker{
        [](const QString &folder) {
            if (!QDir(folder).removeRecursively() || !TestSupport::writeFile(folder, "file"))
                return QStringLiteral("cannot put a file in the folder's place");
            return QString();
        },
        [](const QString &folder) {
            // Acts only while the path is still a regular file, so a second call leaves the
            // restored folder and its store file alone.
            if (QFileInfo(folder).isFile() && QFile::remove(folder))
                QDir().mkpath(folder);
        }} << QStringList{"Not a directory"};

    // Root writes through permission bits, but not through a read-only mount.
    const bool root = geteuid() == 0;
    QTest::newRow("read-only folder") << FolderBlocker{
        [=](const QString &folder) {
            if (!root) {
                // Without the write bit no new file can be created in the folder, though it can
                // still be listed and entered.
                QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
                return QString();
            }
            const QString noNamespace = privateMountNamespace();
            if (!noNamespace.isEmpty())
                return noNamespace;
            const QByteArray path = QFile::encodeName(folder);
            // Binding the folder onto itself makes it a mount point of its own, which can be
            // read-only without touching the rest of the file system. It takes two calls because
            // Linux ignores the read-only flag on the first bind and applies it on the remount.
            if (mount(path, path, nullptr, MS_BIND, nullptr) != 0)
                return mountError("a bind mount");
            if (mount(nullptr, path, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                return mountError("read-only");
            return QString();
        },
        [=](const QString &folder) {
            // Detaching uncovers the writable folder below. On a second call there is no mount
            // left, and the failure is ignored.
            if (root)
                umount2(QFile::encodeName(folder), MNT_DETACH);
            else
                QFile::setPermissions(folder,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }} << QStringList{"is not writable", "Permission denied", "Read-only file system"};

    // A small file system of its own over the folder, filled up.
    QTest::newRow("full disk") << FolderBlocker{
        [](const QString &folder) {
            const QString noNamespace = privateMountNamespace();
            if (!noNamespace.isEmpty())
                return noNamespace;
            // Limited to 64 KiB, so at most 16 of the 4096-byte blocks below fit. Unblocking only
            // deletes the filler and leaves this mount in place, so a store file written
            // afterwards can still be read from it.
            if (mount("tmpfs", QFile::encodeName(folder), "tmpfs", 0, "size=64k") != 0)
                return mountError("a tmpfs");
            QFile filler(folder + QStringLiteral("/filler"));
            if (!filler.open(QIODevice::WriteOnly))
                return QStringLiteral("cannot fill the disk");
            const QByteArray block(4096, 'x');
            // QFile buffers writes, so a full disk may show only at the flush. The loop ends at
            // the first write or flush that fails.
            while (filler.write(block) == block.size() && filler.flush()) {
            }
            return QString();
        },
        [](const QString &folder) { QFile::remove(folder + QStringLiteral("/filler")); }}
                               << QStringList{"No space left on device"};
}

// A save the store refuses is said on Apply (once, however many pages changed) and logged; the
// applied values stay in use; once the store takes writes again nothing more is said.
void tst_Plugin::refusedSaveIsSaidAtOnce()
{
    QFETCH(FolderBlocker, blocker);
    QFETCH(QStringList, reasons);

    // Only this subfolder is blocked. The certificate and key lie in the folder above it and stay
    // readable.
    const QString folder = m_dir->filePath("store");
    QVERIFY(QDir().mkpath(folder));
    const QString fileName = folder + '/' + STORE_NAME;
    // Set up before the folder is blocked, so a half-made mount is undone even when the test is
    // skipped. It also deletes boxes left open by a failed check, which would otherwise be counted
    // in the next row.
    const auto release = qScopeGuard([&] {
        for (QMessageBox *box : visibleBoxes())
            delete box;
        blocker.unblock(folder);
        // Removes the tmpfs of the "full disk" row, whose unblock leaves it mounted. In the other
        // rows nothing is mounted by now and the call simply fails.
        umount2(QFile::encodeName(folder), MNT_DETACH);
    });
    const QString unblockable = blocker.block(folder);
    if (!unblockable.isEmpty())
        QSKIP(qPrintable(unblockable));
    useStore(fileName);
    // Held by the store object alone, as the folder takes no file; the plug-in starts from them.
    const Settings applied = m_settings;
    Settings stored = m_settings;
    // With both paths empty in the store, Apply has a real change to save, and a server that
    // listens later can only be using the applied values.
    stored.configuration.certificateFile.clear();
    stored.configuration.keyFile.clear();
    qInstallMessageHandler(collect);
    stored.save(m_store.get());
    // Proves that the block works before the plug-in is involved. The warnings are cleared next,
    // so this refused save is not mistaken for one of the plug-in's.
    QVERIFY2(m_store->status() == QSettings::AccessError, "the folder refuses the store's file");
    s_warningLines.clear();

    m_private = std::make_unique<TavorinPluginPrivate>();
    // A text passes when it names the store file in native form and contains at least one of the
    // row's reasons. For "full disk" that means the path together with "No space left on device".
    const auto saidRightly = [&](const QString &text) {
        if (!text.contains(QDir::toNativeSeparators(fileName)))
            return false;
        return std::any_of(reasons.cbegin(), reasons.cend(),
                           [&](const QString &reason) { return text.contains(reason); });
    };

    // Apply, then OK: the box stands on the open dialog; OK says nothing more.
    QString shownText;
    inSettingsDialog([&](QDialog *dialog) {
        setPaths(dialog, applied.configuration.certificateFile, applied.configuration.keyFile);
        press(dialog, QDialogButtonBox::Apply);
        // Two paths changed, yet exactly one box is expected.
        QTRY_COMPARE_WITH_TIMEOUT(visibleBoxes().size(), 1, 5000);
        QMessageBox *box = visibleBoxes().first();
        QCOMPARE(box->parentWidget(), static_cast<QWidget *>(dialog));
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->icon(), QMessageBox::Warning);
        // Copied while the box is open, since it is judged after the dialog has closed.
        shownText = box->text();
        box->button(QMessageBox::Ok)->click();
        QTRY_VERIFY_WITH_TIMEOUT(visibleBoxes().isEmpty(), 5000);
        press(dialog, QDialogButtonBox::Ok);
    });
    // A failed check in the lambda above leaves only the lambda, so the test has to be ended here.
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(saidRightly(shownText), qPrintable(shownText));
    // Delivers events still queued, so that a second box on its way would be seen by the next
    // check.
    QCoreApplication::sendPostedEvents();
    QVERIFY2(visibleBoxes().isEmpty(), "one box for one Apply");
    QVERIFY2(!s_warningLines.isEmpty() && saidRightly(s_warningLines.last()),
             qPrintable(s_warningLines.join('\n')));

    // The applied pair serves devices while the store has none of it.
    m_private->onWatchdogTimer();
    QVERIFY(serverInstance()->isListening());
    QCOMPARE(serverInstance()->serverPort(), m_settings.configuration.endpoint.port);
    DeviceClient client;
    QVERIFY2(client.connectToServer(m_settings.configuration.endpoint.port),
             qPrintable(client.errorString()));
    QVERIFY(!QFile::exists(fileName));

    // OK alone: the box outlives the dialog that OK closes.
    const QString otherFolder = m_dir->filePath("other");
    QVERIFY(QDir().mkpath(otherFolder));
    // A second pair at new paths gives OK something to save again; the applied pair would be no
    // change.
    Settings other = applied;
    QVERIFY(TestCertificate::shared().copyTo(otherFolder, &other.configuration.certificateFile,
                                             &other.configuration.keyFile));
    inSettingsDialog([&](QDialog *dialog) {
        setPaths(dialog, other.configuration.certificateFile, other.configuration.keyFile);
        press(dialog, QDialogButtonBox::Ok);
    });
    QTRY_COMPARE_WITH_TIMEOUT(visibleBoxes().size(), 1, 5000);
    QVERIFY2(saidRightly(visibleBoxes().first()->text()),
             qPrintable(visibleBoxes().first()->text()));
    visibleBoxes().first()->button(QMessageBox::Ok)->click();
    QTRY_VERIFY_WITH_TIMEOUT(visibleBoxes().isEmpty(), 5000);
    m_private->onWatchdogTimer();
    QVERIFY(serverInstance()->isListening());
    DeviceClient again;
    QVERIFY2(again.connectToServer(m_settings.configuration.endpoint.port),
             qPrintable(again.errorString()));

    // The save at exit is refused as well: logged, no box.
    s_warningLines.clear();
    Core::ICore::saveSettings(Core::ICore::MainWindowClosing);
    QCoreApplication::sendPostedEvents();
    QVERIFY(visibleBoxes().isEmpty());
    QVERIFY2(s_warningLines.size() == 1 && saidRightly(s_warningLines.first()),
             qPrintable(s_warningLines.join('\n')));

    // Writable again: the store still holds its first error, yet a save that reaches the file
    // says nothing.
    blocker.unblock(folder);
    s_warningLines.clear();
    inSettingsDialog([&](QDialog *dialog) {
        setPaths(dialog, applied.configuration.certificateFile, applied.configuration.keyFile);
        press(dialog, QDialogButtonBox::Ok);
    });
    QCoreApplication::sendPostedEvents();
    QVERIFY(visibleBoxes().isEmpty());
    QVERIFY2(s_warningLines.isEmpty(), qPrintable(s_warningLines.join('\n')));
    // QSettings keeps its first error, so status() cannot tell whether the last save worked. The
    // file itself is read instead.
    QCOMPARE(m_store->status(), QSettings::AccessError);
    QVERIFY2(settingsOnDisk(fileName) == applied, "the applied settings reached the file");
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

    // Counts matches instead of stopping at the first, so a pane registered twice fails the test.
    // Each comparison adds 0 or 1.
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
    // May be null, as cleanup() resets the instance. Creating and destroying a plug-in that was
    // never initialized must neither create a server nor replace the current one.
    Server *before = serverInstance();
    { Plugin plugin; }
    QCOMPARE(serverInstance(), before);
}

void tst_Plugin::missingTranslationOnlyLogged_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("logged");
    QTest::newRow("no rule") << QString() << false;
    QTest::newRow("plug-in category") << "yor.tavorin.plugin.debug=true" << true;
    // Shows that the line belongs to the plug-in's own category: turning on the service category
    // does not bring it out.
    QTest::newRow("server category only") << "yor.tavorin.plugin.service.debug=true" << false;
}

void tst_Plugin::missingTranslationOnlyLogged()
{
    QFETCH(QString, rules);
    QFETCH(bool, logged);

    // Has to equal the logged path character for character, because the whole line is compared.
    // cleanPath() resolves ".." in the text: an application in /b/bin gives
    // /b/Resources/translations.
    const QString folder = QDir::cleanPath(
        QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../Resources") + "/translations");
    QVERIFY2(!QDir(folder).exists(), qPrintable(folder + " must not exist for this test"));
    // The rules and the handler have to be in place before startPlugin(), as the line is logged
    // while the plug-in starts.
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
    // The missing translation must not stop the start: the page exists and shows its English
    // source text.
    QVERIFY(page("Yor.Tavorin.Plugin.Settings.Page1"));
    QCOMPARE(page("Yor.Tavorin.Plugin.Settings.Page1")->displayName(), QString("Push Server"));
}

void tst_Plugin::serverOutlivesThePlugin()
{
    storeSettings(m_settings);
    startPlugin();
    Server *server = serverInstance();
    // Started directly instead of by the watchdog, so the test need not wait for a tick.
    server->start();
    QVERIFY(server->isListening());
    m_plugin.reset();
    // The same object has to remain, still listening, after the plug-in is gone. cleanup() is what
    // finally resets it.
    QCOMPARE(serverInstance(), server);
    QVERIFY(server->isListening());
}

QTEST_MAIN(tst_Plugin)
#include "tst_plugin.moc"
