// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "constants.h"
#include "serviceoptionsdialog.h"
#include "testsupport.h"

#include <projectexplorer/devicemanager.h>
#include <projectexplorer/idevice.h>
#include <ssh/sshconnection.h>
#include <ssh/sshremoteprocessrunner.h>

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

namespace PageTest {

// Path as the device's shell sees it. The SSH tests read and write this path inside the server's
// namespace, not on the machine itself.
const QString configFile = QStringLiteral("/var/lib/push-daemon/push-daemon.conf");

// The line feeds are real characters, so the result can be compared byte for byte with a file read
// back from the SSH server.
inline QString daemonConfig(const QString &address)
{
    return QStringLiteral("[Remote]\nip=") + address
           + QStringLiteral("\nport=11000\nconnectionValidation=false\n");
}

// The commands as the device's shell must receive them.
inline QString checkCommand()
{
    return QStringLiteral("test -s /var/lib/push-daemon/push-daemon.conf");
}

// The prefix is the command that grants the rights: the tests pass sudo for emulators and hatch-su
// for hardware.
inline QString restartCommand(const QString &prefix,
                              const QString &systemctl = QStringLiteral("systemctl"))
{
    return prefix + QLatin1Char(' ') + systemctl + QStringLiteral(" restart push-daemon");
}

// The config text goes between the single quotes as it stands. Callers pass an empty text, or one
// whose line feeds are already escaped when they compare with the output of a child process. The
// two spaces after the last && belong to the expected text.
inline QString createCommand(const QString &prefix, const QString &config,
                             const QString &systemctl = QStringLiteral("systemctl"))
{
    return prefix
           + QStringLiteral(" sh -c \"if test -f /var/lib/push-daemon/push-daemon.conf; then rm "
                            "/var/lib/push-daemon/push-daemon.conf; fi && mkdir -p "
                            "/var/lib/push-daemon && echo -en '")
           + config + QStringLiteral("' | tee -a /var/lib/push-daemon/push-daemon.conf &&  ")
           + systemctl + QStringLiteral(" restart push-daemon\"");
}

inline QString removeCommand(const QString &prefix,
                             const QString &systemctl = QStringLiteral("systemctl"))
{
    return prefix + QStringLiteral(" sh -c \"rm /var/lib/push-daemon/push-daemon.conf &&  ")
           + systemctl + QStringLiteral(" restart push-daemon\"");
}

inline QSsh::SshConnectionParameters sshParameters(const QString &host, int port,
                                                   const QString &user = QStringLiteral("root"),
                                                   const QString &keyFile = QString())
{
    QSsh::SshConnectionParameters parameters;
    parameters.setHost(host);
    parameters.setPort(port);
    parameters.setUserName(user);
    parameters.privateKeyFile = keyFile;
    parameters.authenticationType = QSsh::SshConnectionParameters::AuthenticationTypeSpecificKey;
    parameters.timeout = 10;
    return parameters;
}

// Registering an id a second time replaces that device's record, which several tests use to
// trigger an update while a page is open. Pass another type to get a device that the page must not
// list.
inline ProjectExplorer::IDevice::ConstPtr
addDevice(const QString &id, const QString &displayName,
          ProjectExplorer::IDevice::MachineType machineType,
          const QSsh::SshConnectionParameters &parameters,
          const char *type = Tavorin::Internal::Constants::DEVICE_TYPE)
{
    const ProjectExplorer::IDevice::ConstPtr device = ProjectExplorer::IDevice::create(
        Utils::Id(type), machineType, Utils::Id::fromString(id), displayName, parameters);
    ProjectExplorer::DeviceManager::instance()->addDevice(device);
    return device;
}

// Reachable for the TCP probe, but no SSH behind it: every connection is closed at once.
class ClosingListener : public QTcpServer
{
public:
    // Port 0 lets the system choose a free port, to be read from serverPort(). A fixed port may be
    // taken, so a test that passes one checks isListening().
    explicit ClosingListener(quint16 port = 0)
    {
        listen(QHostAddress::LocalHost, port);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                socket->abort();
                socket->deleteLater();
            }
        });
    }
};

// Reachable for the TCP probe; answers every connection with the given bytes (an SSH server's
// version line, say) and closes it.
class AnsweringListener : public QTcpServer
{
public:
    explicit AnsweringListener(const QByteArray &answer)
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this, answer] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                socket->write(answer);
                socket->disconnectFromHost();
            }
        });
    }
};

// Reachable for the TCP probe, and then silent: ssh waits for a version line that never comes.
class SilentListener : public QTcpServer
{
public:
    SilentListener() { listen(QHostAddress::LocalHost, 0); }
};

// Answers every password prompt of the page (accepting it with a password, or cancelling it)
// and records what the prompt looked like.
class PromptAnswer : public QObject
{
public:
    PromptAnswer(const QString &password, bool accept)
        : m_password(password)
        , m_accept(accept)
    {
        // The prompt blocks its caller in a nested event loop. A timer still fires there, which is
        // how the answer is given from outside that call.
        connect(&m_timer, &QTimer::timeout, this, &PromptAnswer::poll);
        m_timer.start(10);
    }

    // Runs while the prompt is open, after its looks were recorded and before it is answered. It
    // must leave the prompt itself alive, because poll() goes on using it.
    std::function<void()> beforeAnswer;
    int prompts = 0;
    QString title;
    QString label;
    QLineEdit::EchoMode echoMode = QLineEdit::Normal;
    // Starts as a mode that no test expects, so a prompt that was not seen cannot pass for a text
    // prompt.
    QInputDialog::InputMode inputMode = QInputDialog::IntInput;
    bool hadParent = false;
    // What the prompt held last after it was answered.
    QString textAfterAnswer;

private:
    void poll()
    {
        // The prompt need not be the active modal widget, so a visible input dialog among the
        // top-level widgets is accepted too.
        QInputDialog *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            const QList<QWidget *> widgets = QApplication::topLevelWidgets();
            for (QWidget *widget : widgets) {
                if (auto candidate = qobject_cast<QInputDialog *>(widget);
                    candidate && candidate->isVisible())
                    dialog = candidate;
            }
        }
        if (!dialog || !dialog->isVisible())
            return;
        ++prompts;
        title = dialog->windowTitle();
        label = dialog->labelText();
        echoMode = dialog->textEchoMode();
        inputMode = dialog->inputMode();
        hadParent = dialog->parentWidget() != nullptr;
        if (beforeAnswer)
            beforeAnswer();
        if (m_accept) {
            dialog->setTextValue(m_password);
            textAfterAnswer = m_password;
            // Connected after the password was set, so the signal reports later changes alone. If
            // the page clears the prompt once it is answered, the recorded text ends up empty.
            connect(dialog, &QInputDialog::textValueChanged, this,
                    [this](const QString &text) { textAfterAnswer = text; });
            dialog->accept();
        } else {
            dialog->reject();
        }
    }

    QTimer m_timer;
    QString m_password;
    bool m_accept;
};

// Matches the object name and the type T together, so a widget of that name but another class
// counts as missing.
template <typename T>
T *child(QWidget *page, const char *name)
{
    T *widget = page->findChild<T *>(QLatin1String(name));
    Q_ASSERT(widget);
    return widget;
}

// Gives null both for no runner and for more than one. A non-null result therefore also shows that
// the page holds a single runner.
inline QSsh::SshRemoteProcessRunner *runner(QWidget *page)
{
    const QList<QSsh::SshRemoteProcessRunner *> runners
        = page->findChildren<QSsh::SshRemoteProcessRunner *>();
    return runners.size() == 1 ? runners.first() : nullptr;
}

// Until the runner's ssh has started, a child between fork and exec still holds the test's
// listening sockets open. Call before the event loop ran since the runner was made.
inline bool waitForStart(QWidget *page, int timeoutMs = 10000)
{
    QSsh::SshRemoteProcessRunner *current = runner(page);
    if (!current)
        return false;
    if (current->isProcessRunning()) {
        // The spy exists before the event loop turns, so the start signal cannot slip by unseen.
        QSignalSpy started(current, &QSsh::SshRemoteProcessRunner::processStarted);
        return started.wait(timeoutMs) || started.count() > 0;
    }
    return true;
}

// An empty string stands for no single runner, which differs from each command the tests expect.
inline QString runnerCommand(QWidget *page)
{
    QSsh::SshRemoteProcessRunner *current = runner(page);
    return current ? current->command() : QString();
}

} // namespace PageTest
