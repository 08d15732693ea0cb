// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "optionsdialog.h"

#include <projectexplorer/idevice.h>

#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QPair>
#include <QString>
#include <QTimer>

QT_BEGIN_NAMESPACE
class QEvent;
class QLatin1String;
QT_END_NAMESPACE

namespace QSsh {
class SshRemoteProcessRunner;
}

namespace Utils {
class FancyLineEdit;
}

namespace Tavorin {
namespace Internal {

namespace Ui {
class ServiceOptionsDialog;
}

struct CommandTexts;

// A network interface of this computer as the host address search sees it.
class HostInterface
{
public:
    QNetworkInterface::InterfaceFlags flags;
    QList<QPair<QHostAddress, QHostAddress>> entries; // address, netmask
};

// This computer's interfaces in the system's order.
QList<HostInterface> systemInterfaces();

// The address by which a hardware device at deviceHost reaches this computer: the first
// IPv4 entry other than 127.0.0.1 on an up interface whose subnet holds deviceHost;
// empty when there is none or deviceHost is not an IP address.
QString hostAddressForDevice(const QString &deviceHost, const QList<HostInterface> &interfaces);

// The widget of the "Push Server" page: server status, certificate and key files, and
// the set-up of a device's push daemon over SSH.
class ServiceOptionsDialog : public OptionsDialog
{
    Q_OBJECT
public:
    explicit ServiceOptionsDialog(QWidget *parent = nullptr);
    ~ServiceOptionsDialog() override;

    bool event(QEvent *event) override;
    void setSettings(const Settings &settings) override;
    Settings settings() const override;

    // How long a remote command may run before it is ended and shown as timed out.
    void setCommandTimeout(int milliseconds) { m_commandTimeout = milliseconds; }
    int commandTimeout() const { return m_commandTimeout; }

private slots:
    void onStatusChanged();
    void onDeviceListChanged();
    void onDeviceManagerUpdated();
    void updateUi();
    void on_restartButton_clicked();
    void on_deviceComboBox_currentIndexChanged(int index);
    void on_createConfigButton_clicked();
    void on_removeConfigButton_clicked();

private:
    void showConnectedDevices();
    void updateButtonToolTip(QWidget *button);
    static QString restartCommand(const QLatin1String &prefix);
    QLatin1String privilegePrefix() const;
    void updateDaemonConfig();
    void runRemoteCommand(const QString &command, const CommandTexts &texts);
    bool certificateFileValidator(Utils::FancyLineEdit *edit, QString *errorMessage) const;
    bool keyFileValidator(Utils::FancyLineEdit *edit, QString *errorMessage) const;

    Ui::ServiceOptionsDialog *ui = nullptr;
    QSsh::SshRemoteProcessRunner *m_runner = nullptr;
    ProjectExplorer::IDevice::ConstPtr m_device;
    bool m_deviceConnected = false;
    QString m_daemonConfig;
    int m_commandTimeout = 30000;
    // Open from one rebuild of the device text until the event loop comes round again.
    QTimer m_deviceTextWindow;
    bool m_deviceTextPending = false;
};

} // namespace Internal
} // namespace Tavorin
