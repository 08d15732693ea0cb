// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "checklist.h"
#include "testsupport.h"
#include "constants.h"
#include "ioutputpane.h"
#include "optionsdialog.h"
#include "optionspage.h"
#include "server.h"
#include "settings.h"
#include "tunedlineedit.h"

#include "deviceclient.h"
#include "testcertificate.h"

#include <core/icore.h>
#include <core/outputwindow.h>
#include <core/settingsdialog.h>
#include <projectexplorer/devicemanager.h>
#include <utils/icon.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardItemModel>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>
#include <QTranslator>
#include <QVBoxLayout>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

using namespace Tavorin::Internal;
using TestSupport::DeviceClient;

namespace {

// A line starts with a 24-hour time of 8 characters and one blank, as in "12:00:00 Device
// connected: ...". Those 9 characters are why tests compare mid(9) of a line.
const char TIME_PATTERN[] = "^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9] ";

// A page at the id that the pane's settings button opens, so the host's dialog can show it.
class EmptyDialog : public OptionsDialog
{
public:
    void setSettings(const Settings &) override {}
    // Gives back the store as it is, since the page has no editors of its own to lay over it.
    Settings settings() const override
    {
        Settings settings;
        settings.load(Core::ICore::settings());
        return settings;
    }
};

using TestSupport::ContextTranslator;

// Tells which override cursor is active, or -1 if there is none. Tests preset their variables to
// -2, a value never returned here, so they can tell "no cursor" from "the slot never ran".
int overrideCursorShape()
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    return cursor ? int(cursor->shape()) : -1;
}

// Brings both sides of a comparison to one pixel format, so that only the visible content can make
// them differ.
QImage image(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

sockaddr_in secondLoopback(quint16 port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(0x7f000002);
    address.sin_port = htons(port);
    return address;
}

// The hardware device's SSH port on 127.0.0.2: each device check of its connections probes it.
class ProbeCounter
{
public:
    ProbeCounter()
    {
        // A bare socket is used because nobody accepts during the test: the system completes each
        // connection into the backlog, where it waits until takeProbes() counts it. A QTcpServer
        // would need the event loop to do that.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = secondLoopback(0);
        socklen_t length = sizeof address;
        // A backlog that holds every probe of a burst, however many the pane makes.
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(m_fd, 4096) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            // Any failed step leaves the port at 0, which the test checks before it goes on, and
            // errno is read before another call can change it.
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        // The port was chosen by the system during bind, so it is known only after getsockname().
        m_port = ntohs(address.sin_port);
    }
    ~ProbeCounter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    ProbeCounter(const ProbeCounter &) = delete;
    ProbeCounter &operator=(const ProbeCounter &) = delete;

    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }

    // Counted without the event loop (-1 on a failure); a connection of its own marks the end.
    int takeProbes()
    {
        // This connection is made after all probes, and the backlog hands connections out in the
        // order they came, so everything accepted before it is a probe.
        const int own = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto closeOwn = qScopeGuard([own] { ::close(own); });
        sockaddr_in address = secondLoopback(m_port);
        socklen_t length = sizeof address;
        // Succeeds without an accept, as the system completes the connection by itself.
        // getsockname() then gives the local port by which the marker is recognized below.
        if (::connect(own, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::getsockname(own, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return -1;
        const quint16 ownPort = ntohs(address.sin_port);
        int probes = 0;
        for (;;) {
            pollfd ready = {m_fd, POLLIN, 0};
            // Waits up to 5 seconds for the next connection, so a lost marker ends in -1 instead
            // of blocking the test forever.
            if (::poll(&ready, 1, 5000) != 1)
                return -1;
            sockaddr_in peer = {};
            socklen_t peerLength = sizeof peer;
            const int accepted
                = ::accept4(m_fd, reinterpret_cast<sockaddr *>(&peer), &peerLength, SOCK_CLOEXEC);
            if (accepted < 0)
                return -1;
            ::close(accepted);
            // The marker has arrived, so the count is complete and the backlog is empty; the next
            // call counts from zero. With 24 probes waiting, the 25th accepted connection is the
            // marker and the result is 24.
            if (ntohs(peer.sin_port) == ownPort)
                return probes;
            ++probes;
        }
    }

private:
    // Stays -1 when no socket could be made, and the destructor then has nothing to close.
    int m_fd = -1;
    quint16 m_port = 0;
    QString m_error;
};

// The tool tip of the widget as a person reads it: Qt's tip label, rendered as it renders.
QString shownToolTip(QWidget *widget)
{
    // Sends the help event that resting the mouse would cause, at a point just inside the widget,
    // so the widget's normal tool tip handling runs without a real pointer.
    const QPoint inside(2, 2);
    QHelpEvent event(QEvent::ToolTip, inside, widget->mapToGlobal(inside));
    QCoreApplication::sendEvent(widget, &event);
    QLabel *tip = nullptr;
    // Qt shows tips in a private label class that has no public accessor, so the label is found by
    // its class name among the top-level windows.
    for (QWidget *topLevel : QApplication::topLevelWidgets()) {
        if (topLevel->inherits("QTipLabel"))
            tip = qobject_cast<QLabel *>(topLevel);
    }
    // A hidden or outdated label counts as no tip: it has to be visible and show the text that
    // QToolTip holds now.
    if (!tip || !QToolTip::isVisible() || tip->text() != QToolTip::text())
        return QStringLiteral("(no tool tip shown)");
    // Plain text is returned as it is. Text that Qt would render as HTML is rendered here too and
    // read back, so markup that took effect is missing from the result, while escaped markup comes
    // back as the characters a person sees.
    const QString text = tip->text();
    if (tip->textFormat() == Qt::PlainText
        || (tip->textFormat() == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

} // namespace

// The tests run a real server on a local port with real clients and look at the pane through its
// tool bar widgets and output window. The server, the host's core and the device manager are
// shared by the whole process, so init() and cleanup() restore them around every test.
class tst_OutputPane : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void construction();
    void paneOperations();
    void focus();
    void translationContexts();
    void tunedLineEdit();
    void fieldToolTips();
    void statusBlankBeforeFirstReport();
    void status_data();
    void status();
    void stoppedAfterFailedStart();
    void connectAndDisconnect();
    void disconnectKeepsOtherTick();
    void closedDeviceListShowsTickedDevicesOnly();
    void registration_data();
    void registration();
    void confirmation_data();
    void confirmation();
    void sendButtonFollowsFields_data();
    void sendButtonFollowsFields();
    void returnWithoutApplicationIdSendsNothing();
    void sendToThreeDevices();
    void deviceDroppedByCheckBeforeSend();
    void tickDropsUnreachableDevice();
    void optionsButtonChecksDevicesThenOpensPage();
    void currentDeviceStored_data();
    void currentDeviceStored();
    void currentDeviceRestoredOnFirstRebuild();
    void currentDeviceNotRestoredWhileTicked();
    void currentDeviceRestoredAgainAfterUntick();
    void restoredDeviceDroppedByItsCheck();
    void toolBarDestroyedBeforePane();
    void toolBarWidgetsNoHostTookAreDeleted();
    void peerTextShownAsText_data();
    void peerTextShownAsText();
    void registeredIdSentExactly_data();
    void registeredIdSentExactly();
    void outputKeepsNewestLines();
    void burstRebuildsDeviceListOnce();
    void sameShortIdDevicesBothServed();
    void eachBurstChecksEachTickedDeviceOnce();
    void peerToolTipsShownAsText_data();
    void peerToolTipsShownAsText();

private:
    // Helpers for the tests. The usual order is storeCurrentDevice() or addHardwareDevice(), then
    // startServer(), createPane() and connectDevice(); connectDevice() needs a running server,
    // while the status tests make the pane first to watch the start.
    bool startServer();
    void createPane();
    void destroyPane();
    DeviceClient *connectDevice(const QString &id, const QHostAddress &local = QHostAddress());
    void addHardwareDevice(quint16 sshPort);
    void storeCurrentDevice(const QStringList &hashes);
    QStringList lines() const;
    QColor lineColor(int line) const;
    void verifyLine(int line, const QString &text, Utils::OutputFormat format) const;
    int rowOf(const QString &id) const;

    // The accessors rely on the order of toolBarWidgets(), 0 to 7 from the status label to the
    // send button. A null result means another type at that place; at() must not be used once the
    // list is empty, as after the host has destroyed the widgets.
    QLabel *statusLabel() const { return qobject_cast<QLabel *>(m_pane->toolBarWidgets().at(0)); }
    QToolButton *optionsButton() const
    {
        return qobject_cast<QToolButton *>(m_pane->toolBarWidgets().at(1));
    }
    QLabel *deviceLabel() const { return qobject_cast<QLabel *>(m_pane->toolBarWidgets().at(2)); }
    CheckList *deviceList() const { return qobject_cast<CheckList *>(m_pane->toolBarWidgets().at(3)); }
    // Needs dynamic_cast: TunedLineEdit has no meta-object of its own, as the test tunedLineEdit()
    // checks, so qobject_cast cannot tell it from its base class.
    TunedLineEdit *appIdEdit() const
    {
        return dynamic_cast<TunedLineEdit *>(m_pane->toolBarWidgets().at(4));
    }
    QLabel *messageLabel() const { return qobject_cast<QLabel *>(m_pane->toolBarWidgets().at(5)); }
    TunedLineEdit *messageEdit() const
    {
        return dynamic_cast<TunedLineEdit *>(m_pane->toolBarWidgets().at(6));
    }
    QToolButton *sendButton() const
    {
        return qobject_cast<QToolButton *>(m_pane->toolBarWidgets().at(7));
    }

    // Declared first and so destroyed last, after the settings whose file lies in it.
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<Core::ICore> m_core;
    std::unique_ptr<IOutputPane> m_pane;
    // Takes the place of the host's window and becomes the parent of the tool bar widgets and of
    // the output window.
    std::unique_ptr<QWidget> m_host;
    // Only borrowed: the window belongs to m_host and the pointer has to be set to null when that
    // goes.
    Core::OutputWindow *m_output = nullptr;
    // Holds the clients behind pointers, so the addresses that connectDevice() returns stay valid
    // while the vector grows.
    std::vector<std::unique_ptr<DeviceClient>> m_clients;
};

void tst_OutputPane::initTestCase()
{
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
    // All tests use one key pair, made once, and it is checked here so that a failure is reported
    // before any server needs it.
    const TestSupport::TestCertificate &pair = TestSupport::TestCertificate::shared();
    QVERIFY2(pair.isValid(), qPrintable(pair.errorString()));
    // Has to precede the first save or load of a Settings object, whose parts are stored as
    // variants of custom types.
    registerSettingsMetaTypes();
    m_settings = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("ide-host.ini")),
                                             QSettings::IniFormat);
    // The pane and the pages reach the store through the core, so this is the object whose
    // contents the tests prepare and inspect.
    m_core = std::make_unique<Core::ICore>(m_settings.get());
}

void tst_OutputPane::init()
{
    // A remembered device left in the store by one test would be ticked by the pane of the next.
    m_settings->clear();
    m_settings->sync();
    // Every test and data row gets a new server without devices or an earlier status. It is
    // configured but not started, so a test decides whether the pane is made before or after the
    // start.
    resetServerInstance(new Server(2));
    Server *server = serverInstance();
    server->setCertificateFile(TestSupport::TestCertificate::shared().certificateFile());
    server->setKeyFile(TestSupport::TestCertificate::shared().keyFile());
}

void tst_OutputPane::cleanup()
{
    // The pane goes first, while the server whose signals it follows still exists; the clients go
    // after the server, so no test sees their disconnection. The device manager outlives the test,
    // so its devices are removed by hand.
    destroyPane();
    resetServerInstance(nullptr);
    m_clients.clear();
    ProjectExplorer::DeviceManager::instance()->removeAllDevices();
}

void tst_OutputPane::cleanupTestCase()
{
    m_core.reset();
    m_settings.reset();
}

bool tst_OutputPane::startServer()
{
    Server *server = serverInstance();
    // The port is found free first and listened on later, so another process can take it in
    // between. Five attempts, each with a new port, make that chance negligible; on false the
    // caller prints the server's error.
    for (int attempt = 0; attempt < 5; ++attempt) {
        server->setPort(TestSupport::portForLaterListen());
        if (server->start())
            return true;
    }
    return false;
}

void tst_OutputPane::createPane()
{
    // A pane can be made before or after devices connect: in the second case its list shows the
    // server's present devices at once.
    m_pane = std::make_unique<IOutputPane>();
    m_host = std::make_unique<QWidget>();
    // Adding the tool bar to the host's layout makes m_host the parent of all the widgets. From
    // then on the host deletes them and not the pane, which toolBarDestroyedBeforePane() depends
    // on.
    auto layout = new QVBoxLayout(m_host.get());
    auto toolBar = new QHBoxLayout;
    for (QWidget *widget : m_pane->toolBarWidgets())
        toolBar->addWidget(widget);
    layout->addLayout(toolBar);
    // Passing the host as parent makes it the owner of the output window.
    m_output = qobject_cast<Core::OutputWindow *>(m_pane->outputWidget(m_host.get()));
    layout->addWidget(m_output);
    m_host->resize(1400, 400);
}

// Ends the pane while its widgets still exist, which is when it writes the ticked devices to the
// store. Tests call this to check or reuse what was stored; the call in cleanup() then finds null
// pointers and does nothing.
void tst_OutputPane::destroyPane()
{
    m_pane.reset();
    m_host.reset();
    m_output = nullptr;
}

// Returns only when the device is in the server's table and its first answer has been received and
// dropped. On failure it warns and returns null, so callers check the result. The id has to be
// new, because success is seen by the table growing.
DeviceClient *tst_OutputPane::connectDevice(const QString &id, const QHostAddress &local)
{
    auto client = std::make_unique<DeviceClient>();
    client->setLocalAddress(local);
    if (!client->connectToServer(serverInstance()->serverPort())) {
        qWarning("connection failed: %s", qPrintable(client->errorString()));
        return nullptr;
    }
    // Taken before the request, as the server may register the device as soon as the event loop
    // runs.
    const int before = serverInstance()->devices().uniqueKeys().size();
    if (!client->sendConnectDevice(id))
        return nullptr;
    // Waiting runs the event loop, so the pane handles the server's signals during this call too.
    // It may still have a list rebuild to do afterwards, which is why tests wait for the row
    // count.
    if (!QTest::qWaitFor([&] { return serverInstance()->devices().uniqueKeys().size() > before; },
                         5000)) {
        qWarning("the server did not register %s", qPrintable(id));
        return nullptr;
    }
    // The device-status reply, so that later waits see only what follows.
    if (!client->waitForMessages(1, 5000)) {
        qWarning("no device status for %s", qPrintable(id));
        return nullptr;
    }
    client->clearReceived();
    m_clients.push_back(std::move(client));
    return m_clients.back().get();
}

void tst_OutputPane::addHardwareDevice(quint16 sshPort)
{
    QSsh::SshConnectionParameters ssh;
    ssh.setHost(QStringLiteral("127.0.0.2"));
    ssh.setPort(sshPort);
    ssh.setUserName(QStringLiteral("defaultuser"));
    ProjectExplorer::DeviceManager::instance()->addDevice(ProjectExplorer::IDevice::create(
        Utils::Id(Constants::DEVICE_TYPE), ProjectExplorer::IDevice::Hardware,
        Utils::Id("Test.Hardware.Device"), QStringLiteral("Test phone"), ssh));
}

// Takes hashes of full device ids as decimal text, the form in which the pane stores them. The
// group is closed again because the pane uses the same settings object and would otherwise write
// below it.
void tst_OutputPane::storeCurrentDevice(const QStringList &hashes)
{
    m_settings->beginGroup(QLatin1String(Constants::SETTINGS_GROUP));
    m_settings->setValue(QLatin1String(Constants::SETTINGS_KEY_CURRENT_DEVICE), hashes);
    m_settings->endGroup();
}

QStringList tst_OutputPane::lines() const
{
    // Every line ends with a line feed, so splitting gives one empty text at the end, which is
    // removed. An empty window splits into a single empty text and thus gives no lines.
    QStringList all = m_output->toPlainText().split(QLatin1Char('\n'));
    if (!all.isEmpty() && all.constLast().isEmpty())
        all.removeLast();
    return all;
}

QColor tst_OutputPane::lineColor(int line) const
{
    // Blocks and lines correspond one to one, so the index is the same as in lines(). The first
    // piece of the line stands for the whole, as each line is written in one format.
    const QTextBlock block = m_output->document()->findBlockByNumber(line);
    return block.begin().fragment().charFormat().foreground().color();
}

// Compares text and colour of a line but only the form of its time. A failed check leaves just
// this function, so the calling test goes on, though it is marked as failed.
void tst_OutputPane::verifyLine(int line, const QString &text, Utils::OutputFormat format) const
{
    const QStringList all = lines();
    // Tells of a missing line with the whole output instead of running past the end of the list.
    QVERIFY2(line < all.size(), qPrintable(QStringLiteral("no line %1 in:\n").arg(line)
                                           + all.join(QLatin1Char('\n'))));
    const QString written = all.at(line);
    QVERIFY2(QRegularExpression(QLatin1String(TIME_PATTERN)).match(written).hasMatch(),
             qPrintable(written));
    QCOMPARE(written.mid(9), text);
    QCOMPARE(lineColor(line), Core::OutputWindow::formatColor(format));
}

int tst_OutputPane::rowOf(const QString &id) const
{
    for (int row = 0; row < deviceList()->count(); ++row) {
        // Rows are found by the full id kept in this role. The visible text is only the short id,
        // which two devices can share.
        if (deviceList()->itemData(row, Qt::UserRole + 1).toString() == id)
            return row;
    }
    return -1;
}

// Pins down the pane as it is before any event: the widgets and their order, texts, icons, sizes,
// slots and the state of the output window.
void tst_OutputPane::construction()
{
    createPane();
    const QList<QWidget *> widgets = m_pane->toolBarWidgets();
    QCOMPARE(widgets.size(), 8);
    // Each accessor casts the widget at its place, so a null here means that the order or a type
    // has changed, which would mislead every other test.
    QVERIFY(statusLabel() && optionsButton() && deviceLabel() && deviceList() && appIdEdit()
            && messageLabel() && messageEdit() && sendButton());

    QVERIFY(statusLabel()->text().isEmpty());
    QCOMPARE(deviceLabel()->text(), QStringLiteral("Device:"));
    QCOMPARE(messageLabel()->text(), QStringLiteral("Message:"));
    QCOMPARE(messageLabel()->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(deviceList()->sizeAdjustPolicy(), QComboBox::AdjustToContents);
    QCOMPARE(deviceList()->count(), 0);

    QCOMPARE(optionsButton()->toolTip(), QStringLiteral("Open Settings Page"));
    QVERIFY(!optionsButton()->autoRaise());
    // Icons made separately have no useful equality, so one size of each is rendered and the
    // pixels are compared.
    QCOMPARE(image(optionsButton()->icon().pixmap(16, 16)),
             image(Utils::Icons::SETTINGS_TOOLBAR.icon().pixmap(16, 16)));
    QCOMPARE(sendButton()->toolTip(), QStringLiteral("Send push notification"));
    QVERIFY(sendButton()->autoRaise());
    QVERIFY2(!sendButton()->isEnabled(), "nothing to send yet");
    QCOMPARE(image(sendButton()->icon().pixmap(16, 16)),
             image(Utils::Icons::RUN_SMALL_TOOLBAR.icon().pixmap(16, 16)));

    QCOMPARE(appIdEdit()->placeholderText(), QStringLiteral("Application ID"));
    QCOMPARE(messageEdit()->placeholderText(), QStringLiteral("Push notification text"));
    QCOMPARE(appIdEdit()->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
    QCOMPARE(appIdEdit()->sizePolicy().verticalPolicy(), QSizePolicy::Ignored);
    QCOMPARE(messageEdit()->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(messageEdit()->sizePolicy().verticalPolicy(), QSizePolicy::Ignored);
    QCOMPARE(appIdEdit()->sizeHint(), QSize(200, 25));
    QCOMPARE(messageEdit()->sizeHint(), QSize(600, 25));

    // The pane's own meta-object: the seven private slots in their order, nothing else.
    const QMetaObject *meta = &IOutputPane::staticMetaObject;
    QCOMPARE(meta->superClass(), &Core::IOutputPane::staticMetaObject);
    // The order counts as well as the names, since both lists are compared as they stand.
    QCOMPARE(TestSupport::privateSlots(meta),
             QStringList({"sendMessage()", "updateUi()", "updateSendButton()",
                          "showOptionsDialog()",
                          "onStatusChanged(Tavorin::Internal::Server::Status)",
                          "onDeviceConnected(Tavorin::Internal::DeviceId)",
                          "onDeviceDisconnected(Tavorin::Internal::DeviceId)"}));
    // Count equal to offset: the pane adds no property to those of its base class.
    QCOMPARE(meta->propertyCount(), meta->propertyOffset());

    QVERIFY(m_output);
    QVERIFY(m_output->isReadOnly());
    QVERIFY(m_output->toPlainText().isEmpty());
    QCOMPARE(m_output->parentWidget(), m_host.get());
    QVERIFY(m_output->context().contains(Utils::Id(Constants::PANE_CONTEXT)));
    const QPalette palette = m_output->palette();
    // The selection colours have to be the same whether the window is active, inactive or
    // disabled, so selected text stays as visible when the focus is elsewhere.
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
        QCOMPARE(palette.color(QPalette::Inactive, role), palette.color(QPalette::Active, role));
        QCOMPARE(palette.color(QPalette::Disabled, role), palette.color(QPalette::Active, role));
    }
}

void tst_OutputPane::paneOperations()
{
    createPane();
    QCOMPARE(m_pane->displayName(), QStringLiteral("Push Notifications"));
    QCOMPARE(m_pane->priorityInStatusBar(), -1000);
    QVERIFY(m_pane->canFocus());
    QVERIFY(!m_pane->canNavigate());
    QVERIFY(!m_pane->canNext());
    QVERIFY(!m_pane->canPrevious());
    // Navigation is not supported, so these calls have no result to check; they only must not
    // disturb the pane.
    m_pane->goToNext();
    m_pane->goToPrev();
    m_pane->visibilityChanged(true);
    QVERIFY2(Core::IOutputPane::allPanes().contains(m_pane.get()), "the pane is registered");

    // Writes something first, since clearing an empty window would prove nothing.
    m_output->appendMessage(QStringLiteral("something\n"), Utils::NormalMessageFormat);
    m_pane->clearContents();
    QVERIFY(m_output->toPlainText().isEmpty());
}

void tst_OutputPane::focus()
{
    createPane();
    // Keyboard focus exists only in a shown and active window, so the host is shown and activated,
    // and the test waits for that before it moves the focus.
    m_host->show();
    QApplication::setActiveWindow(m_host.get());
    QVERIFY(QTest::qWaitForWindowActive(m_host.get()));
    appIdEdit()->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(appIdEdit()->hasFocus(), 5000);
    // Focus in a tool bar field is not focus of the pane: only the output window counts.
    QVERIFY(!m_pane->hasFocus());
    m_pane->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(m_pane->hasFocus(), 5000);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(m_output));
}

// Unlike the texts of a settings page, the lines are translated when they are written, so the
// translator stays installed for the whole test and the guard removes it on every way out.
void tst_OutputPane::translationContexts()
{
    ContextTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    auto removeTranslator
        = qScopeGuard([&translator] { QCoreApplication::removeTranslator(&translator); });
    createPane();

    const QString context = QStringLiteral("[Tavorin::Internal::IOutputPane]");
    QCOMPARE(deviceLabel()->text(), context + QStringLiteral("Device:"));
    QCOMPARE(messageLabel()->text(), context + QStringLiteral("Message:"));
    QCOMPARE(appIdEdit()->placeholderText(), context + QStringLiteral("Application ID"));
    QCOMPARE(messageEdit()->placeholderText(), context + QStringLiteral("Push notification text"));
    QCOMPARE(optionsButton()->toolTip(), context + QStringLiteral("Open Settings Page"));
    QCOMPARE(sendButton()->toolTip(), context + QStringLiteral("Send push notification"));
    QCOMPARE(m_pane->displayName(), context + QStringLiteral("Push Notifications"));

    // The status tool tip and every line: the pane's context; the line formats are not translated.
    QVERIFY2(startServer(), qPrintable(serverInstance()->errorString()));
    // Two contexts meet in one text: the pane translates the frame "Status:" and the server
    // translates the word it inserts.
    QCOMPARE(statusLabel()->toolTip(),
             context + QStringLiteral("Status: [Tavorin::Internal::Server]running"));
    DeviceClient *client = connectDevice(QStringLiteral("translated-device"));
    QVERIFY(client);
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), 1, 5000);
    // The signals are emitted directly, as only the wording of the lines matters here and not the
    // way from the network.
    emit serverInstance()->applicationRegistered(QStringLiteral("app"));
    emit serverInstance()->notificationReceived(QStringLiteral("push-1"));
    deviceList()->addDevice(DeviceId(QStringLiteral("phantom-device")));
    // Ticks one device the server knows and one that exists only in the list. One click then gives
    // both wordings, "Message sent" and "Message is not sent".
    deviceList()->setCheckedItems({DeviceId(QStringLiteral("translated-device")),
                                   DeviceId(QStringLiteral("phantom-device"))});
    messageEdit()->setText(QStringLiteral("text"));
    sendButton()->click();
    client->disconnectFromServer();
    // Six lines are expected: one connection, two from the emitted signals, two from the send and
    // one disconnection.
    QTRY_COMPARE_WITH_TIMEOUT(lines().size(), 6, 5000);

    // A short id is the first half of the id, rounded down, and "...". The 17 characters of
    // "translated-device" give 8, "translat", and the 14 of "phantom-device" give 7, "phantom".
    const QStringList expected
        = {context + QStringLiteral("Device connected: translat..."),
           context + QStringLiteral("Application registered: app"),
           context + QStringLiteral("Notification received: push-1"),
           context + QStringLiteral("Message sent: translat... app: text"),
           context + QStringLiteral("Message is not sent: phantom... app: text"),
           context + QStringLiteral("Device disconnected: translat...")};
    QStringList written;
    for (const QString &line : lines())
        written << line.mid(9);
    QCOMPARE(written, expected);
}

void tst_OutputPane::tunedLineEdit()
{
    TunedLineEdit edit(QStringLiteral("Some field"), 321);
    // The class declares no meta-object of its own, so it reports its base class's; the accessors
    // above therefore cast with dynamic_cast.
    QCOMPARE(edit.metaObject(), &Utils::FancyLineEdit::staticMetaObject);
    QCOMPARE(edit.placeholderText(), QStringLiteral("Some field"));
    QCOMPARE(edit.toolTip(), QStringLiteral("Some field"));
    QCOMPARE(edit.sizeHint(), QSize(321, 25));
    // The minimum hint is much narrower than the wanted width, so the tool bar can shrink the
    // field.
    QCOMPARE(edit.minimumSizeHint(), QSize(50, 25));
    QCOMPARE(edit.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(edit.sizePolicy().verticalPolicy(), QSizePolicy::Ignored);

    // The text contains a place marker on purpose: it must reach the tip unchanged and not be
    // taken for something to fill in.
    edit.setText(QStringLiteral("x%1y"));
    QCOMPARE(edit.toolTip(), QStringLiteral("Some field:\nx%1y"));
    edit.clear();
    // Once the text has changed, the tip keeps the form "name:" and line break, also for an empty
    // text; the bare name stands only before the first change.
    QCOMPARE(edit.toolTip(), QStringLiteral("Some field:\n"));
}

void tst_OutputPane::fieldToolTips()
{
    createPane();
    QCOMPARE(appIdEdit()->toolTip(), QStringLiteral("Application ID"));
    QCOMPARE(messageEdit()->toolTip(), QStringLiteral("Push notification text"));
    // Types through key events, so the tip is seen to follow real editing and not only setText().
    QTest::keyClicks(appIdEdit(), QStringLiteral("abc"));
    QCOMPARE(appIdEdit()->toolTip(), QStringLiteral("Application ID:\nabc"));
    QCOMPARE(appIdEdit()->minimumSizeHint(), QSize(50, 25));
}

void tst_OutputPane::statusBlankBeforeFirstReport()
{
    createPane();
    // The server exists but was not started, so it has reported no status, and the label shows
    // neither icon nor tip until it does.
    QVERIFY(statusLabel()->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(statusLabel()->toolTip().isEmpty());
}

void tst_OutputPane::status_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("toolTip");

    // Each row names a scenario that status() brings about with a real server, so the tip is
    // tested together with the transition that leads to it.
    QTest::newRow("running") << "running" << "Status: running";
    QTest::newRow("connected") << "connected" << "Status: connected";
    QTest::newRow("stopped") << "stopped" << "Status: stopped";
    QTest::newRow("error: port in use") << "error" << "Status: error";
}

void tst_OutputPane::status()
{
    QFETCH(QString, scenario);
    QFETCH(QString, toolTip);

    // Made before the server starts, so the pane has to learn of each status from the server's
    // signal.
    createPane();
    // Declared outside the branch, so that in the error scenario it holds the port until the
    // checks are done.
    QTcpServer occupier;
    const Utils::Icon *icon = nullptr;
    if (scenario == QLatin1String("error")) {
        QVERIFY2(occupier.listen(QHostAddress::AnyIPv4, 0), qPrintable(occupier.errorString()));
        serverInstance()->setPort(occupier.serverPort());
        QVERIFY2(!serverInstance()->start(), "the port is in use");
        QCOMPARE(serverInstance()->status(), Server::Error);
        icon = &Utils::Icons::CRITICAL_TOOLBAR;
    } else {
        QVERIFY2(startServer(), qPrintable(serverInstance()->errorString()));
        icon = &Utils::Icons::INFO_TOOLBAR;
        if (scenario == QLatin1String("connected")) {
            // The device's first answer has come when connectDevice() returns, so the status was
            // reported and the label can be checked without waiting.
            QVERIFY(connectDevice(QStringLiteral("status-device")));
            icon = &Utils::Icons::OK;
        } else if (scenario == QLatin1String("stopped")) {
            serverInstance()->stop();
            icon = &Utils::Icons::BROKEN;
        }
    }

    QCOMPARE(statusLabel()->toolTip(), toolTip);
    QCOMPARE(image(statusLabel()->pixmap(Qt::ReturnByValue)), image(icon->pixmap(QIcon::Normal)));
    QVERIFY(statusLabel()->text().isEmpty());
}

// An error must not outlive its cause. The same server fails on an occupied port, starts once the
// port is free and is then stopped, and the last status has to be "stopped" and not the old error.
void tst_OutputPane::stoppedAfterFailedStart()
{
    createPane();
    auto occupier = std::make_unique<QTcpServer>();
    QVERIFY2(occupier->listen(QHostAddress::AnyIPv4, 0), qPrintable(occupier->errorString()));
    const quint16 port = occupier->serverPort();
    serverInstance()->setPort(port);
    QVERIFY2(!serverInstance()->start(), "the port is in use");
    QCOMPARE(statusLabel()->toolTip(), QStringLiteral("Status: error"));

    // Frees the port; the server keeps its setting and tries the same number again.
    occupier.reset();
    QVERIFY2(serverInstance()->start(), qPrintable(serverInstance()->errorString()));
    QCOMPARE(statusLabel()->toolTip(), QStringLiteral("Status: running"));
    serverInstance()->stop();

    // The earlier failure is history once a listen succeeded.
    QCOMPARE(serverInstance()->status(), Server::Stopped);
    QCOMPARE(serverInstance()->statusText(), QStringLiteral("stopped"));
    QCOMPARE(statusLabel()->toolTip(), QStringLiteral("Status: stopped"));
    QCOMPARE(image(statusLabel()->pixmap(Qt::ReturnByValue)),
             image(Utils::Icons::BROKEN.pixmap(QIcon::Normal)));
}

void tst_OutputPane::connectAndDisconnect()
{
    QVERIFY2(startServer(), qPrintable(serverInstance()->errorString()));
    createPane();
    DeviceClient *client = connectDevice(QStringLiteral("0123456789abcdef"));
    QVERIFY(client);

    QTRY_COMPARE_WITH_TIMEOUT(lines().size(), 1, 5000);
    // The id has 16 characters, so its short form is the first 8 and "...".
    verifyLine(0, QStringLiteral("Device connected: 01234567..."), Utils::NormalMessageFormat);
    QCOMPARE(deviceList()->count(), 1);
    // The row shows the short id but carries the full one, which is what ticking and sending go
    // by.
    QCOMPARE(deviceList()->itemData(0, Qt::UserRole + 1).toString(),
             QStringLiteral("0123456789abcdef"));
    QCOMPARE(deviceList()->itemText(0), QStringLiteral("01234567..."));

    client->disconnectFromServer();
    QTRY_COMPARE_WITH_TIMEOUT(lines().size(), 2, 5000);
    // A disconnection is written in the error format, a connection in the normal one.
    verifyLine(1, QStringLiteral("Device disconnected: 01234567..."), Utils::ErrorMessageFormat);
    QCOMPARE(deviceList()->count(), 0);
}

void tst_OutputPane::disconnectKeepsOtherTick()
{
    QVERIFY2(startServer(), qPrintable(serverInstance()->errorString()));
    createPane();
    QVERIFY(connectDevice(QStringLiteral("first-device")));
    DeviceClient *second = connectDevice(QStringLiteral("second-device"));
    QVERIFY(second);
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), 2, 5000);
    // Ticks the device that stays, so the rebuild caused by the other one leaving has a tick to
    // preserve.
    deviceList()->setCheckedItems({DeviceId(QStringLiteral("first-device"))});

    second->disconnectFromServer();
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), 1, 5000);
    QVERIFY(lines().constLast().endsWith(QLatin1String("Device disconnected: second...")));
    QCOMPARE(lineColor(lines().size() - 1),
             Core::OutputWindow::formatColor(Utils::ErrorMessageFormat));
    // The list was emptied and filled again, so the tick can be there only because the pane put it
    // back by the device's id.
    const QList<DeviceId> ticked = deviceList()->checkedItems();
    QCOMPARE(ticked.size(), 1);
    QCOMPARE(ticked.at(0).id, QStringLiteral("first-device"));
}

// The closed list shows the short ids of the ticked devices in its line edit. Without a tick it
// has to show nothing, and not the text of a current row as an ordinary combo box would.
void tst_OutputPane::closedDeviceListShowsTickedDevicesOnly()
{
    QVERIFY2(startServer(), qPrintable(serverInstance()->errorString()));
    createPane();
    m_host->show();
    QVERIFY(connectDevice(QStringLiteral("0123456789abcdef")));
    QVERIFY(connectDevice(QStringLiteral("fedcba9876543210")));
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), 2, 5000);
    // Lets updates that wait in the event loop happen first, so the check sees the final text and
    // not an early one.
    QCoreApplication::processEvents();
    QVERIFY2(deviceList()->checkedItems().isEmpty(), "nothing is ticked");
    QCOMPARE(deviceList()->lineEdit()->text(), QString());

    deviceList()->setCheckedItems({DeviceId(QStringLiteral("fedcba9876543210"))});
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->lineEdit()->text(), QStringLiteral("fedcba98..."),
                              5000);
    // A third device rebuilds the list; the tick and the shown text stay.
    QVERIFY(connectDevice(QStringLiteral("00112233")));
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), 3, 5000);
    QCoreApplication::processEvents();
    QCOMPARE(deviceList()->lineEdit()->text(), QStringLiteral("fedcba98..."));
}

void tst_OutputPane::registration_data()
{
    QTest::addColumn<QString>("fieldText");
    QTest::addColumn<QString>("applicationId");
    QTest::addColumn<QString>("expectedField");

    QTest::newRow("empty field takes the id") << "" << "com.example.app" << "com.example.app";
    QTest::newRow("filled field is kept") << "mine" << "com.example.app" << "mine";
    // Percent markers in an id have to survive both the building of the line and the filling of
    // the field.
    QTest::newRow("percent sequences") << "" << "app%1%2" << "app%1%2";
}

void tst_OutputPane::registration()
{
    QFETCH(QString, fieldText);
    QFETCH(QString, applicationId);
    QFETCH(QString, expectedField);

    QVERIFY2(startServer(), qPrintable(serverInstance()->errorString()));
    createPane();
    DeviceClient *client = connectDevice(QStringLiteral("registering-device"));
    QVERIFY(client);
    QTRY_COMPARE_WITH_TIMEOUT(lines().size(), 1, 5000);
    appIdEdit()->setText(fieldText);

    // Takes the number of lines at the moment the field changes; -1 remains if it does not change
    // at all.
    int linesWhenFilled = -1;
    // Connected after the field got its starting text, so only a change made by the registration
    // is noticed.
    connect(appIdEdit(), &QLineEdit::textChanged, this, [&] { linesWhenFilled = lines().size(); });
    QVERIFY(client->sendRegistration(applicationId));
    QTRY_COMPARE_WITH_TIMEOUT(lines().size(), 2, 5000);
    verifyLine(1, QStringLiteral("Application registered: ") + applicationId,
               Utils::LogMessageFormat);
    QCOMPARE(appIdEdit()->text(), expectedField);
    if (fieldText.isEmpty())
        QVERIFY2(linesWhenFilled == 1, "the field is filled before the line is written");
    else
        QCOMPARE(linesWhenFilled, -1);
}

void tst_OutputPane::confirmation_data()
{
    QTest::addColumn<QString>("pushId");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("written");

    // The number is the status the device sends: 0 leads to a line, 1 does not.
    QTest::newRow("received") << "7e6ad1b0-push" << 0 << true;
    QTest::newRow("received, percent sequences") << "%1-%2" << 0 << true;
    QTest::newRow("application does not exist") << "7e6ad1b0-push" << 1 << false;
}

void tst_OutputPane::confirmation()
{
    QFETCH(QString, pushId);
    QFETCH(int, status);
    QFETCH(bool, written);

    QVERIFY2(startServer(), qPrintable(serverInstance()->errorString()));
    createPane();
    DeviceClient *client = connectDevice(QStringLiteral("confirming-device"));
    QVERIFY(client);
    QTRY_COMPARE_WITH_TIMEOUT(lines().size(), 1, 5000);

    QVERIFY(client->sendConfirmation(pushId, status));
    // A ping behind it: once its answer is back, the confirmation has been handled.
    QVERIFY(client->sendPing());
    QVERIFY(client->waitForMessages(1, 5000));
    if (written) {
        QTRY_COMPARE_WITH_TIMEOUT(lines().size(), 2, 5000);
        verifyLine(1, QStringLiteral("Notification received: ") + pushId, Utils::LogMessageFormat);
    } else {
        // The check that nothing was written means something only because the answer to the ping
        // shows the confirmation has been processed; waiting for a line that never comes would
        // prove less.
        QCOMPARE(lines().size(), 1);
    }
}

void tst_OutputPane::sendButtonFollowsFields_data()
{
    QTest::addColumn<bool>("tick");
    QTest::addColumn<QString>("applicationId");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("all set") << true << "app" << "text" << true;
    // Only emptiness matters: a single blank in each field is enough to enable the button.
    QTest::newRow("white space counts") << true << " " << " " << true;
    QTest::newRow("no tick") << false << "app" << "text" << false;
    QTest::newRow("no application id") << true << "" << "text" << false;
    QTest::newRow("no text") << true << "app" << "" << false;
}

void tst_OutputPane::sendButtonFollowsFields()
{
    QFETCH(bool, tick);
    QFETCH(QString, applicationId);
    QFETCH(QString, message);
    QFETCH(bool, enabled);

    QVERIFY2(startServer(), qPrintable(serverInstance()->errorString()));
    createPane();
    QVERIFY(connectDevice(QStringLiteral("button-device")));
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), 1, 5000);
    // Ticking comes before the texts, so in the full rows the button has to follow the text
    // fields, and in the row without a tick the texts alone must not enable it.
    if (tick)
        deviceList()->setCheckedItems({DeviceId(QStringLiteral("button-device"))});
    appIdEdit()->setText(applicationId);
    messageEdit()->setText(message);
    QCOMPARE(sendButton()->isEnabled(), enabled);
    // The button and canSend() have to agree, because Return in a field can start a send without
    // the button.
    QCOMPARE(m_pane->canSend(), enabled);
}

void tst_OutputPane::returnWithoutApplicationIdSendsNothing()
{
    QVERIFY2(startServer(), qPrintable(serverInstance()->errorString()));
    createPane();
    DeviceClient *client = connectDevice(QStringLiteral("quiet-device"));
    QVERIFY(client);
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), 1, 5000);
    deviceList()->setCheckedItems({DeviceId(QStringLiteral("quiet-device"))});
    client->clearReceived();
    // The connection has already written its line, so tests count from here and not from zero.
    const int before = lines().size();

    messageEdit()->setText(QStringLiteral("Hello"));
    // Return starts the same send as the button, which is disabled here. The pane has to check the
    // fields itself, or this would send a push without an application id.
    QTest::keyClick(messageEdit(), Qt::Key_Return);
    QCOMPARE(lines().size(), before);
    QCOMPARE(messageEdit()->text(), QStringLiteral("Hello"));

    // With both fields set, Return in either field sends.
    appIdEdit()->setText(QStringLiteral("app"));
    QTest::keyClick(appIdEdit(), Qt::Key_Return);
    QCOMPARE(lines().size(), before + 1);
    QVERIFY(lines().constLast().endsWith(QLatin1String("Message sent: quiet-... app: Hello")));
    // The text was consumed by the send; the application id field is kept for the next one.
    QVERIFY(messageEdit()->text().isEmpty());
    QVERIFY(client->waitForMessages(1, 5000));
    // Exactly one message in all: the first Return left nothing behind that could arrive late.
    QCOMPARE(client->messages().size(), 1);
    QVERIFY2(client->messages().at(0).has_push(), "only the second Return sent a push");
}

void tst_OutputPane::sendToThreeDevices()
{
    // The stored id and text differ from those typed below. The push must carry the typed ones,
    // while title, sound, category and priority can only come from this record.
    Settings defaults;
    defaults.notification.category = 5;
    defaults.notification.priority = 9;
    defaults.notification.applicationId = QStringLiteral("stored.app");
    defaults.notification.message = QStringLiteral("stored text");
    defaults.notification.title = QStringLiteral("Stored title");
    defaults.notification.sound = QStringLiteral("bell");
    defaults.save(m_settings.get());

    QVERIFY2(startServer(), qPrintable(serverInstance()->errorString()));
    createPane();
    DeviceClient *first = connectDevice(QStringLiteral("aaaa0000aaaa0000"));
    DeviceClient *second = connectDevice(QStringLiteral("bbbb1111bbbb1111"));
    QVERIFY(first && second);
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), 2, 5000);
    first->clearReceived();
    second->clearReceived();

    // A ticked device that has no entry in the server's table cannot be written to.
    deviceList()->addDevice(DeviceId(QStringLiteral("cccc2222cccc2222")));
    // Ticked by hand because the third device is unknown to the server and would not survive a
    // rebuild of the list; nothing connects or disconnects between here and the send.
    deviceList()->setCheckedItems({DeviceId(QStringLiteral("aaaa0000aaaa0000")),
                                   DeviceId(QStringLiteral("bbbb1111bbbb1111")),
                                   DeviceId(QStringLiteral("cccc2222cccc2222"))});
    // Read before the click, because the lines are expected in this order, which is the list's and
    // not that of the connections.
    const QList<DeviceId> targets = deviceList()->checkedItems();
    QCOMPARE(targets.size(), 3);
    // The texts hold place markers with the numbers a format string would use. If the line were
    // filled in one part after the other, a marker in the id would be replaced by a later part.
    appIdEdit()->setText(QStringLiteral("com.example.%1"));
    messageEdit()->setText(QStringLiteral("Hello %1 %2 %5"));
    QVERIFY(sendButton()->isEnabled());
    const int before = lines().size();

    sendButton()->click();

    // The send is finished when click() returns, with one line per target, so no waiting is
    // needed.
    QCOMPARE(lines().size(), before + 3);
    for (int i = 0; i < 3; ++i) {
        const DeviceId &target = targets.at(i);
        // The server's table decides what the line must say: two targets are in it and the third
        // is not.
        const bool inTable = serverInstance()->devices().contains(target);
        const QString event = inTable ? QStringLiteral("Message sent")
                                      : QStringLiteral("Message is not sent");
        verifyLine(before + i,
                   event + QStringLiteral(": ") + target.shortId
                       + QStringLiteral(" com.example.%1: Hello %1 %2 %5"),
                   inTable ? Utils::LogMessageFormat : Utils::ErrorMessageFormat);
    }
    QVERIFY2(messageEdit()->text().isEmpty(), "the text field is cleared");
    QCOMPARE(appIdEdit()->text(), QStringLiteral("com.example.%1"));
    QVERIFY2(QGuiApplication::overrideCursor() == nullptr, "the wait cursor is gone");

    // Both devices get the same content, so the first send must not have changed the record used
    // for the second.
    for (DeviceClient *client : {first, second}) {
        QVERIFY(client->waitForMessages(1, 5000));
        QVERIFY(client->messages().at(0).has_push());
        const vuk::qel::Push &push = client->messages().at(0).push();
        QCOMPARE(QString::fromStdString(push.application_id()), QStringLiteral("com.example.%1"));
        QCOMPARE(QString::fromStdString(push.message()), QStringLiteral("Hello %1 %2 %5"));
        QCOMPARE(QString::fromStdString(push.title()), QStringLiteral("Stored title"));
        QCOMPARE(QString::fromStdString(push.sound()), QStringLiteral("bell"));
        QCOMPARE(push.category_id(), 5u);
        QCOMPARE(push.priority(), 9u);
    }
}

// The check right before a push can find a device gone. That device is dropped and reported, and
// the other target is still served.
void tst_OutputPane::deviceDroppedByCheckBeforeSend()
{
    // Stands for the phone's SSH port: while it listens, a device check succeeds; once closed, the
    // next check fails.
    QTcpServer sshPort;
    QVERIFY2(sshPort.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0),
             qPrintable(sshPort.errorString()));
    addHardwareDevice(sshPort.serverPort());
    QVERIFY2(startServer(), qPrintable(serverInstance()->errorString()));
    createPane();
    // Only this client connects from the hardware device's address, so only it is probed.
    QVERIFY(connectDevice(QStringLiteral("hw-device-1234"), QHostAddress(QStringLiteral("127.0.0.2"))));
    QVERIFY(connectDevice(QStringLiteral("local-device-99")));
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), 2, 5000);

    // Ticked while its SSH port answers: the tick's check leaves it alone.
    deviceList()->setCheckedItems({DeviceId(QStringLiteral("hw-device-1234")),
                                   DeviceId(QStringLiteral("local-device-99"))});
    QCOMPARE(deviceList()->count(), 2);
    QCOMPARE(deviceList()->checkedItems().size(), 2);
    const QList<DeviceId> targets = deviceList()->checkedItems();

    // From here on the device no longer answers, but neither the pane nor the server has noticed
    // yet.
    sshPort.close();
    appIdEdit()->setText(QStringLiteral("app"));
    messageEdit()->setText(QStringLiteral("text"));
    int cursorAtDrop = -2;
    int rowsWhenNotSent = -1;
    // The lambda runs inside the server's signal, so it catches the cursor at the very moment of
    // the drop.
    connect(serverInstance(), &Server::deviceDisconnected, this,
            [&] { cursorAtDrop = overrideCursorShape(); });
    // Notes the row count when the failure line first appears. The second condition keeps that
    // first value while later lines change the text again.
    connect(m_output, &QPlainTextEdit::textChanged, this, [&] {
        if (m_output->toPlainText().contains(QLatin1String("Message is not sent")) && rowsWhenNotSent < 0)
            rowsWhenNotSent = deviceList()->count();
    });
    const int before = lines().size();
    sendButton()->click();

    // The order of the targets depends on the list, so the test works out which place the dropped
    // one has and expects the cursor and the lines accordingly.
    const int dropped = targets.at(0).id == QLatin1String("hw-device-1234") ? 0 : 1;
    // Only the first target's check runs under the wait cursor.
    QCOMPARE(cursorAtDrop, dropped == 0 ? int(Qt::WaitCursor) : -1);
    // One row is left at that moment: the list was rebuilt without the dropped device before the
    // line about it was written.
    QCOMPARE(rowsWhenNotSent, 1);
    const QStringList written = lines().mid(before);
    // Three lines for two targets: the dropped device gets its disconnection and its failure, the
    // other one its success.
    QCOMPARE(written.size(), 3);
    QStringList expected;
    for (int i = 0; i < 2; ++i) {
        if (i == dropped) {
            expected << QStringLiteral("Device disconnected: hw-devi...")
                     << QStringLiteral("Message is not sent: hw-devi... app: text");
        } else {
            expected << QStringLiteral("Message sent: local-d... app: text");
        }
    }
    for (int i = 0; i < 3; ++i)
        QCOMPARE(written.at(i).mid(9), expected.at(i));
    QCOMPARE(deviceList()->count(), 1);
    QCOMPARE(deviceList()->itemData(0, Qt::UserRole + 1).toString(),
             QStringLiteral("local-device-99"));
    // The tick of the remaining device survives the rebuild that happened in the middle of the
    // send.
    QCOMPARE(deviceList()->checkedItems().size(), 1);
}

// Ticking a device checks it. As nothing listens on its SSH port, the server drops it and the row
// disappears without any send.
void tst_OutputPane::tickDropsUnreachableDevice()
{
    // The port was free a moment ago and nobody listens on it, so a connection to it is refused.
    const quint16 closedPort = TestSupport::portForLaterListen(QHostAddress("127.0.0.2"));
    addHardwareDevice(closedPort);
    QVERIFY2(startServer(), qPrintable(serverInstance()->errorString()));
    createPane();
    QVERIFY(connectDevice(QStringLiteral("hw-device-1234"), QHostAddress(QStringLiteral("127.0.0.2"))));
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), 1, 5000);
    appIdEdit()->setText(QStringLiteral("app"));
    messageEdit()->setText(QStringLiteral("text"));

    int cursorAtDrop = -2;
    connect(serverInstance(), &Server::deviceDisconnected, this,
            [&] { cursorAtDrop = overrideCursorShape(); });
    deviceList()->setCheckedItems({DeviceId(QStringLiteral("hw-device-1234"))});

    // The value is no longer -2, so the drop happened within setCheckedItems() itself, under the
    // wait cursor.
    QCOMPARE(cursorAtDrop, int(Qt::WaitCursor));
    QVERIFY2(QGuiApplication::overrideCursor() == nullptr, "the cursor is restored");
    QVERIFY(lines().constLast().endsWith(QLatin1String("Device disconnected: hw-devi...")));
    // The row goes with the rebuild of the list, which may come only when the event loop runs, so
    // this is waited for, unlike the cursor and the line.
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), 0, 5000);
    QVERIFY2(!sendButton()->isEnabled(), "no ticked device remains");
}

void tst_OutputPane::optionsButtonChecksDevicesThenOpensPage()
{
    // A page is registered with the host by being constructed, so the dialog can find it by the id
    // that the button opens.
    OptionsPage page(QStringLiteral("Push Server"), Utils::Id(Constants::SERVICE_PAGE_ID),
                     Settings(), [] { return new EmptyDialog; });
    const quint16 closedPort = TestSupport::portForLaterListen(QHostAddress("127.0.0.2"));
    addHardwareDevice(closedPort);
    QVERIFY2(startServer(), qPrintable(serverInstance()->errorString()));
    createPane();
    // Not ticked, so only the settings button's check reaches it.
    QVERIFY(connectDevice(QStringLiteral("hw-device-1234"), QHostAddress(QStringLiteral("127.0.0.2"))));
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), 1, 5000);

    int cursorAtDrop = -2;
    connect(serverInstance(), &Server::deviceDisconnected, this,
            [&] { cursorAtDrop = overrideCursorShape(); });
    bool shown = false;
    Utils::Id shownPage;
    QStringList linesWhenShown;
    int cursorWhenShown = -2;
    // Takes down everything of interest while the dialog is open, since the click below returns
    // only after it was closed.
    connect(m_core.get(), &Core::ICore::optionsDialogShown, this, [&](QWidget *dialog) {
        shown = true;
        if (auto settingsDialog = qobject_cast<Core::Internal::SettingsDialog *>(dialog))
            shownPage = settingsDialog->currentPage();
        linesWhenShown = lines();
        cursorWhenShown = overrideCursorShape();
        // Queued, so the dialog closes after the lambda has returned and its own event loop has
        // started.
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    });

    optionsButton()->click();

    QVERIFY2(shown, "the settings dialog was opened");
    QCOMPARE(shownPage, Utils::Id(Constants::SERVICE_PAGE_ID));
    QCOMPARE(cursorAtDrop, int(Qt::WaitCursor));
    // The wait cursor covers the device check only and is gone before the dialog appears.
    QCOMPARE(cursorWhenShown, -1);
    // The disconnection was already the last line when the dialog opened, which proves that the
    // check comes first.
    QVERIFY2(!linesWhenShown.isEmpty()
                 && linesWhenShown.constLast().endsWith(QLatin1String("Device disconnected: hw-devi...")),
             qPrintable(linesWhenShown.join(QLatin1Char('\n'))));
}

void tst_OutputPane::currentDeviceStored_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("tick");
    QTest::addColumn<QStringList>("stored");

    // The number is Qt's string hash with seed 0, which multiplies by 31 for each character: 97 *
    // 961 + 98 * 31 + 99 = 96354 for "abc".
    QTest::newRow("abc") << QStringList{"abc"} << QStringList{"abc"} << QStringList{"96354"};
    QTest::newRow("nothing ticked") << QStringList{"abc"} << QStringList{} << QStringList{};
    QTest::newRow("no devices") << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("long id")
        << QStringList{"0123456789abcdef"} << QStringList{"0123456789abcdef"}
        << QStringList{QString::number(qHash(QStringLiteral("0123456789abcdef"), 0))};
}

void tst_OutputPane::currentDeviceStored()
{
    QFETCH(QStringList, ids);
    QFETCH(QStringList, tick);
    QFETCH(QStringList, stored);

    // An old value that belongs to no device, so the rows that expect an empty list show that it
    // was really overwritten.
    storeCurrentDevice({QStringLiteral("1")});
    QVERIFY2(startServer(), qPrintable(serverInstance()->errorString()));
    createPane();
    for (const QString &id : ids)
        QVERIFY(connectDevice(id));
    // Waits for all rows, as setCheckedItems() can tick only devices that the list already shows.
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), ids.size(), 5000);
    QList<DeviceId> devices;
    for (const QString &id : tick)
        devices.append(DeviceId(id));
    deviceList()->setCheckedItems(devices);
    QCOMPARE(deviceList()->checkedItems().size(), tick.size());

    // The pane writes the ticked devices when it is destroyed, so the store is read only after
    // this.
    destroyPane();

    m_settings->beginGroup(QLatin1String(Constants::SETTINGS_GROUP));
    const QString key = QLatin1String(Constants::SETTINGS_KEY_CURRENT_DEVICE);
    // The key has to exist even for an empty list: that records that nothing was ticked.
    QVERIFY2(m_settings->contains(key), "written also when empty");
    QCOMPARE(m_settings->value(key).toStringList(), stored);
    m_settings->endGroup();
}

void tst_OutputPane::currentDeviceRestoredOnFirstRebuild()
{
    // The pane finds devices again by the hash with seed 0. A random seed would give another
    // number in each process and nothing would ever match.
    storeCurrentDevice({QString::number(qHash(QStringLiteral("remembered-device"), 0))});
    QVERIFY2(startServer(), qPrintable(serverInstance()->errorString()));
    createPane();
    appIdEdit()->setText(QStringLiteral("app"));
    messageEdit()->setText(QStringLiteral("text"));
    QVERIFY(!sendButton()->isEnabled());

    QVERIFY(connectDevice(QStringLiteral("other-device")));
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), 1, 5000);
    // The rebuild for this device looks at the stored hashes as well and finds no match; that must
    // not use up the restore for the device that comes next.
    QVERIFY2(deviceList()->checkedItems().isEmpty(), "a device whose hash is not stored stays unticked");

    QVERIFY(connectDevice(QStringLiteral("remembered-device")));
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), 2, 5000);
    const QList<DeviceId> ticked = deviceList()->checkedItems();
    QCOMPARE(ticked.size(), 1);
    QCOMPARE(ticked.at(0).id, QStringLiteral("remembered-device"));
    // Both fields were set before the tick, so the button can have been enabled only by the
    // restored tick.
    QVERIFY(sendButton()->isEnabled());
}

// A stored device is restored only while nothing is ticked, so that a choice the user has made is
// not widened by an older one.
void tst_OutputPane::currentDeviceNotRestoredWhileTicked()
{
    storeCurrentDevice({QString::number(qHash(QStringLiteral("remembered-device"), 0))});
    QVERIFY2(startServer(), qPrintable(serverInstance()->errorString()));
    createPane();
    QVERIFY(connectDevice(QStringLiteral("other-device")));
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), 1, 5000);
    deviceList()->setCheckedItems({DeviceId(QStringLiteral("other-device"))});

    QVERIFY(connectDevice(QStringLiteral("remembered-device")));
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), 2, 5000);
    const QList<DeviceId> ticked = deviceList()->checkedItems();
    QCOMPARE(ticked.size(), 1);
    QCOMPARE(ticked.at(0).id, QStringLiteral("other-device"));
}

// The stored value is not used up by the first restore: any later rebuild that finds no tick
// restores it again, even if the user had removed it.
void tst_OutputPane::currentDeviceRestoredAgainAfterUntick()
{
    storeCurrentDevice({QString::number(qHash(QStringLiteral("remembered-device"), 0))});
    QVERIFY2(startServer(), qPrintable(serverInstance()->errorString()));
    createPane();
    QVERIFY(connectDevice(QStringLiteral("remembered-device")));
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->checkedItems().size(), 1, 5000);

    auto model = qobject_cast<QStandardItemModel *>(deviceList()->model());
    QVERIFY(model);
    // Sets the check state in the model, as a click on the row would, and not through
    // setCheckedItems().
    model->item(rowOf(QStringLiteral("remembered-device")))->setData(Qt::Unchecked, Qt::CheckStateRole);
    QVERIFY(deviceList()->checkedItems().isEmpty());

    // A new connection rebuilds the list while nothing is ticked, which is the condition for a
    // restore.
    QVERIFY(connectDevice(QStringLiteral("new-device")));
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), 2, 5000);
    const QList<DeviceId> ticked = deviceList()->checkedItems();
    QCOMPARE(ticked.size(), 1);
    QCOMPARE(ticked.at(0).id, QStringLiteral("remembered-device"));
}

// Restoring a tick also checks the device. If the check fails, the server drops it while the pane
// is still busy with the restore, so the pane must not have a settings group open at that point.
void tst_OutputPane::restoredDeviceDroppedByItsCheck()
{
    const quint16 closedPort = TestSupport::portForLaterListen(QHostAddress("127.0.0.2"));
    addHardwareDevice(closedPort);
    storeCurrentDevice({QString::number(qHash(QStringLiteral("hw-device-1234"), 0))});
    QVERIFY2(startServer(), qPrintable(serverInstance()->errorString()));
    createPane();

    // Whoever follows the server's signals during the restore finds the store as it was.
    QString groupAtDrop = QStringLiteral("not dropped");
    connect(serverInstance(), &Server::deviceDisconnected, this,
            [&] { groupAtDrop = Core::ICore::settings()->group(); });
    // Connected by hand, because connectDevice() waits for the table to keep a new entry and this
    // device is dropped as soon as it is registered.
    DeviceClient client;
    client.setLocalAddress(QHostAddress(QStringLiteral("127.0.0.2")));
    QVERIFY2(client.connectToServer(serverInstance()->serverPort()), qPrintable(client.errorString()));
    QVERIFY(client.sendConnectDevice(QStringLiteral("hw-device-1234")));

    // The text changes from "not dropped" to the group that was open during the drop, and none may
    // be open.
    QTRY_COMPARE_WITH_TIMEOUT(groupAtDrop, QString(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), 0, 5000);
    // The drop happens inside the server's status report that precedes its connection signal.
    const QStringList written = lines();
    // The order is unusual but expected: the disconnection is written before the connection, as
    // the drop happens before the server announces the device.
    QCOMPARE(written.size(), 2);
    QCOMPARE(written.at(0).mid(9), QStringLiteral("Device disconnected: hw-devi..."));
    QCOMPARE(written.at(1).mid(9), QStringLiteral("Device connected: hw-devi..."));
    QVERIFY(Core::ICore::settings()->group().isEmpty());
}

void tst_OutputPane::toolBarDestroyedBeforePane()
{
    storeCurrentDevice({QStringLiteral("4242")});
    QVERIFY2(startServer(), qPrintable(serverInstance()->errorString()));
    createPane();
    DeviceClient *client = connectDevice(QStringLiteral("first-device"));
    QVERIFY(client);
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), 1, 5000);

    // The host drops its tool bar and output area while the pane and the server live on.
    m_host.reset();
    m_output = nullptr;
    // With its widgets gone the pane gives an empty list and a null window, and each public call
    // has to cope with that.
    QVERIFY(m_pane->toolBarWidgets().isEmpty());
    QVERIFY(!m_pane->outputWidget(nullptr));
    m_pane->clearContents();
    m_pane->setFocus();
    QVERIFY(!m_pane->hasFocus());
    QVERIFY(!m_pane->canSend());

    // Every road into the pane: registration, confirmation, connection, status tick, drop.
    QVERIFY(client->sendRegistration(QStringLiteral("late.app")));
    QVERIFY(client->sendConfirmation(QStringLiteral("push-1")));
    QVERIFY(client->sendPing());
    // Two answers are awaited, one to the registration and one to the ping; the confirmation gets
    // none. Once they are here, all three requests have been processed.
    QVERIFY(client->waitForMessages(2, 5000));
    QVERIFY(connectDevice(QStringLiteral("second-device")));
    QSignalSpy status(serverInstance(), &Server::statusChanged);
    // Waits for a status report that comes by itself, so the pane's handling of it is exercised
    // without the label.
    QVERIFY2(status.wait(5000), "the server reports its status every second");
    client->disconnectFromServer();
    // Two devices were connected and one has left, so one remains. The table is asked because
    // there is no list to look at.
    QTRY_COMPARE_WITH_TIMEOUT(serverInstance()->devices().uniqueKeys().size(), 1, 5000);

    destroyPane();
    m_settings->beginGroup(QLatin1String(Constants::SETTINGS_GROUP));
    const QStringList stored
        = m_settings->value(QLatin1String(Constants::SETTINGS_KEY_CURRENT_DEVICE)).toStringList();
    m_settings->endGroup();
    // Without a device list there is nothing to store, so the pane has to leave the earlier value
    // alone instead of writing an empty one.
    QCOMPARE(stored, QStringList{QStringLiteral("4242")});
}

// The pane owns its widgets until someone else becomes their parent, and its destructor has to
// delete exactly those that are still without one.
void tst_OutputPane::toolBarWidgetsNoHostTookAreDeleted()
{
    auto pane = std::make_unique<IOutputPane>();
    // QPointers turn null when their object is deleted, which makes the deletion visible
    // afterwards.
    QList<QPointer<QWidget>> widgets;
    for (QWidget *widget : pane->toolBarWidgets())
        widgets << widget;
    QCOMPARE(widgets.size(), 8);
    QPointer<QWidget> output = pane->outputWidget(nullptr);
    QWidget host;
    // Place 3 is the device list. Giving it a parent stands for a host that took only one of the
    // widgets.
    widgets.at(3)->setParent(&host);

    pane.reset();
    QVERIFY2(output.isNull(), "the pane deletes its output window");
    QVERIFY2(!widgets.at(3).isNull(), "a widget the host took stays the host's");
    for (int i = 0; i < widgets.size(); ++i) {
        if (i != 3)
            QVERIFY2(widgets.at(i).isNull(), qPrintable(QString::number(i)));
    }
}

void tst_OutputPane::peerTextShownAsText_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("wireText");
    QTest::addColumn<QString>("shown");

    // Printed as it is, this id would produce a second line that looks like a genuine report of
    // the pane.
    const QString forged = QStringLiteral("app\n12:00:00 Device disconnected: abcd...");
    QTest::newRow("registration forging a line")
        << "registration" << forged
        << QStringLiteral("app\\n12:00:00 Device disconnected: abcd...");
    // Ids longer than 256 characters are shown as their first 256 and an ellipsis character: of
    // 5000 letters 256 remain.
    QTest::newRow("registration of a huge id") << "registration" << QString(5000, QLatin1Char('a'))
                                               << QString(256, QLatin1Char('a')) + QChar(0x2026);
    QTest::newRow("ordinary registration") << "registration"
                                           << "com.example.app"
                                           << "com.example.app";
    // Control characters are shown as visible escapes, so the escape character becomes a backslash
    // and "x1b", and the tab a backslash and "t".
    QTest::newRow("confirmation with a terminal escape")
        << "confirmation" << QStringLiteral("push\x1b[31mred\t1") << "push\\x1b[31mred\\t1";
    // QChar(0x2029) starts a new paragraph in a text document without being a line feed, so it has
    // to be shown as an escape too.
    QTest::newRow("confirmation with a paragraph separator")
        << "confirmation" << QStringLiteral("one") + QChar(0x2029) + QStringLiteral("two")
        << "one\\u2029two";
    // The line shows the short id: the first half of the id and "...".
    QTest::newRow("device id with a carriage return")
        << "connect" << QStringLiteral("dev\rice-00001") << "dev\\ric...";
    // Half of 4000 characters is a short id of 2000, still above the limit, so it is cut to 256
    // and the ellipsis replaces the usual three dots.
    QTest::newRow("device id of a huge length") << "connect" << QString(4000, QLatin1Char('d'))
                                                << QString(256, QLatin1Char('d')) + QChar(0x2026);
}

void tst_OutputPane::peerTextShownAsText()
{
    QFETCH(QString, event);
    QFETCH(QString, wireText);
    QFETCH(QString, shown);

    QVERIFY2(startServer(), qPrintable(serverInstance()->errorString()));
    createPane();
    // For "connect" the text under test is the device id itself; the other events use an ordinary
    // device and carry the text in their request.
    const QString deviceId
        = event == QLatin1String("connect") ? wireText : QStringLiteral("peer-device");
    DeviceClient *client = connectDevice(deviceId);
    QVERIFY(client);
    QTRY_COMPARE_WITH_TIMEOUT(lines().size(), 1, 5000);

    QString label = QStringLiteral("Device connected");
    if (event == QLatin1String("registration")) {
        label = QStringLiteral("Application registered");
        QVERIFY(client->sendRegistration(wireText));
    } else if (event == QLatin1String("confirmation")) {
        label = QStringLiteral("Notification received");
        QVERIFY(client->sendConfirmation(wireText));
    }
    if (event != QLatin1String("connect")) {
        // A ping behind it: once its answer is back, the request before it has been handled.
        QVERIFY(client->sendPing());
        QVERIFY(client->waitForMessages(1, 5000));
        QTRY_COMPARE_WITH_TIMEOUT(lines().size(), 2, 5000);
    }

    // One line, nothing forged after it, the peer's text shown as text.
    QCOMPARE(lines().size(), event == QLatin1String("connect") ? 1 : 2);
    verifyLine(lines().size() - 1, label + QStringLiteral(": ") + shown,
               event == QLatin1String("connect") ? Utils::NormalMessageFormat
                                                 : Utils::LogMessageFormat);
    // The field shows the same visible form as the line. The exact id is kept apart from it, as
    // registeredIdSentExactly() checks.
    if (event == QLatin1String("registration"))
        QCOMPARE(appIdEdit()->text(), shown);
    if (event == QLatin1String("connect")) {
        QCOMPARE(deviceList()->count(), 1);
        QCOMPARE(deviceList()->itemText(0), shown);
        // Only the display is changed: the row keeps the id byte for byte as the device sent it.
        QCOMPARE(deviceList()->itemData(0, Qt::UserRole + 1).toString(), wireText);
        // Ticking by the device finds its row and gives the exact id back.
        deviceList()->setCheckedItems({DeviceId(wireText)});
        QCOMPARE(deviceList()->checkedItems().size(), 1);
        QCOMPARE(deviceList()->checkedItems().at(0).id, wireText);
    }
}

// Both ids look different in the field than they are: one because of its line feed, the other
// because it has more than 256 characters.
void tst_OutputPane::registeredIdSentExactly_data()
{
    QTest::addColumn<QString>("applicationId");
    QTest::newRow("line feed") << QStringLiteral("com.example\nforged");
    QTest::newRow("longer than shown")
        << QStringLiteral("com.example.") + QString(3000, QLatin1Char('x'));
}

// The field can hold only the visible form of such an id, yet the push has to carry the real one,
// or the device would not find the application. This lasts as long as the user leaves the field
// alone.
void tst_OutputPane::registeredIdSentExactly()
{
    QFETCH(QString, applicationId);

    QVERIFY2(startServer(), qPrintable(serverInstance()->errorString()));
    createPane();
    DeviceClient *client = connectDevice(QStringLiteral("exact-device"));
    QVERIFY(client);
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), 1, 5000);
    deviceList()->setCheckedItems({DeviceId(QStringLiteral("exact-device"))});
    QVERIFY(client->sendRegistration(applicationId));
    // The answer to the registration is taken out here, so the next message that arrives is the
    // push.
    QVERIFY(client->waitForMessages(1, 5000));
    client->clearReceived();
    QTRY_VERIFY_WITH_TIMEOUT(!appIdEdit()->text().isEmpty(), 5000);
    const QString shown = appIdEdit()->text();
    // Confirms the precondition of the test: the two forms differ, so the later comparisons can
    // tell which one was sent.
    QVERIFY2(shown != applicationId, qPrintable(shown));

    // Filled from the registration: the push carries the id itself, the line its shown form.
    messageEdit()->setText(QStringLiteral("first"));
    sendButton()->click();
    QVERIFY(lines().constLast().endsWith(QStringLiteral("Message sent: exact-... ") + shown
                                         + QStringLiteral(": first")));
    QVERIFY(client->waitForMessages(1, 5000));
    QCOMPARE(QString::fromStdString(client->messages().at(0).push().application_id()),
             applicationId);
    // The push has two id fields and both must carry the exact id.
    QCOMPARE(QString::fromStdString(client->messages().at(0).push().registration_id()),
             applicationId);
    client->clearReceived();

    // Edited by the developer: what the field holds is sent.
    appIdEdit()->setText(shown + QStringLiteral(".typed"));
    messageEdit()->setText(QStringLiteral("second"));
    sendButton()->click();
    QVERIFY(client->waitForMessages(1, 5000));
    // After an edit the remembered id no longer applies, and the field's text is sent with
    // whatever escapes or ellipsis it shows.
    QCOMPARE(QString::fromStdString(client->messages().at(0).push().application_id()),
             shown + QStringLiteral(".typed"));
}

void tst_OutputPane::outputKeepsNewestLines()
{
    createPane();
    const int maximum = m_output->maximumBlockCount();
    QVERIFY2(maximum > 1, "the output window keeps a bounded number of lines");
    // Each line ends with a line feed, so the last block is always the empty one after it.
    const int kept = maximum - 1;
    const int written = kept + 25;
    for (int i = 0; i < written; ++i)
        emit serverInstance()->notificationReceived(QStringLiteral("push-%1").arg(i));

    const QStringList all = lines();
    QCOMPARE(all.size(), kept);
    // The document is full: the kept lines and the empty block behind the last line feed make up
    // the maximum.
    QCOMPARE(m_output->document()->blockCount(), maximum);
    QVERIFY2(all.constFirst().endsWith(QStringLiteral(": push-25")), qPrintable(all.constFirst()));
    QVERIFY2(all.constLast().endsWith(QStringLiteral(": push-%1").arg(written - 1)),
             qPrintable(all.constLast()));
    // Dropping old lines must not disturb what is left: the first one still has its time, text and
    // colour.
    verifyLine(0, QStringLiteral("Notification received: push-25"), Utils::LogMessageFormat);
}

// Many devices that connect at nearly the same time should cause a few rebuilds of the list and
// not one each, with the same rows, ticks and lines in the end.
void tst_OutputPane::burstRebuildsDeviceListOnce()
{
    const int devices = 16;
    // Numbers first, so that the short ids differ.
    const QString remembered = QStringLiteral("07-burst-device");
    // The remembered device arrives in the middle of the burst, so the restore has to work in a
    // combined rebuild too.
    storeCurrentDevice({QString::number(qHash(remembered, 0))});
    QVERIFY2(startServer(), qPrintable(serverInstance()->errorString()));
    createPane();
    QVERIFY(connectDevice(QStringLiteral("first-device")));
    // One row is there before counting starts, so that every rebuild has something to remove and
    // can be counted.
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), 1, 5000);

    // Not connectDevice(), which waits for each device in turn and would thus allow a rebuild for
    // each.
    std::vector<std::unique_ptr<DeviceClient>> burst;
    for (int i = 0; i < devices; ++i) {
        burst.push_back(std::make_unique<DeviceClient>());
        // The connections are set up beforehand, so that only the short requests remain to be sent
        // in the burst.
        QVERIFY2(burst.back()->connectToServer(serverInstance()->serverPort()),
                 qPrintable(burst.back()->errorString()));
    }
    // Every rebuild empties the list first, and the list is never empty in between.
    int rebuilds = 0;
    // Counts how often rows are removed, which happens once for each rebuild of a list that is not
    // empty.
    connect(deviceList()->model(), &QAbstractItemModel::rowsRemoved, this, [&] { ++rebuilds; });

    // All requests are on their way before the pane sees the first.
    for (int i = 0; i < devices; ++i)
        QVERIFY(burst.at(i)->sendConnectDevice(
            QStringLiteral("%1-burst-device").arg(i, 2, 10, QLatin1Char('0'))));
    QTRY_COMPARE_WITH_TIMEOUT(serverInstance()->devices().uniqueKeys().size(), devices + 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), devices + 1, 5000);
    // For 16 devices fewer than 8 rebuilds are allowed. An exact number would depend on how the
    // requests fall into passes of the event loop.
    QVERIFY2(rebuilds < devices / 2, qPrintable(QStringLiteral("%1 rebuilds").arg(rebuilds)));

    // What the list shows is what one rebuild per connection would show.
    QStringList shown;
    for (int row = 0; row < deviceList()->count(); ++row)
        shown << deviceList()->itemData(row, Qt::UserRole + 1).toString();
    QStringList table;
    for (const DeviceId &deviceId : serverInstance()->devices().uniqueKeys())
        table << deviceId.id;
    // The rows follow the order of the server's table, so the two lists are compared without
    // sorting.
    QCOMPARE(shown, table);
    QCOMPARE(deviceList()->checkedItems().size(), 1);
    QCOMPARE(deviceList()->checkedItems().at(0).id, remembered);
    // Only the rebuilds are combined; the lines are not. There are 17, one for each of the 16
    // devices and one for the first.
    QCOMPARE(lines().size(), devices + 1);

    rebuilds = 0;
    for (const std::unique_ptr<DeviceClient> &client : burst)
        client->abort();
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), 1, 10000);
    // The server notices the resets over a few passes of the event loop, not in one.
    QVERIFY2(rebuilds < devices, qPrintable(QStringLiteral("%1 rebuilds").arg(rebuilds)));
    QCOMPARE(deviceList()->itemData(0, Qt::UserRole + 1).toString(),
             QStringLiteral("first-device"));
    // The restored tick belonged to a device of the burst. It must not pass to the row that is
    // left.
    QVERIFY2(deviceList()->checkedItems().isEmpty(), "the ticked device has gone");
    // 17 connections and 16 disconnections make 33 lines.
    QTRY_COMPARE_WITH_TIMEOUT(lines().size(), 2 * devices + 1, 5000);
}

// Both ids have 10 characters and begin with the same 5, so they share the short id "emula...".
// Ticking, rebuilding, sending and storing all have to go by the full id, or one of the two would
// be missed.
void tst_OutputPane::sameShortIdDevicesBothServed()
{
    QVERIFY2(startServer(), qPrintable(serverInstance()->errorString()));
    createPane();
    const QStringList ids = {QStringLiteral("emulator-1"), QStringLiteral("emulator-2")};
    QList<DeviceClient *> clients;
    for (const QString &id : ids)
        clients << connectDevice(id);
    QVERIFY(clients.at(0) && clients.at(1));
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), 2, 5000);
    // Confirms the precondition: the rows cannot be told apart by what they show.
    QCOMPARE(deviceList()->itemText(0), deviceList()->itemText(1));

    // Sorted, because the row order follows the server's table and says nothing about which
    // devices are ticked.
    const auto tickedIds = [this] {
        QStringList ticked;
        for (const DeviceId &deviceId : deviceList()->checkedItems())
            ticked << deviceId.id;
        ticked.sort();
        return ticked;
    };
    // Sends one text and checks that it gives two lines and that each client gets its own push.
    // Earlier messages are dropped first, so that the first one received is the one from this
    // send.
    const auto sendToBoth = [&](const QString &text) {
        for (DeviceClient *client : clients)
            client->clearReceived();
        messageEdit()->setText(text);
        const int before = lines().size();
        sendButton()->click();
        const QStringList written = lines().mid(before);
        QCOMPARE(written.size(), 2);
        for (const QString &line : written)
            QCOMPARE(line.mid(9), QStringLiteral("Message sent: emula... app: ") + text);
        for (DeviceClient *client : clients) {
            QVERIFY2(client->waitForMessages(1, 5000), "each ticked device gets the push");
            QCOMPARE(QString::fromStdString(client->messages().at(0).push().message()), text);
        }
    };

    deviceList()->setCheckedItems({DeviceId(ids.at(0)), DeviceId(ids.at(1))});
    QCOMPARE(tickedIds(), ids);
    // Another device comes and goes: two rebuilds, each ticking again by the rows' full ids.
    DeviceClient *other = connectDevice(QStringLiteral("other-device"));
    QVERIFY(other);
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), 3, 5000);
    other->disconnectFromServer();
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), 2, 5000);
    QCOMPARE(tickedIds(), ids);
    // The tip lists the short ids of all ticked rows, so the same text appears twice. It is waited
    // for because it may be updated later than the ticks.
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->lineEdit()->toolTip(),
                              QStringLiteral("emula..., emula..."), 5000);
    appIdEdit()->setText(QStringLiteral("app"));
    sendToBoth(QStringLiteral("first"));
    // A failed check inside the lambda leaves only the lambda, so the test has to stop here by
    // itself.
    if (QTest::currentTestFailed())
        return;

    // Stored in row order as ever, and both restored by the next pane.
    QStringList rowHashes;
    // Taken before the pane is destroyed, with the hash of the full id and seed 0 as the pane
    // computes it. Hashes of the short ids would be equal and could restore both for one.
    for (int row = 0; row < deviceList()->count(); ++row)
        rowHashes << QString::number(
            qHash(deviceList()->itemData(row, Qt::UserRole + 1).toString(), 0));
    destroyPane();
    m_settings->beginGroup(QLatin1String(Constants::SETTINGS_GROUP));
    QCOMPARE(
        m_settings->value(QLatin1String(Constants::SETTINGS_KEY_CURRENT_DEVICE)).toStringList(),
        rowHashes);
    m_settings->endGroup();
    createPane();
    // The devices stayed connected to the server, so the new pane shows and ticks them while it is
    // being made and nothing has to be waited for.
    QCOMPARE(deviceList()->count(), 2);
    QCOMPARE(tickedIds(), ids);
    appIdEdit()->setText(QStringLiteral("app"));
    sendToBoth(QStringLiteral("second"));
}

// Counts the SSH probes behind the pane's work. Each device check costs a connection attempt, so
// ticking many devices at once must not check all of them again for every single row.
void tst_OutputPane::eachBurstChecksEachTickedDeviceOnce()
{
    ProbeCounter sshPort;
    QVERIFY2(sshPort.port(), qPrintable(sshPort.errorString()));
    addHardwareDevice(sshPort.port());
    QVERIFY2(startServer(), qPrintable(serverInstance()->errorString()));
    createPane();
    const int devices = 24;
    QList<DeviceId> all;
    for (int i = 0; i < devices; ++i) {
        // Numbers first, so that the short ids differ.
        const QString id = QStringLiteral("%1-probed-device").arg(i, 2, 10, QLatin1Char('0'));
        // All clients come from the hardware device's address, so a check of any of them is one
        // probe on the counted port.
        QVERIFY(connectDevice(id, QHostAddress(QStringLiteral("127.0.0.2"))));
        all << DeviceId(id);
    }
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), devices, 5000);
    // Connecting and being listed costs no probe; only ticked devices are checked.
    QCOMPARE(sshPort.takeProbes(), 0);

    deviceList()->setCheckedItems(all);
    QCOMPARE(deviceList()->checkedItems().size(), devices);
    // 24 rows were ticked in one call and 24 probes came. Checking all ticked devices after each
    // row would have given 1 + 2 + ... + 24 = 300.
    QCOMPARE(sshPort.takeProbes(), devices);

    // A device that is not probed comes and goes: each rebuild ticks all again, checked once.
    DeviceClient *other = connectDevice(QStringLiteral("local-device"));
    QVERIFY(other);
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), devices + 1, 5000);
    // takeProbes() empties the count, so this is what the single rebuild for the new device has
    // caused.
    QCOMPARE(sshPort.takeProbes(), devices);
    other->disconnectFromServer();
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), devices, 5000);
    QCOMPARE(sshPort.takeProbes(), devices);
    QCOMPARE(deviceList()->checkedItems().size(), devices);

    // A send checks each target once, right before its push.
    appIdEdit()->setText(QStringLiteral("app"));
    messageEdit()->setText(QStringLiteral("text"));
    const int before = lines().size();
    // Sending does not add a general check to those made before each push, or the count would be
    // twice as high.
    sendButton()->click();
    QCOMPARE(lines().size(), before + devices);
    QCOMPARE(sshPort.takeProbes(), devices);

    // The next pane restores all from "CurrentDevice" in one burst.
    destroyPane();
    createPane();
    QCOMPARE(deviceList()->checkedItems().size(), devices);
    // Restoring the ticks in a new pane is one burst as well, and costs the same as ticking them
    // by hand in one call.
    QCOMPARE(sshPort.takeProbes(), devices);

    // A row ticked or unticked by hand is checked at once, before the event loop runs.
    auto model = qobject_cast<QStandardItemModel *>(deviceList()->model());
    QVERIFY(model);
    model->item(3)->setData(Qt::Unchecked, Qt::CheckStateRole);
    // The change of one row has the ticked devices checked, now 23 since row 3 is no longer among
    // them. takeProbes() runs no event loop, so the probes were made inside setData().
    QCOMPARE(sshPort.takeProbes(), devices - 1);
    model->item(3)->setData(Qt::Checked, Qt::CheckStateRole);
    QCOMPARE(sshPort.takeProbes(), devices);
    // The port answered throughout, so no check has dropped a device.
    QCOMPARE(deviceList()->count(), devices);
}

// The markup is 21 characters long in the first row and is followed by 21 more, so the first half
// of the id is the markup exactly. The second row does the same with 20 and 20.
void tst_OutputPane::peerToolTipsShownAsText_data()
{
    QTest::addColumn<QString>("deviceId");
    QTest::addColumn<QString>("applicationId");

    // The list shows the short id, the first half of the id: the markup is put there whole.
    QTest::newRow("image") << QStringLiteral("<img src=\"/dev/zero\">")
                                  + QString(21, QLatin1Char('x'))
                           << QStringLiteral("<img src=\"/dev/zero\">");
    // Two blanks and a ready-made entity are included because HTML would join the blanks and
    // decode the entity, and both must be shown as they were sent.
    QTest::newRow("bold, an entity, two blanks")
        << QStringLiteral("<b>bold</b> &amp;  x") + QString(20, QLatin1Char('y'))
        << QStringLiteral("<b>bold</b> &lt;  x");
}

void tst_OutputPane::peerToolTipsShownAsText()
{
    QFETCH(QString, deviceId);
    QFETCH(QString, applicationId);

    QVERIFY2(startServer(), qPrintable(serverInstance()->errorString()));
    createPane();
    // A tip is shown only for a visible widget, so the host has to be on the screen before the
    // help events are sent.
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
    DeviceClient *client = connectDevice(deviceId);
    QVERIFY(client);
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->count(), 1, 5000);
    // The device has to be ticked, as the list's line edit and its tip name ticked devices only.
    deviceList()->setCheckedItems({DeviceId(deviceId)});
    QVERIFY(client->sendRegistration(applicationId));
    QTRY_COMPARE_WITH_TIMEOUT(appIdEdit()->text(), applicationId, 5000);

    // The properties keep their text; the tips show it as it is, line break included.
    const QString shortId = DeviceId(deviceId).shortId;
    // Checks the property first: it keeps the raw text, so any escaping has to happen when the tip
    // is shown.
    QTRY_COMPARE_WITH_TIMEOUT(deviceList()->lineEdit()->toolTip(), shortId, 5000);
    QCOMPARE(appIdEdit()->toolTip(), QStringLiteral("Application ID:\n") + applicationId);
    // Had the markup been rendered, the text read back would lack the tags, and the image would
    // leave a placeholder character instead of its source.
    QCOMPARE(shownToolTip(deviceList()->lineEdit()), shortId);
    QCOMPARE(shownToolTip(appIdEdit()), QStringLiteral("Application ID:\n") + applicationId);
    // Takes the tip away, so that the next row cannot mistake it for its own.
    QToolTip::hideText();
}

// The pane and its host window are widgets, so this main creates a QApplication before it runs the
// test slots.
QTEST_MAIN(tst_OutputPane)

#include "tst_outputpane.moc"
