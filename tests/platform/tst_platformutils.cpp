// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include <core/icore.h>
#include <utils/fancylineedit.h>
#include <utils/filepath.h>
#include <utils/icon.h>
#include <utils/id.h>
#include <utils/overridecursor.h>
#include <utils/pathchooser.h>

#include <QApplication>
#include <QCompleter>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Checks the behaviour that callers rely on in the small utility classes: ids, icons, file paths,
// the validating line edit, the path chooser and the override cursor. A slot ending in _data fills
// a table, and Qt Test then runs the slot of the same name once per row, where QFETCH reads the
// columns by name. The tests share a temporary directory and two pieces of process-wide state, the
// host object and the application's cursor stack, so a test that changes these has to put them
// back before the next one runs. The metatype declared here lets a table column carry pointers to
// icons.
Q_DECLARE_METATYPE(const Utils::Icon *)

class tst_PlatformUtils : public QObject
{
    Q_OBJECT

private slots:
    void idSettingRoundTrip_data();
    void idSettingRoundTrip();
    void idHashFollowsEquality();

    void iconIsMadeOnce();
    void stockIcons_data();
    void stockIcons();

    void filePathFromUserInput_data();
    void filePathFromUserInput();

    void fancyLineEditDefaultAcceptsAnyText_data();
    void fancyLineEditDefaultAcceptsAnyText();
    void fancyLineEditShowsInvalidState();

    void pathChooserDefaultValidation_data();
    void pathChooserDefaultValidation();
    void pathChooserCustomValidatorUsesDefault_data();
    void pathChooserCustomValidatorUsesDefault();
    void pathChooserHistoryInHostSettings();
    void pathChooserWithoutHostHasNoHistory();

    void overrideCursorResetTwice();
    void overrideCursorRestoredByDestructor();

private:
    // Lives as long as the test object, so files written for one row are still there for the next.
    // Tests keep apart by using different file names.
    QTemporaryDir m_dir;
};

void tst_PlatformUtils::idSettingRoundTrip_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("dotted") << QByteArray("Yor.Device.Type");
    // A null array has to come back equal to an empty name, since QByteArray compares null and
    // empty as equal.
    QTest::newRow("empty") << QByteArray();
    // Blanks, the slash, the equals sign and the comma are chosen because a settings file could
    // split or escape them; a comma, for one, separates list entries in INI values.
    QTest::newRow("blanks and slashes") << QByteArray("My Device/1 = a,b");
    QTest::newRow("non-ascii") << QString::fromUtf8("Ger\u00e4t.\u00dc.\u4e2d").toUtf8();
}

void tst_PlatformUtils::idSettingRoundTrip()
{
    QFETCH(QByteArray, name);
    const Utils::Id id = Utils::Id::fromName(name);

    // The conversion is tried in memory first, so a failure here points at the id and not at the
    // file.
    QCOMPARE(Utils::Id::fromSetting(id.toSetting()), id);

    // Through a real settings file, as a page stores a device choice.
    const QString file = m_dir.filePath(QStringLiteral("id-%1.ini").arg(QTest::currentDataTag()));
    {
        // The row's tag is part of the file name, as in id-dotted.ini, so no row can read the
        // value of another. Leaving the block destroys this object, which writes the value out
        // before a second object reads the key.
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(QStringLiteral("Group/Device"), id.toSetting());
    }
    QSettings reread(file, QSettings::IniFormat);
    const Utils::Id back = Utils::Id::fromSetting(reread.value(QStringLiteral("Group/Device")));
    QVERIFY2(back == id, qPrintable(QStringLiteral("read back \"%1\" for \"%2\"")
                                        .arg(back.toString(), id.toString())));
    // Compares the bytes of the name as well, because equal ids alone would not show that the
    // original text can still be had.
    QCOMPARE(back.name(), name);
}

// Ids made from a literal and from a QString must be equal and hash alike, or a hash container
// would miss an entry stored under the other form.
void tst_PlatformUtils::idHashFollowsEquality()
{
    const Utils::Id a("Yor.Device.Type");
    const Utils::Id b = Utils::Id::fromString(QStringLiteral("Yor.Device.Type"));
    QCOMPARE(a, b);
    QCOMPARE(qHash(a), qHash(b));
    // A hash container may pass a seed of its own, so equal ids have to agree with a seed other
    // than the default too.
    QCOMPARE(qHash(a, 7), qHash(b, 7));
    QVERIFY(a != Utils::Id("Yor.Device.Other"));
    QVERIFY(a.isValid());
    QVERIFY(!Utils::Id().isValid());
}

void tst_PlatformUtils::iconIsMadeOnce()
{
    const Utils::Icon icon(QStyle::SP_MediaPlay);
    QVERIFY(!icon.isNull());
    // The cache key identifies the icon's data. If a later call built a new QIcon, its key would
    // differ from this one.
    const qint64 first = icon.icon().cacheKey();
    QVERIFY(!icon.icon().isNull());
    QCOMPARE(icon.icon().cacheKey(), first);
    QCOMPARE(icon.pixmap().size(), QSize(16, 16));
    QVERIFY(Utils::Icon().isNull());
    // Asking a null icon for its QIcon has to give a null QIcon, so callers need no check
    // beforehand.
    QVERIFY(Utils::Icon().icon().isNull());
}

// The rows hold addresses, so the test works on the constants themselves and not on copies made
// after start-up.
void tst_PlatformUtils::stockIcons_data()
{
    QTest::addColumn<const Utils::Icon *>("icon");
    QTest::newRow("INFO_TOOLBAR") << &Utils::Icons::INFO_TOOLBAR;
    QTest::newRow("OK") << &Utils::Icons::OK;
    QTest::newRow("BROKEN") << &Utils::Icons::BROKEN;
    QTest::newRow("CRITICAL_TOOLBAR") << &Utils::Icons::CRITICAL_TOOLBAR;
    QTest::newRow("SETTINGS_TOOLBAR") << &Utils::Icons::SETTINGS_TOOLBAR;
    QTest::newRow("RUN_SMALL_TOOLBAR") << &Utils::Icons::RUN_SMALL_TOOLBAR;
}

void tst_PlatformUtils::stockIcons()
{
    // The constants were built at library load, before this application existed.
    QFETCH(const Utils::Icon *, icon);
    QVERIFY(!icon->isNull());
    QVERIFY(!icon->icon().isNull());
    // The disabled look is checked as well, since it could come out blank or in another size while
    // the normal one is fine.
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
        const QPixmap pixmap = icon->pixmap(mode);
        // The longer side must be exactly 16 and the other may be shorter: 16 by 12 passes, while
        // 12 by 12 and 20 by 16 fail.
        QVERIFY2(pixmap.width() <= 16 && pixmap.height() <= 16
                     && qMax(pixmap.width(), pixmap.height()) == 16,
                 "a tool-bar icon fits 16 by 16");
        const QImage image = pixmap.toImage();
        bool anyOpaque = false;
        // Both loops stop at the first pixel with an alpha above 0. Even a faint pixel counts, so
        // this tells a drawn icon from a fully transparent one and says nothing about how it
        // looks.
        for (int y = 0; y < image.height() && !anyOpaque; ++y) {
            for (int x = 0; x < image.width() && !anyOpaque; ++x)
                anyOpaque = qAlpha(image.pixel(x, y)) > 0;
        }
        QVERIFY2(anyOpaque, "the icon draws nothing");
    }
}

void tst_PlatformUtils::filePathFromUserInput_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "/tmp/cert.pem" << "/tmp/cert.pem";
    QTest::newRow("blanks around") << "  /tmp/cert.pem \t" << "/tmp/cert.pem";
    // The double slash collapses and "a/.." cancels out, which leaves /tmp/cert.pem.
    QTest::newRow("dots and double slashes") << "/tmp//a/../cert.pem" << "/tmp/cert.pem";
    // Trimming leaves nothing, and the result must then be an empty path and not one that stands
    // for the current folder.
    QTest::newRow("only blanks") << "   " << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("home") << "~/key.pem" << QDir::homePath() + "/key.pem";
}

void tst_PlatformUtils::filePathFromUserInput()
{
    QFETCH(QString, input);
    QFETCH(QString, path);
    const Utils::FilePath filePath = Utils::FilePath::fromUserInput(input);
    QCOMPARE(filePath.toString(), path);
    QCOMPARE(filePath.isEmpty(), path.isEmpty());
    // Unlike user input, fromString keeps the text as it is: "~/key.pem" stays unexpanded and
    // surrounding blanks are kept.
    QCOMPARE(Utils::FilePath::fromString(input).toString(), input);
}

void tst_PlatformUtils::fancyLineEditDefaultAcceptsAnyText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("blank") << " ";
    QTest::newRow("text") << "anything at all";
}

void tst_PlatformUtils::fancyLineEditDefaultAcceptsAnyText()
{
    QFETCH(QString, text);
    Utils::FancyLineEdit edit;
    // The tip is set before the text, so that a validation which wrongly replaced it would show up
    // below.
    edit.setToolTip(QStringLiteral("own tip"));
    edit.setText(text);
    QVERIFY(edit.isValid());
    QVERIFY(edit.errorMessage().isEmpty());
    QCOMPARE(edit.toolTip(), QStringLiteral("own tip"));
    QString message;
    // The default validator can also be called directly, which lets a custom validator fall back
    // on it.
    QVERIFY(Utils::FancyLineEdit::defaultValidationFunction()(&edit, &message));
}

void tst_PlatformUtils::fancyLineEditShowsInvalidState()
{
    Utils::FancyLineEdit edit;
    edit.setToolTip(QStringLiteral("own tip"));
    QSignalSpy validChanged(&edit, &Utils::FancyLineEdit::validChanged);
    // The validator fills the message just when it rejects the text, here for an exclamation mark.
    edit.setValidationFunction([](Utils::FancyLineEdit *e, QString *message) {
        if (e->text().contains(QLatin1Char('!'))) {
            *message = QStringLiteral("no exclamation marks");
            return false;
        }
        return true;
    });
    // The edit is still empty, which the new validator accepts. The state stays valid, so
    // installing it must send no signal.
    QVERIFY(validChanged.isEmpty());
    edit.setText(QStringLiteral("hey!"));
    QVERIFY(!edit.isValid());
    QCOMPARE(edit.errorMessage(), QStringLiteral("no exclamation marks"));
    // While the text is invalid, the error message takes the place of the tool tip.
    QCOMPARE(edit.toolTip(), QStringLiteral("no exclamation marks"));
    QCOMPARE(validChanged.count(), 1);
    QCOMPARE(validChanged.last().first().toBool(), false);

    // Valid text has to bring back the caller's own tip, so the edit must have kept it while the
    // error was shown. The change back is the second signal.
    edit.setText(QStringLiteral("hey"));
    QVERIFY(edit.isValid());
    QCOMPARE(edit.toolTip(), QStringLiteral("own tip"));
    QCOMPARE(validChanged.count(), 2);
}

void tst_PlatformUtils::pathChooserDefaultValidation_data()
{
    // The kind travels as an int, which needs no metatype of its own, and the test casts it back.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("message");

    // Here the paths are only composed. The test creates existing.pem itself and never creates
    // missing.pem.
    const QString file = m_dir.filePath(QStringLiteral("existing.pem"));
    const QString missing = m_dir.filePath(QStringLiteral("missing.pem"));
    const QString folder = m_dir.path();
    const QString empty = QStringLiteral("The path must not be empty.");

    QTest::newRow("file: empty") << int(Utils::PathChooser::File) << QString() << false << empty;
    // Blanks count as empty under the default validation, so the message is the one for an empty
    // path and not the one for a missing file.
    QTest::newRow("file: blanks only") << int(Utils::PathChooser::File) << "   " << false << empty;
    QTest::newRow("file: missing") << int(Utils::PathChooser::File) << missing << false
                                   << QStringLiteral("The path \"%1\" does not exist.").arg(missing);
    QTest::newRow("file: a folder") << int(Utils::PathChooser::File) << folder << false
                                    << QStringLiteral("The path \"%1\" is not a file.").arg(folder);
    QTest::newRow("file: existing") << int(Utils::PathChooser::File) << file << true << QString();
    QTest::newRow("directory: empty") << int(Utils::PathChooser::ExistingDirectory) << QString()
                                      << false << empty;
    QTest::newRow("directory: a file") << int(Utils::PathChooser::ExistingDirectory) << file << false
                                       << QStringLiteral("The path \"%1\" is not a directory.").arg(file);
    QTest::newRow("directory: existing") << int(Utils::PathChooser::ExistingDirectory) << folder
                                         << true << QString();
    QTest::newRow("any: empty") << int(Utils::PathChooser::Any) << QString() << false << empty;
    // The kind Any asks for no existing target, yet it still rejects an empty path as the row
    // above shows.
    QTest::newRow("any: missing") << int(Utils::PathChooser::Any) << missing << true << QString();
}

void tst_PlatformUtils::pathChooserDefaultValidation()
{
    QFETCH(int, kind);
    QFETCH(QString, path);
    QFETCH(bool, valid);
    QFETCH(QString, message);

    // Opening for writing creates the file or empties it, so it exists before the chooser looks,
    // whichever row runs first.
    QFile existing(m_dir.filePath(QStringLiteral("existing.pem")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();

    Utils::PathChooser chooser;
    // The kind comes before the path, so that the path is judged by the row's kind.
    chooser.setExpectedKind(Utils::PathChooser::Kind(kind));
    chooser.setPath(path);
    QCOMPARE(chooser.isValid(), valid);
    QCOMPARE(chooser.errorMessage(), message);

    // Called directly, as a custom validator does.
    QString direct;
    QCOMPARE(chooser.defaultValidationFunction()(chooser.lineEdit(), &direct), valid);
    // The message is compared on rejection alone, as a direct call that succeeds is not held to
    // any particular text.
    if (!valid)
        QCOMPARE(direct, message);
}

void tst_PlatformUtils::pathChooserCustomValidatorUsesDefault_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty: the chooser's verdict") << QString() << false
                                                  << QStringLiteral("The path must not be empty.");
    // The default validator would reject a single blank as empty. That it passes here shows that
    // the custom validator decides first and sees the text untrimmed.
    QTest::newRow("single blank: accepted") << " " << true << QString();
    QTest::newRow("missing file: accepted") << "/no/such/cert.pem" << true << QString();
}

void tst_PlatformUtils::pathChooserCustomValidatorUsesDefault()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, message);

    Utils::PathChooser chooser;
    chooser.setExpectedKind(Utils::PathChooser::File);
    int defaultCalls = 0;
    // Accepts whatever is not empty and leaves the empty case to the chooser's default. Passing on
    // the same error pointer is what carries the default's message to errorMessage().
    chooser.setValidationFunction([&chooser, &defaultCalls](Utils::FancyLineEdit *edit, QString *error) {
        if (!edit->text().isEmpty())
            return true;
        ++defaultCalls;
        return chooser.defaultValidationFunction()(edit, error);
    });
    // Starts from another text, so that setting an empty path is a real change, and clears the
    // counter to drop calls made up to then.
    chooser.setPath(QStringLiteral("/something/else"));
    defaultCalls = 0;
    chooser.setPath(text);
    QCOMPARE(chooser.isValid(), valid);
    QCOMPARE(chooser.errorMessage(), message);
    // An empty text must reach the default exactly once, so one change may not validate twice.
    // Other texts must not reach it at all.
    QCOMPARE(defaultCalls, text.isEmpty() ? 1 : 0);
}

void tst_PlatformUtils::pathChooserHistoryInHostSettings()
{
    // Declared before the host object that is given its address, and therefore destroyed after it.
    QSettings settings(m_dir.filePath(QStringLiteral("history.ini")), QSettings::IniFormat);
    // Destroyed at the end of this function, which the next test relies on when it requires that
    // no host exists.
    auto core = std::make_unique<Core::ICore>(&settings);

    {
        Utils::PathChooser chooser;
        chooser.setExpectedKind(Utils::PathChooser::File);
        chooser.setHistoryCompleter(QStringLiteral("Qel.CertFiles.History"));
        // The signal is sent by hand because no user ends the editing. Entering a, b and a again
        // must leave two entries with a first, so the repeated path is not listed twice.
        for (const QString &path : {QStringLiteral("/tmp/a.pem"), QStringLiteral("/tmp/b.pem"),
                                    QStringLiteral("/tmp/a.pem")}) {
            chooser.setPath(path);
            emit chooser.lineEdit()->editingFinished();
        }
        auto model = qobject_cast<QStringListModel *>(chooser.lineEdit()->completer()->model());
        QVERIFY(model);
        QCOMPARE(model->stringList(), QStringList({"/tmp/a.pem", "/tmp/b.pem"}));
    }
    // Writes pending changes to disk before a second object reads the file.
    settings.sync();
    QSettings reread(settings.fileName(), QSettings::IniFormat);
    bool found = false;
    // Looks for the end of the key, so the test does not depend on the group the history is stored
    // in. The flag keeps the test from passing when no key matches and the comparison never runs.
    for (const QString &key : reread.allKeys()) {
        if (key.endsWith(QLatin1String("Qel.CertFiles.History"))) {
            found = true;
            QCOMPARE(reread.value(key).toStringList(), QStringList({"/tmp/a.pem", "/tmp/b.pem"}));
        }
    }
    QVERIFY2(found, qPrintable("no history in " + reread.allKeys().join(", ")));

    // A chooser made later with the same key takes its path from the stored history when the
    // second argument is true. With false it stays empty, but still remembers the key.
    Utils::PathChooser restoring;
    restoring.setHistoryCompleter(QStringLiteral("Qel.CertFiles.History"), true);
    QCOMPARE(restoring.path(), QStringLiteral("/tmp/a.pem"));
    Utils::PathChooser notRestoring;
    notRestoring.setHistoryCompleter(QStringLiteral("Qel.CertFiles.History"), false);
    QCOMPARE(notRestoring.path(), QString());
    QCOMPARE(notRestoring.historyCompleterKey(), QStringLiteral("Qel.CertFiles.History"));
}

void tst_PlatformUtils::pathChooserWithoutHostHasNoHistory()
{
    QVERIFY(!Core::ICore::instance());
    Utils::PathChooser chooser;
    // Asks to restore although there are no host settings to read from. This must leave a working
    // chooser with a completer whose list is empty.
    chooser.setHistoryCompleter(QStringLiteral("Qel.KeyFiles.History"), true);
    chooser.setPath(QStringLiteral("/tmp/key.pem"));
    // Finishing the edit would normally record the path. Without a host the path itself has to
    // stay, while nothing enters the history.
    emit chooser.lineEdit()->editingFinished();
    QCOMPARE(chooser.path(), QStringLiteral("/tmp/key.pem"));
    auto model = qobject_cast<QStringListModel *>(chooser.lineEdit()->completer()->model());
    QVERIFY(model);
    QVERIFY(model->stringList().isEmpty());
}

void tst_PlatformUtils::overrideCursorResetTwice()
{
    // The checks below count on an empty cursor stack, so an override left behind by an earlier
    // test is caught here.
    QVERIFY(!QGuiApplication::overrideCursor());
    // Someone else's override stays in place however often ours is reset.
    QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
    {
        // Qt stacks override cursors, so the wait cursor now lies on top of the cross.
        Utils::OverrideCursor cursor{QCursor(Qt::WaitCursor)};
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        cursor.reset();
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
        // A second plain restore would pop the cross as well. The object has to know that its own
        // entry is already gone.
        cursor.reset();
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
    }
    // The destructor has run after two resets and must not pop a further entry either.
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
    // Removes the cross set by this test, which leaves the stack empty for the next one.
    QGuiApplication::restoreOverrideCursor();
    QVERIFY(!QGuiApplication::overrideCursor());
}

void tst_PlatformUtils::overrideCursorRestoredByDestructor()
{
    {
        Utils::OverrideCursor cursor{QCursor(Qt::WaitCursor)};
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    QVERIFY(!QGuiApplication::overrideCursor());
    {
        Utils::OverrideCursor cursor{QCursor(Qt::WaitCursor)};
        // After a reset, set() puts the cursor back on the stack. The destructor then owes one
        // restore again, and the stack must end up empty.
        cursor.reset();
        cursor.set();
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    QVERIFY(!QGuiApplication::overrideCursor());
}

// Creates the application object before running the tests, as the widgets, pixmaps and cursors
// used here need one.
QTEST_MAIN(tst_PlatformUtils)

#include "tst_platformutils.moc"
