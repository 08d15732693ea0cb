// Copyright (C) 2026 The Tavorin authors. All rights reserved.
// Builds the output pane against a live server with two test devices, writes a few lines
// and grabs the pane and the "Message Defaults" page: paneshot PANE.png PAGE.png
#include "checklist.h"
#include "constants.h"
#include "ioutputpane.h"
#include "messageoptionsdialog.h"
#include "optionspage.h"
#include "server.h"
#include "settings.h"

#include "deviceclient.h"
#include "testcertificate.h"
#include "testsupport.h"

#include <core/icore.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

using namespace Tavorin::Internal;

// Runs one full exchange between a real server, the pane and two device clients, then saves two
// pictures of the result. main saves the notification defaults, starts the server, puts the pane's
// widgets into a plain host window, registers the devices, ticks both, sends a push and confirms
// it, and last shows the options page with the same defaults. When a step goes wrong, fail prints
// the reason to stderr and returns 1, which main passes on as the exit code. The server exists
// before the pane is built and is released after the pane has gone.
static int fail(const char *what)
{
    std::fprintf(stderr, "paneshot: %s\n", what);
    return 1;
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 3)
        return fail("usage: paneshot PANE.png PAGE.png");

    QTemporaryDir dir;
    if (!dir.isValid())
        return fail("no temporary folder");
    registerSettingsMetaTypes();
    QSettings settings(dir.filePath(QStringLiteral("ide-host.ini")), QSettings::IniFormat);
    Core::ICore core(&settings);

    Settings defaults;
    defaults.notification.category = 1;
    defaults.notification.priority = 2;
    defaults.notification.title = QStringLiteral("Build finished");
    defaults.notification.action = QStringLiteral("open");
    defaults.notification.sound = QStringLiteral("chime");
    // Saved before the pane exists, so that what it reads from the store for a push is already
    // there.
    defaults.save(&settings);

    const TestSupport::TestCertificate &pair = TestSupport::TestCertificate::shared();
    if (!pair.isValid())
        return fail(qPrintable(pair.errorString()));
    resetServerInstance(new Server(2));
    Server *server = serverInstance();
    server->setCertificateFile(pair.certificateFile());
    server->setKeyFile(pair.keyFile());
    server->setPort(TestSupport::portForLaterListen());
    if (!server->start())
        return fail(qPrintable(server->errorString()));

    auto pane = std::make_unique<IOutputPane>();
    auto host = std::make_unique<QWidget>();
    auto layout = new QVBoxLayout(host.get());
    auto toolBar = new QHBoxLayout;
    const QList<QWidget *> widgets = pane->toolBarWidgets();
    for (QWidget *widget : widgets)
        toolBar->addWidget(widget);
    layout->addLayout(toolBar);
    layout->addWidget(pane->outputWidget(host.get()));
    host->resize(1300, 260);
    host->show();

    TestSupport::DeviceClient phone;
    TestSupport::DeviceClient emulator;
    if (!phone.connectToServer(server->serverPort()) || !emulator.connectToServer(server->serverPort()))
        return fail("a device could not connect");
    phone.sendConnectDevice(QStringLiteral("8f14e45fceea167a5a36dedd4bea2543"));
    emulator.sendConnectDevice(QStringLiteral("c9f0f895fb98ab9159f51fd0297e236d"));
    // The requests arrive through the event loop, so the table is polled; ticking before both ids
    // are in it would leave a device out.
    if (!QTest::qWaitFor([&] { return server->devices().uniqueKeys().size() == 2; }, 5000))
        return fail("the devices did not register");
    phone.sendRegistration(QStringLiteral("com.example.pushdemo"));
    // Replies add up on the phone: the device status is the first message, the registration reply
    // the second, and the push below the third, which is why it is read at index 2.
    if (!phone.waitForMessages(2, 5000))
        return fail("no registration reply");
    QCoreApplication::processEvents();

    // Positions in the tool bar are fixed: 3 is the device list, 6 the message text and 7 the send
    // button. The application id at 4 is left alone, because the registration has filled it.
    auto deviceList = qobject_cast<CheckList *>(widgets.at(3));
    deviceList->setCheckedItems(server->devices().uniqueKeys());
    auto messageEdit = qobject_cast<QLineEdit *>(widgets.at(6));
    messageEdit->setText(QStringLiteral("Your build is ready"));
    qobject_cast<QToolButton *>(widgets.at(7))->click();
    if (!phone.waitForMessages(3, 5000))
        return fail("no push arrived");
    const std::string pushId = phone.messages().at(2).push().push_id();
    phone.sendConfirmation(QString::fromStdString(pushId));
    messageEdit->setText(QStringLiteral("Second notification"));
    QTest::qWait(1500); // a status tick and the confirmation line
    if (!host->grab().save(QString::fromLocal8Bit(argv[1])))
        return fail("cannot write the pane picture");

    OptionsPage page(QStringLiteral("Message Defaults"), Utils::Id(Constants::MESSAGE_PAGE_ID),
                     defaults, [] { return new MessageOptionsDialog; });
    std::unique_ptr<QWidget> pageWidget(page.widget());
    pageWidget->show();
    QCoreApplication::processEvents();
    if (!pageWidget->grab().save(QString::fromLocal8Bit(argv[2])))
        return fail("cannot write the page picture");

    // The pane goes first, while its widgets in the host and the server it follows still exist.
    pane.reset();
    host.reset();
    resetServerInstance(nullptr);
    return 0;
}
