// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include <core/icore.h>
#include <core/ioptionspage.h>
#include <core/ioutputpane.h>
#include <core/outputwindow.h>
#include <core/settingsdialog.h>
#include <extensionsystem/pluginmanager.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

#include <memory>

// Tests the settings store, the options pages and their dialog, the output pane registry and the
// output window against a single ICore that lives for the whole run. initTestCase() builds that
// core on an INI file in a temporary folder, and the tests reach it through ICore's static
// functions. TestPage and TestPane stand in for plug-in classes: pages count the calls they get,
// and signal spies record what the core and the registry announce. Pages and panes enter
// process-wide lists when constructed and leave them when destroyed, so each test keeps its own as
// locals. The two metatypes let the enum values travel in a QVariant, through spies and data
// tables.
Q_DECLARE_METATYPE(Core::ICore::SaveSettingsReason)
Q_DECLARE_METATYPE(Utils::OutputFormat)

namespace {

// A page that counts what the dialog asks of it and keeps only a guarded pointer to its
// widget, as the plug-in's pages do.
class TestPage : public Core::IOptionsPage
{
public:
    // The id doubles as the display name, so a tab's text can be compared with the id of its page.
    TestPage(const char *id, const char *category, const QString &displayCategory,
             bool registerGlobally = true)
        : Core::IOptionsPage(nullptr, registerGlobally)
    {
        setId(id);
        setDisplayName(QString::fromLatin1(id));
        setCategory(category);
        setDisplayCategory(displayCategory);
        setCategoryIcon(Utils::Icon(QStyle::SP_DirIcon));
    }

    QWidget *widget() override
    {
        // Counts requests rather than widgets made: a second request while the widget lives raises
        // the count but returns the same label.
        ++widgetCalls;
        if (!m_widget)
            m_widget = new QLabel(displayName());
        return m_widget;
    }
    void apply() override { ++applyCalls; }
    void finish() override { ++finishCalls; }

    // Reads null once the dialog has deleted the widget, which optionsDialog() checks; a later
    // widget() call would then make a new label.
    QPointer<QWidget> m_widget;
    int widgetCalls = 0;
    int applyCalls = 0;
    int finishCalls = 0;
};

// The smallest pane the interface allows: one output window, a fixed name and no navigation. The
// registry tests need only its construction, its destruction and a virtual function to call.
class TestPane : public Core::IOutputPane
{
public:
    QWidget *outputWidget(QWidget *parent) override
    {
        m_window.setParent(parent);
        return &m_window;
    }
    QString displayName() const override { return QStringLiteral("Test Pane"); }
    int priorityInStatusBar() const override { return 0; }
    void clearContents() override { m_window.clear(); }
    void setFocus() override {}
    bool hasFocus() const override { return false; }
    bool canFocus() const override { return false; }
    bool canNavigate() const override { return false; }
    bool canNext() const override { return false; }
    bool canPrevious() const override { return false; }
    void goToNext() override {}
    void goToPrev() override {}

    Core::OutputWindow m_window{Core::Context("Test.Pane"), QString()};
};

} // namespace

class tst_Core : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void settingsStores();
    void optionsPageRegistry();
    void settingsDialogCategories();
    void optionsDialog_data();
    void optionsDialog();
    void optionsDialogAtPage();
    void optionsDialogWithoutCore();

    void outputPaneRegistry();
    void outputPaneDestroyedBeforeAnnounced();

    void outputWindowFormats_data();
    void outputWindowFormats();
    void outputWindowScrollsToEnd();

private:
    // Members are destroyed in reverse order, so the core goes before the store it was given and
    // the store before the folder that holds its file.
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<Core::ICore> m_core;
};

void tst_Core::initTestCase()
{
    // QSignalSpy can record an argument only if its type is registered, so this must come before
    // the first spy on saveSettingsRequested.
    qRegisterMetaType<Core::ICore::SaveSettingsReason>();
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
    m_settings = std::make_unique<QSettings>(m_dir.filePath("ide-host.ini"), QSettings::IniFormat);
    m_core = std::make_unique<Core::ICore>(m_settings.get());
}

void tst_Core::cleanupTestCase()
{
    // The core got a plain pointer to the settings, so it has to go first.
    m_core.reset();
    m_settings.reset();
}

void tst_Core::settingsStores()
{
    QCOMPARE(Core::ICore::instance(), m_core.get());
    QCOMPARE(Core::ICore::settings(), m_settings.get());
    QVERIFY2(Core::ICore::settings(QSettings::SystemScope),
             "the system scope needs a store as well");
    QVERIFY2(ExtensionSystem::PluginManager::settings() == m_settings.get(),
             "the plug-in manager reads the same user-scope store");

    // The store is a real file: a save request writes it.
    Core::ICore::settings()->setValue("Test/Key", 42);
    // A spy sees only signals sent after its creation, so it is made before the save request.
    QSignalSpy saved(m_core.get(), &Core::ICore::saveSettingsRequested);
    Core::ICore::saveSettings(Core::ICore::MainWindowClosing);
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.at(0).at(0).value<Core::ICore::SaveSettingsReason>(),
             Core::ICore::MainWindowClosing);
    QSettings reread(m_dir.filePath("ide-host.ini"), QSettings::IniFormat);
    QCOMPARE(reread.value("Test/Key").toInt(), 42);
}

void tst_Core::optionsPageRegistry()
{
    // Comparing with the list as it was beforehand keeps the test independent of pages registered
    // elsewhere.
    const QList<Core::IOptionsPage *> before = Core::IOptionsPage::allOptionsPages();
    auto first = std::make_unique<TestPage>("B.Page", "B.Cat", "B");
    auto hidden = std::make_unique<TestPage>("Hidden.Page", "B.Cat", "B", false);
    auto second = std::make_unique<TestPage>("A.Page", "A.Cat", "A");

    // The list keeps the order of creation, not of ids: B.Page stands before A.Page.
    const QList<Core::IOptionsPage *> created{first.get(), second.get()};
    QCOMPARE(Core::IOptionsPage::allOptionsPages(), before + created);
    QVERIFY2(!Core::IOptionsPage::allOptionsPages().contains(hidden.get()),
             "a page created with registerGlobally false is not listed");
    // Destroying a page is all it takes to remove it from the list.
    first.reset();
    const QList<Core::IOptionsPage *> left{second.get()};
    QCOMPARE(Core::IOptionsPage::allOptionsPages(), before + left);
    QVERIFY(second->matches(QRegularExpression("A.Pa")));
    QVERIFY(!second->matches(QRegularExpression("nothing")));
}

void tst_Core::settingsDialogCategories()
{
    // The pages are created in the reverse of the expected order, so the checks below pass only if
    // the dialog sorts both categories and pages.
    TestPage zulu("Z.Page", "Z.Cat", "Zulu");
    TestPage alpha2("A.Page2", "A.Cat", "Alpha");
    TestPage alpha1("A.Page1", "A.Cat", "Alpha");

    // Declared after the pages, so it is destroyed before them and never outlives a page it shows.
    Core::Internal::SettingsDialog dialog;
    dialog.show();
    auto list = dialog.findChild<QListWidget *>("categoryList");
    QVERIFY(list);
    // Three pages give two entries because A.Page1 and A.Page2 share the category A.Cat. A page
    // left registered by another test would break this count.
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), QString("Alpha"));
    QCOMPARE(list->item(1)->text(), QString("Zulu"));
    QVERIFY2(!list->item(0)->icon().isNull(), "a category shows its pages' icon");

    // The first category is shown, its pages as tabs ordered by id; nothing else is made.
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(dialog.currentPage(), Utils::Id("A.Page1"));
    QCOMPARE(alpha1.widgetCalls, 1);
    QCOMPARE(alpha2.widgetCalls, 1);
    QCOMPARE(zulu.widgetCalls, 0);
    // QTabWidget keeps its pages inside an inner stack, so the tab widget is not the direct parent
    // and has to be found by climbing.
    auto tabs = alpha1.m_widget->parentWidget();
    while (tabs && !qobject_cast<QTabWidget *>(tabs))
        tabs = tabs->parentWidget();
    QVERIFY2(tabs, "page widgets are placed in the dialog's tabs");
    // Index 1 is the second tab. A.Page2 was created before A.Page1, so finding it here shows the
    // sorting by id.
    QCOMPARE(static_cast<QTabWidget *>(tabs)->tabText(1), QString("A.Page2"));
}

void tst_Core::optionsDialog_data()
{
    // The actions are clicked in order within one dialog. The other columns hold the dialog's
    // result, the apply() calls on the shown page and the save requests for the whole run.
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("applyCalls");
    QTest::addColumn<int>("saveRequests");

    QTest::newRow("ok") << QStringList{"ok"} << true << 1 << 1;
    QTest::newRow("cancel") << QStringList{"cancel"} << false << 0 << 0;
    // Cancel does not take back an earlier Apply: the result is false, yet the one apply() still
    // leads to one save request.
    QTest::newRow("apply then cancel") << QStringList{"apply", "cancel"} << false << 1 << 1;
    // Apply and OK each call apply(), which makes 2, but the whole dialog run asks for just one
    // save.
    QTest::newRow("apply then ok") << QStringList{"apply", "ok"} << true << 2 << 1;
    QTest::newRow("window closed") << QStringList{"close"} << false << 0 << 0;
}

void tst_Core::optionsDialog()
{
    QFETCH(QStringList, actions);
    QFETCH(bool, accepted);
    QFETCH(int, applyCalls);
    QFETCH(int, saveRequests);

    TestPage shown("P.Shown", "P.Cat", "Pages");
    TestPage other("Q.Other", "Q.Cat", "Others");
    QSignalSpy saved(m_core.get(), &Core::ICore::saveSettingsRequested);

    bool sawDialog = false;
    QPointer<QWidget> dialogSeen;
    // showOptionsDialog() returns only after the dialog has ended, so the buttons must be pressed
    // from inside this signal. The lambda holds references to locals of this function, which is
    // why the connection is cut right after the call.
    const QMetaObject::Connection connection = connect(
        m_core.get(), &Core::ICore::optionsDialogShown, this, [&](QWidget *dialog) {
            sawDialog = true;
            dialogSeen = dialog;
            QVERIFY(dialog->isVisible());
            auto box = dialog->findChild<QDialogButtonBox *>("buttonBox");
            QVERIFY(box);
            for (const QString &action : actions) {
                if (action == "ok")
                    box->button(QDialogButtonBox::Ok)->click();
                else if (action == "cancel")
                    box->button(QDialogButtonBox::Cancel)->click();
                else if (action == "apply")
                    box->button(QDialogButtonBox::Apply)->click();
                else if (action == "close")
                    dialog->close();
            }
        });
    const bool result = Core::ICore::showOptionsDialog("P.Shown");
    disconnect(connection);

    QVERIFY2(sawDialog, "optionsDialogShown is emitted while the dialog runs");
    QCOMPARE(result, accepted);
    // One call even in the rows with Apply: applying does not ask the page for its widget again.
    QCOMPARE(shown.widgetCalls, 1);
    QCOMPARE(shown.applyCalls, applyCalls);
    // Once per dialog, however it ended and however often the page was applied.
    QCOMPARE(shown.finishCalls, 1);
    // The page in the other category is never selected, so its widget is not created and apply()
    // passes it by.
    QCOMPARE(other.widgetCalls, 0);
    QCOMPARE(other.applyCalls, 0);
    QVERIFY2(other.finishCalls == 1, "every listed page is finished, shown or not");
    QVERIFY2(shown.m_widget.isNull(), "the page widget is destroyed with the dialog");
    QVERIFY2(dialogSeen.isNull(), "the dialog is gone once showOptionsDialog returns");
    QCOMPARE(saved.count(), saveRequests);
    // Runs zero times in the rows without a save; the count above covers those.
    for (const QList<QVariant> &arguments : qAsConst(saved)) {
        QCOMPARE(arguments.at(0).value<Core::ICore::SaveSettingsReason>(),
                 Core::ICore::SettingsDialogDone);
    }
}

void tst_Core::optionsDialogAtPage()
{
    TestPage a1("A.One", "A.Cat", "Alpha");
    TestPage b1("B.One", "B.Cat", "Beta");
    TestPage b2("B.Two", "B.Cat", "Beta");

    Utils::Id current;
    // Starts at -1 so that a signal that never came cannot pass for the expected 0.
    int createdBeforeShown = -1;
    const QMetaObject::Connection connection = connect(
        m_core.get(), &Core::ICore::optionsDialogShown, this, [&](QWidget *dialog) {
            // The signal carries a plain QWidget; the cast relies on the core's dialog being a
            // SettingsDialog.
            current = static_cast<Core::Internal::SettingsDialog *>(dialog)->currentPage();
            // Read before the page is switched, so it reflects only the opening at B.Two.
            createdBeforeShown = a1.widgetCalls;
            // A second request while the dialog is open switches the page.
            QVERIFY(!Core::ICore::showOptionsDialog("B.One"));
            // The nested call has already returned false, without waiting for the open dialog to
            // end, and the switch is visible at once.
            QCOMPARE(static_cast<Core::Internal::SettingsDialog *>(dialog)->currentPage(),
                     Utils::Id("B.One"));
            // Ends the outer showOptionsDialog() call, which would otherwise keep waiting.
            dialog->close();
        });
    Core::ICore::showOptionsDialog("B.Two");
    disconnect(connection);

    QCOMPARE(current, Utils::Id("B.Two"));
    QVERIFY2(createdBeforeShown == 0, "pages of other categories are not created");
    // B.One and B.Two share a category, so opening at B.Two makes both widgets, and the later
    // switch to B.One makes no new one.
    QCOMPARE(b1.widgetCalls, 1);
    QCOMPARE(b2.widgetCalls, 1);
}

void tst_Core::optionsDialogWithoutCore()
{
    // A dialog with an unknown page opens at the first category.
    TestPage page("X.Page", "X.Cat", "X");
    // Built directly instead of through ICore::showOptionsDialog(), so the test can set the page
    // before showing the dialog and end it by hand.
    Core::Internal::SettingsDialog dialog;
    dialog.setCurrentPage("No.Such.Page");
    dialog.show();
    QVERIFY(dialog.currentPage().isValid());
    // Rejecting finishes the page without applying it, as Cancel does in optionsDialog().
    dialog.reject();
    QCOMPARE(page.finishCalls, 1);
    QCOMPARE(page.applyCalls, 0);
}

void tst_Core::outputPaneRegistry()
{
    QSignalSpy added(Core::OutputPaneRegistry::instance(), &Core::OutputPaneRegistry::paneAdded);
    QSignalSpy removed(Core::OutputPaneRegistry::instance(),
                       &Core::OutputPaneRegistry::paneAboutToBeRemoved);
    auto pane = std::make_unique<TestPane>();
    Core::IOutputPane *const raw = pane.get();
    // The pane is listed as soon as it is constructed, while its paneAdded signal comes later from
    // the event loop.
    QVERIFY(Core::IOutputPane::allPanes().contains(raw));
    QCOMPARE(added.count(), 0); // announced once the pane is fully constructed
    // wait() runs the event loop, which delivers the pending announcement.
    QVERIFY(added.wait(5000));
    QCOMPARE(added.at(0).at(0).value<Core::IOutputPane *>(), raw);
    QCOMPARE(raw->displayName(), QString("Test Pane")); // safe to call on announcement
    QVERIFY(raw->toolBarWidgets().isEmpty());

    // Taken while the pane is alive, for the comparison after its destruction.
    const quintptr address = quintptr(raw);
    pane.reset();
    // Only pointer values are compared here; the destroyed pane is not accessed.
    QVERIFY(!Core::IOutputPane::allPanes().contains(raw));
    // No event loop runs between the reset and this check, so removal is announced at once, unlike
    // addition.
    QCOMPARE(removed.count(), 1);
    // The pane is gone: compare the address only, without casting the dangling object.
    QCOMPARE(quintptr(*static_cast<void *const *>(removed.at(0).at(0).constData())), address);
}

void tst_Core::outputPaneDestroyedBeforeAnnounced()
{
    QSignalSpy added(Core::OutputPaneRegistry::instance(), &Core::OutputPaneRegistry::paneAdded);
    // Created and destroyed before the event loop gets a turn, so its announcement is still
    // pending when it goes.
    auto pane = std::make_unique<TestPane>();
    pane.reset();
    // Gives the wait below a signal to end on. With a count of 1 that carries the marker, the
    // first pane was not announced.
    auto marker = std::make_unique<TestPane>();
    QVERIFY(added.wait(5000));
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.at(0).at(0).value<Core::IOutputPane *>(), marker.get());
}

void tst_Core::outputWindowFormats_data()
{
    QTest::addColumn<Utils::OutputFormat>("format");
    QTest::newRow("normal") << Utils::NormalMessageFormat;
    QTest::newRow("error") << Utils::ErrorMessageFormat;
    QTest::newRow("log") << Utils::LogMessageFormat;
    QTest::newRow("debug") << Utils::DebugFormat;
    QTest::newRow("stdout") << Utils::StdOutFormat;
    QTest::newRow("stderr") << Utils::StdErrFormat;
}

void tst_Core::outputWindowFormats()
{
    QFETCH(Utils::OutputFormat, format);

    // Goes through the whole enum rather than the table's rows, so a format without a row is still
    // compared with each one listed.
    for (int other = 0; other < Utils::NumberOfFormats; ++other) {
        if (other != format) {
            QVERIFY2(Core::OutputWindow::formatColor(format)
                         != Core::OutputWindow::formatColor(Utils::OutputFormat(other)),
                     qPrintable(QString("format %1 shares its colour with %2")
                                    .arg(int(format))
                                    .arg(other)));
        }
    }

    Core::OutputWindow window(Core::Context("Test.Output"), QString());
    window.setReadOnly(true);
    // The percent signs must come out unchanged, which shows that message text is not treated as a
    // format string.
    window.appendMessage("first 100% %1\n", Utils::StdOutFormat);
    window.appendMessage("second line\n", format);
    QCOMPARE(window.toPlainText(), QString("first 100% %1\nsecond line\n"));

    // Blocks count from 0: the first message is block 0, the second is block 1, and the final
    // newline opens an empty block 2.
    const QTextBlock block = window.document()->findBlockByNumber(1);
    QCOMPARE(block.text(), QString("second line"));
    // The second message was appended in a single format, so its first fragment stands for the
    // whole line.
    const QTextCharFormat charFormat = block.begin().fragment().charFormat();
    QCOMPARE(charFormat.foreground().color(), Core::OutputWindow::formatColor(format));

    window.clear();
    QVERIFY(window.toPlainText().isEmpty());
}

void tst_Core::outputWindowScrollsToEnd()
{
    Core::OutputWindow window(Core::Context("Test.Output"), QString());
    window.setReadOnly(true);
    // Far too small for 200 lines, so the scroll bar gets a range; without one, value and maximum
    // would both be 0 and the comparison would prove nothing.
    window.resize(300, 120);
    window.show();
    for (int i = 0; i < 200; ++i)
        window.appendMessage(QString("line %1\n").arg(i), Utils::NormalMessageFormat);
    QScrollBar *bar = window.verticalScrollBar();
    QVERIFY2(bar->maximum() > 0, "the text must be longer than the window");
    // Scrolled once the event loop comes round, not per line.
    QTRY_COMPARE(bar->value(), bar->maximum());
    // Appended with the view already at the end: the maximum grows and the view has to follow it
    // again.
    window.appendMessage(QString("one more\n"), Utils::NormalMessageFormat);
    QTRY_COMPARE(bar->value(), bar->maximum());
}

// Supplies main() with the application object the widgets need and runs the test slots in the
// order they are declared, pairing each with its _data slot by name.
QTEST_MAIN(tst_Core)

#include "tst_core.moc"
