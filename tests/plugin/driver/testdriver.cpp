// Copyright (C) 2026 The Tavorin authors. All rights reserved.
// A plug-in for end-to-end tests: it answers line commands on the local socket named by
// TAVORIN_TEST_DRIVER_SOCKET and works the "Push Notifications" pane as a person would.
#include <core/icore.h>
#include <core/ioutputpane.h>
#include <core/outputwindow.h>
#include <extensionsystem/iplugin.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QToolButton>
#include <QWidget>

namespace TestDriver {

class Driver : public ExtensionSystem::IPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QtCreatorPlugin" FILE "testdriver.json")

public:
    bool initialize(const QStringList &, QString *errorString) override
    {
        const QString name = qEnvironmentVariable("TAVORIN_TEST_DRIVER_SOCKET");
        if (name.isEmpty())
            return true;
        QLocalServer::removeServer(name);
        if (!m_server.listen(name)) {
            *errorString = m_server.errorString();
            return false;
        }
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return true;
    }

private:
    void serve(QLocalSocket *socket)
    {
        while (socket->canReadLine()) {
            const QString line = QString::fromUtf8(socket->readLine()).chopped(1);
            const QString command = line.section(QLatin1Char(' '), 0, 0);
            const QString argument = line.section(QLatin1Char(' '), 1);
            socket->write(run(command, argument).toUtf8() + "\n.\n");
            socket->flush();
        }
    }

    QString run(const QString &command, const QString &argument)
    {
        Core::IOutputPane *pane = findPane();
        if (!pane)
            return QStringLiteral("error: no pane");
        const QList<QWidget *> tools = pane->toolBarWidgets();
        if (command == QLatin1String("text"))
            return outputWindow() ? outputWindow()->toPlainText() : QStringLiteral("error: no output");
        QLineEdit *appIdEdit = lineEdit(tools, QStringLiteral("Application ID"));
        QLineEdit *messageEdit = lineEdit(tools, QStringLiteral("Push notification text"));
        if (!appIdEdit || !messageEdit)
            return QStringLiteral("error: no fields");
        if (command == QLatin1String("appid"))
            return appIdEdit->text();
        if (command == QLatin1String("tick")) {
            for (QWidget *widget : tools) {
                if (auto combo = qobject_cast<QComboBox *>(widget)) {
                    for (int row = 0; row < combo->count(); ++row)
                        combo->model()->setData(combo->model()->index(row, 0), Qt::Checked,
                                                Qt::CheckStateRole);
                    return QString::number(combo->count());
                }
            }
            return QStringLiteral("error: no device list");
        }
        if (command == QLatin1String("message")) {
            messageEdit->setText(argument);
            for (QWidget *widget : tools) {
                auto button = qobject_cast<QToolButton *>(widget);
                if (button && button->toolTip() == QLatin1String("Send push notification")) {
                    if (!button->isEnabled())
                        return QStringLiteral("error: send is disabled");
                    button->click();
                    return QStringLiteral("sent");
                }
            }
            return QStringLiteral("error: no send button");
        }
        if (command == QLatin1String("grab")) {
            QWidget *window = Core::ICore::mainWindow();
            return window && window->grab().save(argument) ? QStringLiteral("ok")
                                                           : QStringLiteral("error: grab");
        }
        return QStringLiteral("error: unknown command");
    }

    static Core::IOutputPane *findPane()
    {
        for (Core::IOutputPane *pane : Core::IOutputPane::allPanes()) {
            if (pane->displayName() == QLatin1String("Push Notifications"))
                return pane;
        }
        return nullptr;
    }

    static Core::OutputWindow *outputWindow()
    {
        for (QWidget *widget : QApplication::allWidgets()) {
            auto window = qobject_cast<Core::OutputWindow *>(widget);
            if (window && window->context().contains(Utils::Id("Yor.Tavorin.Pane")))
                return window;
        }
        return nullptr;
    }

    static QLineEdit *lineEdit(const QList<QWidget *> &tools, const QString &placeholder)
    {
        for (QWidget *widget : tools) {
            auto edit = qobject_cast<QLineEdit *>(widget);
            if (edit && edit->placeholderText() == placeholder)
                return edit;
        }
        return nullptr;
    }

    QLocalServer m_server;
};

} // namespace TestDriver

#include "testdriver.moc"
