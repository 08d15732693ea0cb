// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "serviceoptionsdialog.h"
#include "ui_serviceoptionsdialog.h"

#include "constants.h"
#include "deviceid.h"
#include "logging.h"
#include "peertext.h"
#include "pluginicon.h"
#include "server.h"

#include <core/icore.h>
#include <projectexplorer/devicemanager.h>
#include <ssh/sshremoteprocessrunner.h>
#include <utils/fancylineedit.h>
#include <utils/filepath.h>
#include <utils/id.h>
#include <utils/overridecursor.h>
#include <utils/pathchooser.h>

#include <QCoreApplication>
#include <QEvent>
#include <QInputDialog>
#include <QLatin1String>
#include <QLineEdit>
#include <QNetworkAddressEntry>
#include <QPointer>
#include <QSettings>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace Tavorin {
namespace Internal {

// Runs the push server's settings page: it shows the server's status and connected devices, edits
// certificate and key paths, and sets up the push daemon on a chosen device with commands sent
// over SSH. Choosing a device probes it and derives the daemon configuration from a host address;
// the buttons then fill command templates and hand them to one runner, whose outcome is worded
// from a table of texts and shown in a label. The chosen device, its reachability and the
// configuration are shared state, refreshed before the buttons are updated or a command is sent.
struct CommandTexts
{
    const char *start;
    const char *success;
    const char *failure;
    const char *crash;
    const char *connectionError;
};

namespace {

// Has to equal the context in the QT_TRANSLATE_NOOP marks below; with a different one the lookup
// finds no translation and the source text is shown.
const char RESULT_CONTEXT[] = "Tavorin::Internal";
const char DAEMON_CONFIG_FOLDER[] = "/var/lib/push-daemon";
const char DAEMON_CONFIG_FILE[] = "push-daemon.conf";
const char EMULATOR_HOST_ADDRESS[] = "10.0.2.2";
const char EMULATOR_PREFIX[] = "sudo";
// Also the sign by which runRemoteCommand() knows that a command needs a password, so a command
// that uses it has to begin with it.
const char HARDWARE_PREFIX[] = "hatch-su";

// arg() fills the lowest-numbered marker first: the port takes %1 here, and %2 stays open for the
// host address that updateDaemonConfig() puts in.
const QString configTemplate
    = QString::fromLatin1("[Remote]\nip=%2\nport=%1\nconnectionValidation=false\n")
          .arg(Constants::DEFAULT_PORT);
const QString restartTemplate = QString::fromLatin1("%1 systemctl restart push-daemon");
const QString userRestartTemplate = QString::fromLatin1("%1 systemctl-user restart push-daemon");
// test -s succeeds only for a file that exists and is not empty, so an empty file is reported like
// a missing one. The command carries no privilege prefix and thus asks for no password.
const QString checkCommand
    = QString::fromLatin1("test -s %1/%2")
          .arg(QLatin1String(DAEMON_CONFIG_FOLDER), QLatin1String(DAEMON_CONFIG_FILE));
// Folder and file name are filled in here; %3 to %5 wait for the prefix, the file's contents and
// the restart command. tee -a appends, so an old file has to be removed first or its lines would
// stay. The && chain restarts the daemon only after the file is written, and a failed step gives a
// non-zero exit code.
const QString createTemplate
    = QString::fromLatin1("%3 sh -c \"if test -f %1/%2; then rm %1/%2; fi && mkdir -p %1 && "
                          "echo -en '%4' | tee -a %1/%2 && %5\"")
          .arg(QLatin1String(DAEMON_CONFIG_FOLDER), QLatin1String(DAEMON_CONFIG_FILE));
// rm has no -f, so a missing file makes the command fail: the failure text is shown and the daemon
// is not restarted.
const QString removeTemplate
    = QString::fromLatin1("%3 sh -c \"rm %1/%2 && %4\"")
          .arg(QLatin1String(DAEMON_CONFIG_FOLDER), QLatin1String(DAEMON_CONFIG_FILE));

// QT_TRANSLATE_NOOP merely marks the literals for the translation tools; the tables keep the
// source texts, and translatedResult() looks them up at the moment they are shown.
const CommandTexts checkTexts
    = {"", QT_TRANSLATE_NOOP("Tavorin::Internal", "config file exists"),
       QT_TRANSLATE_NOOP("Tavorin::Internal", "config file does not exist or empty"),
       QT_TRANSLATE_NOOP("Tavorin::Internal", "config file existence check crashed"),
       QT_TRANSLATE_NOOP("Tavorin::Internal", "device not connected")};
const CommandTexts restartTexts
    = {"", QT_TRANSLATE_NOOP("Tavorin::Internal", "push notifications daemon restarted"),
       QT_TRANSLATE_NOOP("Tavorin::Internal", "push notifications daemon was not restarted"),
       QT_TRANSLATE_NOOP("Tavorin::Internal", "push notifications daemon restart command crashed"),
       QT_TRANSLATE_NOOP("Tavorin::Internal", "device not connected")};
const CommandTexts createTexts
    = {QT_TRANSLATE_NOOP("Tavorin::Internal", "running..."),
       QT_TRANSLATE_NOOP("Tavorin::Internal", "config file created"),
       QT_TRANSLATE_NOOP("Tavorin::Internal", "config file was not created"),
       QT_TRANSLATE_NOOP("Tavorin::Internal", "config file creation crashed"),
       QT_TRANSLATE_NOOP("Tavorin::Internal", "device not connected")};
const CommandTexts removeTexts
    = {QT_TRANSLATE_NOOP("Tavorin::Internal", "running..."),
       QT_TRANSLATE_NOOP("Tavorin::Internal", "config file deleted"),
       QT_TRANSLATE_NOOP("Tavorin::Internal", "config file was not deleted"),
       QT_TRANSLATE_NOOP("Tavorin::Internal", "config file deletion crashed"),
       QT_TRANSLATE_NOOP("Tavorin::Internal", "device not connected")};
const char timedOutText[] = QT_TRANSLATE_NOOP("Tavorin::Internal", "command timed out");

QString translatedResult(const char *text)
{
    return QCoreApplication::translate(RESULT_CONTEXT, text);
}

// True for an empty string, so a command without a password passes the check. For example, U+00E9
// (233) fits in one byte, while the euro sign U+20AC does not.
bool fitsLatin1(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(),
                       [](const QChar character) { return character.unicode() <= 0xff; });
}

// Overwrites the characters before they are let go.
void wipe(QString &text)
{
    // fill() detaches a string that shares its data, and the other holder then keeps the
    // characters. A secret therefore has to be moved from string to string, not copied, for the
    // wipe to reach it.
    text.fill(QLatin1Char('\0'));
    text.clear();
}

void wipe(QByteArray &bytes)
{
    bytes.fill('\0');
    bytes.clear();
}

// Falls back to the default version when there is no settings store or no version in it.
uint storedProtocolVersion()
{
    QSettings *settings = Core::ICore::settings();
    if (!settings)
        return Constants::DEFAULT_PROTOCOL_VERSION;
    const QString key
        = QString::fromLatin1("%1/%2").arg(QLatin1String(Constants::SETTINGS_GROUP),
                                           QLatin1String(Constants::SETTINGS_KEY_PROTOCOL_VERSION));
    return settings->value(key, Constants::DEFAULT_PROTOCOL_VERSION).toUInt();
}

} // namespace

// Interfaces that are down are copied too: the filtering is left to hostAddressForDevice(), which
// works on the list it is given and asks the system nothing.
QList<HostInterface> systemInterfaces()
{
    QList<HostInterface> result;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &networkInterface : interfaces) {
        HostInterface record;
        record.flags = networkInterface.flags();
        const QList<QNetworkAddressEntry> entries = networkInterface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries)
            record.entries.append(qMakePair(entry.ip(), entry.netmask()));
        result.append(record);
    }
    return result;
}

QString hostAddressForDevice(const QString &deviceHost, const QList<HostInterface> &interfaces)
{
    // No name lookup: a host name gives a null address, which lies in no subnet.
    const QHostAddress deviceAddress(deviceHost);
    const QHostAddress localHost(QHostAddress::LocalHost);
    for (const HostInterface &networkInterface : interfaces) {
        if (!networkInterface.flags.testFlag(QNetworkInterface::IsUp))
            continue;
        for (const auto &entry : networkInterface.entries) {
            const QHostAddress &address = entry.first;
            if (address.protocol() != QAbstractSocket::IPv4Protocol || address == localHost)
                continue;
            const QString subnetText
                = address.toString() + QLatin1Char('/') + entry.second.toString();
            if (deviceAddress.isInSubnet(QHostAddress::parseSubnet(subnetText)))
                return address.toString();
        }
    }
    return QString();
}

ServiceOptionsDialog::ServiceOptionsDialog(QWidget *parent)
    : OptionsDialog(parent)
    , ui(new Ui::ServiceOptionsDialog)
{
    // setupUi() also connects the on_<object>_<signal> slots by name, so renaming such a slot or
    // its widget in the form cuts the link without a compile error. The combo box slot is thus
    // live before the box is filled below.
    ui->setupUi(this);

    // The hidden spin box is still set by setSettings(), but settings() does not read it back; the
    // port it returns is the stored one.
    ui->portLabel->hide();
    ui->portSpinBox->hide();

    ui->certFileChooser->setExpectedKind(Utils::PathChooser::File);
    ui->certFileChooser->setPromptDialogTitle(tr("Choose Certificate File"));
    ui->certFileChooser->setHistoryCompleter(QLatin1String(Constants::CERT_FILES_HISTORY), false);
    ui->certFileChooser->setValidationFunction(
        [this](Utils::FancyLineEdit *edit, QString *errorMessage) {
            return certificateFileValidator(edit, errorMessage);
        });

    ui->keyFileChooser->setExpectedKind(Utils::PathChooser::File);
    ui->keyFileChooser->setPromptDialogTitle(tr("Choose Key File"));
    ui->keyFileChooser->setHistoryCompleter(QLatin1String(Constants::KEY_FILES_HISTORY), false);
    ui->keyFileChooser->setValidationFunction(
        [this](Utils::FancyLineEdit *edit, QString *errorMessage) {
            return keyFileValidator(edit, errorMessage);
        });

    // A single shot with interval 0 fires on the next pass of the event loop, which is what closes
    // the window.
    m_deviceTextWindow.setSingleShot(true);
    m_deviceTextWindow.setInterval(0);
    // With nothing pending the window just closes. Otherwise the rebuild opens a new window, so a
    // long run of changes costs one rebuild per window and the last change is still shown.
    connect(&m_deviceTextWindow, &QTimer::timeout, this, [this] {
        if (!m_deviceTextPending)
            return;
        m_deviceTextPending = false;
        showConnectedDevices();
    });

    connect(ProjectExplorer::DeviceManager::instance(), &ProjectExplorer::DeviceManager::updated,
            this, &ServiceOptionsDialog::onDeviceManagerUpdated);
    // Without a server the page still serves for setting up devices; status and device list just
    // get no updates.
    if (Server *server = serverInstance()) {
        connect(server, &Server::statusChanged, this, &ServiceOptionsDialog::onStatusChanged);
        connect(server, &Server::deviceConnected, this, &ServiceOptionsDialog::onDeviceListChanged);
        connect(server, &Server::deviceDisconnected, this,
                &ServiceOptionsDialog::onDeviceListChanged);
    }

    // The signals report later changes only, so the present state is read once here. Filling the
    // combo box selects its first item, which already runs the index slot and probes that device.
    onDeviceManagerUpdated();
    onStatusChanged();
    onDeviceListChanged();
}

ServiceOptionsDialog::~ServiceOptionsDialog()
{
    // Frees only the struct of pointers; the widgets are children of the page and go with it.
    delete ui;
}

bool ServiceOptionsDialog::event(QEvent *event)
{
    if (event->type() == QEvent::Show) {
        if (m_device) {
            // Reachability may have changed while the page was hidden. The configuration depends
            // on it, so it is rebuilt on a change, before updateUi() decides which buttons to
            // enable.
            const bool connected = isReachable(m_device->sshParameters());
            if (connected != m_deviceConnected) {
                m_deviceConnected = connected;
                updateDaemonConfig();
            }
        }
        updateUi();
    }
    // The show event is watched, not consumed: the base class still has to handle it.
    return OptionsDialog::event(event);
}

void ServiceOptionsDialog::setSettings(const Settings &settings)
{
    ui->certFileChooser->setPath(settings.configuration.certificateFile);
    ui->keyFileChooser->setPath(settings.configuration.keyFile);
    ui->portSpinBox->setValue(settings.configuration.endpoint.port);
}

// Starts from the stored settings and replaces just the two paths, so that values the page does
// not edit keep what the store holds.
Settings ServiceOptionsDialog::settings() const
{
    Settings result;
    result.load(Core::ICore::settings());
    result.configuration.certificateFile = ui->certFileChooser->filePath().toString();
    result.configuration.keyFile = ui->keyFileChooser->filePath().toString();
    return result;
}

void ServiceOptionsDialog::onStatusChanged()
{
    if (const Server *server = serverInstance())
        ui->serviceStateLabel->setText(server->statusText());
}

void ServiceOptionsDialog::onDeviceListChanged()
{
    // The first change shows at once; the changes that follow before the event loop comes
    // round again (a burst of connections) share one rebuild.
    if (m_deviceTextWindow.isActive()) {
        m_deviceTextPending = true;
        return;
    }
    // Opens the window itself, so that the next change in this pass is put off.
    showConnectedDevices();
}

void ServiceOptionsDialog::onDeviceManagerUpdated()
{
    // clear() drops the selection, so the shown name is kept to find the device again.
    const QString currentText = ui->deviceComboBox->currentText();
    // Emptying a filled box runs the index slot with -1, which lets go of the device. The first
    // item added then selects itself and is probed, before the earlier choice is restored.
    ui->deviceComboBox->clear();
    const ProjectExplorer::DeviceManager *manager = ProjectExplorer::DeviceManager::instance();
    const Utils::Id deviceType(Constants::DEVICE_TYPE);
    for (int i = 0; i < manager->deviceCount(); ++i) {
        const ProjectExplorer::IDevice::ConstPtr device = manager->deviceAt(i);
        if (device && device->type() == deviceType)
            ui->deviceComboBox->addItem(peerText(device->displayName()), device->id().toSetting());
    }
    // In a box that is not editable this selects the item with that name; if the name is gone, the
    // first device stays selected.
    ui->deviceComboBox->setCurrentText(currentText);
}

// Uses m_deviceConnected and m_daemonConfig as they stand, so callers refresh them first. For a
// reachable device it also starts the file check, whose outcome reaches the label later.
void ServiceOptionsDialog::updateUi()
{
    // The configuration is empty when no host address was found for a reachable device; there is
    // then nothing to write, while removing and restarting remain possible.
    ui->createConfigButton->setEnabled(m_deviceConnected && !m_daemonConfig.isEmpty());
    ui->removeConfigButton->setEnabled(m_deviceConnected);
    ui->restartButton->setEnabled(m_deviceConnected);

    if (m_deviceConnected)
        runRemoteCommand(checkCommand, checkTexts);
    else
        ui->deviceStateLabel->setText(tr("device not connected"));

    updateButtonToolTip(ui->createConfigButton);
    updateButtonToolTip(ui->removeConfigButton);
    updateButtonToolTip(ui->restartButton);
}

void ServiceOptionsDialog::on_restartButton_clicked()
{
    // Probed anew on the click, since the device may have gone since the last probe. If it has,
    // updateUi() says so and runRemoteCommand() returns without doing anything.
    m_deviceConnected = m_device && isReachable(m_device->sshParameters());
    updateUi();
    if (!m_device)
        return;
    // Takes the place of the file check that updateUi() has just started, as there is one runner
    // at a time. The null test above is needed because privilegePrefix() uses the device.
    runRemoteCommand(restartCommand(privilegePrefix()), restartTexts);
}

void ServiceOptionsDialog::on_deviceComboBox_currentIndexChanged(int index)
{
    // -1 means no selection, as after clear(); device, configuration and reachability are dropped
    // together so that none outlives the others.
    if (index == -1) {
        m_device.reset();
        m_daemonConfig.clear();
        m_deviceConnected = false;
    } else {
        // Lives to the end of this branch, so the wait cursor covers the probe and the
        // configuration and is gone before updateUi().
        Utils::OverrideCursor cursor(QCursor(Qt::WaitCursor));
        const Utils::Id id = Utils::Id::fromSetting(ui->deviceComboBox->currentData());
        m_device = ProjectExplorer::DeviceManager::instance()->find(id);
        // A device that left the registry is treated as no device: never probed or used.
        m_deviceConnected = m_device && isReachable(m_device->sshParameters());
        updateDaemonConfig();
    }
    updateUi();
}

void ServiceOptionsDialog::on_createConfigButton_clicked()
{
    m_deviceConnected = m_device && isReachable(m_device->sshParameters());
    updateUi();
    if (!m_device)
        return;
    // One arg() call with three values fills %3, %4 and %5 in a single pass, so a percent sign
    // inside a value is not taken for a marker. The restart command gets an empty prefix because
    // the prefix before sh -c already covers the whole chain.
    const QString command = createTemplate.arg(QString(privilegePrefix()), m_daemonConfig,
                                               restartCommand(QLatin1String()));
    runRemoteCommand(command, createTexts);
}

void ServiceOptionsDialog::on_removeConfigButton_clicked()
{
    m_deviceConnected = m_device && isReachable(m_device->sshParameters());
    updateUi();
    if (!m_device)
        return;
    // Here %3 is the prefix and %4 the restart command, which again runs inside the prefixed
    // shell.
    const QString command
        = removeTemplate.arg(QString(privilegePrefix()), restartCommand(QLatin1String()));
    runRemoteCommand(command, removeTexts);
}

void ServiceOptionsDialog::showConnectedDevices()
{
    QStringList entries;
    if (const Server *server = serverInstance()) {
        // uniqueKeys() gives a device one entry even if the server holds several values under its
        // key.
        const QList<DeviceId> deviceIds = server->devices().uniqueKeys();
        entries.reserve(deviceIds.size());
        for (const DeviceId &deviceId : deviceIds)
            entries.append(peerText(deviceId.shortId) + QLatin1Char('\n'));
    }
    // One paragraph per entry with an empty one after it, as appending each entry would give.
    ui->devicesTextEdit->setPlainText(entries.join(QLatin1Char('\n')));
    // Started after the rebuild, so that changes from here on are gathered until the timer fires.
    m_deviceTextWindow.start();
}

// Can be called repeatedly: the hint is added only if the tool tip does not already end with it,
// and taken out again once the device is connected.
void ServiceOptionsDialog::updateButtonToolTip(QWidget *button)
{
    static const QString hint
        = QLatin1String("<br><br><i>")
          + QCoreApplication::translate("QObject", "Connect device to enable this button")
          + QLatin1String("</i>");
    QString toolTip = button->toolTip();
    if (m_deviceConnected)
        button->setToolTip(toolTip.remove(hint, Qt::CaseSensitive));
    else if (!toolTip.endsWith(hint, Qt::CaseSensitive))
        button->setToolTip(toolTip + hint);
}

QString ServiceOptionsDialog::restartCommand(const QLatin1String &prefix)
{
    // Read on the first call and kept for the life of the process; a version stored later does not
    // change the command until the next start.
    static const uint protocolVersion = storedProtocolVersion();
    const QString &pattern = protocolVersion == Constants::DEFAULT_PROTOCOL_VERSION
                                 ? restartTemplate
                                 : userRestartTemplate;
    return pattern.arg(prefix);
}

// Needs a chosen device: m_device is used without a null test.
QLatin1String ServiceOptionsDialog::privilegePrefix() const
{
    return m_device->machineType() == ProjectExplorer::IDevice::Emulator
               ? QLatin1String(EMULATOR_PREFIX)
               : QLatin1String(HARDWARE_PREFIX);
}

// Run after m_device and m_deviceConnected are set. The old value is cleared first, so an
// unreachable device or a failed address search leaves it empty, which disables the create button.
void ServiceOptionsDialog::updateDaemonConfig()
{
    m_daemonConfig.clear();
    if (!m_deviceConnected || !m_device)
        return;
    if (m_device->machineType() != ProjectExplorer::IDevice::Hardware) {
        const QString address = QLatin1String(EMULATOR_HOST_ADDRESS);
        qCDebug(deviceLog) << "Host IP for emulator device:" << address;
        m_daemonConfig = configTemplate.arg(address);
    } else {
        // A hardware device has to reach this computer over a shared network, hence the search for
        // a local address in its subnet; an emulator gets the fixed address instead.
        const QString address
            = hostAddressForDevice(m_device->sshParameters().host(), systemInterfaces());
        if (!address.isEmpty()) {
            qCDebug(deviceLog) << "Host IP for hardware device:" << address;
            m_daemonConfig = configTemplate.arg(address);
        }
    }
    qCDebug(deviceLog) << "Push notifications daemon config data:" << m_daemonConfig;
}

// Starts the command and returns; the outcome arrives through the runner's signals. A new command
// replaces the one before it, and a cancelled password prompt leaves the earlier one running.
void ServiceOptionsDialog::runRemoteCommand(const QString &command, const CommandTexts &texts)
{
    if (!m_deviceConnected || !m_device)
        return;

    const QLatin1String hardwarePrefix(HARDWARE_PREFIX);
    const bool needsPassword = command.startsWith(hardwarePrefix, Qt::CaseSensitive);
    QString password;
    if (needsPassword && m_device->machineType() == ProjectExplorer::IDevice::Hardware) {
        // Kept to notice, after the prompt, that another device was chosen meanwhile; self turns
        // null if the page is destroyed.
        const ProjectExplorer::IDevice::ConstPtr device = m_device;
        const QPointer<ServiceOptionsDialog> self(this);
        QInputDialog dialog;
        dialog.setWindowTitle(QCoreApplication::translate("QObject", "Password needed"));
        dialog.setLabelText(QCoreApplication::translate(
            "QObject", "Enter developer mode password to pefrorm selected action on device."));
        dialog.setInputMode(QInputDialog::TextInput);
        dialog.setTextEchoMode(QLineEdit::Password);
        const int result = dialog.exec();
        if (result == QDialog::Accepted)
            password = dialog.textValue();
        // Nothing of the typed text stays behind in the prompt.
        dialog.setTextValue(QString());
        // The prompt runs its own event loop: the page may be gone or show another device.
        if (!self || m_device != device || result != QDialog::Accepted) {
            wipe(password);
            return;
        }
    }

    // Deleting the runner also removes its connections and its deadline timer, so an earlier
    // command can no longer write to the label. The pointer is reset because the return below
    // would otherwise leave it dangling.
    delete m_runner;
    m_runner = nullptr;
    // Latin-1 is what the device reads; a password it cannot carry would arrive altered and
    // be refused as a wrong one.
    if (!fitsLatin1(password)) {
        wipe(password);
        ui->deviceStateLabel->setText(
            tr("The password holds characters that cannot be sent to the device"));
        return;
    }
    m_runner = new QSsh::SshRemoteProcessRunner(this);

    // An outcome is shown only while its device is still the chosen one: the label
    // describes the device in the combo box, not one chosen earlier.
    const CommandTexts rowTexts = texts;
    const ProjectExplorer::IDevice::ConstPtr device = m_device;
    connect(m_runner, &QSsh::SshRemoteProcessRunner::processClosed, m_runner,
            [this, rowTexts, device] {
                if (m_device != device)
                    return;
                // The exit code means something only after a normal exit, so a crash is tested
                // first.
                const char *text = rowTexts.success;
                if (m_runner->processExitStatus() != QProcess::NormalExit)
                    text = rowTexts.crash;
                else if (m_runner->processExitCode() != 0)
                    text = rowTexts.failure;
                ui->deviceStateLabel->setText(translatedResult(text));
            });
    connect(m_runner, &QSsh::SshRemoteProcessRunner::connectionError, m_runner,
            [this, rowTexts, device] {
                if (m_device != device)
                    return;
                // The error text quotes what the peer sent.
                ui->deviceStateLabel->setText(QString::fromLatin1("%1: %2").arg(
                    translatedResult(rowTexts.connectionError),
                    peerText(m_runner->lastConnectionErrorString())));
            });
    // The password is moved into the shared string, not copied, so that wiping it reaches the
    // characters.
    if (needsPassword) {
        // Written once and wiped then, or wiped when the runner goes before its process started.
        const std::shared_ptr<QString> secret(new QString(std::move(password)), [](QString *text) {
            wipe(*text);
            delete text;
        });
        connect(m_runner, &QSsh::SshRemoteProcessRunner::processStarted, this,
                [this, secret, written = false]() mutable {
                    if (written)
                        return;
                    written = true;
                    // Encoded in place: no intermediate buffer is left behind unwiped.
                    QByteArray bytes(secret->size() + 1, '\n');
                    // The array was made one byte longer and filled with newlines, so the last
                    // byte stays as the end of the line: "abc" becomes four bytes, a, b, c and a
                    // newline. The cast loses nothing, as fitsLatin1() has admitted only values up
                    // to 255.
                    for (int i = 0; i < secret->size(); ++i)
                        bytes[i] = char(secret->at(i).unicode());
                    m_runner->writeDataToProcess(bytes);
                    wipe(bytes);
                    wipe(*secret);
                });
    }

    // A command that hangs (a daemon that never returns, a shell waiting for input) is ended,
    // so that the page does not go on showing the previous outcome as the current one.
    auto deadline = new QTimer(m_runner);
    // A child of the runner, so it goes with it and cannot end a later command.
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, m_runner, [this, device] {
        m_runner->cancel();
        if (m_device == device)
            ui->deviceStateLabel->setText(translatedResult(timedOutText));
    });
    // Whichever way the command ends, the deadline is stopped, or the timeout text would later
    // replace the real outcome.
    connect(m_runner, &QSsh::SshRemoteProcessRunner::processClosed, deadline, &QTimer::stop);
    connect(m_runner, &QSsh::SshRemoteProcessRunner::connectionError, deadline, &QTimer::stop);

    // A table with an empty start text leaves the label as it is until the outcome arrives.
    if (texts.start[0] != '\0')
        ui->deviceStateLabel->setText(translatedResult(texts.start));

    qCDebug(deviceLog) << "Sending SSH command:" << command
                       << ", device:" << m_device->displayName();
    // Started before run(), so the time to connect counts too. The default of 30000 gives 30
    // seconds, and a changed timeout applies from the next command.
    deadline->start(m_commandTimeout);
    // Comes last, with every handler already connected, so that no signal of the runner is missed.
    m_runner->run(command, m_device->sshParameters(), QProcess::ManagedInputChannel);
}

// Text that is not empty is accepted as it stands, without a look at the file; an empty field is
// left to the chooser's default check, which also gets errorMessage.
bool ServiceOptionsDialog::certificateFileValidator(Utils::FancyLineEdit *edit,
                                                    QString *errorMessage) const
{
    if (!edit->text().isEmpty())
        return true;
    return ui->certFileChooser->defaultValidationFunction()(edit, errorMessage);
}

// Follows the same rule as the certificate field, with the default check of the key file's own
// chooser.
bool ServiceOptionsDialog::keyFileValidator(Utils::FancyLineEdit *edit, QString *errorMessage) const
{
    if (!edit->text().isEmpty())
        return true;
    return ui->keyFileChooser->defaultValidationFunction()(edit, errorMessage);
}

} // namespace Internal
} // namespace Tavorin
