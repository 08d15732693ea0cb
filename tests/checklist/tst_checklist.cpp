// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "checklist.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

using namespace Tavorin::Internal;

// Exercises the drop-down list of tickable devices through three channels: checkedItems(), the
// checkedItemsChanged signal and the read-only line edit of the closed box. Rows go in through
// addDevice() or addDevices(), and ticks come either from setCheckedItems() or straight from the
// model, as a click in the drop-down would make them. The signal arrives synchronously, while the
// line edit's text and tool tip follow only once the event loop has run, so checks on those two
// wait or process events first. No state is shared between the tests: one that needs a list builds
// its own.
class tst_CheckList : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the tests through the meta-object and runs the private slots in the order
    // declared here, so a new test has to be listed in this section to run.
    void construction();
    void rows();
    void checkedItemsRebuildsFromFullId();
    // A slot with the suffix _data is not run as a test of its own. Qt Test calls it before the
    // slot of the same name without the suffix, then runs that slot once per row it added.
    void setCheckedItemsMatchesFullId_data();
    void setCheckedItemsMatchesFullId();
    void setCheckedItemsNeverUnticks();
    void signalOncePerSetCheckedItems();
    void tickInDropDownUpdatesTextLater();
    void untickingLastRow();
    void partlyTickedRowDoesNotCount();
    void longTextIsElided();
    void clearKeepsTextUntilNextChange();
    void closedBoxShowsTickedRowsOnly_data();
    void closedBoxShowsTickedRowsOnly();
    void property();
    void metaObject();
    void fillIsOneInsertion();
    void rowsShowPeerTextAsText_data();
    void rowsShowPeerTextAsText();

private:
    static QStandardItemModel *model(CheckList &list)
    {
        // Gives null for a model of another class, which construction() checks for. The other
        // tests dereference the result directly, so they depend on the combo box holding a
        // standard item model.
        return qobject_cast<QStandardItemModel *>(list.model());
    }
};

// Pins the state before any row exists: an editable combo box whose line edit can neither be typed
// in nor take the focus, and so serves only as a display.
void tst_CheckList::construction()
{
    CheckList list;
    QVERIFY(list.isEditable());
    QVERIFY2(list.lineEdit(), "the check list shows its text in a line edit");
    QVERIFY(list.lineEdit()->isReadOnly());
    QCOMPARE(list.lineEdit()->focusPolicy(), Qt::NoFocus);
    // Compared as a plain string, so even a changed space in the style sheet fails here.
    QCOMPARE(list.styleSheet(),
             QStringLiteral("QComboBox:editable {color: white;background: rgb(64, 65, 66);}"));
    QVERIFY2(model(list), "the rows live in a standard item model");
    QCOMPARE(list.count(), 0);
    QVERIFY(list.checkedItems().isEmpty());

    // Nothing ticked: the empty joined text equals the empty last text, so nothing is emitted.
    QSignalSpy spy(&list, &CheckList::checkedItemsChanged);
    list.setCheckedItems({});
    QCOMPARE(spy.count(), 0);
}

// Pins what a row stores: the shortened id as shown text, the full id under a role of its own, and
// the flags and tick state it starts with.
void tst_CheckList::rows()
{
    CheckList list;
    // The shown text is the first half of the id plus three dots: 16 characters give
    // "01234567...".
    list.addDevices({DeviceId(QStringLiteral("0123456789abcdef")), DeviceId(QStringLiteral("x"))});
    list.addDevice(DeviceId(QStringLiteral("0123456789abcdef")));
    QCOMPARE(list.count(), 3);

    const QStandardItem *first = model(list)->item(0);
    QCOMPARE(first->data(Qt::DisplayRole).toString(), QStringLiteral("01234567..."));
    QCOMPARE(list.itemData(0, Qt::UserRole + 1).toString(), QStringLiteral("0123456789abcdef"));
    // 257 is Qt::UserRole + 1, as UserRole is 256. Both spellings are checked, so the number
    // itself is fixed and not just the expression.
    QCOMPARE(list.itemData(0, 257).toString(), QStringLiteral("0123456789abcdef"));
    // 48 is 16 (user checkable) plus 32 (enabled). Selectable, 1, is absent, so a row can be
    // ticked but not selected.
    QCOMPARE(int(first->flags()), 48);
    QCOMPARE(first->flags(), Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    QCOMPARE(first->data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

    // Half of one character rounds down to none, which leaves only the dots.
    QCOMPARE(list.itemText(1), QStringLiteral("..."));
    QCOMPARE(list.itemData(1, 257).toString(), QStringLiteral("x"));
    // No duplicate test: the same device twice gives two rows.
    QCOMPARE(list.itemData(2, 257).toString(), QStringLiteral("0123456789abcdef"));
}

// Shows that checkedItems() builds its result from the rows at the time of the call and keeps no
// copy of the devices that were added.
void tst_CheckList::checkedItemsRebuildsFromFullId()
{
    CheckList list;
    list.addDevices({DeviceId(QStringLiteral("aaaa")), DeviceId(QStringLiteral("bbbbbb")),
                     DeviceId(QStringLiteral("ccccc"))});
    // Ticked in the order 2, 0, yet row 0 has to come first below: the result follows the rows,
    // not the order of ticking.
    model(list)->item(2)->setData(Qt::Checked, Qt::CheckStateRole);
    model(list)->item(0)->setData(Qt::Checked, Qt::CheckStateRole);
    // The short id is computed anew from role 257, not taken from the shown text.
    model(list)->item(2)->setData(QStringLiteral("xyz12345"), Qt::UserRole + 1);

    const QList<DeviceId> items = list.checkedItems();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0).id, QStringLiteral("aaaa"));
    QCOMPARE(items.at(0).shortId, QStringLiteral("aa..."));
    QCOMPARE(items.at(1).id, QStringLiteral("xyz12345"));
    QCOMPARE(items.at(1).shortId, QStringLiteral("xyz1..."));
}

// Each case names the ids of the rows, the ids to tick and the row numbers that must end up
// ticked. Many ids share their first half on purpose: "abcd1111" and "abcd2222" both show as
// "abcd...", so matching by the shown text would tick the wrong row.
void tst_CheckList::setCheckedItemsMatchesFullId_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("toTick");
    QTest::addColumn<QList<int>>("expectedRows");

    QTest::newRow("exact id") << QStringList{"aaaa1111", "bbbb2222"} << QStringList{"bbbb2222"}
                              << QList<int>{1};
    QTest::newRow("equal short ids: the named row")
        << QStringList{"abcd1111", "abcd2222"} << QStringList{"abcd2222"} << QList<int>{1};
    QTest::newRow("equal short ids: both rows")
        << QStringList{"abcd1111", "abcd2222", "other-id"} << QStringList{"abcd2222", "abcd1111"}
        << QList<int>{0, 1};
    // "bbbb9999" would show as "bbbb...", just like row 1, but no row holds that full id, so
    // nothing is ticked.
    QTest::newRow("another id with a matching short id")
        << QStringList{"aaaa1111", "bbbb2222"} << QStringList{"bbbb9999"} << QList<int>{};
    QTest::newRow("case-sensitive")
        << QStringList{"aaaa1111"} << QStringList{"AAAA1111"} << QList<int>{};
    QTest::newRow("unknown device")
        << QStringList{"aaaa1111"} << QStringList{"zzzz1111"} << QList<int>{};
    QTest::newRow("several, row order") << QStringList{"aaaa1111", "bbbb2222", "cccc3333"}
                                        << QStringList{"cccc3333", "aaaa1111"} << QList<int>{0, 2};
    // Each requested id ticks at most one row, so the second row of the same device stays
    // unticked.
    QTest::newRow("the same device on two rows: the first")
        << QStringList{"aaaa1111", "bbbb2222", "aaaa1111"} << QStringList{"aaaa1111"}
        << QList<int>{0};
}

void tst_CheckList::setCheckedItemsMatchesFullId()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, toTick);
    QFETCH(QList<int>, expectedRows);

    CheckList list;
    for (const QString &id : rows)
        list.addDevice(DeviceId(id));
    QList<DeviceId> devices;
    for (const QString &id : toTick)
        devices.append(DeviceId(id));
    list.setCheckedItems(devices);

    // Reads the tick state row by row, apart from checkedItems(), so that a wrong tick and a wrong
    // report can be told from each other.
    QList<int> ticked;
    for (int row = 0; row < list.count(); ++row) {
        if (list.itemData(row, Qt::CheckStateRole).toInt() == Qt::Checked)
            ticked.append(row);
    }
    QCOMPARE(ticked, expectedRows);
    QStringList ids;
    for (const DeviceId &deviceId : list.checkedItems())
        ids.append(deviceId.id);
    // Built from the expected rows, not from toTick, since checkedItems() answers in row order:
    // asking for "cccc3333", "aaaa1111" must give "aaaa1111", "cccc3333".
    QStringList expectedIds;
    for (int row : expectedRows)
        expectedIds.append(rows.at(row));
    QCOMPARE(ids, expectedIds);
}

// Calls add up: the second one leaves the first device ticked, and an empty list takes nothing
// back. A caller that wants an exact set has to untick or rebuild the rows first.
void tst_CheckList::setCheckedItemsNeverUnticks()
{
    CheckList list;
    list.addDevices({DeviceId(QStringLiteral("aaaa1111")), DeviceId(QStringLiteral("bbbb2222"))});
    list.setCheckedItems({DeviceId(QStringLiteral("aaaa1111"))});
    list.setCheckedItems({DeviceId(QStringLiteral("bbbb2222"))});
    QCOMPARE(list.checkedItems().size(), 2);
    list.setCheckedItems({});
    QCOMPARE(list.checkedItems().size(), 2);
}

void tst_CheckList::signalOncePerSetCheckedItems()
{
    CheckList list;
    list.addDevices({DeviceId(QStringLiteral("aaaa1111")), DeviceId(QStringLiteral("bbbb2222")),
                     DeviceId(QStringLiteral("cccc3333"))});
    // Both spies are created after the fill, so they count only what the ticks cause.
    QSignalSpy spy(&list, &CheckList::checkedItemsChanged);
    QSignalSpy rowChanges(model(list), &QStandardItemModel::itemChanged);
    list.setCheckedItems({DeviceId(QStringLiteral("cccc3333")), DeviceId(QStringLiteral("aaaa1111"))});

    // Each ticked row still tells the views; the list is reported once, after all the ticks.
    QCOMPARE(rowChanges.count(), 2);
    QCOMPARE(spy.count(), 1);
    // The signal carries short ids in row order, although the call named the third row before the
    // first.
    QCOMPARE(spy.at(0).at(0).toStringList(), (QStringList{"aaaa...", "cccc..."}));

    // This row is ticked already, so the joined text stays the same and no second signal follows.
    list.setCheckedItems({DeviceId(QStringLiteral("aaaa1111"))});
    QCOMPARE(spy.count(), 1);

    // A row ticked by hand is reported at once.
    model(list)->item(1)->setData(Qt::Checked, Qt::CheckStateRole);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toStringList(), (QStringList{"aaaa...", "bbbb...", "cccc..."}));
}

// Separates the two effects of a tick: the signal goes out within setData(), while the line edit
// is updated later through the event loop.
void tst_CheckList::tickInDropDownUpdatesTextLater()
{
    CheckList list;
    list.resize(400, 30);
    list.addDevices({DeviceId(QStringLiteral("aaaa1111")), DeviceId(QStringLiteral("bbbb2222")),
                     DeviceId(QStringLiteral("cccc3333"))});
    // Lets updates still queued from the fill run first; otherwise the text noted here might
    // change for a reason other than the tick.
    QCoreApplication::processEvents();
    const QString textBefore = list.lineEdit()->text();
    const QString toolTipBefore = list.lineEdit()->toolTip();

    QSignalSpy spy(&list, &CheckList::checkedItemsChanged);
    model(list)->item(1)->setData(Qt::Checked, Qt::CheckStateRole);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toStringList(), QStringList{"bbbb..."});
    QVERIFY2(list.lineEdit()->text() == textBefore, "the text waits for the event loop");
    QCOMPARE(list.lineEdit()->toolTip(), toolTipBefore);

    model(list)->item(2)->setData(Qt::Checked, Qt::CheckStateRole);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toStringList(), (QStringList{"bbbb...", "cccc..."}));

    // Both queued updates show the latest text.
    QTRY_COMPARE_WITH_TIMEOUT(list.lineEdit()->text(), QStringLiteral("bbbb..., cccc..."), 5000);
    QCOMPARE(list.lineEdit()->toolTip(), QStringLiteral("bbbb..., cccc..."));
}

void tst_CheckList::untickingLastRow()
{
    CheckList list;
    list.resize(400, 30);
    list.addDevice(DeviceId(QStringLiteral("aaaa1111")));
    list.setCheckedItems({DeviceId(QStringLiteral("aaaa1111"))});
    // Waits until the ticked text is really shown, so the empty text checked further down proves a
    // change and not merely an update that never ran.
    QTRY_COMPARE_WITH_TIMEOUT(list.lineEdit()->text(), QStringLiteral("aaaa..."), 5000);

    QSignalSpy spy(&list, &CheckList::checkedItemsChanged);
    model(list)->item(0)->setData(Qt::Unchecked, Qt::CheckStateRole);
    QCOMPARE(spy.count(), 1);
    QVERIFY(spy.at(0).at(0).toStringList().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(list.lineEdit()->text().isEmpty(), 5000);
    QVERIFY(list.lineEdit()->toolTip().isEmpty());
    QVERIFY(list.checkedItems().isEmpty());
}

// Only the full Checked state counts as a tick. PartiallyChecked is 1 and Checked is 2, so a test
// for "not zero" would wrongly count the row.
void tst_CheckList::partlyTickedRowDoesNotCount()
{
    CheckList list;
    list.addDevice(DeviceId(QStringLiteral("aaaa1111")));
    QSignalSpy spy(&list, &CheckList::checkedItemsChanged);
    model(list)->item(0)->setData(Qt::PartiallyChecked, Qt::CheckStateRole);
    QVERIFY(list.checkedItems().isEmpty());
    // A string that is no number converts to 0, which is Unchecked. The joined text was empty all
    // along, so neither change is reported.
    model(list)->item(0)->setData(QStringLiteral("not a number"), Qt::CheckStateRole);
    QVERIFY(list.checkedItems().isEmpty());
    QCOMPARE(spy.count(), 0);
}

void tst_CheckList::longTextIsElided()
{
    CheckList list;
    list.resize(160, 30);
    list.show();
    // The expected text is computed from the line edit's width, which has to be settled by the
    // layout before the ticks are set.
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    const QString a = QString(40, QLatin1Char('a'));
    const QString b = QString(40, QLatin1Char('b'));
    const QString c = QString(40, QLatin1Char('c'));
    list.addDevices({DeviceId(a), DeviceId(b), DeviceId(c)});
    list.setCheckedItems({DeviceId(a), DeviceId(b), DeviceId(c)});

    // 20 of 40 letters remain of each id, so the joined text has 23 + 2 + 23 + 2 + 23 = 73
    // characters, far more than fit in a box 160 pixels wide. The tool tip carries it uncut.
    const QString whole = QString(20, QLatin1Char('a')) + QLatin1String("..., ")
                          + QString(20, QLatin1Char('b')) + QLatin1String("..., ")
                          + QString(20, QLatin1Char('c')) + QLatin1String("...");
    QTRY_COMPARE_WITH_TIMEOUT(list.lineEdit()->toolTip(), whole, 5000);
    const QString shown = list.lineEdit()->text();
    const QString expected = QFontMetrics(list.font())
                                 .elidedText(whole, Qt::ElideMiddle, list.lineEdit()->width());
    QCOMPARE(shown, expected);
    // The short ids end in three full stops, so the single ellipsis character can only come from
    // the eliding.
    QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
    QVERIFY2(shown.startsWith(QLatin1Char('a')) && shown.endsWith(QLatin1String("c...")),
             qPrintable(QStringLiteral("the middle is dropped: ") + shown));
}

void tst_CheckList::clearKeepsTextUntilNextChange()
{
    CheckList list;
    list.resize(400, 30);
    list.addDevices({DeviceId(QStringLiteral("aaaa1111")), DeviceId(QStringLiteral("bbbb2222"))});
    list.setCheckedItems({DeviceId(QStringLiteral("bbbb2222"))});
    QTRY_COMPARE_WITH_TIMEOUT(list.lineEdit()->toolTip(), QStringLiteral("bbbb..."), 5000);

    QSignalSpy spy(&list, &CheckList::checkedItemsChanged);
    // Emptying the list reports nothing by itself, and the last reported text is kept. The tool
    // tip is the steadier sign of this, because an editable combo box rewrites its line edit's
    // text on its own when the current row changes.
    list.clear();
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 0);
    QCOMPARE(list.lineEdit()->toolTip(), QStringLiteral("bbbb..."));

    // The next recomputation, here on the first new row, reports the empty list.
    list.addDevice(DeviceId(QStringLiteral("cccc3333")));
    QCOMPARE(spy.count(), 1);
    QVERIFY(spy.at(0).at(0).toStringList().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(list.lineEdit()->toolTip().isEmpty(), 5000);
}

// A combo box makes the first row put into an empty one current, and an editable one then writes
// that row's text into its line edit. The cases with an empty expected text therefore catch a
// closed box that shows "aaaa..." with nothing ticked.
void tst_CheckList::closedBoxShowsTickedRowsOnly_data()
{
    QTest::addColumn<QStringList>("tickedBefore");
    QTest::addColumn<QStringList>("untickedBefore");
    QTest::addColumn<QStringList>("tickedAfter");
    QTest::addColumn<QString>("expected");

    const QString first = QStringLiteral("aaaa1111");
    const QString second = QStringLiteral("bbbb2222");
    QTest::newRow("nothing ever ticked") << QStringList() << QStringList() << QStringList()
                                         << QString();
    QTest::newRow("every tick taken back")
        << QStringList{first} << QStringList{first} << QStringList() << QString();
    QTest::newRow("second row ticked again")
        << QStringList{second} << QStringList() << QStringList{second}
        << QStringLiteral("bbbb...");
    QTest::newRow("both rows ticked again") << QStringList{first, second} << QStringList()
                                            << QStringList{first, second}
                                            << QStringLiteral("aaaa..., bbbb...");
}

// The pane's rebuild: empty the list, add the rows, tick again.
void tst_CheckList::closedBoxShowsTickedRowsOnly()
{
    QFETCH(QStringList, tickedBefore);
    QFETCH(QStringList, untickedBefore);
    QFETCH(QStringList, tickedAfter);
    QFETCH(QString, expected);

    const auto devices = [](const QStringList &ids) {
        QList<DeviceId> result;
        for (const QString &id : ids)
            result.append(DeviceId(id));
        return result;
    };
    const QList<DeviceId> rows = devices({QStringLiteral("aaaa1111"), QStringLiteral("bbbb2222")});

    CheckList list;
    list.resize(400, 30);
    list.show();
    list.addDevices(rows);
    list.setCheckedItems(devices(tickedBefore));
    for (const DeviceId &deviceId : devices(untickedBefore)) {
        // Looked up by full id. An id without a row would give -1 and a null item, so
        // untickedBefore may name only devices from rows.
        const int row = list.findData(deviceId.id, Qt::UserRole + 1);
        model(list)->item(row)->setData(Qt::Unchecked, Qt::CheckStateRole);
    }
    QCoreApplication::processEvents();

    list.clear();
    list.addDevices(rows);
    list.setCheckedItems(devices(tickedAfter));
    QTRY_COMPARE_WITH_TIMEOUT(list.lineEdit()->text(), expected, 5000);
    // The wait above can succeed at once, before queued updates have run. Processing events and
    // comparing again catches a late update that overwrites the right text.
    QCoreApplication::processEvents();
    QCOMPARE(list.lineEdit()->text(), expected);
    QCOMPARE(list.lineEdit()->toolTip(), expected);
}

void tst_CheckList::property()
{
    CheckList list;
    list.addDevices({DeviceId(QStringLiteral("aaaa1111")), DeviceId(QStringLiteral("bbbb2222"))});
    // setProperty() returns true only for a property declared in the class; an unknown name would
    // merely create a dynamic property and return false.
    QVERIFY(list.setProperty("checkedItems",
                             QVariant::fromValue(QList<DeviceId>{DeviceId(QStringLiteral("bbbb2222"))})));
    const QVariant value = list.property("checkedItems");
    QVERIFY2(value.canConvert<QList<DeviceId>>(), value.typeName());
    const QList<DeviceId> items = value.value<QList<DeviceId>>();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.at(0).id, QStringLiteral("bbbb2222"));
}

// Pins the interface that moc generates, including order and access, so adding, renaming or
// reordering a signal or slot of the class fails here.
void tst_CheckList::metaObject()
{
    const QMetaObject *meta = &CheckList::staticMetaObject;
    QCOMPARE(meta->superClass(), &QComboBox::staticMetaObject);
    QStringList methods;
    // Starting at methodOffset() leaves out what is inherited from QComboBox. Each entry reads
    // "type access signature"; the signal, for example, becomes "1 2
    // checkedItemsChanged(QStringList)".
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        methods << QString::number(method.methodType()) + QLatin1Char(' ')
                       + QString::number(method.access()) + QLatin1Char(' ')
                       + QString::fromLatin1(method.methodSignature());
    }
    const QString signal = QString::number(QMetaMethod::Signal);
    const QString slot = QString::number(QMetaMethod::Slot);
    const QString isPublic = QString::number(QMetaMethod::Public);
    const QString isPrivate = QString::number(QMetaMethod::Private);
    QCOMPARE(methods, (QStringList{signal + ' ' + isPublic + " checkedItemsChanged(QStringList)",
                                   slot + ' ' + isPrivate + " updateText()",
                                   slot + ' ' + isPrivate + " onItemChanged()"}));
    QCOMPARE(meta->method(meta->methodOffset()).parameterNames(),
             QList<QByteArray>{QByteArray("items")});

    // The count includes inherited properties, so this holds only if the class declares exactly
    // one itself.
    QCOMPARE(meta->propertyCount(), meta->propertyOffset() + 1);
    const QMetaProperty property = meta->property(meta->propertyOffset());
    QCOMPARE(QByteArray(property.name()), QByteArray("checkedItems"));
    QCOMPARE(QByteArray(property.typeName()), QByteArray("QList<Tavorin::Internal::DeviceId>"));
    QVERIFY(property.isReadable() && property.isWritable());
    QVERIFY(property.isDesignable() && property.isScriptable() && property.isStored());
    QVERIFY2(!property.hasNotifySignal(), "no change-notification signal");
}

// Rows put in one by one would each rescan every row: the fill is one insertion, reported
// to the pane once, as the first row put in reported it.
void tst_CheckList::fillIsOneInsertion()
{
    CheckList list;
    // Ticking a row and then clearing leaves "aaaa..." as the last reported text. Without that,
    // the fill would find empty text equal to empty text and send no signal to count.
    list.addDevices({DeviceId(QStringLiteral("aaaa1111"))});
    list.setCheckedItems({DeviceId(QStringLiteral("aaaa1111"))});
    list.clear();

    QList<DeviceId> devices;
    // Padded to four digits, from "device-0000" to "device-0499". All share the same first half,
    // so only the full id compared below tells one row from another.
    for (int i = 0; i < 500; ++i)
        devices.append(DeviceId(QStringLiteral("device-%1").arg(i, 4, 10, QLatin1Char('0'))));
    QSignalSpy inserted(model(list), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(model(list), &QStandardItemModel::itemChanged);
    QSignalSpy layout(model(list), &QAbstractItemModel::layoutChanged);
    QSignalSpy ticks(&list, &CheckList::checkedItemsChanged);
    list.addDevices(devices);

    QCOMPARE(inserted.count(), 1);
    // Setting data on an item that is already in the model would emit itemChanged, so a count of
    // zero means that the items were complete when they went in.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(layout.count(), 0);
    QCOMPARE(ticks.count(), 1);
    QVERIFY(ticks.at(0).at(0).toStringList().isEmpty());
    QCOMPARE(list.count(), 500);
    for (int row : {0, 1, 250, 499}) {
        QCOMPARE(list.itemText(row), devices.at(row).shortId);
        QCOMPARE(list.itemData(row, Qt::UserRole + 1).toString(), devices.at(row).id);
        QCOMPARE(model(list)->item(row)->flags(), Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        QCOMPARE(list.itemData(row, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    }
}

// Control characters in an id must show as visible escapes, and a very long id must be cut, while
// the stored id stays as it came.
void tst_CheckList::rowsShowPeerTextAsText_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("shown");
    // The id has 15 characters and its first half is 7: "ab", the line feed, "cd", the escape
    // character and "[". Only then are the two control characters spelled out, so an escape is not
    // cut in two.
    QTest::newRow("line feed") << QStringLiteral("ab\ncd\x1b[2Jefghij") << "ab\\ncd\\x1b[...";
    // Half of 2000 would still be 1000 characters; the shown text stops at 256 and ends in a
    // single ellipsis character in place of the three dots.
    QTest::newRow("huge id") << QString(2000, QLatin1Char('z'))
                             << QString(256, QLatin1Char('z')) + QChar(0x2026);
    QTest::newRow("ordinary id") << QStringLiteral("0123456789abcdef") << "01234567...";
}

void tst_CheckList::rowsShowPeerTextAsText()
{
    QFETCH(QString, id);
    QFETCH(QString, shown);

    CheckList list;
    list.resize(400, 30);
    list.addDevices({DeviceId(QStringLiteral("other-device")), DeviceId(id)});
    QCOMPARE(list.itemText(1), shown);
    QCOMPARE(list.itemData(1, Qt::UserRole + 1).toString(), id);

    QSignalSpy spy(&list, &CheckList::checkedItemsChanged);
    // Matching uses the raw id, so a device whose shown text was escaped or cut can still be
    // ticked and comes back unchanged.
    list.setCheckedItems({DeviceId(id)});
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toStringList(), QStringList{shown});
    QCOMPARE(list.checkedItems().size(), 1);
    QCOMPARE(list.checkedItems().at(0).id, id);
    QTRY_COMPARE_WITH_TIMEOUT(list.lineEdit()->toolTip(), shown, 5000);
}

// Supplies main() with the application object that widgets and the event loop need. The moc output
// is included below because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_MAIN(tst_CheckList)

#include "tst_checklist.moc"
