// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "ioutputpane.h"
#include "checklist.h"
#include "constants.h"
#include "peertext.h"
#include "pluginicon.h"
#include "settings.h"
#include "tunedlineedit.h"

#include <core/context.h>
#include <core/icore.h>
#include <core/outputwindow.h>
#include <utils/icon.h>
#include <utils/id.h>
#include <utils/overridecursor.h>

#include <QLabel>
#include <QPalette>
#include <QScopedValueRollback>
#include <QSet>
#include <QSettings>
#include <QTime>
#include <QToolButton>

#include <utility>

namespace Tavorin {
namespace Internal {

namespace {

// Turns server signals into log lines and a device list that mirrors the server's table, and sends
// a notification to the ticked devices on request. Connection, disconnection and status signals
// lead to requestUpdate(), which calls syncDeviceList() or leaves that to a zero-interval timer.
// Checking a device may change the table and re-enter these methods, so the loops that check
// devices run over copied lists, while m_ownChecks and m_rebuilding steer what a nested call does.
// Ticks are saved on destruction and restored when a rebuild finds nothing ticked.
const int DeviceIdRole = Qt::UserRole + 1;
// Lines the output window keeps; older ones go first, as in the IDE's own output windows.
const int MAX_OUTPUT_LINES = 10000;

QString currentTime()
{
    return QTime::currentTime().toString(Qt::TextDate);
}

// The store holds the decimal text of the hash, which can be matched against a connected device
// but not turned back into its id.
QString storedHash(const DeviceId &deviceId)
{
    return QString::number(qHash(deviceId));
}

// Without a default label the compiler can warn about a status left out of the switch; a value
// that matches no case still gets the critical icon.
const Utils::Icon &statusIcon(Server::Status status)
{
    switch (status) {
    case Server::Running:
        return Utils::Icons::INFO_TOOLBAR;
    case Server::Connected:
        return Utils::Icons::OK;
    case Server::Stopped:
        return Utils::Icons::BROKEN;
    case Server::Error:
    case Server::SslNotSupported:
        break;
    }
    return Utils::Icons::CRITICAL_TOOLBAR;
}

// Taking the unique keys lists a device once even if the table holds several entries for it.
// Without a server the list is empty, which clears the rows at the next rebuild.
QList<DeviceId> connectedDevices()
{
    if (Server *server = serverInstance())
        return server->devices().uniqueKeys();
    return {};
}

void checkDevice(const DeviceId &deviceId)
{
    if (Server *server = serverInstance())
        server->checkDevice(deviceId);
}

} // namespace

IOutputPane::IOutputPane()
    : Core::IOutputPane(nullptr)
{
    outputWindow = new Core::OutputWindow(Core::Context(Utils::Id(Constants::PANE_CONTEXT)),
                                          QString(), nullptr);
    statusIconLabel = new QLabel;
    deviceLabel = new QLabel(tr("Device:"));
    messageLabel = new QLabel(tr("Message:"));
    deviceList = new CheckList;
    optionsButton = new QToolButton;
    sendButton = new QToolButton;
    appIdEdit = new TunedLineEdit(tr("Application ID"), 200);
    messageEdit = new TunedLineEdit(tr("Push notification text"), 600);

    outputWindow->setReadOnly(true);
    // Every line ends with a line feed: the last block is the empty one after it.
    outputWindow->setMaximumBlockCount(MAX_OUTPUT_LINES + 1);
    messageLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    deviceList->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    optionsButton->setToolTip(tr("Open Settings Page"));
    optionsButton->setIcon(Utils::Icons::SETTINGS_TOOLBAR.icon());
    connect(optionsButton, &QToolButton::clicked, this, &IOutputPane::showOptionsDialog);

    sendButton->setIcon(Utils::Icons::RUN_SMALL_TOOLBAR.icon());
    sendButton->setToolTip(tr("Send push notification"));
    sendButton->setAutoRaise(true);
    // Nothing can be sent yet; updateSendButton() enables the button once canSend() holds.
    sendButton->setEnabled(false);
    connect(sendButton, &QToolButton::clicked, this, &IOutputPane::sendMessage);

    appIdEdit->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Ignored);

    connect(appIdEdit, &QLineEdit::textChanged, this, &IOutputPane::updateSendButton);
    // Return goes through the button rather than straight to sendMessage(), because click() does
    // nothing on a disabled button.
    connect(appIdEdit, &QLineEdit::returnPressed, sendButton, &QToolButton::click);
    connect(messageEdit, &QLineEdit::textChanged, this, &IOutputPane::updateSendButton);
    connect(messageEdit, &QLineEdit::returnPressed, sendButton, &QToolButton::click);
    connect(deviceList, &CheckList::checkedItemsChanged, this,
            [this] { onCheckedItemsChanged(); });
    if (Server *server = serverInstance()) {
        connect(server, &Server::statusChanged, this, &IOutputPane::onStatusChanged);
        connect(server, &Server::deviceConnected, this, &IOutputPane::onDeviceConnected);
        connect(server, &Server::deviceDisconnected, this, &IOutputPane::onDeviceDisconnected);
        connect(server, &Server::applicationRegistered, this,
                [this](const QString &applicationId) { onApplicationRegistered(applicationId); });
        connect(server, &Server::notificationReceived, this,
                [this](const QString &pushId) { onNotificationReceived(pushId); });
    }

    // Selected text looks the same whether or not the window is active.
    QPalette palette = outputWindow->palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
        palette.setBrush(QPalette::All, role,
                         QBrush(palette.color(QPalette::Active, role), Qt::SolidPattern));
    }
    outputWindow->setPalette(palette);

    // With an interval of 0 the timer fires once when control is back in the event loop, after the
    // changes of the current pass.
    m_rebuildWindow.setSingleShot(true);
    m_rebuildWindow.setInterval(0);
    // A rebuild that changed the list opens another window, so a continuing burst stays gathered.
    // If nothing was requested or nothing differed, the window closes and the next change rebuilds
    // at once.
    connect(&m_rebuildWindow, &QTimer::timeout, this, [this] {
        if (!m_updateRequested)
            return;
        m_updateRequested = false;
        if (syncDeviceList())
            m_rebuildWindow.start();
    });

    updateUi();
}

IOutputPane::~IOutputPane()
{
    // Without the list the ticks are unknown: the stored ones are kept rather than erased.
    if (deviceList) {
        QSettings *settings = Core::ICore::settings();
        settings->beginGroup(QLatin1String(Constants::SETTINGS_GROUP));
        QStringList hashes;
        for (const DeviceId &deviceId : deviceList->checkedItems())
            hashes.append(storedHash(deviceId));
        // The whole list is replaced, so ending with no ticks stores an empty list.
        settings->setValue(QLatin1String(Constants::SETTINGS_KEY_CURRENT_DEVICE), hashes);
        settings->endGroup();
    }
    delete outputWindow;
    // A tool-bar widget that no host ever took has no owner but the pane.
    for (QWidget *widget : toolBarWidgets()) {
        if (!widget->parent())
            delete widget;
    }
}

// Hands out the same window on each call and only changes its parent; the result is null once the
// window has been destroyed.
QWidget *IOutputPane::outputWidget(QWidget *parent)
{
    if (outputWindow)
        outputWindow->setParent(parent);
    return outputWindow;
}

// The list order is the order handed to the host. The destructor walks the same list to delete
// widgets without a parent, so a new tool-bar widget must be added here as well.
QList<QWidget *> IOutputPane::toolBarWidgets() const
{
    QList<QWidget *> widgets;
    for (QWidget *widget : std::initializer_list<QWidget *>{
             statusIconLabel, optionsButton, deviceLabel, deviceList, appIdEdit, messageLabel,
             messageEdit, sendButton}) {
        if (widget)
            widgets.append(widget);
    }
    return widgets;
}

QString IOutputPane::displayName() const
{
    return tr("Push Notifications");
}

int IOutputPane::priorityInStatusBar() const
{
    return -1000;
}

void IOutputPane::clearContents()
{
    if (outputWindow)
        outputWindow->clear();
}

void IOutputPane::visibilityChanged(bool visible)
{
    Q_UNUSED(visible)
}

void IOutputPane::setFocus()
{
    if (outputWindow)
        outputWindow->setFocus(Qt::OtherFocusReason);
}

// Asks for the focus widget of the enclosing window, so the answer can be true while that window
// is not the active one.
bool IOutputPane::hasFocus() const
{
    return outputWindow && outputWindow->window()->focusWidget() == outputWindow;
}

bool IOutputPane::canFocus() const
{
    return true;
}

bool IOutputPane::canNavigate() const
{
    return false;
}

bool IOutputPane::canNext() const
{
    return false;
}

bool IOutputPane::canPrevious() const
{
    return false;
}

void IOutputPane::goToNext()
{}

void IOutputPane::goToPrev()
{}

// Also proves that the device list and both edits still exist, which sendMessage() and
// applicationIdToSend() rely on when they use them. Text is not trimmed, so a single space counts
// as filled in.
bool IOutputPane::canSend() const
{
    return deviceList && !deviceList->checkedItems().isEmpty() && appIdEdit
           && !appIdEdit->text().isEmpty() && messageEdit && !messageEdit->text().isEmpty();
}

void IOutputPane::sendMessage()
{
    if (!canSend())
        return;

    // Loaded anew for each send, so the stored defaults of that moment apply; the application id
    // and message are then replaced from the fields.
    Settings settings;
    settings.load(Core::ICore::settings());
    Notification notification = settings.notification;
    notification.applicationId = applicationIdToSend();
    notification.message = messageEdit->text();

    Utils::OverrideCursor cursor(QCursor(Qt::WaitCursor));
    const OwnChecks checks(this);
    // Copied before the loop, because checking a device may rebuild the list. Each device ticked
    // at the start still gets its result line.
    const QList<DeviceId> targets = deviceList->checkedItems();
    for (const DeviceId &deviceId : targets) {
        bool sent = false;
        if (Server *server = serverInstance()) {
            server->checkDevice(deviceId);
            sent = server->sendNotification(deviceId.id, notification);
        }
        cursor.reset();
        // Read again for each device, since the edits may have been destroyed during the check or
        // the send; the values in the notification then stand in.
        const QString applicationId = appIdEdit ? appIdEdit->text() : notification.applicationId;
        const QString message = messageEdit ? messageEdit->text() : notification.message;
        if (sent) {
            appendLine(tr("Message sent"), deviceId.shortId, applicationId, message,
                       Utils::LogMessageFormat);
        } else {
            appendLine(tr("Message is not sent"), deviceId.shortId, applicationId, message,
                       Utils::ErrorMessageFormat);
        }
    }
    // Happens whatever the results were. The change of text also reaches updateSendButton(), which
    // disables the button until a new message is typed.
    if (messageEdit)
        messageEdit->clear();
}

void IOutputPane::updateUi()
{
    syncDeviceList();
}

// Example: three devices connect in one pass. The first finds the timer idle, rebuilds and starts
// it; the second and third only set m_updateRequested. The timeout then does one rebuild for both,
// making two rebuilds instead of three.
void IOutputPane::requestUpdate()
{
    // The first change rebuilds at once; changes that follow before the event loop comes
    // round again (a burst of connections) share one rebuild. Inside the pane's own device
    // checks the list follows at once, so that the lines written after them find it so.
    if (m_ownChecks == 0 && m_rebuildWindow.isActive()) {
        m_updateRequested = true;
        return;
    }
    if (syncDeviceList() && m_ownChecks == 0)
        m_rebuildWindow.start();
}

bool IOutputPane::syncDeviceList()
{
    if (!deviceList)
        return false;
    // Ids come from the item data, not from the visible row text. The comparison includes order,
    // so the same devices in another order also cause a rebuild.
    QStringList shown;
    for (int row = 0; row < deviceList->count(); ++row)
        shown.append(deviceList->itemData(row, DeviceIdRole).toString());
    QStringList connected;
    for (const DeviceId &deviceId : connectedDevices())
        connected.append(deviceId.id);
    if (shown == connected)
        return false;

    // Must be read before clear(), which removes the rows that carry the ticks.
    const QList<DeviceId> ticked = deviceList->checkedItems();
    {
        // The inner block ends the rebuilding state before the ticked devices are checked;
        // otherwise a tick change during those checks would merely be noted.
        const QScopedValueRollback<bool> rebuilding(m_rebuilding, true);
        deviceList->clear();
        deviceList->addDevices(connectedDevices());
        // Current ticks win over stored ones. If A and B are stored but A connected first and is
        // ticked, a later connection of B keeps A alone and does not consult the store.
        if (ticked.isEmpty()) {
            QSettings *settings = Core::ICore::settings();
            settings->beginGroup(QLatin1String(Constants::SETTINGS_GROUP));
            const QStringList stored
                = settings->value(QLatin1String(Constants::SETTINGS_KEY_CURRENT_DEVICE))
                      .toStringList();
            // Closed before the checks: a check may rebuild the list, reading the store again.
            settings->endGroup();
            const QSet<QString> storedSet(stored.cbegin(), stored.cend());
            QList<DeviceId> restored;
            for (const DeviceId &deviceId : connectedDevices()) {
                if (storedSet.contains(storedHash(deviceId)))
                    restored.append(deviceId);
            }
            deviceList->setCheckedItems(restored);
        } else {
            deviceList->setCheckedItems(ticked);
        }
    }
    // The flag is reset before the checks start, so a rebuild nested in them begins with a clear
    // flag and records its own tick changes.
    if (std::exchange(m_ticksChanged, false))
        checkTickedDevices();
    // Needed here because onCheckedItemsChanged() returns early during a rebuild and leaves the
    // button as it was.
    updateSendButton();
    return true;
}

void IOutputPane::updateSendButton()
{
    if (sendButton)
        sendButton->setEnabled(canSend());
}

void IOutputPane::showOptionsDialog()
{
    Utils::OverrideCursor cursor(QCursor(Qt::WaitCursor));
    // Lives until the method returns, so a device change reported while the dialog call runs also
    // rebuilds the list at once.
    const OwnChecks checks(this);
    const QList<DeviceId> devices = connectedDevices();
    for (const DeviceId &deviceId : devices)
        checkDevice(deviceId);
    // Lifted by hand, as the object would otherwise keep the wait cursor until after the dialog
    // call.
    cursor.reset();
    Core::ICore::showOptionsDialog(Utils::Id(Constants::SERVICE_PAGE_ID), nullptr);
}

void IOutputPane::onStatusChanged(Server::Status status)
{
    if (statusIconLabel) {
        statusIconLabel->setPixmap(statusIcon(status).pixmap(QIcon::Normal));
        const Server *server = serverInstance();
        statusIconLabel->setToolTip(
            tr("Status: %1").arg(server ? server->statusText() : QString()));
    }
    requestUpdate();
}

void IOutputPane::onDeviceConnected(DeviceId deviceId)
{
    // Written before the update, because a rebuild may check devices and log further events that
    // belong after this one.
    appendLine(tr("Device connected"), deviceId.shortId, Utils::NormalMessageFormat);
    requestUpdate();
}

void IOutputPane::onDeviceDisconnected(DeviceId deviceId)
{
    appendLine(tr("Device disconnected"), deviceId.shortId, Utils::ErrorMessageFormat);
    requestUpdate();
}

void IOutputPane::onCheckedItemsChanged()
{
    if (!deviceList)
        return;
    if (m_rebuilding) {
        m_ticksChanged = true;
        return;
    }
    checkTickedDevices();
    // Comes after the checks, since they may have removed a ticked device.
    updateSendButton();
}

void IOutputPane::checkTickedDevices()
{
    if (!deviceList)
        return;
    Utils::OverrideCursor cursor(QCursor(Qt::WaitCursor));
    const OwnChecks checks(this);
    // A copy, because a check may rebuild the list and even call this method again while the loop
    // runs.
    const QList<DeviceId> ticked = deviceList->checkedItems();
    for (const DeviceId &deviceId : ticked)
        checkDevice(deviceId);
}

void IOutputPane::onApplicationRegistered(const QString &applicationId)
{
    if (appIdEdit && appIdEdit->text().isEmpty()) {
        // Both forms are kept so that the exact id can be recovered. An id made of a, a line feed
        // and b is shown as the four characters a\nb, yet must be sent with the real line feed.
        m_registeredApplicationId = applicationId;
        m_shownApplicationId = peerText(applicationId);
        appIdEdit->setText(m_shownApplicationId);
        updateUi();
    }
    appendLine(tr("Application registered"), applicationId, Utils::LogMessageFormat);
}

void IOutputPane::onNotificationReceived(const QString &pushId)
{
    appendLine(tr("Notification received"), pushId, Utils::LogMessageFormat);
}

QString IOutputPane::applicationIdToSend() const
{
    // The field shows a registered id in its display form; the push carries the id itself,
    // unless the developer has typed another text since.
    const QString text = appIdEdit->text();
    // Typing exactly the shown form again also yields the registered id, as the texts alone are
    // compared.
    if (!m_shownApplicationId.isEmpty() && text == m_shownApplicationId)
        return m_registeredApplicationId;
    return text;
}

void IOutputPane::appendLine(const QString &event, const QString &subject,
                             Utils::OutputFormat format)
{
    if (!outputWindow)
        return;
    // The arguments are filled in by one arg() call, so a subject containing %2 stays as it is;
    // chained calls would treat it as a placeholder.
    outputWindow->appendMessage(
        QString::fromLatin1("%1 %2: %3\n").arg(currentTime(), event, peerText(subject)), format);
}

// For the device id abcd1234 a line reads like 10:15:00 Message sent: abcd... my.app: Hello. The
// message goes in as given, without peerText().
void IOutputPane::appendLine(const QString &event, const QString &subject,
                             const QString &applicationId, const QString &message,
                             Utils::OutputFormat format)
{
    if (!outputWindow)
        return;
    outputWindow->appendMessage(
        QString::fromLatin1("%1 %2: %3 %4: %5\n")
            .arg(currentTime(), event, peerText(subject), peerText(applicationId), message),
        format);
}

} // namespace Internal
} // namespace Tavorin
