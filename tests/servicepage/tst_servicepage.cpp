// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "deviceclient.h"
#include "testsupport.h"
#include "pagetest.h"
#include "sshserverfixture.h"
#include "testcertificate.h"

#include "constants.h"
#include "peertext.h"
#include "server.h"
#include "serviceoptionsdialog.h"
#include "settings.h"

#include <core/icore.h>
#include <projectexplorer/devicemanager.h>
#include <ssh/sshremoteprocessrunner.h>
#include <utils/fancylineedit.h>
#include <utils/pathchooser.h>

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLoggingCategory>
#include <QNetworkInterface>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextStream>
#include <QTranslator>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace Tavorin::Internal;
using namespace PageTest;
using ProjectExplorer::DeviceManager;
using TestSupport::SshServerFixture;
using ProjectExplorer::IDevice;

// Drives the push service options page through its widgets and private slots, and checks what the
// page shows, which shell command it gives to its SSH runner and what that command does on a
// server. A typical test registers devices in the shared DeviceManager and builds a
// ServiceOptionsDialog, which starts a check command when its current device can be reached; the
// test then clicks or invokes slots and reads the state label or the runner. Local listeners stand
// in for a device where no SSH session is needed, while the ssh tests use a fixture whose stub
// programs append to a record file. The registry, the settings and the server instance are shared
// by the whole process, so tests must leave them as they found them. Values that are read or built
// once per process are examined in child processes, which main recognises by their first argument.
Q_DECLARE_METATYPE(QList<Tavorin::Internal::HostInterface>)

namespace {

// The text the page adds to a button's tool tip while no reachable device is chosen. Several tests
// compare the whole tool tip, so a hint added a second time on a later Show would be caught.
const QString hint = QStringLiteral("<br><br><i>Connect device to enable this button</i>");

HostInterface hostInterface(QNetworkInterface::InterfaceFlags flags,
                            const QList<QPair<QString, QString>> &entries)
{
    HostInterface result;
    result.flags = flags;
    for (const auto &entry : entries)
        result.entries.append(qMakePair(QHostAddress(entry.first), QHostAddress(entry.second)));
    return result;
}

// main compares argv[1] with these options before QTest sees the command line, because QTest stops
// with an error on options it does not know.
const char childOption[] = "--restart-commands";
const char hintChildOption[] = "--hint-context";

using TestSupport::ContextTranslator;
// The one password that the hatch-su stub accepts. startSshServer pastes it into a bash script
// between single quotes and as Latin-1, so it must hold no single quote and no character outside
// Latin-1.
const QString devicePassword = QStringLiteral("dev mode pw");
// An upper limit in milliseconds for the QTRY checks, not a delay: they go on as soon as the
// expected text appears.
const int sshTimeout = 30000;

// The flags of an interface in normal use. The rows of hostAddress drop one flag at a time to show
// that IsUp decides whether an interface is searched and IsRunning does not.
const QNetworkInterface::InterfaceFlags upRunning
    = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;

} // namespace

// QTest runs the private slots in the order of declaration, takes the rows of a test from the slot
// of the same name with _data added, and calls init and cleanup around each row. The helpers sit
// in a plain private section, as QTest would run them as tests if they were slots.
class tst_ServicePage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void form_data();
    void form();
    void formLayoutAndSettings();

    void hostAddress_data();
    void hostAddress();
    void hostAddressOnThisMachine();

    void commandTexts_data();
    void commandTexts();
    void restartCommandProtocolVersion_data();
    void restartCommandProtocolVersion();
    void hardwareOnLoopbackKeepsCreateDisabled();

    void showWithoutDevice();
    void showAfterDeviceBecameReachable();
    void registryUpdateKeepsChosenDevice();
    void registryUpdateWithSameDisplayName();
    void deviceNamesShownAsText();
    void deviceMissingFromRegistry();
    void unreachableDevice();
    void buttonOnDeviceThatStoppedAnswering();
    void connectionError();
    void connectionErrorShownAsText_data();
    void connectionErrorShownAsText();
    void passwordPromptCancelled();
    void deviceReplacedDuringPasswordPrompt();
    void pageDestroyedDuringPasswordPrompt();
    void outcomeOfPreviousDeviceNotShown();
    void translationContexts();
    void hintTranslationContext();

    void debugLines();
    void validators_data();
    void validators();
    void settingsRoundTrip();
    void serverStatus();
    void serverStoppedAfterFailedStart();
    void connectedDevicesList();
    void connectedDevicesShownAsText();
    void connectedDevicesText_data();
    void connectedDevicesText();

    void sshCheck_data();
    void sshCheck();
    void sshCreateOnEmulator();
    void sshDeleteOnEmulator();
    void sshPasswordOnHardware_data();
    void sshPasswordOnHardware();
    void sshPasswordPromptCancelled();
    void sshRefusedKey();
    void sshServerStoppedAfterProbe();
    void sshCommandTimesOut();

private:
    bool startPushServer(QString *error);
    bool startSshServer(QString *error);
    void resetRemoteState();
    QByteArray record() const;

    // The order of these members matters: they are destroyed from the last to the first, so the
    // core object goes before the QSettings whose raw pointer it was given, and the settings go
    // before the directory that holds their ini file.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<Core::ICore> m_core;
    // Made by the first test that calls startSshServer and then kept, so later tests do not pay
    // for another start. Tests that stop the server or need other stubs build a fixture of their
    // own instead of disturbing this one.
    std::unique_ptr<SshServerFixture> m_ssh;
};

// Prepares the process-wide state once. A failed check here makes QTest skip the tests, so they
// can rely on the directory, the settings, the core object and the server instance being there.
void tst_ServicePage::initTestCase()
{
    registerSettingsMetaTypes();
    m_dir.reset(new QTemporaryDir);
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    // An ini file in the temporary directory keeps the settings of the user who runs the tests out
    // of reach, both for reading and for writing.
    m_settings.reset(
        new QSettings(m_dir->filePath(QStringLiteral("ide-host.ini")), QSettings::IniFormat));
    m_core.reset(new Core::ICore(m_settings.get()));
    // Keeps the host keys of the test servers out of the user's own known hosts file.
    QSsh::SshRemoteProcessRunner::setKnownHostsFile(m_dir->filePath(QStringLiteral("known_hosts")));
    // Pages built from here on report this server's state, which is "stopped" until a test starts
    // it. Tests that start it must stop it again, because the form rows and others count on that
    // text.
    resetServerInstance(new Server(Constants::DEFAULT_PROTOCOL_VERSION));
}

// Each row starts with an empty registry, so a page built by the test can choose only among the
// devices which that test adds.
void tst_ServicePage::init()
{
    DeviceManager::instance()->removeAllDevices();
}

// QVERIFY and QCOMPARE return from the test function when they fail, so a failed test never
// reaches clean-up code at its own end. Emptying the registry here keeps its devices away from
// whatever runs next.
void tst_ServicePage::cleanup()
{
    DeviceManager::instance()->removeAllDevices();
}

// Lists the widgets by object name with the class, text and tool tip they have on a page that was
// built without a device and not yet shown.
void tst_ServicePage::form_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");

    // The row's name is also the object name that form looks up, so the two cannot drift apart. A
    // row without a tool tip expects an empty one.
    auto row
        = [](const char *name, const char *className, const char *text, const char *toolTip = "") {
              QTest::newRow(name) << QString::fromLatin1(name) << QByteArray(className)
                                  << QString::fromLatin1(text) << QString::fromLatin1(toolTip);
          };
    row("statusLabel", "QLabel", "Status:");
    row("serviceStateLabel", "QLabel", "stopped"); // the server's status replaces "unknown"
    row("label", "QLabel", "Devices:");
    row("devicesTextEdit", "QPlainTextEdit", "", "Devices connected to push server");
    row("groupBox", "QGroupBox", "Settings");
    row("certFileLabel", "QLabel", "Certificate file:");
    row("certFileChooser", "Utils::PathChooser", "");
    row("keyFileLabel", "QLabel", "Key file:");
    row("keyFileChooser", "Utils::PathChooser", "");
    row("portLabel", "QLabel", "Port:");
    // form turns the spin box value into text, so this is the number 11000, the port when no
    // settings are stored.
    row("portSpinBox", "QSpinBox", "11000");
    row("groupBox_3", "QGroupBox", "Push Daemon Settings");
    row("label_2", "QLabel", "Device:");
    row("deviceComboBox", "QComboBox", "");
    row("label_3", "QLabel", "Status:");
    // init has emptied the registry, so the page has no device to choose and shows this text from
    // the start.
    row("deviceStateLabel", "QLabel", "device not connected");
    row("createConfigButton", "QPushButton", "Create",
        "Create push notifications daemon config file on selected device");
    row("removeConfigButton", "QPushButton", "Delete",
        "Remove push notifications daemon config file from selected device");
    row("restartButton", "QPushButton", "Restart",
        "Restart push notifications daemon on selected device");
}

// Finds the widget by its object name at any depth below the page and compares its exact class,
// its text and its tool tip with the row.
void tst_ServicePage::form()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, className);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);

    ServiceOptionsDialog page;
    QWidget *widget = page.findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name + QStringLiteral(" is missing")));
    // Comparing the class name is stricter than qobject_cast: a subclass put in the place of the
    // expected widget would fail here.
    QCOMPARE(QByteArray(widget->metaObject()->className()), className);
    // Stays a null string for kinds without a branch below, such as the path choosers and the
    // combo box. QString counts null and empty as equal, so it matches the empty text in their
    // rows.
    QString shown;
    if (auto label = qobject_cast<QLabel *>(widget))
        shown = label->text();
    else if (auto button = qobject_cast<QPushButton *>(widget))
        shown = button->text();
    else if (auto box = qobject_cast<QGroupBox *>(widget))
        shown = box->title();
    else if (auto edit = qobject_cast<QPlainTextEdit *>(widget))
        shown = edit->toPlainText();
    else if (auto spin = qobject_cast<QSpinBox *>(widget))
        shown = QString::number(spin->value());
    QCOMPARE(shown, text);

    // Without a device nothing ran updateUi yet: no hint before the first Show.
    QCOMPARE(widget->toolTip(), toolTip);
}

// Checks what form cannot tell from single widgets: how the layouts nest, which size policies and
// limits are set, how the path choosers are configured and which private slots the class has.
void tst_ServicePage::formLayoutAndSettings()
{
    ServiceOptionsDialog page;
    QCOMPARE(page.objectName(), QStringLiteral("Tavorin__Internal__ServiceOptionsDialog"));
    QCOMPARE(page.size(), QSize(448, 536));
    QVERIFY(page.windowTitle().isEmpty());
    QCOMPARE(QByteArray(ServiceOptionsDialog::staticMetaObject.superClass()->className()),
             QByteArray("QWidget"));

    auto grid = page.findChild<QGridLayout *>(QStringLiteral("gridLayout"));
    QVERIFY(grid);
    auto vertical = qobject_cast<QVBoxLayout *>(page.layout());
    QVERIFY(vertical);
    QCOMPARE(vertical->objectName(), QStringLiteral("verticalLayout"));
    QCOMPARE(vertical->itemAt(0)->layout(), grid);
    // The expanding spacer below the grid takes up spare height, so the controls stay at the top
    // when the page grows.
    QVERIFY(vertical->itemAt(1)->spacerItem());
    QCOMPARE(vertical->itemAt(1)->spacerItem()->sizePolicy().verticalPolicy(),
             QSizePolicy::Expanding);

    // Reads the grid by row and column: the three left cells hold the server status, the settings
    // and the daemon settings, and the buttons stand in column 1 beside the last of them.
    auto cell = [grid](int row, int column) { return grid->itemAtPosition(row, column); };
    QCOMPARE(cell(0, 0)->layout()->objectName(), QStringLiteral("formLayout_2"));
    QCOMPARE(cell(1, 0)->widget()->objectName(), QStringLiteral("groupBox"));
    QCOMPARE(cell(2, 0)->widget()->objectName(), QStringLiteral("groupBox_3"));
    QLayout *buttons = cell(2, 1)->layout();
    QCOMPARE(buttons->objectName(), QStringLiteral("verticalLayout_3"));
    // Five items: a fixed spacer, the three buttons and an expanding spacer that pushes the
    // buttons upwards. The positions checked below depend on this count and order.
    QCOMPARE(buttons->count(), 5);
    QVERIFY(buttons->itemAt(0)->spacerItem());
    QCOMPARE(buttons->itemAt(0)->spacerItem()->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(buttons->itemAt(1)->widget()->objectName(), QStringLiteral("createConfigButton"));
    QCOMPARE(buttons->itemAt(2)->widget()->objectName(), QStringLiteral("removeConfigButton"));
    QCOMPARE(buttons->itemAt(3)->widget()->objectName(), QStringLiteral("restartButton"));
    QCOMPARE(buttons->itemAt(4)->spacerItem()->sizePolicy().verticalPolicy(),
             QSizePolicy::Expanding);

    auto form4 = page.findChild<QFormLayout *>(QStringLiteral("formLayout_4"));
    QVERIFY(form4);
    QCOMPARE(form4->itemAt(0, QFormLayout::FieldRole)->widget()->objectName(),
             QStringLiteral("deviceComboBox"));
    QCOMPARE(form4->itemAt(1, QFormLayout::FieldRole)->widget()->objectName(),
             QStringLiteral("deviceStateLabel"));
    auto form = page.findChild<QFormLayout *>(QStringLiteral("formLayout"));
    QVERIFY(form);
    QCOMPARE(form->itemAt(2, QFormLayout::FieldRole)->widget()->objectName(),
             QStringLiteral("portSpinBox"));

    auto port = child<QSpinBox>(&page, "portSpinBox");
    // isHidden is true for a child that was hidden explicitly. Testing isVisible instead would
    // prove nothing, as no child is visible while the page itself has not been shown.
    QVERIFY(port->isHidden());
    QVERIFY(child<QLabel>(&page, "portLabel")->isHidden());
    QVERIFY(!port->isEnabled());
    // settingsRoundTrip depends on this range: it loads port 30000 and expects the box to show
    // 20000.
    QCOMPARE(port->minimum(), 10000);
    QCOMPARE(port->maximum(), 20000);
    QCOMPARE(port->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);

    auto devices = child<QPlainTextEdit>(&page, "devicesTextEdit");
    QVERIFY(devices->isReadOnly());
    // The text is replaced whenever the list of connected devices changes, so an undo history
    // would keep old lists in memory. connectedDevicesText checks this again after a burst of 3000
    // ids.
    QVERIFY(!devices->document()->isUndoRedoEnabled());
    QVERIFY(!devices->backgroundVisible());
    QCOMPARE(devices->frameShape(), QFrame::StyledPanel);
    QCOMPARE(devices->frameShadow(), QFrame::Plain);

    auto state = child<QLabel>(&page, "deviceStateLabel");
    QCOMPARE(state->minimumHeight(), 50);
    QVERIFY(state->alignment().testFlag(Qt::AlignTop));
    QCOMPARE(state->sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
    QCOMPARE(child<QLabel>(&page, "label_3")->minimumHeight(), 50);
    QCOMPARE(child<QComboBox>(&page, "deviceComboBox")->sizePolicy().horizontalPolicy(),
             QSizePolicy::Expanding);
    QCOMPARE(child<QPushButton>(&page, "createConfigButton")->minimumWidth(), 100);
    for (const char *name : {"createConfigButton", "removeConfigButton", "restartButton"}) {
        QVERIFY2(!child<QPushButton>(&page, name)->isEnabled(), name);
        // The button layout stands in the page's grid and not inside the group box, so the page is
        // the direct parent of the buttons.
        QVERIFY2(child<QPushButton>(&page, name)->parentWidget() == &page, name);
    }

    auto cert = child<Utils::PathChooser>(&page, "certFileChooser");
    QCOMPARE(cert->expectedKind(), Utils::PathChooser::File);
    QCOMPARE(cert->promptDialogTitle(), QStringLiteral("Choose Certificate File"));
    // The key names the stored list of earlier paths. Changing it would leave users without the
    // entries they have collected under the old one.
    QCOMPARE(cert->historyCompleterKey(), QStringLiteral("Qel.CertFiles.History"));
    auto key = child<Utils::PathChooser>(&page, "keyFileChooser");
    QCOMPARE(key->expectedKind(), Utils::PathChooser::File);
    QCOMPARE(key->promptDialogTitle(), QStringLiteral("Choose Key File"));
    QCOMPARE(key->historyCompleterKey(), QStringLiteral("Qel.KeyFiles.History"));

    // Exactly the eight private slots, in their order.
    QCOMPARE(TestSupport::privateSlots(&ServiceOptionsDialog::staticMetaObject),
             QStringList({"onStatusChanged()", "onDeviceListChanged()", "onDeviceManagerUpdated()",
                          "updateUi()", "on_restartButton_clicked()",
                          "on_deviceComboBox_currentIndexChanged(int)",
                          "on_createConfigButton_clicked()", "on_removeConfigButton_clicked()"}));
}

void tst_ServicePage::hostAddress_data()
{
    QTest::addColumn<QString>("deviceHost");
    // QTest can carry this list type in a column only because Q_DECLARE_METATYPE makes it known to
    // QVariant at the top.
    QTest::addColumn<QList<HostInterface>>("interfaces");
    QTest::addColumn<QString>("expected");

    const HostInterface lan = hostInterface(upRunning, {{"192.168.1.10", "255.255.255.0"}});
    const HostInterface loopback = hostInterface(
        upRunning | QNetworkInterface::IsLoopBack,
        {{"127.0.0.1", "255.0.0.0"}, {"::1", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"}});

    QTest::newRow("device in the subnet of the only interface")
        << "192.168.1.50" << QList<HostInterface>{lan} << "192.168.1.10";
    QTest::newRow("earlier up interface wins")
        << "192.168.1.50"
        << QList<HostInterface>{hostInterface(upRunning, {{"192.168.1.20", "255.255.255.0"}}), lan}
        << "192.168.1.20";
    QTest::newRow("first matching entry of an interface wins")
        << "192.168.1.50"
        << QList<HostInterface>{hostInterface(upRunning, {{"10.1.2.3", "255.0.0.0"},
                                                          {"192.168.1.30", "255.255.255.0"},
                                                          {"192.168.1.31", "255.255.0.0"}})}
        << "192.168.1.30";
    QTest::newRow("interface that is down is skipped")
        << "192.168.1.50"
        << QList<HostInterface>{hostInterface(QNetworkInterface::IsRunning,
                                              {{"192.168.1.20", "255.255.255.0"}}),
                                lan}
        << "192.168.1.10";
    QTest::newRow("up but not running is searched")
        << "192.168.1.50"
        << QList<HostInterface>{hostInterface(QNetworkInterface::IsUp,
                                              {{"192.168.1.20", "255.255.255.0"}})}
        << "192.168.1.20";
    QTest::newRow("device outside every subnet")
        << "192.168.2.50" << QList<HostInterface>{loopback, lan} << "";
    QTest::newRow("loopback only, device 127.0.0.1")
        << "127.0.0.1" << QList<HostInterface>{loopback, lan} << "";
    QTest::newRow("loopback is walked: a second loopback address matches")
        << "127.0.0.1"
        << QList<HostInterface>{hostInterface(
               upRunning | QNetworkInterface::IsLoopBack,
               {{"127.0.0.1", "255.0.0.0"}, {"127.0.0.2", "255.0.0.0"}})}
        << "127.0.0.2";
    // Names are not looked up. A text that is not a numeric address matches no subnet, and the
    // next row shows that this holds for localhost too.
    QTest::newRow("device host given as a name")
        << "device.example" << QList<HostInterface>{loopback, lan} << "";
    QTest::newRow("device host localhost by name")
        << "localhost" << QList<HostInterface>{loopback, lan} << "";
    // fe80::2 would lie in the /64 subnet of fe80::1, but the search is limited to IPv4, so the
    // result is still empty.
    QTest::newRow("IPv6 addresses only")
        << "fe80::2"
        << QList<HostInterface>{hostInterface(upRunning, {{"fe80::1", "ffff:ffff:ffff:ffff::"}})}
        << "";
    QTest::newRow("IPv4 device, IPv6 interface only")
        << "192.168.1.50"
        << QList<HostInterface>{hostInterface(upRunning, {{"fe80::1", "ffff:ffff:ffff:ffff::"}})}
        << "";
    // Without a netmask there is no subnet to compare with, so the entry cannot match even though
    // its address is close to the device's.
    QTest::newRow("entry without netmask")
        << "192.168.1.50" << QList<HostInterface>{hostInterface(upRunning, {{"192.168.1.10", ""}})}
        << "";
    QTest::newRow("no interfaces") << "192.168.1.50" << QList<HostInterface>{} << "";
    QTest::newRow("empty device host") << "" << QList<HostInterface>{lan} << "";
}

void tst_ServicePage::hostAddress()
{
    QFETCH(QString, deviceHost);
    QFETCH(QList<HostInterface>, interfaces);
    QFETCH(QString, expected);
    QCOMPARE(hostAddressForDevice(deviceHost, interfaces), expected);
}

// Runs the same search on the real interfaces. These differ from machine to machine, so the test
// checks properties of the result instead of fixed values: it is empty or an address this machine
// owns.
void tst_ServicePage::hostAddressOnThisMachine()
{
    const QList<HostInterface> interfaces = systemInterfaces();
    const QList<QHostAddress> ownAddresses = QNetworkInterface::allAddresses();
    auto isOwn = [&ownAddresses](const QString &address) {
        return ownAddresses.contains(QHostAddress(address));
    };

    // The addresses may or may not fall into a subnet of the machine at hand, and either outcome
    // is accepted. The name is the exception: it must give an empty result everywhere.
    for (const QString &device : {QStringLiteral("127.0.0.1"), QStringLiteral("192.0.2.7"),
                                  QStringLiteral("10.0.2.15"), QStringLiteral("device.example")}) {
        const QString found = hostAddressForDevice(device, interfaces);
        QVERIFY2(found.isEmpty() || isOwn(found),
                 qPrintable(device + QLatin1String(" -> ") + found));
    }
    QVERIFY(hostAddressForDevice(QStringLiteral("device.example"), interfaces).isEmpty());

    // A device that holds one of this machine's own addresses is in that entry's subnet.
    for (const HostInterface &networkInterface : interfaces) {
        if (!networkInterface.flags.testFlag(QNetworkInterface::IsUp))
            continue;
        for (const auto &entry : networkInterface.entries) {
            if (entry.first.protocol() != QAbstractSocket::IPv4Protocol
                || entry.first == QHostAddress(QHostAddress::LocalHost) || entry.second.isNull())
                continue;
            const QString found = hostAddressForDevice(entry.first.toString(), interfaces);
            // The result need not be the entry's own address: an earlier entry in the same subnet
            // wins, as in the rows above. So it is enough that something is found and that the
            // machine owns it.
            QVERIFY2(!found.isEmpty() && isOwn(found), qPrintable(entry.first.toString()));
        }
    }
}

// Pins the shell commands per kind of device and action. Emulator commands go through sudo and ask
// for nothing, hardware commands go through hatch-su and need one password prompt, and the check
// runs without either on both kinds.
void tst_ServicePage::commandTexts_data()
{
    QTest::addColumn<int>("machineType");
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("prompt");

    const int emulator = IDevice::Emulator;
    const int hardware = IDevice::Hardware;
    QTest::newRow("emulator check") << emulator << QByteArray() << checkCommand() << false;
    QTest::newRow("emulator restart")
        << emulator << QByteArray("on_restartButton_clicked")
        << QStringLiteral("sudo systemctl restart push-daemon") << false;
    // Removing an old file comes first because tee -a appends to what is there. If no file exists,
    // the if ends with status 0 and the chain goes on; after that each && lets the next step run
    // only on success, so the daemon is not restarted after a failed write.
    QTest::newRow("emulator create")
        << emulator << QByteArray("on_createConfigButton_clicked")
        << QStringLiteral("sudo sh -c \"if test -f /var/lib/push-daemon/push-daemon.conf; then rm "
                          "/var/lib/push-daemon/push-daemon.conf; fi && mkdir -p "
                          "/var/lib/push-daemon && echo -en '[Remote]\nip=10.0.2.2\nport=11000\n"
                          "connectionValidation=false\n' | tee -a "
                          "/var/lib/push-daemon/push-daemon.conf &&  systemctl restart "
                          "push-daemon\"")
        << false;
    // The rm has no -f, so it fails when the file is missing and the restart after && is skipped.
    // sshDeleteOnEmulator relies on this for its second press.
    QTest::newRow("emulator remove")
        << emulator << QByteArray("on_removeConfigButton_clicked")
        << QStringLiteral("sudo sh -c \"rm /var/lib/push-daemon/push-daemon.conf &&  systemctl "
                          "restart push-daemon\"")
        << false;
    QTest::newRow("hardware check") << hardware << QByteArray() << checkCommand() << false;
    QTest::newRow("hardware restart")
        << hardware << QByteArray("on_restartButton_clicked")
        << QStringLiteral("hatch-su systemctl restart push-daemon") << true;
    // On loopback no host address is found, so the configuration text is empty.
    QTest::newRow("hardware create")
        << hardware << QByteArray("on_createConfigButton_clicked")
        << createCommand(QStringLiteral("hatch-su"), QString()) << true;
    QTest::newRow("hardware remove")
        << hardware << QByteArray("on_removeConfigButton_clicked")
        << QStringLiteral("hatch-su sh -c \"rm /var/lib/push-daemon/push-daemon.conf &&  "
                          "systemctl restart push-daemon\"")
        << true;
}

// Builds a page on a reachable device, which starts the check at once, then invokes the slot of
// the row and looks at the command the page's runner holds. Rows without a slot confirm that the
// check is still the current command.
void tst_ServicePage::commandTexts()
{
    QFETCH(int, machineType);
    QFETCH(QByteArray, slot);
    QFETCH(QString, expected);
    QFETCH(bool, prompt);

    // An open local port is enough here: the page finds the device reachable and starts commands,
    // and the test compares only the command text, not an outcome.
    ClosingListener device;
    QVERIFY(device.isListening());
    addDevice(QStringLiteral("Yor.Device.Test"), QStringLiteral("Test device"),
              IDevice::MachineType(machineType),
              sshParameters(QStringLiteral("127.0.0.1"), device.serverPort()));
    // Must exist before a slot runs, because the password prompt blocks the slot until something
    // answers it. It also counts the prompts and keeps their texts for the checks below.
    PromptAnswer answer(QStringLiteral("secret"), true);

    ServiceOptionsDialog page;
    QCOMPARE(runnerCommand(&page), checkCommand());
    // The slot is invoked directly because Create is disabled for hardware on loopback, and
    // clicking a disabled button does nothing.
    if (!slot.isEmpty())
        QVERIFY(QMetaObject::invokeMethod(&page, slot.constData()));
    QCOMPARE(runnerCommand(&page), expected);
    QCOMPARE(answer.prompts, prompt ? 1 : 0);
    if (prompt) {
        QCOMPARE(answer.title, QStringLiteral("Password needed"));
        QCOMPARE(
            answer.label,
            QStringLiteral("Enter developer mode password to pefrorm selected action on device."));
        QCOMPARE(answer.echoMode, QLineEdit::Password);
        QCOMPARE(answer.inputMode, QInputDialog::TextInput);
        QVERIFY(!answer.hadParent);
    }
    // A new command replaces the runner of the one before. A second runner left under the page
    // could still report an outcome that belongs to an older command.
    QCOMPARE(page.findChildren<QSsh::SshRemoteProcessRunner *>().size(), 1);
}

// An absent key and the value 2 select systemctl. The other values tried, 3, 0 and a word that is
// no number, select systemctl-user.
void tst_ServicePage::restartCommandProtocolVersion_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("systemctl");

    // A null string, unlike an empty one, tells the test to pass no value, so the child removes
    // the key instead of storing an empty text.
    QTest::newRow("absent") << QString() << "systemctl";
    QTest::newRow("2") << "2"
                       << "systemctl";
    QTest::newRow("3") << "3"
                       << "systemctl-user";
    QTest::newRow("0") << "0"
                       << "systemctl-user";
    QTest::newRow("not a number") << "two"
                                  << "systemctl-user";
}

// The version is read once per process, so each row runs in a child process of this binary.
void tst_ServicePage::restartCommandProtocolVersion()
{
    QFETCH(QString, stored);
    QFETCH(QString, systemctl);

    QProcess child;
    // Each row gets a directory of its own, named after the row, so a child cannot read the
    // version that another row stored.
    QStringList arguments
        = {QString::fromLatin1(childOption), m_dir->filePath(QTest::currentDataTag())};
    if (!stored.isNull())
        arguments << stored;
    child.start(QCoreApplication::applicationFilePath(), arguments);
    QVERIFY2(child.waitForFinished(60000), qPrintable(child.errorString()));
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             qPrintable(errors));
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The child prints four commands, one per line. The create command contains line feeds, which
    // the child writes as backslash and n; that is why the expected text below has doubled
    // backslashes.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), restartCommand(QStringLiteral("sudo"), systemctl));
    QCOMPARE(
        lines.at(1),
        createCommand(
            QStringLiteral("sudo"),
            QStringLiteral("[Remote]\\nip=10.0.2.2\\nport=11000\\nconnectionValidation=false\\n"),
            systemctl));
    QCOMPARE(lines.at(2), removeCommand(QStringLiteral("sudo"), systemctl));
    // Stored anew after the first use: the process keeps its first choice.
    QCOMPARE(lines.at(3), restartCommand(QStringLiteral("sudo"), systemctl));
}

// Create on hardware needs an address at which the device can reach this machine. Without one only
// that button stays disabled, while Delete and Restart work without the address.
void tst_ServicePage::hardwareOnLoopbackKeepsCreateDisabled()
{
    ClosingListener device;
    addDevice(QStringLiteral("Yor.Device.Hw"), QStringLiteral("Phone"), IDevice::Hardware,
              sshParameters(QStringLiteral("127.0.0.1"), device.serverPort()));
    const bool addressFound
        = !hostAddressForDevice(QStringLiteral("127.0.0.1"), systemInterfaces()).isEmpty();

    ServiceOptionsDialog page;
    QCOMPARE(child<QPushButton>(&page, "createConfigButton")->isEnabled(), addressFound);
    QVERIFY(child<QPushButton>(&page, "removeConfigButton")->isEnabled());
    QVERIFY(child<QPushButton>(&page, "restartButton")->isEnabled());
    QCOMPARE(runnerCommand(&page), checkCommand());
}

// Shows and hides the page three times without a device. Each Show must write the state text and
// the tool tips from their base texts, so that the hint does not pile up.
void tst_ServicePage::showWithoutDevice()
{
    ServiceOptionsDialog page;
    auto state = child<QLabel>(&page, "deviceStateLabel");
    // Replaces the text the page was built with, so that the first comparison proves that Show
    // writes it anew.
    state->setText(QStringLiteral("something else"));
    const QStringList toolTips
        = {QStringLiteral("Create push notifications daemon config file on selected device"),
           QStringLiteral("Remove push notifications daemon config file from selected device"),
           QStringLiteral("Restart push notifications daemon on selected device")};
    const char *names[] = {"createConfigButton", "removeConfigButton", "restartButton"};

    for (int round = 0; round < 3; ++round) {
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(state->text(), QStringLiteral("device not connected"));
        for (int i = 0; i < 3; ++i) {
            auto button = child<QPushButton>(&page, names[i]);
            QVERIFY2(!button->isEnabled(), names[i]);
            QCOMPARE(button->toolTip(), toolTips.at(i) + hint);
        }
        // No runner means that no command was started for a device that does not exist.
        QVERIFY(!runner(&page));
        page.hide();
    }
}

// Follows one device from unreachable to reachable and back while the same page is shown and
// hidden. The outcomes are compared right after show returns, so the page has to probe the port
// before Show is over.
void tst_ServicePage::showAfterDeviceBecameReachable()
{
    // A local port on which nothing listens yet. The device is registered with it now, and the
    // listener created further down opens the same port later.
    const quint16 port = TestSupport::portForLaterListen(QHostAddress::LocalHost);
    addDevice(QStringLiteral("Yor.Device.Emu"), QStringLiteral("Emulator"), IDevice::Emulator,
              sshParameters(QStringLiteral("127.0.0.1"), port));
    ServiceOptionsDialog page;
    auto create = child<QPushButton>(&page, "createConfigButton");
    auto restart = child<QPushButton>(&page, "restartButton");

    page.show();
    QVERIFY(!create->isEnabled());
    QVERIFY(restart->toolTip().endsWith(hint));
    QVERIFY(!runner(&page));
    page.hide();

    ClosingListener device(port);
    QVERIFY2(device.isListening(), qPrintable(device.errorString()));
    // The page does not watch the port: it is this Show that probes again, enables the buttons and
    // starts the check.
    page.show();
    QVERIFY(create->isEnabled());
    QVERIFY(restart->isEnabled());
    QVERIFY(child<QPushButton>(&page, "removeConfigButton")->isEnabled());
    for (const char *name : {"createConfigButton", "removeConfigButton", "restartButton"})
        QVERIFY2(!child<QPushButton>(&page, name)->toolTip().contains(hint), name);
    QCOMPARE(restart->toolTip(),
             QStringLiteral("Restart push notifications daemon on selected device"));
    QCOMPARE(runnerCommand(&page), checkCommand());

    // Every further Show starts the check again, with a new runner.
    const QPointer<QSsh::SshRemoteProcessRunner> first = runner(&page);
    page.hide();
    page.show();
    QVERIFY(first.isNull());
    QCOMPARE(runnerCommand(&page), checkCommand());

    // Unreachable again: the hint comes back once.
    QVERIFY(waitForStart(&page));
    device.close();
    page.hide();
    page.show();
    QVERIFY(!create->isEnabled());
    QCOMPARE(restart->toolTip(),
             QStringLiteral("Restart push notifications daemon on selected device") + hint);
    QCOMPARE(child<QLabel>(&page, "deviceStateLabel")->text(),
             QStringLiteral("device not connected"));
}

// Each change in the registry makes the page refill its device list. The test follows the chosen
// device through a replacement, its own removal and the removal of the last entry.
void tst_ServicePage::registryUpdateKeepsChosenDevice()
{
    ClosingListener device;
    const auto parameters = sshParameters(QStringLiteral("127.0.0.1"), device.serverPort());
    addDevice(QStringLiteral("Yor.Device.C"), QStringLiteral("C"), IDevice::Emulator, parameters);
    addDevice(QStringLiteral("Yor.Device.A"), QStringLiteral("A"), IDevice::Emulator, parameters);
    addDevice(QStringLiteral("Yor.Other"), QStringLiteral("Other"), IDevice::Emulator, parameters,
              "Other.Device.Type");

    ServiceOptionsDialog page;
    auto combo = child<QComboBox>(&page, "deviceComboBox");
    QCOMPARE(combo->count(), 2); // the device of another type is not listed
    QCOMPARE(combo->currentText(), QStringLiteral("C"));
    // The item data carries the device id in its settings form, so the page can find the device
    // again without relying on the position in the list.
    QCOMPARE(Utils::Id::fromSetting(combo->itemData(1)), Utils::Id("Yor.Device.A"));
    combo->setCurrentIndex(1);
    QCOMPARE(combo->currentText(), QStringLiteral("A"));

    // C is replaced by B in place: the list reads B, A and A is chosen again.
    QSignalSpy indexes(combo, qOverload<int>(&QComboBox::currentIndexChanged));
    // The id Yor.Device.C is already registered, so this replaces the record and gives it the new
    // name B without moving it.
    addDevice(QStringLiteral("Yor.Device.C"), QStringLiteral("B"), IDevice::Emulator, parameters);
    QCOMPARE(combo->itemText(0), QStringLiteral("B"));
    QCOMPARE(combo->currentText(), QStringLiteral("A"));
    QCOMPARE(Utils::Id::fromSetting(combo->currentData()), Utils::Id("Yor.Device.A"));
    QList<int> seen;
    for (const QList<QVariant> &arguments : indexes)
        seen << arguments.first().toInt();
    // The index goes to -1 when the list is cleared, to 0 when the first item enters the empty
    // box, and to 1 when A is chosen again. A shorter or longer trace would mean that the page
    // refills in another way.
    QCOMPARE(seen, QList<int>({-1, 0, 1}));
    QCOMPARE(runnerCommand(&page), checkCommand());

    // A leaves the list: B stays current.
    DeviceManager::instance()->removeDevice(Utils::Id("Yor.Device.A"));
    QCOMPARE(combo->count(), 1);
    QCOMPARE(combo->currentText(), QStringLiteral("B"));
    QVERIFY(child<QPushButton>(&page, "restartButton")->isEnabled());

    // No device of the type is left: no device chosen.
    DeviceManager::instance()->removeDevice(Utils::Id("Yor.Device.C"));
    QCOMPARE(combo->count(), 0);
    QCOMPARE(combo->currentIndex(), -1);
    QVERIFY(!child<QPushButton>(&page, "restartButton")->isEnabled());
    QCOMPARE(child<QLabel>(&page, "deviceStateLabel")->text(),
             QStringLiteral("device not connected"));
}

// A refill looks for the chosen device by its shown name. With two devices called "Same" the first
// match is taken, so the choice moves from index 1 to index 0.
void tst_ServicePage::registryUpdateWithSameDisplayName()
{
    const auto parameters = sshParameters(QStringLiteral("127.0.0.1"), TestSupport::portForLaterListen(QHostAddress::LocalHost));
    addDevice(QStringLiteral("Yor.Device.1"), QStringLiteral("Same"), IDevice::Emulator,
              parameters);
    addDevice(QStringLiteral("Yor.Device.2"), QStringLiteral("Same"), IDevice::Emulator,
              parameters);
    ServiceOptionsDialog page;
    auto combo = child<QComboBox>(&page, "deviceComboBox");
    combo->setCurrentIndex(1);
    // A device of another type is not listed, yet adding it changes the registry and so triggers
    // the refill that this test needs.
    addDevice(QStringLiteral("Yor.Other"), QStringLiteral("Other"), IDevice::Emulator, parameters,
              "Other.Device.Type");
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(Utils::Id::fromSetting(combo->currentData()), Utils::Id("Yor.Device.1"));
}

// Device names come from outside the program, so the list shows them through peerText, which
// writes a line feed as a visible backslash and n and limits the length.
void tst_ServicePage::deviceNamesShownAsText()
{
    const auto parameters = sshParameters(QStringLiteral("127.0.0.1"),
                                          TestSupport::portForLaterListen(QHostAddress::LocalHost));
    // A name that a device reported for itself: a forged second line and no end.
    const QString name = QStringLiteral("Phone\nForged ") + QString(1000, QLatin1Char('x'));
    addDevice(QStringLiteral("Yor.Device.A"), QStringLiteral("A"), IDevice::Emulator, parameters);
    addDevice(QStringLiteral("Yor.Device.Long"), name, IDevice::Emulator, parameters);
    ServiceOptionsDialog page;
    auto combo = child<QComboBox>(&page, "deviceComboBox");
    QCOMPARE(combo->itemText(0), QStringLiteral("A"));
    QCOMPARE(combo->itemText(1), peerText(name));
    // Compares with a literal text as well, so the test does not depend on peerText alone for what
    // is correct.
    QVERIFY2(combo->itemText(1).startsWith(QLatin1String("Phone\\nForged ")),
             qPrintable(combo->itemText(1)));

    // The shown name is what a refill finds the chosen device by.
    combo->setCurrentIndex(1);
    addDevice(QStringLiteral("Yor.Device.B"), QStringLiteral("B"), IDevice::Emulator, parameters);
    QCOMPARE(combo->count(), 3);
    // Only the shortened name is in the list, so the page must compare shown names with shown
    // names. Looking for the raw name of more than a thousand characters would find nothing.
    QCOMPARE(Utils::Id::fromSetting(combo->currentData()), Utils::Id("Yor.Device.Long"));
}

// Covers a list entry whose device has gone from the registry. Choosing it disables the buttons,
// and neither a Show nor the slots may start a command or ask for a password.
void tst_ServicePage::deviceMissingFromRegistry()
{
    ClosingListener device;
    addDevice(QStringLiteral("Yor.Device.Emu"), QStringLiteral("Emulator"), IDevice::Emulator,
              sshParameters(QStringLiteral("127.0.0.1"), device.serverPort()));
    ServiceOptionsDialog page;
    QVERIFY(child<QPushButton>(&page, "restartButton")->isEnabled());
    const QPointer<QSsh::SshRemoteProcessRunner> check = runner(&page);
    QVERIFY(check);

    // An item whose id the registry does not know: treated as no device at all.
    auto combo = child<QComboBox>(&page, "deviceComboBox");
    combo->addItem(QStringLiteral("Ghost"), Utils::Id("Yor.Device.Ghost").toSetting());
    combo->setCurrentIndex(1);
    for (const char *name : {"createConfigButton", "removeConfigButton", "restartButton"})
        QVERIFY2(!child<QPushButton>(&page, name)->isEnabled(), name);
    QCOMPARE(child<QLabel>(&page, "deviceStateLabel")->text(),
             QStringLiteral("device not connected"));

    PromptAnswer answer(QStringLiteral("secret"), true);
    // Invoked directly because the buttons are disabled at this point, so the slots have to check
    // for a device on their own.
    for (const char *slot : {"on_restartButton_clicked", "on_createConfigButton_clicked",
                             "on_removeConfigButton_clicked"})
        QVERIFY(QMetaObject::invokeMethod(&page, slot));
    page.show();
    // The runner is still the one started for the emulator: nothing replaced it, although the
    // chosen entry has changed.
    QCOMPARE(runner(&page), check.data());
    QCOMPARE(runnerCommand(&page), checkCommand());
    QCOMPARE(answer.prompts, 0);
}

// The device is registered but its port is closed. The page must not start a check, and the slots
// must give up before they ask for a password.
void tst_ServicePage::unreachableDevice()
{
    addDevice(QStringLiteral("Yor.Device.Hw"), QStringLiteral("Phone"), IDevice::Hardware,
              sshParameters(QStringLiteral("127.0.0.1"), TestSupport::portForLaterListen(QHostAddress::LocalHost)));
    PromptAnswer answer(QStringLiteral("secret"), true);
    ServiceOptionsDialog page;
    page.show();
    for (const char *name : {"createConfigButton", "removeConfigButton", "restartButton"}) {
        QVERIFY2(!child<QPushButton>(&page, name)->isEnabled(), name);
        QVERIFY2(child<QPushButton>(&page, name)->toolTip().endsWith(hint), name);
    }
    QCOMPARE(child<QLabel>(&page, "deviceStateLabel")->text(),
             QStringLiteral("device not connected"));
    // Clicking would not reach the slots, as the buttons are disabled, so this tests the probe
    // inside the slots themselves.
    for (const char *slot : {"on_restartButton_clicked", "on_createConfigButton_clicked",
                             "on_removeConfigButton_clicked"})
        QVERIFY(QMetaObject::invokeMethod(&page, slot));
    QVERIFY(!runner(&page));
    QCOMPARE(answer.prompts, 0);
}

// The device goes away after the page has enabled its buttons. A press probes the port again
// before the prompt, so the user is not asked for a password that could not be used.
void tst_ServicePage::buttonOnDeviceThatStoppedAnswering()
{
    // Held by a pointer so that the port can be closed in the middle of the test while the page
    // lives on.
    auto device = std::make_unique<ClosingListener>();
    addDevice(QStringLiteral("Yor.Device.Hw"), QStringLiteral("Phone"), IDevice::Hardware,
              sshParameters(QStringLiteral("127.0.0.1"), device->serverPort()));
    PromptAnswer answer(QStringLiteral("secret"), true);
    ServiceOptionsDialog page;
    auto restart = child<QPushButton>(&page, "restartButton");
    QVERIFY(restart->isEnabled());
    const QPointer<QSsh::SshRemoteProcessRunner> check = runner(&page);

    QVERIFY(waitForStart(&page));
    device.reset();
    restart->click();
    QCOMPARE(child<QLabel>(&page, "deviceStateLabel")->text(),
             QStringLiteral("device not connected"));
    QVERIFY(!restart->isEnabled());
    QVERIFY(restart->toolTip().endsWith(hint));
    QCOMPARE(answer.prompts, 0);
    // The failed probe leaves the runner of the earlier check in place; a new one is created only
    // for a device that answers.
    QCOMPARE(runner(&page), check.data());
}

// The port is open but no SSH session comes about, so the check ends with a connection error. It
// arrives later through the event loop, which is why the label is polled.
void tst_ServicePage::connectionError()
{
    ClosingListener device;
    addDevice(QStringLiteral("Yor.Device.Emu"), QStringLiteral("Emulator"), IDevice::Emulator,
              sshParameters(QStringLiteral("127.0.0.1"), device.serverPort()));
    ServiceOptionsDialog page;
    auto state = child<QLabel>(&page, "deviceStateLabel");
    const QString prefix = QStringLiteral("device not connected: ");
    QTRY_VERIFY2_WITH_TIMEOUT(state->text().startsWith(prefix), qPrintable(state->text()), 20000);
    const QString message = state->text().mid(prefix.size());
    QVERIFY2(!message.trimmed().isEmpty(), qPrintable(state->text()));
    // The page shows the runner's own error after peerText, since the text can contain bytes that
    // the other side sent.
    QCOMPARE(message, peerText(runner(&page)->lastConnectionErrorString()));
}

// Gives two ways in which outside text can get into the error shown on the page: the version line
// of the server and the user name of the device.
void tst_ServicePage::connectionErrorShownAsText_data()
{
    QTest::addColumn<QByteArray>("versionLine");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("shown");

    // Read as rich text, the line would load a file as an image and show large and red.
    const char markup[] = "SSH-<img src=\"no-such-image.png\"><font size=7 color=red>BIG</font>";
    QTest::newRow("markup in the version line")
        << QByteArray(markup) + "\r\n"
        << QStringLiteral("root") << QString::fromLatin1(markup);
    // The runner refuses the name and quotes it whole in its error text.
    const QString longUser = QLatin1Char('-') + QString(1000, QLatin1Char('u'));
    // A run of 200 letters proves that the user name is part of the message, yet is short enough
    // to fit into the shortened text.
    QTest::newRow("error text of a thousand characters") << QByteArray() << longUser << QString(200, QLatin1Char('u'));
}

void tst_ServicePage::connectionErrorShownAsText()
{
    QFETCH(QByteArray, versionLine);
    QFETCH(QString, user);
    QFETCH(QString, shown);

    AnsweringListener device(versionLine);
    addDevice(QStringLiteral("Yor.Device.Emu"), QStringLiteral("Emulator"), IDevice::Emulator,
              sshParameters(QStringLiteral("127.0.0.1"), device.serverPort(), user));
    ServiceOptionsDialog page;
    page.show();
    auto state = child<QLabel>(&page, "deviceStateLabel");
    const QString prefix = QStringLiteral("device not connected: ");
    QTRY_VERIFY2_WITH_TIMEOUT(state->text().startsWith(prefix), qPrintable(state->text()), 20000);
    QCOMPARE(state->textFormat(), Qt::PlainText);
    // A label shown as rich text holds a document of it.
    QVERIFY2(!state->findChild<QTextDocument *>(), "the error text was read as rich text");
    QVERIFY2(state->text().contains(shown), qPrintable(state->text()));
    // The limit is 256 characters plus one for the ellipsis that marks the cut, the same length
    // that connectedDevicesShownAsText spells out for device ids.
    QVERIFY2(state->text().size() <= prefix.size() + 257, qPrintable(state->text()));
    QCOMPARE(state->text(), prefix + peerText(runner(&page)->lastConnectionErrorString()));
}

// A press first starts a new check and then asks for the password. When the prompt is cancelled
// the action is dropped and that check stays the current command.
void tst_ServicePage::passwordPromptCancelled()
{
    ClosingListener device;
    addDevice(QStringLiteral("Yor.Device.Hw"), QStringLiteral("Phone"), IDevice::Hardware,
              sshParameters(QStringLiteral("127.0.0.1"), device.serverPort()));
    ServiceOptionsDialog page;
    PromptAnswer answer(QString(), false);
    for (const char *name : {"restartButton", "removeConfigButton"}) {
        const QPointer<QSsh::SshRemoteProcessRunner> before = runner(&page);
        child<QPushButton>(&page, name)->click();
        // The check that the click started goes on; nothing else was run.
        QVERIFY(before.isNull());
        QCOMPARE(runnerCommand(&page), checkCommand());
    }
    QCOMPARE(answer.prompts, 2);
}

// The device's record changes while the prompt is open. The page must notice this after the answer
// and drop the action, as the password was typed for the earlier record.
void tst_ServicePage::deviceReplacedDuringPasswordPrompt()
{
    ClosingListener device;
    const auto parameters = sshParameters(QStringLiteral("127.0.0.1"), device.serverPort());
    addDevice(QStringLiteral("Yor.Device.Hw"), QStringLiteral("Phone"), IDevice::Hardware,
              parameters);
    ServiceOptionsDialog page;
    PromptAnswer answer(QStringLiteral("secret"), true);
    // While the prompt is open the device's record is replaced (say, another host).
    answer.beforeAnswer = [parameters] {
        addDevice(QStringLiteral("Yor.Device.Hw"), QStringLiteral("Phone"), IDevice::Hardware,
                  parameters);
    };
    child<QPushButton>(&page, "restartButton")->click();
    QCOMPARE(answer.prompts, 1);
    // The password was for the device as it stood: nothing is run with it.
    QCOMPARE(runnerCommand(&page), checkCommand());
}

// The prompt runs an event loop inside the slot, so the page can be deleted before the slot goes
// on. The slot must then return without touching the page's members, or the process would use
// freed memory.
void tst_ServicePage::pageDestroyedDuringPasswordPrompt()
{
    ClosingListener device;
    addDevice(QStringLiteral("Yor.Device.Hw"), QStringLiteral("Phone"), IDevice::Hardware,
              sshParameters(QStringLiteral("127.0.0.1"), device.serverPort()));
    // Created with new because the prompt callback deletes it; a page on the stack would be
    // destroyed a second time at the end of the test.
    QPointer<ServiceOptionsDialog> page = new ServiceOptionsDialog;
    PromptAnswer answer(QStringLiteral("secret"), true);
    // The host closes its settings dialog, and the page with it, while the prompt is open.
    answer.beforeAnswer = [&page] { delete page.data(); };
    child<QPushButton>(page, "restartButton")->click();
    QCOMPARE(answer.prompts, 1);
    QVERIFY(page.isNull());
}

// A check started for device A can end after the user has moved on to device B. The page must tie
// each outcome to the device it was started for and ignore one that comes late.
void tst_ServicePage::outcomeOfPreviousDeviceNotShown()
{
    ClosingListener reachable;
    addDevice(QStringLiteral("Yor.Device.A"), QStringLiteral("A"), IDevice::Emulator,
              sshParameters(QStringLiteral("127.0.0.1"), reachable.serverPort()));
    addDevice(QStringLiteral("Yor.Device.B"), QStringLiteral("B"), IDevice::Emulator,
              sshParameters(QStringLiteral("127.0.0.1"), TestSupport::portForLaterListen(QHostAddress::LocalHost)));
    ServiceOptionsDialog page;
    auto state = child<QLabel>(&page, "deviceStateLabel");
    auto combo = child<QComboBox>(&page, "deviceComboBox");
    QSsh::SshRemoteProcessRunner *check = runner(&page);
    QVERIFY(check);
    QCOMPARE(runnerCommand(&page), checkCommand());
    // The two spies cover both ways in which A's check can end. The runner stays alive while B is
    // chosen, so the raw pointer remains valid until both counts have been read.
    QSignalSpy failed(check, &QSsh::SshRemoteProcessRunner::connectionError);
    QSignalSpy closed(check, &QSsh::SshRemoteProcessRunner::processClosed);

    // B does not answer: no command replaces A's check, whose outcome is not B's.
    combo->setCurrentIndex(1);
    QCOMPARE(runner(&page), check);
    QCOMPARE(state->text(), QStringLiteral("device not connected"));
    // Waits until A's check has really ended. Without this the comparison below would pass simply
    // because nothing had been reported yet.
    QTRY_VERIFY_WITH_TIMEOUT(failed.count() + closed.count() > 0, 20000);
    QCOMPARE(state->text(), QStringLiteral("device not connected"));

    // Back on A, its own new check reports.
    combo->setCurrentIndex(0);
    QVERIFY(runner(&page) != nullptr);
    QTRY_VERIFY2_WITH_TIMEOUT(state->text().startsWith(QLatin1String("device not connected: ")),
                              qPrintable(state->text()), 20000);
}

// ContextTranslator puts the translation context in brackets before each text, which makes it
// visible where a text is looked up. A changed context would cut the text off from its
// translations while the English page still looked right.
void tst_ServicePage::translationContexts()
{
    ClosingListener device;
    addDevice(QStringLiteral("Yor.Device.Hw"), QStringLiteral("Phone"), IDevice::Hardware,
              sshParameters(QStringLiteral("127.0.0.1"), device.serverPort()));
    addDevice(QStringLiteral("Yor.Device.Emu"), QStringLiteral("Emulator"), IDevice::Emulator,
              sshParameters(QStringLiteral("127.0.0.1"), TestSupport::portForLaterListen(QHostAddress::LocalHost)));
    // Index 2 in the list, kept for the end of the test: its check must get no answer, so that the
    // command reaches its deadline.
    SilentListener silent;
    addDevice(QStringLiteral("Yor.Device.Silent"), QStringLiteral("Silent"), IDevice::Emulator,
              sshParameters(QStringLiteral("127.0.0.1"), silent.serverPort()));
    // The hint is built once per process: built here untranslated, so that the tests after
    // this one, whatever their order, see it in English.
    {
        ServiceOptionsDialog first;
        first.show();
    }
    ContextTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // A failed comparison returns early, and the guard then still removes the translator, so later
    // tests get untranslated texts.
    auto removeTranslator
        = qScopeGuard([&translator] { QCoreApplication::removeTranslator(&translator); });

    ServiceOptionsDialog page;
    const QString form = QStringLiteral("[Tavorin::Internal::ServiceOptionsDialog]");
    QCOMPARE(child<QLabel>(&page, "statusLabel")->text(), form + QStringLiteral("Status:"));
    QCOMPARE(child<QGroupBox>(&page, "groupBox_3")->title(),
             form + QStringLiteral("Push Daemon Settings"));
    QCOMPARE(child<QPushButton>(&page, "restartButton")->text(), form + QStringLiteral("Restart"));
    QVERIFY(child<QPushButton>(&page, "restartButton")
                ->toolTip()
                .startsWith(form + QStringLiteral("Restart push notifications daemon")));
    QCOMPARE(child<Utils::PathChooser>(&page, "certFileChooser")->promptDialogTitle(),
             form + QStringLiteral("Choose Certificate File"));
    QCOMPARE(child<Utils::PathChooser>(&page, "keyFileChooser")->promptDialogTitle(),
             form + QStringLiteral("Choose Key File"));

    // The command results: "Tavorin::Internal"; the prompt: "QObject".
    auto state = child<QLabel>(&page, "deviceStateLabel");
    const QString results = QStringLiteral("[Tavorin::Internal]");
    // Has to be over before the press below, since that press replaces the runner and starts a
    // check of its own.
    QTRY_VERIFY2_WITH_TIMEOUT(state->text().startsWith(results
                                                       + QStringLiteral("device not connected: ")),
                              qPrintable(state->text()), 20000);
    // The prompt is cancelled, because only its title and label matter here.
    PromptAnswer answer(QStringLiteral("secret"), false);
    child<QPushButton>(&page, "restartButton")->click();
    QCOMPARE(answer.prompts, 1);
    QCOMPARE(answer.title, QStringLiteral("[QObject]Password needed"));
    QCOMPARE(answer.label, QStringLiteral("[QObject]Enter developer mode password to pefrorm "
                                          "selected action on device."));

    // An unreachable device: the page's own "device not connected".
    child<QComboBox>(&page, "deviceComboBox")->setCurrentIndex(1);
    QCOMPARE(state->text(), form + QStringLiteral("device not connected"));

    // A command that outlives its deadline is a command result too.
    page.setCommandTimeout(300);
    child<QComboBox>(&page, "deviceComboBox")->setCurrentIndex(2);
    QTRY_COMPARE_WITH_TIMEOUT(state->text(), results + QStringLiteral("command timed out"), 10000);
}

// The hint is built once per process, so it is looked at in a child process of this binary.
void tst_ServicePage::hintTranslationContext()
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(hintChildOption), m_dir->filePath(QStringLiteral("hint"))});
    QVERIFY2(child.waitForFinished(60000), qPrintable(child.errorString()));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             qPrintable(QString::fromLocal8Bit(child.readAllStandardError())));
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(),
             QStringLiteral("[Tavorin::Internal::ServiceOptionsDialog]Restart push notifications "
                            "daemon on selected device<br><br><i>[QObject]Connect device to "
                            "enable this button</i>"));
}

namespace {
// A global, because a Qt message handler is a plain function pointer and cannot carry any state of
// its own.
QStringList capturedLines;
// Collects each message with its category in front, so that debugLines can pick out the lines of
// one category. While installed it prints nothing.
void captureMessage(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    capturedLines << QString::fromLatin1(context.category) + QLatin1String(": ") + message;
}
} // namespace

// Compares the complete debug output for one short session, and checks that the password typed
// into the prompt appears in none of the collected lines.
void tst_ServicePage::debugLines()
{
    ClosingListener device;
    const auto parameters = sshParameters(QStringLiteral("127.0.0.1"), device.serverPort());
    capturedLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    QLoggingCategory::setFilterRules(QStringLiteral("yor.tavorin.plugin.device.debug=true"));
    // Covers a return through a failed check inside the session. On the normal path it is
    // dismissed and the same two steps are done by hand before the comparisons, so messages take
    // their usual way again from there on.
    auto restore = qScopeGuard([previous] {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous);
    });

    addDevice(QStringLiteral("Yor.Device.Emu"), QStringLiteral("Emulator"), IDevice::Emulator,
              parameters);
    addDevice(QStringLiteral("Yor.Device.Hw"), QStringLiteral("Phone"), IDevice::Hardware,
              parameters);
    PromptAnswer answer(devicePassword, true);
    {
        ServiceOptionsDialog page;
        // Moving from the emulator to the phone gives the phone's configuration line and its first
        // check line.
        child<QComboBox>(&page, "deviceComboBox")->setCurrentIndex(1);
        child<QPushButton>(&page, "restartButton")->click();
        QCOMPARE(answer.prompts, 1);
    }
    restore.dismiss();
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);

    const QString category = QStringLiteral("yor.tavorin.plugin.device: ");
    const QString check = QStringLiteral("\"test -s /var/lib/push-daemon/push-daemon.conf\"");
    // Traces the session in order: building the page logs the emulator's address, configuration
    // and check, choosing the phone logs an empty configuration and a check, and the press logs a
    // second check and then the restart. QDebug quotes and escapes a QString, so line feeds show
    // as backslash and n.
    const QStringList expected = {
        category + QStringLiteral("Host IP for emulator device: \"10.0.2.2\""),
        category
            + QStringLiteral(
                "Push notifications daemon config data: "
                "\"[Remote]\\nip=10.0.2.2\\nport=11000\\nconnectionValidation=false\\n\""),
        category + QStringLiteral("Sending SSH command: ") + check
            + QStringLiteral(" , device: \"Emulator\""),
        // Hardware on loopback: no address, an empty configuration text.
        category + QStringLiteral("Push notifications daemon config data: \"\""),
        category + QStringLiteral("Sending SSH command: ") + check
            + QStringLiteral(" , device: \"Phone\""),
        category + QStringLiteral("Sending SSH command: ") + check
            + QStringLiteral(" , device: \"Phone\""),
        category
            + QStringLiteral("Sending SSH command: \"hatch-su systemctl restart push-daemon\" , "
                             "device: \"Phone\""),
    };
    QStringList deviceLines;
    for (const QString &line : qAsConst(capturedLines)) {
        // Applied to the lines of every category, not just the page's own, so a password logged by
        // a library further down would be found too.
        QVERIFY2(!line.contains(devicePassword), qPrintable(line));
        if (line.startsWith(category))
            deviceLines << line;
    }
    QCOMPARE(deviceLines, expected);
}

// Makes three rows for each of the two choosers. A text that is not empty counts as valid without
// a look at the file system, and an empty one is left to the chooser's default validation.
void tst_ServicePage::validators_data()
{
    QTest::addColumn<QByteArray>("chooser");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("useDefault");

    for (const char *chooser : {"certFileChooser", "keyFileChooser"}) {
        const QByteArray name(chooser);
        QTest::newRow((name + " missing file").constData())
            << name << QStringLiteral("/nonexistent/server.pem") << false;
        // A single space is not empty, so it follows the same rule as a path and is accepted.
        QTest::newRow((name + " single space").constData()) << name << QStringLiteral(" ") << false;
        QTest::newRow((name + " empty").constData()) << name << QString() << true;
    }
}

void tst_ServicePage::validators()
{
    QFETCH(QByteArray, chooser);
    QFETCH(QString, text);
    QFETCH(bool, useDefault);

    ServiceOptionsDialog page;
    auto pathChooser = child<Utils::PathChooser>(&page, chooser.constData());
    Utils::FancyLineEdit *edit = pathChooser->lineEdit();
    edit->setText(text);
    edit->validate();
    if (!useDefault) {
        QVERIFY(edit->isValid());
        QVERIFY(edit->errorMessage().isEmpty());
        QVERIFY(pathChooser->isValid());
        return;
    }
    // The outcome for an empty text is taken from the chooser's own default function, so the test
    // holds whatever message the library words for it.
    QString expectedMessage;
    const bool expected = pathChooser->defaultValidationFunction()(edit, &expectedMessage);
    QCOMPARE(edit->isValid(), expected);
    QCOMPARE(pathChooser->isValid(), expected);
    QCOMPARE(edit->errorMessage(), expectedMessage);
}

// Shows that settings() takes just the two file paths from the widgets and everything else from
// the store at the moment of the call.
void tst_ServicePage::settingsRoundTrip()
{
    Settings stored;
    stored.configuration.certificateFile = QStringLiteral("/stored/cert.pem");
    stored.configuration.keyFile = QStringLiteral("/stored/key.pem");
    stored.configuration.endpoint.port = 11500;
    stored.notification.category = 7;
    stored.notification.title = QStringLiteral("Stored title");
    stored.protocolVersion = 2;
    stored.save(m_settings.get());

    ServiceOptionsDialog page;
    Settings shown = stored;
    shown.configuration.certificateFile = QStringLiteral("/chosen/cert.pem");
    shown.configuration.keyFile = QStringLiteral("/chosen/key.pem");
    // Above the spin box maximum of 20000, so the box clamps it. The result must still carry the
    // stored port 11500 and neither of these two numbers.
    shown.configuration.endpoint.port = 30000;
    page.setSettings(shown);
    QCOMPARE(child<Utils::PathChooser>(&page, "certFileChooser")->path(),
             QStringLiteral("/chosen/cert.pem"));
    QCOMPARE(child<QSpinBox>(&page, "portSpinBox")->value(), 20000);

    // Another page stores new message defaults meanwhile.
    Settings other = stored;
    other.notification.sound = QStringLiteral("bell.wav");
    // Stored after the page was loaded. A page that returned the settings it was given would undo
    // this change when its result is saved.
    other.save(m_settings.get());

    const Settings result = page.settings();
    Settings expected = other;
    expected.configuration.certificateFile = QStringLiteral("/chosen/cert.pem");
    expected.configuration.keyFile = QStringLiteral("/chosen/key.pem");
    QVERIFY2(result == expected, "only the two paths come from the page");
    QCOMPARE(result.configuration.endpoint.port, quint16(11500));
    QCOMPARE(result.notification.sound, QStringLiteral("bell.wav"));

    // The settings object is shared by the tests, so the group is removed to let later pages start
    // from the defaults again.
    m_settings->remove(QLatin1String(Constants::SETTINGS_GROUP));
    m_settings->sync();
}

// The label must follow the server instance from the start and be refreshed when the status signal
// arrives.
void tst_ServicePage::serverStatus()
{
    ServiceOptionsDialog page;
    QCOMPARE(child<QLabel>(&page, "serviceStateLabel")->text(), serverInstance()->statusText());
    QVERIFY(child<QPlainTextEdit>(&page, "devicesTextEdit")->toPlainText().isEmpty());
    // The label shows the server's own status text, not the value the signal carries.
    child<QLabel>(&page, "serviceStateLabel")->setText(QStringLiteral("outdated"));
    // The signal is emitted with Error while the server's real state has not changed, so a label
    // that used the argument would show another text than statusText().
    emit serverInstance()->statusChanged(Server::Error);
    QCOMPARE(child<QLabel>(&page, "serviceStateLabel")->text(), serverInstance()->statusText());
}

// Takes one server through a failed start, a good one and a stop while a page is open, and checks
// that the label follows without being reopened.
void tst_ServicePage::serverStoppedAfterFailedStart()
{
    const TestSupport::TestCertificate &pair = TestSupport::TestCertificate::shared();
    QVERIFY2(pair.isValid(), qPrintable(pair.errorString()));
    Server *server = serverInstance();
    server->setCertificateFile(pair.certificateFile());
    server->setKeyFile(pair.keyFile());
    auto occupier = std::make_unique<QTcpServer>();
    // Port 0 lets the system pick a free port. While this socket listens there the server cannot
    // bind the same port.
    QVERIFY2(occupier->listen(QHostAddress::AnyIPv4, 0), qPrintable(occupier->errorString()));
    server->setPort(occupier->serverPort());

    ServiceOptionsDialog page;
    auto status = child<QLabel>(&page, "serviceStateLabel");
    QVERIFY2(!server->start(), "the port is in use");
    QCOMPARE(status->text(), QStringLiteral("error"));
    // Frees the port, so the same server with unchanged settings can start now. This shows that a
    // failed start does not stay in the way of a later one.
    occupier.reset();
    QVERIFY2(server->start(), qPrintable(server->errorString()));
    QCOMPARE(status->text(), QStringLiteral("running"));
    server->stop();
    QCOMPARE(status->text(), QStringLiteral("stopped"));
}

// Follows the list of connected devices as clients announce themselves and leave, with one id
// shared by two connections.
void tst_ServicePage::connectedDevicesList()
{
    QString error;
    QVERIFY2(startPushServer(&error), qPrintable(error));
    Server *server = serverInstance();
    // Declared before the page and the clients, so it runs after they are destroyed. It also stops
    // the shared server when a check fails and returns early.
    auto stopServer = qScopeGuard([server] { server->stop(); });

    ServiceOptionsDialog page;
    auto devices = child<QPlainTextEdit>(&page, "devicesTextEdit");
    auto status = child<QLabel>(&page, "serviceStateLabel");
    QCOMPARE(status->text(), QStringLiteral("running"));
    QVERIFY(devices->toPlainText().isEmpty());

    TestSupport::DeviceClient first;
    QVERIFY2(first.connectToServer(server->serverPort()), qPrintable(first.errorString()));
    QVERIFY(first.sendConnectDevice(QStringLiteral("device-one")));
    // The list shows short ids, not whole ones: "device-one" appears as its first five characters
    // with dots, and "ab" further down as "a...". Each entry ends with a line feed.
    QTRY_COMPARE_WITH_TIMEOUT(devices->toPlainText(), QStringLiteral("devic...\n"), 10000);
    QCOMPARE(status->text(), QStringLiteral("connected"));

    // The same id over a second connection is listed once.
    TestSupport::DeviceClient again;
    QVERIFY2(again.connectToServer(server->serverPort()), qPrintable(again.errorString()));
    QVERIFY(again.sendConnectDevice(QStringLiteral("device-one")));
    // The server keeps one entry per connection, so the same id counts twice here, while
    // uniqueKeys() and the page list it once.
    QTRY_COMPARE_WITH_TIMEOUT(server->devices().size(), 2, 10000);
    QCOMPARE(devices->toPlainText(), QStringLiteral("devic...\n"));

    TestSupport::DeviceClient second;
    QVERIFY2(second.connectToServer(server->serverPort()), qPrintable(second.errorString()));
    QVERIFY(second.sendConnectDevice(QStringLiteral("ab")));
    QTRY_COMPARE_WITH_TIMEOUT(server->devices().uniqueKeys().size(), 2, 10000);
    QStringList expected;
    // The order of the keys is up to the container and need not be that of the connections, so the
    // expected text is built in the same order. Joining entries that already end in a line feed
    // leaves an empty line between them.
    for (const DeviceId &id : server->devices().uniqueKeys())
        expected << id.shortId + QLatin1Char('\n');
    QCOMPARE(devices->toPlainText(), expected.join(QLatin1Char('\n')));
    QVERIFY(devices->toPlainText().contains(QStringLiteral("a...\n")));

    first.disconnectFromServer();
    again.disconnectFromServer();
    // The id goes from the list only when both of its connections are closed; after that just the
    // second client's entry is left.
    QTRY_COMPARE_WITH_TIMEOUT(devices->toPlainText(), QStringLiteral("a...\n"), 10000);
    second.disconnectFromServer();
    QTRY_VERIFY_WITH_TIMEOUT(devices->toPlainText().isEmpty(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("running"), 10000);
}

// A client chooses its own device id, so the page must show it on one line and at a limited
// length, whatever it contains.
void tst_ServicePage::connectedDevicesShownAsText()
{
    QString error;
    QVERIFY2(startPushServer(&error), qPrintable(error));
    Server *server = serverInstance();
    auto stopServer = qScopeGuard([server] { server->stop(); });

    ServiceOptionsDialog page;
    auto devices = child<QPlainTextEdit>(&page, "devicesTextEdit");
    // A line feed in the id would otherwise list a second, made-up device.
    const QString id = QStringLiteral("dev\nforged-") + QString(1000, QLatin1Char('x'));
    TestSupport::DeviceClient client;
    QVERIFY2(client.connectToServer(server->serverPort()), qPrintable(client.errorString()));
    QVERIFY(client.sendConnectDevice(id));
    QTRY_VERIFY_WITH_TIMEOUT(!devices->toPlainText().isEmpty(), 10000);
    // Once the line feed is written as two characters the start is 12 characters long, so 244
    // letters fill it up to 256, and the ellipsis marks the cut.
    const QString shown
        = QStringLiteral("dev\\nforged-") + QString(256 - 12, QLatin1Char('x')) + QChar(0x2026);
    QCOMPARE(devices->toPlainText(), shown + QLatin1Char('\n'));
    // One block for the entry and one empty block after its final line feed. A line feed taken
    // over from the id would give three.
    QCOMPARE(devices->document()->blockCount(), 2);
}

namespace {

// The server's devices as the page showed them when it appended one entry at a time.
QString appendedDeviceText()
{
    QPlainTextEdit edit;
    for (const DeviceId &deviceId : serverInstance()->devices().uniqueKeys())
        edit.appendPlainText(peerText(deviceId.shortId) + QLatin1Char('\n'));
    return edit.toPlainText();
}

// Joins one connect message per id into a single buffer, so the caller can send the whole burst in
// one write and the server may find many messages in one read.
QByteArray connectFrames(const QStringList &ids)
{
    QByteArray bytes;
    for (const QString &id : ids) {
        vuk::qel::DeviceMessage message;
        message.mutable_connect_device()->set_device_id(id.toStdString());
        bytes += TestSupport::DeviceClient::frame(message);
    }
    return bytes;
}

// Numbers first, so that the short ids differ.
QStringList numberedIds(int count)
{
    QStringList ids;
    // The number is padded to four digits, so 7 gives "0007-device". The short forms then differ
    // and all end in "-...", which the count in connectedDevicesText uses; ids up to 9999 keep
    // this shape.
    for (int i = 0; i < count; ++i)
        ids << QStringLiteral("%1-device").arg(i, 4, 10, QLatin1Char('0'));
    return ids;
}

} // namespace

void tst_ServicePage::connectedDevicesText_data()
{
    QTest::addColumn<int>("count");
    // The last: a burst that one connection announces in one write.
    for (int count : {0, 1, 2, 3, 3000})
        QTest::newRow(qPrintable(QStringLiteral("%1 ids").arg(count))) << count;
}

// Announces many devices at once and checks the final text, the replies, the time taken and how
// often the page rebuilt its list. The list has to be refreshed in batches, not once per device.
void tst_ServicePage::connectedDevicesText()
{
    QFETCH(int, count);
    QString error;
    QVERIFY2(startPushServer(&error), qPrintable(error));
    Server *server = serverInstance();
    auto stopServer = qScopeGuard([server] { server->stop(); });

    ServiceOptionsDialog page;
    page.show();
    auto devices = child<QPlainTextEdit>(&page, "devicesTextEdit");
    int rebuilds = 0;
    // Counts the changes to the shown document. With 3000 ids the limit of 100 below cannot be met
    // by a page that rewrites its text for each one.
    connect(devices->document(), &QTextDocument::contentsChanged, this, [&rebuilds] { ++rebuilds; });
    TestSupport::DeviceClient client;
    QVERIFY2(client.connectToServer(server->serverPort()), qPrintable(client.errorString()));
    const QStringList ids = numberedIds(count);

    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(client.sendRaw(connectFrames(ids)));
    // The server must answer each id, and the comparison below asks for the replies in the order
    // in which the ids were sent.
    QVERIFY2(client.waitForMessages(count, 15000),
             qPrintable(QStringLiteral("%1 replies").arg(client.messages().size())));
    QStringList answered;
    for (const vuk::qel::ServerMessage &message : client.messages())
        answered << QString::fromStdString(message.device_status().device_id());
    QCOMPARE(answered, ids);
    // One id over a second connection too: listed once.
    TestSupport::DeviceClient again;
    QVERIFY2(again.connectToServer(server->serverPort()), qPrintable(again.errorString()));
    if (count > 0)
        QVERIFY(again.sendConnectDevice(ids.first()));
    // The second connection adds one entry for an id that is already there, so 3 ids give 4
    // entries. With 0 ids nothing is sent over it and the size stays 0.
    QTRY_COMPARE_WITH_TIMEOUT(server->devices().size(), count + (count > 0 ? 1 : 0), 15000);

    const QString expected = appendedDeviceText();
    QCOMPARE(expected.count(QStringLiteral("-...\n")), count);
    // Polled because the page may refresh its text a little after the server's own list is
    // complete.
    QTRY_COMPARE_WITH_TIMEOUT(devices->toPlainText(), expected, 15000);
    // The page's work runs inside the server's reads: a slow page holds back every reply.
    QVERIFY2(elapsed.elapsed() < 15000, qPrintable(QStringLiteral("%1 ms").arg(elapsed.elapsed())));
    QVERIFY2(rebuilds < 100, qPrintable(QStringLiteral("%1 rebuilds").arg(rebuilds)));
    // Each device takes a line and an empty one, so 3 ids give 6 blocks. An empty document still
    // has one block, hence the minimum of 1.
    QCOMPARE(devices->document()->blockCount(), qMax(1, 2 * count));
    QVERIFY2(!devices->document()->isUndoRedoEnabled(), "the shown text keeps no undo history");
    QVERIFY2(!devices->document()->isUndoAvailable(), "the shown text keeps no undo history");

    elapsed.restart();
    // Drops both connections without a goodbye, so the 3000 entries vanish together. Emptying the
    // list has to stay within the same time limit as filling it.
    client.abort();
    again.abort();
    QTRY_VERIFY_WITH_TIMEOUT(devices->toPlainText().isEmpty(), 15000);
    QVERIFY2(elapsed.elapsed() < 15000, qPrintable(QStringLiteral("%1 ms").arg(elapsed.elapsed())));
}

// The process's server on a free port, with the shared test certificate and key.
bool tst_ServicePage::startPushServer(QString *error)
{
    const TestSupport::TestCertificate &pair = TestSupport::TestCertificate::shared();
    if (!pair.isValid()) {
        *error = pair.errorString();
        return false;
    }
    Server *server = serverInstance();
    server->setCertificateFile(pair.certificateFile());
    server->setKeyFile(pair.keyFile());
    server->setPort(0);
    if (!server->start()) {
        *error = server->errorString();
        return false;
    }
    return true;
}

// Returns at once when the shared fixture is running. Otherwise it builds a new one, also after an
// earlier failed attempt, writes the stub programs and starts the server last. On failure the step
// that failed fills the error.
bool tst_ServicePage::startSshServer(QString *error)
{
    if (m_ssh && m_ssh->isRunning())
        return true;
    m_ssh.reset(new SshServerFixture);
    // The commands under test write to fixed paths below /var/lib. A private copy of it keeps them
    // away from the files of the machine that runs the tests.
    m_ssh->setPrivateVarLib(true);
    const QByteArray recordFile
        = QDir(m_ssh->temporaryPath()).filePath(QStringLiteral("record")).toLocal8Bit();
    // Adds its own name and arguments to the record instead of touching a service. The same script
    // is installed under two names, and $0 tells which one was called.
    const QByteArray systemctl
        = "#!/bin/bash\necho \"$(basename \"$0\") $*\" >> '" + recordFile + "'\n";
    // Reads the password as one line from standard input, as the page sends it. A wrong one is
    // recorded as refused and ends with status 1; the right one is recorded and the rest of the
    // arguments runs as a command. The password itself is not written to the record.
    const QByteArray hatchSu = "#!/bin/bash\n"
                               "IFS= read -r password || exit 1\n"
                               "if [ \"$password\" != '"
                               + devicePassword.toLatin1()
                               + "' ]; then\n"
                                 "  echo \"hatch-su refused $*\" >> '"
                               + recordFile
                               + "'\n"
                                 "  exit 1\n"
                                 "fi\n"
                                 "echo \"hatch-su $*\" >> '"
                               + recordFile
                               + "'\n"
                                 "exec \"$@\"\n";
    // The sudo stub only runs its arguments, so emulator commands leave no sudo line in the
    // record. The && chain stops at the first stub that cannot be written and does not start the
    // server then.
    return m_ssh->writeStub(QStringLiteral("sudo"), "#!/bin/bash\nexec \"$@\"\n", error)
           && m_ssh->writeStub(QStringLiteral("hatch-su"), hatchSu, error)
           && m_ssh->writeStub(QStringLiteral("systemctl"), systemctl, error)
           && m_ssh->writeStub(QStringLiteral("systemctl-user"), systemctl, error)
           && m_ssh->writeBashShStub(error) && m_ssh->start(error);
}

// Gives each ssh test a fresh start on the shared server: no configuration directory and no
// record. The rm runs inside the server's namespace, where /var/lib is the private one.
void tst_ServicePage::resetRemoteState()
{
    int exitCode = -1;
    m_ssh->runInServerNamespace(QStringLiteral("rm -rf /var/lib/push-daemon"), &exitCode);
    // Returns from this helper alone when it fails. START_SSH_SERVER therefore asks
    // currentTestFailed afterwards and leaves the test.
    QCOMPARE(exitCode, 0);
    QFile::remove(QDir(m_ssh->temporaryPath()).filePath(QStringLiteral("record")));
}

// A missing file reads as empty, so an empty result means that no recording stub has run since the
// last reset.
QByteArray tst_ServicePage::record() const
{
    QFile file(QDir(m_ssh->temporaryPath()).filePath(QStringLiteral("record")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A macro and not a function, because QVERIFY2 and the return have to leave the test itself. The
// do block makes it one statement and keeps its error variable apart from the one that many tests
// declare.
#define START_SSH_SERVER()                                                                         \
    do {                                                                                           \
        QString error;                                                                             \
        QVERIFY2(startSshServer(&error), qPrintable(error));                                       \
        resetRemoteState();                                                                        \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

// The check uses test -s, which is true only for a file that exists and has a size above zero. A
// missing file and an empty one thus give the same text.
void tst_ServicePage::sshCheck_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no file") << QByteArray() << false << "config file does not exist or empty";
    QTest::newRow("empty file") << QByteArray() << true << "config file does not exist or empty";
    QTest::newRow("file with content") << QByteArray("[Remote]\n") << true << "config file exists";
}

void tst_ServicePage::sshCheck()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, exists);
    QFETCH(QString, expected);

    START_SSH_SERVER();
    if (exists) {
        QString error;
        QVERIFY2(m_ssh->writeFileInServerNamespace(configFile, contents, &error),
                 qPrintable(error));
    }
    // Runs the same case for both kinds of device. The registry is emptied first, so the page can
    // only choose the device of the current round.
    for (const int machineType : {int(IDevice::Emulator), int(IDevice::Hardware)}) {
        DeviceManager::instance()->removeAllDevices();
        addDevice(QStringLiteral("Yor.Device.Ssh"), QStringLiteral("Device"),
                  IDevice::MachineType(machineType), m_ssh->parameters());
        PromptAnswer answer(devicePassword, true);
        ServiceOptionsDialog page;
        auto state = child<QLabel>(&page, "deviceStateLabel");
        QTRY_COMPARE_WITH_TIMEOUT(state->text(), expected, sshTimeout);
        QCOMPARE(answer.prompts, 0);
    }
    // Looking at the state must change nothing: neither systemctl nor hatch-su was called by the
    // checks.
    QVERIFY(record().isEmpty());
}

// Presses Create twice over an existing file and checks the file's exact contents, the restart of
// the daemon and that the host's own file is left alone.
void tst_ServicePage::sshCreateOnEmulator()
{
    const bool hostHadFile = QFile::exists(configFile);
    START_SSH_SERVER();
    QString error;
    // The old file differs in each value and has an extra line, so leftovers would show in the
    // comparison if the command appended without removing it first.
    QVERIFY2(m_ssh->writeFileInServerNamespace(
                 configFile,
                 "[Remote]\nip=192.168.99.99\nport=12345\nconnectionValidation=true\nextra=line\n",
                 &error),
             qPrintable(error));
    addDevice(QStringLiteral("Yor.Device.Emu"), QStringLiteral("Emulator"), IDevice::Emulator,
              m_ssh->parameters());
    ServiceOptionsDialog page;
    page.show();
    auto state = child<QLabel>(&page, "deviceStateLabel");
    auto create = child<QPushButton>(&page, "createConfigButton");
    QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("config file exists"), sshTimeout);
    QVERIFY(create->isEnabled());

    const QByteArray expected = daemonConfig(QStringLiteral("10.0.2.2")).toLatin1();
    // The second round starts from the file written by the first. Appending would double its
    // contents, while the record should grow by just one restart per press.
    for (int round = 1; round <= 2; ++round) {
        create->click();
        // Read without waiting: Create sets this text before the click returns. It also keeps the
        // result of an earlier round from satisfying the next wait.
        QCOMPARE(state->text(), QStringLiteral("running..."));
        QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("config file created"), sshTimeout);
        bool ok = false;
        QCOMPARE(m_ssh->readFileInServerNamespace(configFile, &ok), expected);
        QVERIFY(ok);
        QCOMPARE(record(), QByteArray("systemctl restart push-daemon\n").repeated(round));
    }

    // The machine's own /var/lib is untouched.
    QCOMPARE(QFile::exists(configFile), hostHadFile);

    // A new Show starts the check again, which now finds the created file.
    page.hide();
    page.show();
    QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("config file exists"), sshTimeout);
}

// Goes through Delete with a file, Delete without one, and Restart on the same page, and follows
// the record to see whether the daemon was restarted.
void tst_ServicePage::sshDeleteOnEmulator()
{
    START_SSH_SERVER();
    QString error;
    QVERIFY2(m_ssh->writeFileInServerNamespace(
                 configFile, daemonConfig(QStringLiteral("10.0.2.2")).toLatin1(), &error),
             qPrintable(error));
    addDevice(QStringLiteral("Yor.Device.Emu"), QStringLiteral("Emulator"), IDevice::Emulator,
              m_ssh->parameters());
    ServiceOptionsDialog page;
    auto state = child<QLabel>(&page, "deviceStateLabel");
    auto remove = child<QPushButton>(&page, "removeConfigButton");
    QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("config file exists"), sshTimeout);

    remove->click();
    QCOMPARE(state->text(), QStringLiteral("running..."));
    QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("config file deleted"), sshTimeout);
    QVERIFY(!m_ssh->fileExistsInServerNamespace(configFile));
    QCOMPARE(record(), QByteArray("systemctl restart push-daemon\n"));

    // Nothing to remove: the removal fails and the daemon is not restarted.
    remove->click();
    QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("config file was not deleted"),
                              sshTimeout);
    // The record still holds one line. The failed rm ended the chain before systemctl was reached.
    QCOMPARE(record(), QByteArray("systemctl restart push-daemon\n"));

    // A restart shows nothing until it ends.
    child<QPushButton>(&page, "restartButton")->click();
    QCOMPARE(state->text(), QStringLiteral("config file was not deleted"));
    QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("push notifications daemon restarted"),
                              sshTimeout);
    QCOMPARE(record(), QByteArray("systemctl restart push-daemon\n").repeated(2));
}

// Each row names the text that the page ends with, the exact lines the stubs recorded and whether
// the configuration file is still there.
void tst_ServicePage::sshPasswordOnHardware_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QByteArray>("expectedRecord");
    QTest::addColumn<bool>("fileLeft");

    // Two lines are recorded: hatch-su notes the accepted call and then runs systemctl, which
    // notes its own.
    QTest::newRow("restart, right password")
        << QByteArray("restartButton") << devicePassword << "push notifications daemon restarted"
        << QByteArray("hatch-su systemctl restart push-daemon\nsystemctl restart push-daemon\n")
        << true;
    QTest::newRow("restart, wrong password")
        << QByteArray("restartButton") << QStringLiteral("guess")
        << "push notifications daemon was not restarted"
        << QByteArray("hatch-su refused systemctl restart push-daemon\n") << true;
    // An empty password is still sent, as an empty line. The stub reads it and records a refusal;
    // if nothing at all had arrived, the stub would have ended without a record.
    QTest::newRow("restart, empty password")
        << QByteArray("restartButton") << QString() << "push notifications daemon was not restarted"
        << QByteArray("hatch-su refused systemctl restart push-daemon\n") << true;
    // The recorded line has no quotes because the shell has already removed them when the stub
    // prints its arguments. The double space in the command is kept, as it lies inside one
    // argument.
    QTest::newRow("delete, right password")
        << QByteArray("removeConfigButton") << devicePassword << "config file deleted"
        << QByteArray(
               "hatch-su sh -c rm /var/lib/push-daemon/push-daemon.conf &&  systemctl restart "
               "push-daemon\nsystemctl restart push-daemon\n")
        << false;
    // The euro sign has no place in Latin-1, so the page reports this itself and sends nothing.
    // The empty record proves that hatch-su was not reached.
    QTest::newRow("restart, password outside Latin-1")
        << QByteArray("restartButton") << QStringLiteral("p\u00e4\u20ac")
        << "The password holds characters that cannot be sent to the device" << QByteArray()
        << true;
    // The letter U+00E4 does exist in Latin-1, so this password is sent and the refusal comes from
    // the stub, not from the page.
    QTest::newRow("restart, Latin-1 password")
        << QByteArray("restartButton") << QStringLiteral("p\u00e4")
        << "push notifications daemon was not restarted"
        << QByteArray("hatch-su refused systemctl restart push-daemon\n") << true;
    QTest::newRow("delete, wrong password")
        << QByteArray("removeConfigButton") << QStringLiteral("guess")
        << "config file was not deleted"
        << QByteArray(
               "hatch-su refused sh -c rm /var/lib/push-daemon/push-daemon.conf &&  systemctl "
               "restart push-daemon\n")
        << true;
}

// Presses the button of the row on a hardware device, answers the prompt with the row's password
// and compares the text, the record and the file.
void tst_ServicePage::sshPasswordOnHardware()
{
    QFETCH(QByteArray, button);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    QFETCH(QByteArray, expectedRecord);
    QFETCH(bool, fileLeft);

    START_SSH_SERVER();
    QString error;
    QVERIFY2(m_ssh->writeFileInServerNamespace(configFile, "[Remote]\n", &error),
             qPrintable(error));
    addDevice(QStringLiteral("Yor.Device.Hw"), QStringLiteral("Phone"), IDevice::Hardware,
              m_ssh->parameters());
    ServiceOptionsDialog page;
    auto state = child<QLabel>(&page, "deviceStateLabel");
    // Waits for the first check to report, so that the text polled after the press cannot be its
    // late result.
    QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("config file exists"), sshTimeout);
    // On loopback no host address is found: Create stays disabled on hardware.
    QVERIFY(!child<QPushButton>(&page, "createConfigButton")->isEnabled());

    PromptAnswer answer(password, true);
    child<QPushButton>(&page, button.constData())->click();
    QCOMPARE(answer.prompts, 1);
    QTRY_COMPARE_WITH_TIMEOUT(state->text(), expected, sshTimeout);
    QCOMPARE(record(), expectedRecord);
    QCOMPARE(m_ssh->fileExistsInServerNamespace(configFile), fileLeft);
    QVERIFY2(answer.textAfterAnswer.isEmpty(), "the prompt keeps nothing of the password");
}

// Repeats the cancelled prompt against a real SSH server, where the check started by the press can
// run to its end and report.
void tst_ServicePage::sshPasswordPromptCancelled()
{
    START_SSH_SERVER();
    addDevice(QStringLiteral("Yor.Device.Hw"), QStringLiteral("Phone"), IDevice::Hardware,
              m_ssh->parameters());
    QString error;
    QVERIFY2(m_ssh->writeFileInServerNamespace(configFile, "[Remote]\n", &error),
             qPrintable(error));
    ServiceOptionsDialog page;
    auto state = child<QLabel>(&page, "deviceStateLabel");
    QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("config file exists"), sshTimeout);

    PromptAnswer answer(devicePassword, false);
    // A marker text. Since the label already read "config file exists", only a change from the
    // marker back to it proves that a new check has reported.
    state->setText(QStringLiteral("before"));
    for (const char *name : {"restartButton", "removeConfigButton"}) {
        child<QPushButton>(&page, name)->click();
        // The check that the press started goes on and reports.
        QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("config file exists"), sshTimeout);
        state->setText(QStringLiteral("before"));
    }
    QCOMPARE(answer.prompts, 2);
    QVERIFY2(record().isEmpty(), record().constData());
    QVERIFY(m_ssh->fileExistsInServerNamespace(configFile));
}

// The server is reachable but does not accept the key, so the error comes from the login and not
// from the port probe.
void tst_ServicePage::sshRefusedKey()
{
    START_SSH_SERVER();
    // Declared before the page, so the key file is removed only after the page and its running
    // command are gone.
    QTemporaryDir keys;
    const QString otherKey = keys.filePath(QStringLiteral("other_key"));
    QString error;
    QVERIFY2(SshServerFixture::generateKey(otherKey, &error), qPrintable(error));
    QSsh::SshConnectionParameters parameters = m_ssh->parameters();
    parameters.privateKeyFile = otherKey;
    addDevice(QStringLiteral("Yor.Device.Emu"), QStringLiteral("Emulator"), IDevice::Emulator,
              parameters);

    ServiceOptionsDialog page;
    auto state = child<QLabel>(&page, "deviceStateLabel");
    const QString prefix = QStringLiteral("device not connected: ");
    QTRY_VERIFY2_WITH_TIMEOUT(state->text().startsWith(prefix), qPrintable(state->text()),
                              sshTimeout);
    QVERIFY2(state->text().contains(QLatin1String("Permission denied")), qPrintable(state->text()));
    QCOMPARE(state->text(), prefix + peerText(runner(&page)->lastConnectionErrorString()));
    // The probe found the port open: the buttons stay enabled.
    QVERIFY(child<QPushButton>(&page, "restartButton")->isEnabled());
}

// Uses a fixture of its own because the test stops the server, which would take the shared one
// away from other tests.
void tst_ServicePage::sshServerStoppedAfterProbe()
{
    SshServerFixture server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    addDevice(QStringLiteral("Yor.Device.Hw"), QStringLiteral("Phone"), IDevice::Hardware,
              server.parameters());
    ServiceOptionsDialog page;
    auto state = child<QLabel>(&page, "deviceStateLabel");
    QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("config file does not exist or empty"),
                              sshTimeout);

    // The press probes the running server; while the password is asked for, it stops.
    PromptAnswer answer(devicePassword, true);
    // Stops the server between the probe and the command. The device's record stays the same, so
    // the page does send the command, unlike in deviceReplacedDuringPasswordPrompt.
    answer.beforeAnswer = [&server] { server.stop(); };
    child<QPushButton>(&page, "restartButton")->click();
    QCOMPARE(answer.prompts, 1);
    QCOMPARE(runnerCommand(&page), QStringLiteral("hatch-su systemctl restart push-daemon"));
    const QString prefix = QStringLiteral("device not connected: ");
    // The connection fails only when the command is sent, and the page must still report it with
    // the same prefix as a failed check.
    QTRY_VERIFY2_WITH_TIMEOUT(state->text().startsWith(prefix), qPrintable(state->text()),
                              sshTimeout);
    QVERIFY2(state->text().size() > prefix.size(), qPrintable(state->text()));
}

// Needs a fixture of its own because systemctl has to hang here. The page must end a command that
// passes its limit and say so, instead of staying on the old text.
void tst_ServicePage::sshCommandTimesOut()
{
    SshServerFixture server;
    QString error;
    // The daemon's restart never returns.
    const QByteArray hanging = "#!/bin/bash\nexec sleep 120\n";
    QVERIFY2(server.writeStub(QStringLiteral("sudo"), "#!/bin/bash\nexec \"$@\"\n", &error)
                 && server.writeStub(QStringLiteral("systemctl"), hanging, &error)
                 && server.writeStub(QStringLiteral("systemctl-user"), hanging, &error)
                 && server.start(&error),
             qPrintable(error));
    addDevice(QStringLiteral("Yor.Device.Emu"), QStringLiteral("Emulator"), IDevice::Emulator,
              server.parameters());
    ServiceOptionsDialog page;
    QCOMPARE(page.commandTimeout(), 30000);
    auto state = child<QLabel>(&page, "deviceStateLabel");
    QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("config file does not exist or empty"),
                              sshTimeout);

    // Short from here on, so that the check above is not cut on a loaded machine.
    page.setCommandTimeout(1500);

    child<QPushButton>(&page, "restartButton")->click();
    // The command has to be running before the timeout is awaited; otherwise the check on its
    // process at the end could pass for a process that had not started.
    QVERIFY(waitForStart(&page));
    QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("command timed out"), sshTimeout);
    QSsh::SshRemoteProcessRunner *ended = runner(&page);
    QVERIFY(ended);
    QVERIFY2(!ended->isProcessRunning(), "the command's ssh is ended");
    // Confirms that the runner examined is the one of the restart and not that of the check before
    // it.
    QVERIFY2(ended->command().startsWith(QStringLiteral("sudo systemctl")),
             qPrintable(ended->command()));
}

// Child mode: SETTINGSDIR [STORED]: stores STORED as the protocol version (absent: no key),
// presses Restart, Create and Delete, stores another version, presses Restart again, and
// prints the four commands, line feeds escaped, one per line.
static int runRestartCommandChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    registerSettingsMetaTypes();
    QDir().mkpath(QString::fromLocal8Bit(argv[2]));
    QSettings settings(
        QDir(QString::fromLocal8Bit(argv[2])).filePath(QStringLiteral("ide-host.ini")),
        QSettings::IniFormat);
    // Spelled out instead of taken from a constant, so a renamed key in the program makes the rows
    // with a stored value fail.
    const QString key = QStringLiteral("TavorinPlugin/ProtocolVersion");
    if (argc > 3)
        settings.setValue(key, QString::fromLocal8Bit(argv[3]));
    else
        settings.remove(key);
    Core::ICore core(&settings);
    QSsh::SshRemoteProcessRunner::setKnownHostsFile(
        QDir(QString::fromLocal8Bit(argv[2])).filePath(QStringLiteral("known_hosts")));
    resetServerInstance(new Server(Constants::DEFAULT_PROTOCOL_VERSION));

    ClosingListener device;
    addDevice(QStringLiteral("Yor.Device.Emu"), QStringLiteral("Emulator"), IDevice::Emulator,
              sshParameters(QStringLiteral("127.0.0.1"), device.serverPort()));
    ServiceOptionsDialog page;
    QTextStream out(stdout);
    // Needs no prompt helper, since the only device is an emulator and its commands ask for no
    // password. Line feeds are escaped because the parent splits the output into lines.
    auto press = [&page, &out](const char *slot) {
        QMetaObject::invokeMethod(&page, slot);
        out << runnerCommand(&page).replace(QLatin1Char('\n'), QLatin1String("\\n")) << '\n';
    };
    press("on_restartButton_clicked");
    press("on_createConfigButton_clicked");
    press("on_removeConfigButton_clicked");
    // Picks a version that would lead to the other program: an absent key or 2 becomes 3, while 3,
    // 0 and "two", which converts to 0, become 2. If the page read the version again, the last
    // line would differ from the first.
    settings.setValue(key, settings.value(key, 2u).toUInt() == 2 ? 3u : 2u);
    press("on_restartButton_clicked");
    DeviceManager::instance()->removeAllDevices();
    return 0;
}

// Child mode: SETTINGSDIR: shows a page without a device under a translator that names the
// context, and prints the restart button's tool tip.
static int runHintChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    registerSettingsMetaTypes();
    QDir().mkpath(QString::fromLocal8Bit(argv[2]));
    QSettings settings(
        QDir(QString::fromLocal8Bit(argv[2])).filePath(QStringLiteral("ide-host.ini")),
        QSettings::IniFormat);
    Core::ICore core(&settings);
    resetServerInstance(new Server(Constants::DEFAULT_PROTOCOL_VERSION));
    ContextTranslator translator;
    QCoreApplication::installTranslator(&translator);
    ServiceOptionsDialog page;
    page.show();
    // The temporary stream writes out its buffer when it is destroyed at the end of the statement,
    // so the text is complete before the process ends.
    QTextStream(stdout) << child<QPushButton>(&page, "restartButton")->toolTip() << '\n';
    return 0;
}

// The child options are handled before the application object is made, since each child creates
// its own and a process can have just one.
int main(int argc, char **argv)
{
    // Three arguments are the least a child needs: the program, the option and the settings
    // directory, which it reads from argv[2] without checking again.
    if (argc >= 3 && qstrcmp(argv[1], childOption) == 0)
        return runRestartCommandChild(argc, argv);
    if (argc >= 3 && qstrcmp(argv[1], hintChildOption) == 0)
        return runHintChild(argc, argv);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_ServicePage test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_servicepage.moc"
