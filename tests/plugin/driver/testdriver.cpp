// Copyright (C) 2026 The Tavorin authors. All rights reserved.
// A plug-in for tests and screenshots: it answers line commands on the local socket named by
// TAVORIN_TEST_DRIVER_SOCKET and works the host's windows as a person would. Each reply ends
// with a line ".". The socket is served from the event loop, so any reply means the main
// window is up.
//
//   ready                   "ready"
//   pane NAME               shows the output pane with that display name
//   page ID                 opens the settings dialog at that page; replies once it is shown
//   close                   closes the settings dialog
//   choose OBJECT TEXT      picks TEXT in the dialog's combo box OBJECT
//   label OBJECT            the text of the dialog's label OBJECT
//   grab FILE               the settings dialog (or, when none is open, the main window) as a PNG
//   grab-pane FILE          the "Push Notifications" pane with its tool bar as a PNG
//   text, appid             the pane's output text, its application id field
//   tick                    ticks every device in the pane's list; the number of rows
//   message TEXT            types TEXT into the pane's message field and presses send
#include <core/icore.h>
#include <core/ioptionspage.h>
#include <core/ioutputpane.h>
#include <core/outputwindow.h>
#include <extensionsystem/iplugin.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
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
        connect(Core::ICore::instance(), &Core::ICore::optionsDialogShown, this,
                [this](QWidget *dialog) {
                    m_dialog = dialog;
                    if (m_waitingForDialog)
                        reply(m_waitingForDialog, QStringLiteral("ok"));
                    m_waitingForDialog = nullptr;
                });
        return true;
    }

private:
    static void reply(QLocalSocket *socket, const QString &text)
    {
        socket->write(text.toUtf8() + "\n.\n");
        socket->flush();
    }

    void serve(QLocalSocket *socket)
    {
        while (socket->canReadLine()) {
            const QString line = QString::fromUtf8(socket->readLine()).chopped(1);
            const QString command = line.section(QLatin1Char(' '), 0, 0);
            const QString argument = line.section(QLatin1Char(' '), 1);
            if (command == QLatin1String("page"))
                openPage(socket, argument);
            else
                reply(socket, run(command, argument));
        }
    }

    void openPage(QLocalSocket *socket, const QString &id)
    {
        const QList<Core::IOptionsPage *> pages = Core::IOptionsPage::allOptionsPages();
        if (std::none_of(pages.cbegin(), pages.cend(), [&id](Core::IOptionsPage *page) {
                return page->id() == Utils::Id::fromString(id);
            })) {
            reply(socket, QStringLiteral("error: no settings page"));
            return;
        }
        m_waitingForDialog = socket;
        // The dialog runs modally: from the event loop, so that this command returns first.
        QTimer::singleShot(0, this, [id] {
            Core::ICore::showOptionsDialog(Utils::Id::fromString(id), Core::ICore::mainWindow());
        });
    }

    QString run(const QString &command, const QString &argument)
    {
        if (command == QLatin1String("ready"))
            return QStringLiteral("ready");
        if (command == QLatin1String("pane")) {
            Core::IOutputPane *pane = findPane(argument);
            if (!pane)
                return QStringLiteral("error: no pane");
            emit pane->showPage(0);
            return QStringLiteral("ok");
        }
        if (command == QLatin1String("grab")) {
            QWidget *window = m_dialog ? m_dialog.data() : Core::ICore::mainWindow();
            return save(window, argument);
        }
        if (command == QLatin1String("close")) {
            if (m_dialog)
                m_dialog->close();
            m_dialog = nullptr;
            return QStringLiteral("ok");
        }
        if (command == QLatin1String("choose") || command == QLatin1String("label"))
            return dialogWidget(command, argument);

        Core::IOutputPane *pane = findPane(QStringLiteral("Push Notifications"));
        if (!pane)
            return QStringLiteral("error: no pane");
        if (command == QLatin1String("text"))
            return outputWindow() ? outputWindow()->toPlainText() : QStringLiteral("error: no output");
        if (command == QLatin1String("grab-pane"))
            return outputWindow() ? save(outputWindow()->parentWidget(), argument)
                                  : QStringLiteral("error: no output");
        const QList<QWidget *> tools = pane->toolBarWidgets();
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
        return QStringLiteral("error: unknown command");
    }

    QString dialogWidget(const QString &command, const QString &argument)
    {
        if (!m_dialog)
            return QStringLiteral("error: no settings dialog");
        const QString name = argument.section(QLatin1Char(' '), 0, 0);
        if (command == QLatin1String("label")) {
            auto label = m_dialog->findChild<QLabel *>(name);
            return label ? label->text() : QStringLiteral("error: no label");
        }
        auto combo = m_dialog->findChild<QComboBox *>(name);
        const int index = combo ? combo->findText(argument.section(QLatin1Char(' '), 1)) : -1;
        if (index < 0)
            return QStringLiteral("error: no such choice");
        combo->setCurrentIndex(index);
        return QStringLiteral("ok");
    }

    static QString save(QWidget *widget, const QString &fileName)
    {
        return widget && widget->grab().save(fileName, "PNG") ? QStringLiteral("ok")
                                                              : QStringLiteral("error: grab");
    }

    static Core::IOutputPane *findPane(const QString &displayName)
    {
        for (Core::IOutputPane *pane : Core::IOutputPane::allPanes()) {
            if (pane->displayName() == displayName)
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
    QPointer<QWidget> m_dialog;
    QPointer<QLocalSocket> m_waitingForDialog;
};

} // namespace TestDriver

#include "testdriver.moc"
