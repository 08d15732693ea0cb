// Copyright (C) 2026 The Tavorin authors. All rights reserved.
// pageshot OUTPUT.png [HOST PORT [USER [KEYFILE]]]
// Shows the "Push Server" page with an emulator device chosen and grabs it into OUTPUT.png.
// Without HOST and PORT the device points at a closed loopback port (not reachable); with them
// the page waits up to 15 s for the result of the configuration file check before the grab.
#include "pagetest.h"

#include "server.h"
#include "serviceoptionsdialog.h"
#include "settings.h"

#include <core/icore.h>
#include <projectexplorer/devicemanager.h>
#include <ssh/sshremoteprocessrunner.h>

#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

using namespace Tavorin::Internal;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        err << "usage: pageshot OUTPUT.png [HOST PORT [USER [KEYFILE]]]\n";
        return 2;
    }
    const QString output = arguments.at(1);
    const bool reachable = arguments.size() >= 4;

    registerSettingsMetaTypes();
    QTemporaryDir dir;
    if (!dir.isValid()) {
        err << "pageshot: no temporary folder: " << dir.errorString() << '\n';
        return 1;
    }
    QSettings settings(dir.filePath(QStringLiteral("ide-host.ini")), QSettings::IniFormat);
    Core::ICore core(&settings);
    QSsh::SshRemoteProcessRunner::setKnownHostsFile(dir.filePath(QStringLiteral("known_hosts")));
    resetServerInstance(new Server(Constants::DEFAULT_PROTOCOL_VERSION));

    QSsh::SshConnectionParameters parameters
        = reachable ? PageTest::sshParameters(arguments.at(2), arguments.at(3).toInt(),
                                              arguments.value(4, QStringLiteral("root")),
                                              arguments.value(5))
                    : PageTest::sshParameters(QStringLiteral("127.0.0.1"), TestSupport::portForLaterListen(QHostAddress::LocalHost));
    PageTest::addDevice(QStringLiteral("Yor.Device.Emulator"), QStringLiteral("BrumoOS Emulator"),
                        ProjectExplorer::IDevice::Emulator, parameters);
    PageTest::addDevice(
        QStringLiteral("Yor.Device.Phone"), QStringLiteral("BrumoOS Phone"),
        ProjectExplorer::IDevice::Hardware,
        PageTest::sshParameters(QStringLiteral("127.0.0.1"), TestSupport::portForLaterListen(QHostAddress::LocalHost)));

    ServiceOptionsDialog page;
    Settings shown;
    shown.configuration.certificateFile = QStringLiteral("/home/developer/push/server.crt");
    shown.configuration.keyFile = QStringLiteral("/home/developer/push/server.key");
    page.setSettings(shown);
    // Wide enough for the file paths, as in the settings dialog.
    page.resize(page.sizeHint().expandedTo(QSize(640, 0)));
    page.show();

    QLabel *state = page.findChild<QLabel *>(QStringLiteral("deviceStateLabel"));
    if (reachable && state) {
        const QString before = state->text();
        if (!QTest::qWaitFor([state, &before] { return state->text() != before; }, 15000))
            err << "pageshot: no result of the check within 15 s\n";
    }
    QCoreApplication::processEvents();

    if (!page.grab().save(output)) {
        err << "pageshot: cannot write " << output << '\n';
        return 1;
    }
    ProjectExplorer::DeviceManager::instance()->removeAllDevices();
    return 0;
}
