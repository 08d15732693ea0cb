// Copyright (C) 2026 The Tavorin authors. All rights reserved.
// Leaves what the real plug-in leaves in the host when it goes: values of its own metatype in
// the settings store and a tool-bar widget of its own class in the host's window. Built with
// hidden symbols, so that the library is truly unmapped when the host unloads it.
#include "testplugin.h"

#include <QDataStream>

namespace {

const TestPlugins::LoadMarker loadMarker("TestCustomValue");

const char RECORD_TYPE_NAME[] = "TestPlugins::Record";
const char RECORD_KEY[] = "TestCustomValue/Record";
const char READ_BACK_KEY[] = "TestCustomValue/ReadBack";

} // namespace

namespace TestPlugins {

struct Record
{
    QString text;
    qint32 number = 0;
};

QDataStream &operator<<(QDataStream &stream, const Record &record)
{
    return stream << record.text << record.number;
}

QDataStream &operator>>(QDataStream &stream, Record &record)
{
    return stream >> record.text >> record.number;
}

// Its virtual table lives in this library.
class ToolLabel : public QLabel
{
public:
    ToolLabel()
        : QLabel(QStringLiteral("Custom"))
    {}
    QSize sizeHint() const override { return QLabel::sizeHint() + QSize(4, 0); }
};

class CustomPane : public Core::IOutputPane
{
public:
    CustomPane()
        : m_output(new Core::OutputWindow(Core::Context("Test.CustomPane"), QString()))
        , m_label(new ToolLabel)
    {}
    ~CustomPane() override { delete m_output; }

    QWidget *outputWidget(QWidget *parent) override
    {
        m_output->setParent(parent);
        return m_output;
    }
    QList<QWidget *> toolBarWidgets() const override { return {m_label}; }
    QString displayName() const override { return QStringLiteral("TestCustomValue Pane"); }
    int priorityInStatusBar() const override { return 5; }
    void clearContents() override { m_output->clear(); }
    void setFocus() override {}
    bool hasFocus() const override { return false; }
    bool canFocus() const override { return false; }
    bool canNavigate() const override { return false; }
    bool canNext() const override { return false; }
    bool canPrevious() const override { return false; }
    void goToNext() override {}
    void goToPrev() override {}

private:
    QPointer<Core::OutputWindow> m_output;
    ToolLabel *m_label;
};

} // namespace TestPlugins

Q_DECLARE_METATYPE(TestPlugins::Record)

class CustomValuePlugin : public ExtensionSystem::IPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QtCreatorPlugin" FILE "tstplugin_customvalue.json")
public:
    CustomValuePlugin()
    {
        qRegisterMetaType<TestPlugins::Record>(RECORD_TYPE_NAME);
        qRegisterMetaTypeStreamOperators<TestPlugins::Record>(RECORD_TYPE_NAME);
    }
    ~CustomValuePlugin() override { delete m_pane; }

    bool initialize(const QStringList &, QString *) override
    {
        QSettings *settings = Core::ICore::settings();
        if (!settings)
            return true;
        const QVariant stored = settings->value(QLatin1String(RECORD_KEY));
        m_readBack = stored.userType() == qMetaTypeId<TestPlugins::Record>()
                     && stored.value<TestPlugins::Record>().text == QLatin1String("kept");
        connect(Core::ICore::instance(), &Core::ICore::saveSettingsRequested, this, [this] {
            QSettings *settings = Core::ICore::settings();
            settings->setValue(QLatin1String(RECORD_KEY),
                               QVariant::fromValue(TestPlugins::Record{QStringLiteral("kept"), 7}));
            settings->setValue(QLatin1String(READ_BACK_KEY), m_readBack);
        });
        m_pane = new TestPlugins::CustomPane;
        return true;
    }

private:
    TestPlugins::CustomPane *m_pane = nullptr;
    bool m_readBack = false;
};

#include "tstplugin_customvalue.moc"
