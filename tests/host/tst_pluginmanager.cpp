// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include <core/ioptionspage.h>
#include <core/ioutputpane.h>
#include <extensionsystem/iplugin.h>
#include <extensionsystem/pluginmanager.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

// The directory macro has to be a string literal, since it is joined to its neighbour at compile
// time; "child" gives libtstplugin_child.so in that folder.
QString pluginFile(const QString &name)
{
    return QStringLiteral(TEST_PLUGIN_DIR "/libtstplugin_") + name + QStringLiteral(".so");
}

// Reads the log of the test plug-ins from the application object, without the entries for a
// library being loaded, so that the comparisons see only the life of the plug-in objects.
QStringList events(const QString &suffixToDrop = QStringLiteral(":loaded"))
{
    QStringList result;
    for (const QString &event : qApp->property("tavorinTestPluginEvents").toStringList()) {
        if (!event.endsWith(suffixToDrop))
            result.append(event);
    }
    return result;
}

// Keeps the log's order. The name is the part before the first colon: "TestChild:initialize
// -testarg" counts for TestChild.
QStringList eventsOf(const QStringList &names)
{
    QStringList result;
    for (const QString &event : events()) {
        if (names.contains(event.section(QLatin1Char(':'), 0, 0)))
            result.append(event);
    }
    return result;
}

// Looks in the raw log, because events() drops exactly the entries wanted here.
bool wasLoaded(const QString &pluginName)
{
    return qApp->property("tavorinTestPluginEvents")
        .toStringList()
        .contains(pluginName + QStringLiteral(":loaded"));
}

// What loading the whole test plug-in folder reports, per file.
struct Expected
{
    const char *file;
    const char *reason; // nullptr: loaded
};

// Reasons are matched as prefixes, both in the expected warnings and in loadReport(), so a real
// message may go on after the text. An entry here also needs its library built, or initTestCase()
// fails.
const Expected EXPECTED[] = {
    {"child", nullptr},
    {"parent", nullptr},
    {"customvalue", nullptr},
    {"failinginit", "initialization failed: refuses to start"},
    {"missingdep", "missing dependency \"NoSuchPlugin\" (version 1.0.0)"},
    {"newcore", "dependency \"Core\" needs version 4.16.0, found 4.15.2"},
    {"noname", "the plug-in metadata has no \"Name\""},
    {"wrongiid",
     "wrong interface id \"org.example.SomeOtherInterface\", expected "
     "\"org.qt-project.Qt.QtCreatorPlugin\""},
    {"notaplugin", "the plug-in object (class NotAPlugin) is not an ExtensionSystem::IPlugin"},
    {"nometadata", "no plug-in metadata"},
};

} // namespace

// Runs one plug-in manager through its whole life against a folder of good and broken plug-ins.
// Metadata is read first, while no library has run, then the folder is loaded once and its report
// checked file by file, and at last the plug-ins are deleted and unloaded. The tests share the
// manager and the event log and run in the order of the slots, so moving a slot can break others.
// The order of the logged events shows what the manager did.
class tst_PluginManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readMetaDataWithoutLoading();
    void readMetaDataFailures_data();
    void readMetaDataFailures();
    void loadPlugins();
    void loadReport_data();
    void loadReport();
    void shutdownInReverseOrder();

private:
    void ensureLoaded();

    std::unique_ptr<ExtensionSystem::PluginManager> m_manager;
    bool m_loaded = false;
};

void tst_PluginManager::initTestCase()
{
    // Stops the whole run early when a library is absent: Qt Test skips the test functions after a
    // failure here.
    for (const Expected &expected : EXPECTED) {
        QVERIFY2(QFile::exists(pluginFile(expected.file)),
                 qPrintable(pluginFile(expected.file) + " is not built"));
    }
    m_manager = std::make_unique<ExtensionSystem::PluginManager>();
}

void tst_PluginManager::readMetaDataWithoutLoading()
{
    ExtensionSystem::PluginSpec spec;
    QVERIFY2(ExtensionSystem::PluginManager::readMetaData(pluginFile("child"), &spec),
             qPrintable(spec.errorString));
    QCOMPARE(spec.name, QString("TestChild"));
    QCOMPARE(spec.metaData.value("Version").toString(), QString("1.0.0"));
    QCOMPARE(spec.metaData.value("Dependencies").toArray().size(), 2);
    QVERIFY(spec.errorString.isEmpty());
    QVERIFY(!spec.plugin);

    // A relative name means the current folder, not Qt's library paths.
    const QString oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(TEST_PLUGIN_DIR));
    const bool relativeRead = ExtensionSystem::PluginManager::readMetaData(
        "libtstplugin_parent.so", &spec);
    // The old folder is restored before the result is checked, because a failing QVERIFY2 returns
    // at once and would leave the process in the plug-in folder.
    QDir::setCurrent(oldCurrent);
    QVERIFY2(relativeRead, qPrintable(spec.errorString));
    QCOMPARE(spec.name, QString("TestParent"));

    // Holds only while nothing has been loaded, hence the place of this test before loadPlugins().
    QVERIFY2(!wasLoaded("TestChild") && !wasLoaded("TestParent"),
             "reading the metadata must not run the library");
    QVERIFY(!QPluginLoader(pluginFile("child")).isLoaded());
}

void tst_PluginManager::readMetaDataFailures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no metadata") << pluginFile("nometadata") << "no plug-in metadata";
    QTest::newRow("wrong interface id") << pluginFile("wrongiid") << "wrong interface id";
    QTest::newRow("no name") << pluginFile("noname") << "has no \"Name\"";
    QTest::newRow("no such file") << QString(TEST_PLUGIN_DIR "/libnothing.so")
                                  << "no plug-in metadata";
}

void tst_PluginManager::readMetaDataFailures()
{
    QFETCH(QString, file);
    QFETCH(QString, reason);
    ExtensionSystem::PluginSpec spec;
    QVERIFY(!ExtensionSystem::PluginManager::readMetaData(file, &spec));
    QVERIFY2(spec.errorString.contains(reason), qPrintable(spec.errorString));
    QCOMPARE(spec.fileName, file);
    QVERIFY(!wasLoaded("TestWrongIid") && !wasLoaded("TestNoName"));
}

// Lets a single row of loadReport() run alone, yet loads just once in a full run; a second load
// would add events to the log.
void tst_PluginManager::ensureLoaded()
{
    if (m_loaded)
        return;
    m_loaded = true;
    m_manager->loadPlugins(TEST_PLUGIN_DIR, {"-testarg"});
}

void tst_PluginManager::loadPlugins()
{
    // Every failure is reported as "<file>: <reason>" and loading goes on.
    for (const Expected &expected : EXPECTED) {
        if (!expected.reason)
            continue;
        const QString path = QDir::toNativeSeparators(QFileInfo(pluginFile(expected.file))
                                                          .absoluteFilePath());
        // Has to be set up before loading. Qt Test fails the test if an announced warning does not
        // come, so these seven patterns also prove that each failure was reported. Escaping
        // matters, as paths and reasons hold dots, quotes and parentheses.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^" + QRegularExpression::escape(path + ": ")
                                                + QRegularExpression::escape(expected.reason)));
    }
    ensureLoaded();

    // In the folder's order; extensionsInitialized once every plug-in is created.
    QCOMPARE(eventsOf({"TestParent", "TestChild"}),
             QStringList({"TestChild:created", "TestChild:initialize -testarg",
                          "TestParent:created", "TestParent:initialize -testarg",
                          "TestChild:extensionsInitialized", "TestParent:extensionsInitialized"}));
    // A refused start still destroys the object and skips extensionsInitialized.
    QCOMPARE(eventsOf({"TestFailingInit"}),
             QStringList({"TestFailingInit:created", "TestFailingInit:initialize -testarg",
                          "TestFailingInit:destroyed"}));
    // The object has to be created before its type can be checked, so it appears in the log but is
    // not initialized.
    QCOMPARE(eventsOf({"TestNotAPlugin"}),
             QStringList({"TestNotAPlugin:created", "TestNotAPlugin:destroyed"}));
    // These four fail on their metadata alone, before any of their code runs.
    for (const char *name : {"TestMissingDep", "TestNewCore", "TestNoName", "TestWrongIid"}) {
        QVERIFY2(!wasLoaded(name), qPrintable(QString(name) + " must not be loaded"));
    }

    // The good child plug-in's pane and page are registered.
    bool paneFound = false;
    for (Core::IOutputPane *pane : Core::IOutputPane::allPanes())
        paneFound = paneFound || pane->displayName() == "TestChild Pane";
    QVERIFY(paneFound);
}

void tst_PluginManager::loadReport_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    for (const Expected &expected : EXPECTED) {
        // A null reason turns into an empty string, which loadReport() takes as loaded.
        QTest::newRow(expected.file)
            << pluginFile(expected.file) << QString::fromUtf8(expected.reason);
    }
}

void tst_PluginManager::loadReport()
{
    QFETCH(QString, file);
    QFETCH(QString, reason);
    ensureLoaded();

    const QList<ExtensionSystem::PluginSpec> specs = m_manager->plugins();
    const auto it = std::find_if(specs.cbegin(), specs.cend(),
                                 [&file](const ExtensionSystem::PluginSpec &spec) {
                                     // QFileInfo compares the files, so two spellings of one path
                                     // still match.
                                     return QFileInfo(spec.fileName) == QFileInfo(file);
                                 });
    QVERIFY2(it != specs.cend(), qPrintable(file + " was not looked at"));
    if (reason.isEmpty()) {
        QVERIFY2(it->errorString.isEmpty(), qPrintable(it->errorString));
        QVERIFY(it->plugin);
    } else {
        QVERIFY2(it->errorString.startsWith(reason), qPrintable(it->errorString));
        QVERIFY(!it->plugin);
        // Also covers files whose library did run, such as failinginit: it has to be unloaded
        // again.
        QVERIFY(!QPluginLoader(file).isLoaded());
    }
}

// Has to stay last: m_loaded remains true, so ensureLoaded() would not bring the plug-ins back.
void tst_PluginManager::shutdownInReverseOrder()
{
    ensureLoaded();
    const QStringList before = eventsOf({"TestParent", "TestChild"});
    const int optionsPagesBefore = Core::IOptionsPage::allOptionsPages().size();

    // The host deletes the plug-ins first and unloads their libraries later.
    m_manager->deletePlugins();

    // Six events were logged before, so mid(6) leaves the four new ones. The parent was created
    // last and therefore goes first in both rounds; both are told of the shut-down before either
    // is destroyed.
    QCOMPARE(eventsOf({"TestParent", "TestChild"}).mid(before.size()),
             QStringList({"TestParent:aboutToShutdown", "TestChild:aboutToShutdown",
                          "TestParent:destroyed", "TestChild:destroyed"}));
    for (const ExtensionSystem::PluginSpec &spec : m_manager->plugins())
        QVERIFY(!spec.plugin);
    QVERIFY2(QPluginLoader(pluginFile("child")).isLoaded(),
             "deleting the plug-ins leaves their libraries loaded");

    m_manager->shutdown();
    // Unloading adds no events: the count stays at 6 + 4 = 10.
    QCOMPARE(eventsOf({"TestParent", "TestChild"}).size(), before.size() + 4);
    QVERIFY2(!QPluginLoader(pluginFile("child")).isLoaded(), "libraries are unloaded");
    QVERIFY(!QPluginLoader(pluginFile("parent")).isLoaded());
    QCOMPARE(Core::IOptionsPage::allOptionsPages().size(), optionsPagesBefore - 1);
    for (Core::IOutputPane *pane : Core::IOutputPane::allPanes())
        QVERIFY(pane->displayName() != "TestChild Pane");

    // A second shut-down has nothing left to do.
    m_manager->shutdown();
    QCOMPARE(eventsOf({"TestParent", "TestChild"}).size(), before.size() + 4);
}

QTEST_MAIN(tst_PluginManager)

#include "tst_pluginmanager.moc"
