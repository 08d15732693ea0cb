// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "deviceid.h"

#include "server.h"

#include <core/ioutputpane.h>
#include <utils/outputformat.h>

#include <QPointer>
#include <QTimer>

QT_BEGIN_NAMESPACE
class QLabel;
class QToolButton;
QT_END_NAMESPACE

namespace Core { class OutputWindow; }

namespace Tavorin {
namespace Internal {

class CheckList;
class TunedLineEdit;

// The "Push Notifications" pane: the server's status, the connected devices and the
// sending of test notifications, with a time-stamped line for every event.
class IOutputPane : public Core::IOutputPane
{
    Q_OBJECT
public:
    IOutputPane();
    ~IOutputPane() override;

    QWidget *outputWidget(QWidget *parent) override;
    QList<QWidget *> toolBarWidgets() const override;
    QString displayName() const override;
    int priorityInStatusBar() const override;
    void clearContents() override;
    void visibilityChanged(bool visible) override;
    void setFocus() override;
    bool hasFocus() const override;
    bool canFocus() const override;
    bool canNavigate() const override;
    bool canNext() const override;
    bool canPrevious() const override;
    void goToNext() override;
    void goToPrev() override;

    bool canSend() const;

private slots:
    void sendMessage();
    void updateUi();
    void updateSendButton();
    void showOptionsDialog();
    void onStatusChanged(Tavorin::Internal::Server::Status status);
    void onDeviceConnected(Tavorin::Internal::DeviceId deviceId);
    void onDeviceDisconnected(Tavorin::Internal::DeviceId deviceId);

private:
    void onCheckedItemsChanged();
    void checkTickedDevices();
    void onApplicationRegistered(const QString &applicationId);
    void onNotificationReceived(const QString &pushId);
    // While it lives, a change of the device table rebuilds the list at once.
    class OwnChecks
    {
    public:
        explicit OwnChecks(IOutputPane *pane)
            : m_pane(pane)
        {
            ++m_pane->m_ownChecks;
        }
        ~OwnChecks() { --m_pane->m_ownChecks; }
        OwnChecks(const OwnChecks &) = delete;
        OwnChecks &operator=(const OwnChecks &) = delete;

    private:
        IOutputPane *m_pane;
    };

    void requestUpdate();
    // Rebuilds the device list when it is out of step with the server's table; true if so.
    bool syncDeviceList();
    QString applicationIdToSend() const;
    void appendLine(const QString &event, const QString &subject, Utils::OutputFormat format);
    void appendLine(const QString &event, const QString &subject, const QString &applicationId,
                    const QString &message, Utils::OutputFormat format);

    // Guarded: the host owns the output window's parent and the tool bar, and may destroy
    // them before the pane while the server still reports.
    QPointer<Core::OutputWindow> outputWindow;
    QPointer<QLabel> statusIconLabel;
    QPointer<QLabel> deviceLabel;
    QPointer<QLabel> messageLabel;
    QPointer<CheckList> deviceList;
    QPointer<QToolButton> optionsButton;
    QPointer<QToolButton> sendButton;
    QPointer<TunedLineEdit> appIdEdit;
    QPointer<TunedLineEdit> messageEdit;
    // The last application id put into the empty field, exact and as shown there.
    QString m_registeredApplicationId;
    QString m_shownApplicationId;
    // Runs while the changes of one pass of the event loop are gathered into one rebuild.
    QTimer m_rebuildWindow;
    bool m_updateRequested = false;
    int m_ownChecks = 0;
    // While a rebuild fills and ticks the rows, tick changes are checked once at its end.
    bool m_rebuilding = false;
    bool m_ticksChanged = false;
};

} // namespace Internal
} // namespace Tavorin
