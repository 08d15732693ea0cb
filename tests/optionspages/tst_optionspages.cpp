// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "messageoptionsdialog.h"
#include "testsupport.h"
#include "optionsdialog.h"
#include "optionspage.h"
#include "pluginicon.h"
#include "serviceoptionsdialog.h"
#include "settings.h"
#include "tavorinpluginprivate.h"

#include "server.h"

#include <core/icore.h>
#include <core/ioptionspage.h>
#include <utils/pathchooser.h>

#include <QDataStream>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTranslator>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>
#include <memory>

using namespace Tavorin::Internal;

namespace {

// Stands for the other page's widget: edits the certificate path only.
class CertificateDialog : public OptionsDialog
{
public:
    // Counts the calls and keeps the whole argument, so that a test can tell how often the page
    // filled the widget and with which values. Of all that it is given, only the certificate path
    // is handed back by settings().
    void setSettings(const Settings &settings) override
    {
        ++setSettingsCalls;
        shown = settings;
        certificateFile = settings.configuration.certificateFile;
    }
    Settings settings() const override
    {
        // Starts from what the host's store holds at this moment and lays only the certificate
        // path over it. A dialog that returned its own full copy instead would undo whatever
        // another page has stored since it was filled.
        Settings settings;
        settings.load(Core::ICore::settings());
        settings.configuration.certificateFile = certificateFile;
        return settings;
    }

    // Plain public members take the place of an editor: tests read the first two to check the
    // filling and write certificateFile to make an edit.
    int setSettingsCalls = 0;
    Settings shown;
    QString certificateFile;
};

using TestSupport::ContextTranslator;

// Gives the values that most tests put both in the store and in the page's copy. Category 3 and
// priority 7 lie inside the 0 to 99 range of the spin boxes, so the form hands them back
// unchanged; spinBoxesClamp replaces them to leave that range. The endpoint's address keeps the
// value that Settings() gives it.
Settings sampleSettings()
{
    Settings settings;
    settings.configuration.certificateFile = QStringLiteral("/certs/server.pem");
    settings.configuration.keyFile = QStringLiteral("/certs/server.key");
    settings.configuration.endpoint.port = 12000;
    settings.notification.category = 3;
    settings.notification.priority = 7;
    settings.notification.applicationId = QStringLiteral("stored.app");
    settings.notification.message = QStringLiteral("stored message");
    settings.notification.data = QStringLiteral("{\"k\":1}");
    settings.notification.title = QStringLiteral("Title");
    settings.notification.action = QStringLiteral("open");
    settings.notification.image = QStringLiteral("image.png");
    settings.notification.sound = QStringLiteral("bell");
    settings.protocolVersion = 2;
    return settings;
}

// Searches all descendants for one that has both the object name and the type T, and gives null if
// there is none. Callers use the result without a check, so the object names listed in messageForm
// are a precondition of the other form tests.
template<typename T>
T *field(QWidget *widget, const char *name)
{
    return widget->findChild<T *>(QLatin1String(name));
}

} // namespace

// Each test plays one course of a page's life: making the widget, editing it, applying, destroying
// it. The page's own copy, the host's store and the form are three separate holders of settings,
// and a test makes them equal or different on purpose to show which one the page reads.
class tst_OptionsPages : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase() once before all tests, init() before each test and again before
    // each of its data rows, and cleanupTestCase() once at the end.
    void initTestCase();
    void init();
    void cleanupTestCase();

    void pageDescription();
    void widgetCreatedOnceAndFilledOnce();
    void shownAgainKeepsEdits();
    void applyWithoutWidget();
    void applyWithoutChange();
    void applyAfterChange();
    void applyCarriesOtherPagesChange();
    void spinBoxesClamp_data();
    void spinBoxesClamp();
    void applicationIdAndMessageCarried();
    void emptyFactoryThrows();
    void factoryWithoutWidget();
    void destroyedWidgetIsMadeAgain();
    void messageForm();
    void translationContexts();
    void appliedInHostDialog();
    void cutRecordKeptUntilApplied_data();
    void cutRecordKeptUntilApplied();

private:
    // Writes straight to the store, past every page, so a page's own copy does not change through
    // this call.
    void store(const Settings &settings) { settings.save(m_settings.get()); }
    // Loads into a new object on each call, so the result shows what the store holds now and
    // nothing that a page remembers.
    Settings stored() const
    {
        Settings settings;
        settings.load(m_settings.get());
        return settings;
    }
    // The settings argument becomes the page's copy and is independent of the store, which a test
    // fills with store(). The factory gives a widget without parent, so whoever calls widget() has
    // to delete it or hand it to a parent.
    std::unique_ptr<OptionsPage> messagePage(const Settings &settings)
    {
        return std::make_unique<OptionsPage>(QStringLiteral("Message Defaults"),
                                             Utils::Id(Constants::MESSAGE_PAGE_ID), settings,
                                             [] { return new MessageOptionsDialog; });
    }

    // Members are destroyed in reverse order, so the directory that holds the ini file goes last,
    // after the core and the settings that use it.
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<Core::ICore> m_core;
};

void tst_OptionsPages::initTestCase()
{
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
    // The configuration and the notification are stored as variants of custom types, which Qt
    // reads back by their type name. The registration therefore comes before the first save or
    // load.
    registerSettingsMetaTypes();
    m_settings = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("ide-host.ini")),
                                             QSettings::IniFormat);
    // The core gets a bare pointer to the settings object, so code that asks
    // Core::ICore::settings() works on the same store that store() and stored() use.
    m_core = std::make_unique<Core::ICore>(m_settings.get());
}

void tst_OptionsPages::init()
{
    // Empties the store for every test and data row, and sync() brings the file on disk to the
    // same state. Without this, a record stored by one test would be loaded by the next.
    m_settings->clear();
    m_settings->sync();
}

void tst_OptionsPages::cleanupTestCase()
{
    // The core goes first because it was given a pointer to the settings object.
    m_core.reset();
    m_settings.reset();
}

// Checks what the host sees of a page before any widget exists: its ids, names, icon and
// registration, and the exact extent of its meta-object.
void tst_OptionsPages::pageDescription()
{
    const auto page = messagePage(Settings());
    QCOMPARE(page->id(), Utils::Id(Constants::MESSAGE_PAGE_ID));
    QCOMPARE(page->displayName(), QStringLiteral("Message Defaults"));
    QCOMPARE(page->category(), Utils::Id("W.Yor.1"));
    QCOMPARE(page->displayCategory(), QStringLiteral("Push Notifications"));
    QVERIFY2(!page->categoryIcon().isNull(), "the category shows the plug-in's icon");
    // Compares rendered pixels, since two icons or pixmaps made separately have no useful equality
    // of their own.
    QCOMPARE(page->categoryIcon().pixmap(24, 24).toImage(), PLUGIN_ICON.icon().pixmap(24, 24).toImage());
    QVERIFY2(Core::IOptionsPage::allOptionsPages().contains(page.get()),
             "the page is registered in the host's global list");

    // One signal, no slots, no properties of its own.
    const QMetaObject *meta = &OptionsPage::staticMetaObject;
    QCOMPARE(meta->superClass(), &Core::IOptionsPage::staticMetaObject);
    // methodCount() includes the inherited methods and methodOffset() is the number of those, so
    // the difference of one is the page's single signal.
    QCOMPARE(meta->methodCount(), meta->methodOffset() + 1);
    const QMetaMethod signal = meta->method(meta->methodOffset());
    QCOMPARE(signal.methodType(), QMetaMethod::Signal);
    // Qt normalizes signatures: a parameter declared as a const reference appears here as the bare
    // type, with its namespaces because the signature keeps the text that moc saw.
    QCOMPARE(QByteArray(signal.methodSignature()),
             QByteArray("settingsChanged(Tavorin::Internal::Settings)"));
    QCOMPARE(signal.parameterNames(), QList<QByteArray>{QByteArray("settings")});
    QCOMPARE(meta->propertyCount(), meta->propertyOffset());

    const QMetaObject *form = &MessageOptionsDialog::staticMetaObject;
    // Count equal to offset means that the form adds no signal, slot or property to those of its
    // base class.
    QCOMPARE(form->methodCount(), form->methodOffset());
    QCOMPARE(form->propertyCount(), form->propertyOffset());
}

// The factory runs on the first request for the widget, not in the page's constructor, and later
// requests get the same object without filling it again.
void tst_OptionsPages::widgetCreatedOnceAndFilledOnce()
{
    const Settings settings = sampleSettings();
    int created = 0;
    // Shared with the factory below, so the test can look at the very object the page received and
    // would see null if it were deleted early.
    QPointer<CertificateDialog> made;
    OptionsPage page(QStringLiteral("Push Server"), Utils::Id(Constants::SERVICE_PAGE_ID), settings,
                     [&] {
                         ++created;
                         made = new CertificateDialog;
                         return made.data();
                     });
    // Nothing has asked for the widget yet, so constructing the page alone must not have called
    // the factory.
    QCOMPARE(created, 0);

    QWidget *first = page.widget();
    QWidget *second = page.widget();
    QCOMPARE(created, 1);
    QVERIFY(first == made.data());
    QVERIFY(second == first);
    QCOMPARE(made->setSettingsCalls, 1);
    // The store is empty in this test, because init() cleared it and nothing was stored, so these
    // values can only have come from the page's constructor argument.
    QVERIFY2(made->shown == settings, "the widget is filled from the page's copy");
    QVERIFY2(!made->parent(), "the widget is made without parent");
    // The widget has no parent, so the test deletes it, while the page that refers to it still
    // exists.
    delete made.data();
}

// A second request must not call setSettings() again, for that would write the page's copy over
// what the user has typed but not yet applied.
void tst_OptionsPages::shownAgainKeepsEdits()
{
    const auto page = messagePage(sampleSettings());
    QWidget *widget = page->widget();
    field<QLineEdit>(widget, "titleLineEdit")->setText(QStringLiteral("typed"));
    QCOMPARE(page->widget(), widget);
    QCOMPARE(field<QLineEdit>(widget, "titleLineEdit")->text(), QStringLiteral("typed"));
    delete widget;
}

// The store holds the sample and the page's copy holds the defaults, so the two differ. A page
// that compared them without a widget would emit; this one has to stay silent, because there is no
// form to read.
void tst_OptionsPages::applyWithoutWidget()
{
    store(sampleSettings());
    const auto page = messagePage(Settings());
    QList<Settings> emitted;
    connect(page.get(), &OptionsPage::settingsChanged, this,
            [&](const Settings &settings) { emitted.append(settings); });
    page->apply();
    QVERIFY(emitted.isEmpty());
}

void tst_OptionsPages::applyWithoutChange()
{
    const Settings settings = sampleSettings();
    store(settings);
    const auto page = messagePage(settings);
    QList<Settings> emitted;
    connect(page.get(), &OptionsPage::settingsChanged, this,
            [&](const Settings &s) { emitted.append(s); });
    // Declared after the page, so the widget is destroyed before it at the end of the test.
    std::unique_ptr<QWidget> widget(page->widget());
    page->apply();
    QVERIFY2(emitted.isEmpty(), "nothing was edited and the store equals the page's copy");
}

void tst_OptionsPages::applyAfterChange()
{
    const Settings settings = sampleSettings();
    store(settings);
    const auto page = messagePage(settings);
    QList<Settings> emitted;
    connect(page.get(), &OptionsPage::settingsChanged, this,
            [&](const Settings &s) { emitted.append(s); });
    std::unique_ptr<QWidget> widget(page->widget());
    // Two fields of different kinds are read before editing, to show that the form really started
    // from the sample: category 3 and sound "bell".
    QCOMPARE(field<QSpinBox>(widget.get(), "categorySpinBox")->value(), 3);
    QCOMPARE(field<QLineEdit>(widget.get(), "soundLineEdit")->text(), QStringLiteral("bell"));

    // Priority goes from 7 to 42, inside the allowed range, so the value read back is the one set
    // here and not a clamped one.
    field<QSpinBox>(widget.get(), "prioritySpinBox")->setValue(42);
    field<QLineEdit>(widget.get(), "titleLineEdit")->setText(QStringLiteral("New title"));
    page->apply();

    // Two fields were edited, yet one Apply gives one signal that carries the full settings with
    // both changes.
    QCOMPARE(emitted.size(), 1);
    Settings expected = settings;
    expected.notification.priority = 42;
    expected.notification.title = QStringLiteral("New title");
    QVERIFY2(emitted.at(0) == expected, "only this page's fields changed");
    // Apply leaves the form as the user left it; it is not filled again from anywhere.
    QCOMPARE(field<QSpinBox>(widget.get(), "prioritySpinBox")->value(), 42);
    QCOMPARE(field<QLineEdit>(widget.get(), "titleLineEdit")->text(), QStringLiteral("New title"));

    // The copy was replaced, so the same state applied again (stored by the handler) is no change.
    store(emitted.at(0));
    page->apply();
    QCOMPARE(emitted.size(), 1);
}

// Two pages begin with equal copies and share a store. When one stores a change, the other's copy
// is out of date, and its Apply must pass the newer value on instead of writing the old one back.
void tst_OptionsPages::applyCarriesOtherPagesChange()
{
    const Settings settings = sampleSettings();
    store(settings);
    const auto messages = messagePage(settings);
    QPointer<CertificateDialog> certificateDialog;
    OptionsPage service(QStringLiteral("Push Server"), Utils::Id(Constants::SERVICE_PAGE_ID),
                        settings, [&] {
                            certificateDialog = new CertificateDialog;
                            return certificateDialog.data();
                        });
    QList<Settings> emitted;
    // Stands for the plug-in's handler: every change is stored.
    const auto handler = [&](const Settings &s) {
        emitted.append(s);
        store(s);
    };
    connect(messages.get(), &OptionsPage::settingsChanged, this, handler);
    connect(&service, &OptionsPage::settingsChanged, this, handler);

    std::unique_ptr<QWidget> messageWidget(messages->widget());
    std::unique_ptr<QWidget> serviceWidget(service.widget());
    // Stands for typing a new path: settings() of the dialog will lay this over the stored record.
    certificateDialog->certificateFile = QStringLiteral("/certs/other.pem");
    // The dialog returns the stored record with other.pem in place of server.pem. That differs
    // from the page's copy, so the signal is emitted and the handler stores the new path before
    // apply() returns.
    service.apply();
    QCOMPARE(emitted.size(), 1);
    QCOMPARE(emitted.at(0).configuration.certificateFile, QStringLiteral("/certs/other.pem"));

    // Nothing edited here, yet this page's copy still holds the old path.
    messages->apply();
    // The message form loads the store, now with other.pem, and lays its unedited fields over it.
    // The result differs from this page's copy, which has server.pem, so a signal comes although
    // no field was touched.
    QCOMPARE(emitted.size(), 2);
    Settings expected = settings;
    expected.configuration.certificateFile = QStringLiteral("/certs/other.pem");
    QVERIFY2(emitted.at(1) == expected, "the other page's stored change is carried");
}

void tst_OptionsPages::spinBoxesClamp_data()
{
    QTest::addColumn<int>("storedCategory");
    QTest::addColumn<int>("storedPriority");
    QTest::addColumn<int>("shownCategory");
    QTest::addColumn<int>("shownPriority");

    // In every row at least one stored number lies outside 0 to 99. The third row pairs the
    // largest int with a 5 that fits, to show that each box is limited by itself.
    QTest::newRow("above 99") << 150 << 100 << 99 << 99;
    QTest::newRow("negative") << -1 << -2147483647 << 0 << 0;
    QTest::newRow("mixed") << 2147483647 << 5 << 99 << 5;
}

void tst_OptionsPages::spinBoxesClamp()
{
    QFETCH(int, storedCategory);
    QFETCH(int, storedPriority);
    QFETCH(int, shownCategory);
    QFETCH(int, shownPriority);

    Settings settings = sampleSettings();
    settings.notification.category = storedCategory;
    settings.notification.priority = storedPriority;
    store(settings);
    // The page gets the settings as they come back from the store, so the out-of-range numbers
    // make the whole way through saving and loading before the form sees them.
    const auto page = messagePage(stored());
    QList<Settings> emitted;
    connect(page.get(), &OptionsPage::settingsChanged, this,
            [&](const Settings &s) { emitted.append(s); });

    std::unique_ptr<QWidget> widget(page->widget());
    auto category = field<QSpinBox>(widget.get(), "categorySpinBox");
    auto priority = field<QSpinBox>(widget.get(), "prioritySpinBox");
    QCOMPARE(category->minimum(), 0);
    QCOMPARE(category->maximum(), 99);
    QCOMPARE(priority->minimum(), 0);
    QCOMPARE(priority->maximum(), 99);
    // The limit is applied by the boxes when the form is filled: in the first row 150 and 100 were
    // stored and both boxes show 99.
    QCOMPARE(category->value(), shownCategory);
    QCOMPARE(priority->value(), shownPriority);

    page->apply();
    // Nobody edited the form, but it gives back the limited numbers while the page's copy holds
    // the stored ones. With 150 against 99 the two differ, so Apply reports a change and the
    // limited values go out.
    QCOMPARE(emitted.size(), 1);
    QCOMPARE(emitted.at(0).notification.category, shownCategory);
    QCOMPARE(emitted.at(0).notification.priority, shownPriority);
}

// The form edits seven notification fields and no others. What it is shown for the rest must not
// come back from settings(), which takes those from the store.
void tst_OptionsPages::applicationIdAndMessageCarried()
{
    const Settings settings = sampleSettings();
    store(settings);
    MessageOptionsDialog dialog;
    Settings shown = settings;
    // These four values differ from the stored ones in fields that have no editor. If the dialog
    // kept the object it was filled with, they would appear in the result.
    shown.notification.applicationId = QStringLiteral("not.this.one");
    shown.notification.message = QStringLiteral("nor this");
    shown.configuration.keyFile = QStringLiteral("/elsewhere.key");
    shown.protocolVersion = 7;
    dialog.setSettings(shown);

    const Settings result = dialog.settings();
    QVERIFY2(result == settings, "everything but the seven edited fields comes from the store");
    QCOMPARE(result.notification.applicationId, QStringLiteral("stored.app"));
    QCOMPARE(result.notification.message, QStringLiteral("stored message"));
}

// Calling an empty std::function throws std::bad_function_call, and the page lets that through to
// the caller of widget(). The page must remain usable afterwards, so Apply is tried on it as well.
void tst_OptionsPages::emptyFactoryThrows()
{
    OptionsPage page(QStringLiteral("Message Defaults"), Utils::Id(Constants::MESSAGE_PAGE_ID),
                     Settings(), OptionsPage::WidgetCreator());
    QVERIFY_EXCEPTION_THROWN(page.widget(), std::bad_function_call);
    // Without a widget, Apply does nothing.
    page.apply();
}

// A factory may answer with null. The page then behaves as if no widget had been asked for:
// widget() gives null, Apply emits nothing, and nothing is remembered.
void tst_OptionsPages::factoryWithoutWidget()
{
    int calls = 0;
    OptionsPage page(QStringLiteral("Message Defaults"), Utils::Id(Constants::MESSAGE_PAGE_ID),
                     sampleSettings(), [&calls]() -> OptionsDialog * {
                         ++calls;
                         return nullptr;
                     });
    QList<Settings> emitted;
    connect(&page, &OptionsPage::settingsChanged, this,
            [&](const Settings &s) { emitted.append(s); });
    QVERIFY(!page.widget());
    page.apply();
    QVERIFY(emitted.isEmpty());
    // Nothing was kept: the next request asks the factory again.
    QVERIFY(!page.widget());
    QCOMPARE(calls, 2);
}

// Deleting the widget from outside, as a host's dialog does, must not leave the page with a
// dangling pointer. The next request makes a new form and fills it from the page's copy as of the
// last Apply.
void tst_OptionsPages::destroyedWidgetIsMadeAgain()
{
    const Settings settings = sampleSettings();
    store(settings);
    int created = 0;
    OptionsPage page(QStringLiteral("Message Defaults"), Utils::Id(Constants::MESSAGE_PAGE_ID),
                     settings, [&] {
                         ++created;
                         return new MessageOptionsDialog;
                     });
    QWidget *first = page.widget();
    field<QLineEdit>(first, "actionLineEdit")->setText(QStringLiteral("applied"));
    // No handler is connected, so the store still says "open" for the action. Only the page's own
    // copy learns the value "applied".
    page.apply();
    field<QLineEdit>(first, "actionLineEdit")->setText(QStringLiteral("typed, not applied"));
    delete first;

    std::unique_ptr<QWidget> second(page.widget());
    QCOMPARE(created, 2);
    QVERIFY(second);
    // Neither the stored "open" nor the text typed after Apply appears: the new form was filled
    // from the page's updated copy.
    QCOMPARE(field<QLineEdit>(second.get(), "actionLineEdit")->text(), QStringLiteral("applied"));
    QCOMPARE(field<QLineEdit>(second.get(), "titleLineEdit")->text(), QStringLiteral("Title"));
}

// Pins down the form's structure: object names, layouts, row order, size policies and untranslated
// texts. The object names matter beyond this test, as field() finds the editors by them.
void tst_OptionsPages::messageForm()
{
    MessageOptionsDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("Tavorin__Internal__MessageOptionsDialog"));
    QCOMPARE(dialog.size(), QSize(231, 279));
    QVERIFY(dialog.windowTitle().isEmpty());
    QCOMPARE(MessageOptionsDialog::staticMetaObject.superClass(), &QWidget::staticMetaObject);

    auto vertical = qobject_cast<QVBoxLayout *>(dialog.layout());
    QVERIFY2(vertical, "the widget's layout is a vertical box");
    QCOMPARE(vertical->objectName(), QStringLiteral("verticalLayout"));
    // The box holds exactly two items, the form layout and the spacer below it, which takes up
    // spare height so that the rows stay together at the top.
    QCOMPARE(vertical->count(), 2);
    auto form = qobject_cast<QFormLayout *>(vertical->itemAt(0)->layout());
    QVERIFY2(form, "the rows are a form layout");
    QCOMPARE(form->objectName(), QStringLiteral("formLayout_2"));
    QSpacerItem *spacer = vertical->itemAt(1)->spacerItem();
    QVERIFY2(spacer, "a spacer stands below the form");
    QCOMPARE(spacer->sizeHint(), QSize(20, 40));
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);

    const struct
    {
        const char *label;
        const char *text;
        const char *editor;
    } rows[] = {{"categoryLabel", "Category:", "categorySpinBox"},
                {"priorityLabel", "Priority:", "prioritySpinBox"},
                {"dataLabel", "Data:", "dataLineEdit"},
                {"titleLabel", "Title:", "titleLineEdit"},
                {"actionLabel", "Action:", "actionLineEdit"},
                {"imageLabel", "Image:", "imageLineEdit"},
                {"soundLabel", "Sound:", "soundLineEdit"}};
    QCOMPARE(form->rowCount(), 7);
    for (int row = 0; row < 7; ++row) {
        QWidget *label = form->itemAt(row, QFormLayout::LabelRole)->widget();
        QWidget *editor = form->itemAt(row, QFormLayout::FieldRole)->widget();
        QCOMPARE(label->objectName(), QLatin1String(rows[row].label));
        QCOMPARE(qobject_cast<QLabel *>(label)->text(), QLatin1String(rows[row].text));
        QCOMPARE(editor->objectName(), QLatin1String(rows[row].editor));
        // Layouts are not widgets, so the editors' parent is the dialog itself, however deeply the
        // layouts are nested.
        QCOMPARE(editor->parentWidget(), static_cast<QWidget *>(&dialog));
        QVERIFY(editor->toolTip().isEmpty());
        // The first two rows, category and priority, are numbers with spin boxes; the remaining
        // five are line edits.
        if (row < 2) {
            auto spinBox = qobject_cast<QSpinBox *>(editor);
            QVERIFY2(spinBox, rows[row].editor);
            // setSettings() was not called on this dialog, so the boxes still show their initial
            // 0.
            QCOMPARE(spinBox->value(), 0);
            QCOMPARE(spinBox->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
            QCOMPARE(spinBox->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        } else {
            QVERIFY2(qobject_cast<QLineEdit *>(editor), rows[row].editor);
        }
    }
}

// The translator marks each text with the context it was looked up in. It is installed only while
// the dialog and the page are made and removed before the checks, so the texts must have been
// translated during construction and kept. The page's category uses the context TavorinPane and
// not one of its own.
void tst_OptionsPages::translationContexts()
{
    ContextTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    MessageOptionsDialog dialog;
    const auto page = messagePage(Settings());
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(field<QLabel>(&dialog, "categoryLabel")->text(),
             QStringLiteral("[Tavorin::Internal::MessageOptionsDialog]Category:"));
    QCOMPARE(field<QLabel>(&dialog, "soundLabel")->text(),
             QStringLiteral("[Tavorin::Internal::MessageOptionsDialog]Sound:"));
    QCOMPARE(page->displayCategory(),
             QStringLiteral("[Tavorin::Internal::TavorinPane]Push Notifications"));
}

// Runs the page inside the host's real dialog: the dialog asks for the widget, the lambda edits
// and applies, and closing the dialog destroys the widget while the page lives on.
void tst_OptionsPages::appliedInHostDialog()
{
    const Settings settings = sampleSettings();
    store(settings);
    const auto page = messagePage(settings);
    QList<Settings> emitted;
    connect(page.get(), &OptionsPage::settingsChanged, this, [&](const Settings &s) {
        emitted.append(s);
        store(s);
    });

    QPointer<QWidget> shownWidget;
    // The signal comes from within showOptionsDialog(), so all editing is done in this lambda; the
    // code after that call sees only the outcome.
    connect(m_core.get(), &Core::ICore::optionsDialogShown, this, [&](QWidget *dialog) {
        auto form = dialog->findChild<MessageOptionsDialog *>();
        shownWidget = form;
        if (!form)
            return;
        QCOMPARE(field<QLineEdit>(form, "titleLineEdit")->text(), QStringLiteral("Title"));
        field<QLineEdit>(form, "imageLineEdit")->setText(QStringLiteral("new.png"));
        auto buttons = dialog->findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        buttons->button(QDialogButtonBox::Apply)->click();
        // Queued, so that the dialog closes only after this lambda has returned and its event loop
        // runs again.
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    });
    Core::ICore::showOptionsDialog(Utils::Id(Constants::MESSAGE_PAGE_ID));

    // Only the image was edited and Apply was clicked once; rejecting the dialog afterwards adds
    // no second signal.
    QCOMPARE(emitted.size(), 1);
    QCOMPARE(emitted.at(0).notification.image, QStringLiteral("new.png"));
    QCOMPARE(stored().notification.image, QStringLiteral("new.png"));
    QVERIFY2(shownWidget.isNull(), "the host's dialog owned the widget and deleted it");

    // The next showing makes a new widget from the page's updated copy.
    std::unique_ptr<QWidget> next(page->widget());
    QCOMPARE(field<QLineEdit>(next.get(), "imageLineEdit")->text(), QStringLiteral("new.png"));
}

namespace {

// Bytes as QSettings streams a stored variant's.
template <typename... Values>
QByteArray storedBytes(const Values &...values)
{
    // The fold expression streams the values from left to right, so the argument order has to be
    // the order in which the record writes its fields.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The version has to be the one QSettings uses for its variants. Another version may encode
    // the same types with a different number of bytes, and the cuts made from these lengths would
    // then miss the field borders.
    out.setVersion(QDataStream::Qt_4_0);
    (out << ... << values);
    return bytes;
}

// Gives offsets into a record. A string is streamed as a 4-byte length and 2 bytes per character,
// so the 17 characters of "/certs/server.pem" take 4 + 34 = 38 bytes.
template <typename... Values>
int storedLength(const Values &...values)
{
    return storedBytes(values...).size();
}

// The settings as they load when the stored value under key cannot be read.
Settings withoutPart(Settings settings, const QString &key)
{
    // Only the part under the unreadable key falls back to its defaults; the other part and the
    // protocol version keep their values. Any key but the configuration's is taken for the
    // notification's.
    if (key == QLatin1String(Constants::SETTINGS_KEY_CONFIGURATION))
        settings.configuration = Configuration();
    else
        settings.notification = Notification();
    return settings;
}

} // namespace

void tst_OptionsPages::cutRecordKeptUntilApplied_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("storedText");

    // QSettings writes a byte array's bytes as it writes a variant's, so a stored variant cut
    // short is a stored byte array renamed; both end in the closing parenthesis.
    const QString scratch = m_dir.filePath(QStringLiteral("scratch.ini"));
    // Makes the ini text of a variant whose bytes end after the given length: it stores the cut
    // bytes as a byte array in a scratch file, reads the escaped text back and changes only the
    // type marker in front. An unreadable scratch file gives an empty text.
    const auto cutText = [&scratch](const QVariant &value, int length) {
        // Starts from no file, so that the "cut" entry is the only one and the search below finds
        // the right line.
        QFile::remove(scratch);
        {
            // The inner block destroys the writer before the file is opened, because that is when
            // QSettings has surely written the value to disk.
            QSettings writer(scratch, QSettings::IniFormat);
            writer.setValue(QStringLiteral("cut"), storedBytes(value).left(length));
        }
        QFile file(scratch);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        const QByteArray text = file.readAll();
        // The value starts 4 characters after the start of "cut=" and ends before the line feed.
        // QSettings escapes line feeds inside values, so the first one found ends the entry.
        const int start = text.indexOf("cut=") + 4;
        return text.mid(start, text.indexOf('\n', start) - start)
            .replace("@ByteArray(", "@Variant(");
    };

    // Each record's bytes follow its type name.
    const QString configurationKey = QLatin1String(Constants::SETTINGS_KEY_CONFIGURATION);
    const Configuration c = sampleSettings().configuration;
    const QVariant configuration = QVariant::fromValue(c);
    // A streamed variant is a header with the type name followed by the record itself. The length
    // of the whole minus the length of the record alone gives the header's length without knowing
    // how the header is built.
    const int configurationStart = storedLength(configuration) - storedLength(c);
    QTest::newRow("configuration: nothing after the type name")
        << configurationKey << cutText(configuration, configurationStart);
    // Ends 3 bytes before the path does: of its 38 bytes 35 remain, so the string announces more
    // characters than follow.
    QTest::newRow("configuration: inside the certificate path")
        << configurationKey
        << cutText(configuration, configurationStart + storedLength(c.certificateFile) - 3);
    // Cuts on a field border: the first string is complete and everything behind it is missing, so
    // the error shows only when the next field is read.
    QTest::newRow("configuration: after the certificate path")
        << configurationKey
        << cutText(configuration, configurationStart + storedLength(c.certificateFile));
    QTest::newRow("configuration: after the key path")
        << configurationKey
        << cutText(configuration, configurationStart + storedLength(c.certificateFile, c.keyFile));
    QTest::newRow("configuration: inside the address")
        << configurationKey
        << cutText(configuration,
                   configurationStart + storedLength(c.certificateFile, c.keyFile) + 3);
    // The closing parenthesis stands in for the port's last byte.
    QTest::newRow("configuration: inside the port")
        << configurationKey
        << cutText(configuration,
                   configurationStart
                       + storedLength(c.certificateFile, c.keyFile, c.endpoint.address) + 1);
    // Written by hand, because every text from cutText() ends in a closing parenthesis and this
    // row needs one that does not.
    QTest::newRow("configuration: line cut, closing parenthesis gone")
        << configurationKey
        << QByteArray("@Variant(\\0\\0\\0\\x7f\\0\\0\\0!Tavorin::Internal::"
                      "Configuration\\0\\0\\0\\0\\x1a\\0/\\0\\x65\\0t");

    const QString notificationKey = QLatin1String(Constants::SETTINGS_KEY_NOTIFICATION);
    const Notification n = sampleSettings().notification;
    const QVariant notification = QVariant::fromValue(n);
    // The same subtraction as for the configuration: header length is total length minus record
    // length.
    const int notificationStart = storedLength(notification) - storedLength(n);
    QTest::newRow("notification: nothing after the type name")
        << notificationKey << cutText(notification, notificationStart);
    QTest::newRow("notification: after the priority")
        << notificationKey
        << cutText(notification, notificationStart + storedLength(n.category, n.priority));
    // The title "Title" takes 4 + 10 = 14 bytes, so 7 bytes end in the middle of its second
    // character.
    QTest::newRow("notification: inside the title")
        << notificationKey
        << cutText(notification,
                   notificationStart
                       + storedLength(n.category, n.priority, n.applicationId, n.message, n.data)
                       + 7);
    QTest::newRow("notification: after the image")
        << notificationKey
        << cutText(notification, notificationStart
                                     + storedLength(n.category, n.priority, n.applicationId,
                                                    n.message, n.data, n.title, n.action, n.image));
    // The closing parenthesis stands in for the sound's last byte.
    QTest::newRow("notification: inside the sound")
        << notificationKey << cutText(notification, storedLength(notification) - 1);
}

// A stored record that cannot be read loads as the defaults of its part and is named; the
// plug-in's own save at exit leaves it in the store; applying new settings stores them.
void tst_OptionsPages::cutRecordKeptUntilApplied()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, storedText);

    const Settings settings = sampleSettings();
    store(settings);
    // Stores a harmless word under the key first, so that QSettings itself creates the line in the
    // right section. The cut text cannot be set through QSettings, which would escape it as an
    // ordinary string, so it is put into the file by replacing that word.
    m_settings->setValue(QStringLiteral("TavorinPlugin/") + key, QStringLiteral("placeholder"));
    m_settings->sync();
    const QString path = m_settings->fileName();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    // Makes sure the line has the expected form; otherwise the replacement would do nothing and
    // the test would run on a readable record.
    QVERIFY(text.contains(key.toLatin1() + "=placeholder"));
    text.replace(key.toLatin1() + "=placeholder", key.toLatin1() + '=' + storedText);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    // Makes the settings object take in the file that was just changed behind its back.
    m_settings->sync();

    const QByteArray warning = "The stored value of TavorinPlugin/" + key.toLatin1()
                               + " cannot be read; it is kept in the store until new settings "
                                 "are applied.";
    // The message has to be announced before the load that causes it, and Qt Test fails the test
    // if an announced message does not come. Each load of the cut record therefore needs its own
    // announcement.
    QTest::ignoreMessage(QtWarningMsg, warning.constData());
    Settings loaded;
    // load() returns the keys it could not read, here just the one that was cut.
    QCOMPARE(loaded.load(m_settings.get()), QStringList{key});
    QVERIFY2(loaded == withoutPart(settings, key), "the part loads as its defaults");

    const auto readFile = [&path] {
        QFile stored(path);
        return stored.open(QIODevice::ReadOnly) ? stored.readAll() : QByteArray();
    };
    // Declared before the plug-in object, so on an early return the plug-in is destroyed first and
    // the server instance is dropped after it.
    const auto cleanup = qScopeGuard([] { resetServerInstance(nullptr); });
    QTest::ignoreMessage(QtWarningMsg, warning.constData());
    // Its constructor loads the settings, which is why the warning is announced a second time just
    // above.
    auto plugin = std::make_unique<TavorinPluginPrivate>();
    Core::ICore::saveSettings(Core::ICore::MainWindowClosing);
    // Compares the raw bytes of the file: the save at exit must leave the cut record as it was,
    // and change nothing else either.
    QCOMPARE(readFile(), text);

    Core::IOptionsPage *servicePage = nullptr;
    // The plug-in object exposes no page here, so the test finds the one it registered through the
    // host's global list.
    for (Core::IOptionsPage *page : Core::IOptionsPage::allOptionsPages()) {
        if (page->id() == Utils::Id(Constants::SERVICE_PAGE_ID))
            servicePage = page;
    }
    QVERIFY(servicePage);
    std::unique_ptr<QWidget> widget(servicePage->widget());
    auto chooser = widget->findChild<Utils::PathChooser *>(QStringLiteral("certFileChooser"));
    QVERIFY(chooser);
    chooser->setPath(QStringLiteral("/certs/new.pem"));
    // The page starts from the stored settings, so the applied record carries the defaults.
    QTest::ignoreMessage(QtWarningMsg, warning.constData());
    // The form loads the store once more, which brings the third warning, and lays the new
    // certificate path over the result. The page emits the change and the plug-in stores it in
    // place of the cut record.
    servicePage->apply();
    // For a cut configuration this means that the key path and the endpoint are defaults as well;
    // for a cut notification the configuration is the sample with the new path.
    Settings expected = withoutPart(settings, key);
    expected.configuration.certificateFile = QStringLiteral("/certs/new.pem");
    Settings applied;
    // An empty list of unreadable keys shows that the record on disk is complete again; no warning
    // is announced here, as none may come.
    QVERIFY2(applied.load(m_settings.get()).isEmpty(), "the applied record replaced the cut one");
    QVERIFY(applied == expected);

    // From now on the exit save stores the record as the plug-in holds it.
    chooser->setPath(QStringLiteral("/certs/newer.pem"));
    servicePage->apply();
    Core::ICore::saveSettings(Core::ICore::MainWindowClosing);
    // The plug-in is gone before the file is read, so nothing of what is checked below can still
    // be waiting inside it.
    plugin.reset();
    // A reader of its own, opened on the path, checks what a later start of the host would load.
    QSettings reader(path, QSettings::IniFormat);
    Settings reread;
    QVERIFY(reread.load(&reader).isEmpty());
    expected.configuration.certificateFile = QStringLiteral("/certs/newer.pem");
    QVERIFY(reread == expected);
}

// The tests make widgets, so this main creates a QApplication before it runs the slots of the
// class.
QTEST_MAIN(tst_OptionsPages)

#include "tst_optionspages.moc"
