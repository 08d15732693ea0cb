// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <core/icore.h>
#include <core/ioptionspage.h>
#include <core/ioutputpane.h>
#include <core/outputwindow.h>
#include <extensionsystem/iplugin.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSettings>
#include <QToolButton>

// The test plug-ins record what happens to them in a property of the application object,
// where the test reads it back.
namespace TestPlugins {

// Supplies the building blocks of the test plug-ins: a plug-in base class, an output pane and an
// options page. Life-cycle steps append a "name:what" entry to one string list held by the
// application object, so the list keeps their order across plug-ins and outlasts an unloaded
// library. During initialize() the base class also hooks the core's save and close signals, and
// those handlers write to the host's settings, where the evidence can be read after the process
// has ended. Without an application object an event is dropped.
inline void recordEvent(const QString &event)
{
    if (!qApp)
        return;
    QStringList events = qApp->property("tavorinTestPluginEvents").toStringList();
    events.append(event);
    qApp->setProperty("tavorinTestPluginEvents", events);
}

// A static object of each test plug-in: it shows whether the library was loaded.
struct LoadMarker
{
    // Runs during static initialization of the library, before the plug-in object exists, so
    // ":loaded" without ":created" means that the library was opened but no instance was made.
    explicit LoadMarker(const char *name) { recordEvent(QLatin1String(name) + ":loaded"); }
};

class TestPane : public Core::IOutputPane
{
public:
    explicit TestPane(const QString &name)
        : m_name(name)
        , m_output(new Core::OutputWindow(Core::Context("Test.Pane"), QString()))
        , m_label(new QLabel(name))
        , m_button(new QToolButton)
    {
        m_output->setReadOnly(true);
        m_output->appendMessage(name + QLatin1String(" started\n"), Utils::NormalMessageFormat);
        m_button->setText(QStringLiteral("Go"));
    }
    // As in the IDE: the pane owns its output widget, the host's tool bar owns the rest.
    ~TestPane() override { delete m_output; }

    QWidget *outputWidget(QWidget *parent) override
    {
        m_output->setParent(parent);
        return m_output;
    }
    QList<QWidget *> toolBarWidgets() const override { return {m_label, m_button}; }
    QString displayName() const override { return m_name; }
    int priorityInStatusBar() const override { return 10; }
    void clearContents() override { m_output->clear(); }
    void setFocus() override { m_output->setFocus(); }
    bool hasFocus() const override { return m_output->hasFocus(); }
    bool canFocus() const override { return true; }
    bool canNavigate() const override { return false; }
    bool canNext() const override { return false; }
    bool canPrevious() const override { return false; }
    void goToNext() override {}
    void goToPrev() override {}

private:
    QString m_name;
    // Turns null if a parent widget deletes the output first; the destructor then deletes null
    // instead of freeing it twice.
    QPointer<Core::OutputWindow> m_output;
    QLabel *m_label;
    QToolButton *m_button;
};

class TestOptionsPage : public Core::IOptionsPage
{
public:
    TestOptionsPage(const char *id, QObject *parent)
        : Core::IOptionsPage(parent)
    {
        setId(id);
        setDisplayName(QStringLiteral("Test Page"));
        setCategory("T.Test");
        setDisplayCategory(QStringLiteral("Test Plug-ins"));
    }
    QWidget *widget() override
    {
        // Built on first request, and built again if the host has deleted the earlier widget,
        // because the QPointer is null in both cases.
        if (!m_widget)
            m_widget = new QLabel(QStringLiteral("A page of a test plug-in"));
        return m_widget;
    }

private:
    QPointer<QWidget> m_widget;
};

class TestPlugin : public ExtensionSystem::IPlugin
{
public:
    explicit TestPlugin(const QString &name, bool initializes = true, bool withUi = false)
        : m_name(name)
        , m_initializes(initializes)
        , m_withUi(withUi)
    {
        record(QStringLiteral("created"));
    }
    ~TestPlugin() override
    {
        // Still null when no UI was asked for or initialize() refused; deleting it then does
        // nothing.
        delete m_pane;
        record(QStringLiteral("destroyed"));
    }

    bool initialize(const QStringList &arguments, QString *errorString) override
    {
        // For TestChild, the arguments "-a" and "b" give the entry "TestChild:initialize -a b".
        record(arguments.isEmpty() ? QStringLiteral("initialize")
                                   : QStringLiteral("initialize ") + arguments.join(' '));
        if (Core::ICore *core = Core::ICore::instance()) {
            // With this as the context object, the connection ends when the plug-in is destroyed,
            // so the handler cannot run on a dead object.
            connect(core, &Core::ICore::saveSettingsRequested, this,
                    [this](Core::ICore::SaveSettingsReason reason) {
                        Core::ICore::settings()->setValue(m_name + "/LastSaveReason", int(reason));
                    });
            connect(core, &Core::ICore::coreAboutToClose, this, [this] {
                Core::ICore::settings()->setValue(m_name + "/AboutToClose", true);
            });
        }
        // A refusal comes before the UI is built, so such a plug-in leaves no pane or page, only
        // the connections made above.
        if (!m_initializes) {
            *errorString = QStringLiteral("refuses to start");
            return false;
        }
        if (m_withUi) {
            m_pane = new TestPane(m_name + QLatin1String(" Pane"));
            // The plug-in is the page's parent and deletes it. For TestChild the id becomes
            // "TestChild.Page".
            new TestOptionsPage((m_name + QLatin1String(".Page")).toLatin1().constData(), this);
        }
        return true;
    }
    void extensionsInitialized() override { record(QStringLiteral("extensionsInitialized")); }
    ShutdownFlag aboutToShutdown() override
    {
        record(QStringLiteral("aboutToShutdown"));
        // Nothing is left running, so the host need not wait for a signal that shutdown has
        // finished.
        return SynchronousShutdown;
    }

private:
    void record(const QString &what) { recordEvent(m_name + QLatin1Char(':') + what); }

    QString m_name;
    bool m_initializes;
    bool m_withUi;
    TestPane *m_pane = nullptr;
};

} // namespace TestPlugins
