// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "mainwindow.h"

#include <projectexplorer/devicemanager.h>

#include <QTreeWidget>
#include <QtTest>

using ProjectExplorer::DeviceManager;
using ProjectExplorer::IDevice;

// Checks that the main window cuts a long device name for its tree while the device registry keeps
// the full text. Each data row adds one device to the global registry before the window is built,
// then compares the two columns of the only item.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each data row; the registry is a singleton, so a device left over would break the
    // next row's count of one item.
    void cleanup() { DeviceManager::instance()->removeAllDevices(); }
    void displayNameShown_data();
    void displayNameShown();
};

void tst_MainWindow::displayNameShown_data()
{
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("shown");
    const QString eighty(80, QLatin1Char('n'));
    QTest::newRow("short") << "My phone" << "My phone";
    QTest::newRow("eighty characters") << eighty << eighty;
    // 81 units become 79 plus the ellipsis, 80 in total.
    QTest::newRow("one more") << eighty + "x" << eighty.left(79) + QChar(0x2026);
    QTest::newRow("a megabyte") << QString(1 << 20, QLatin1Char('m'))
                                << QString(79, QLatin1Char('m')) + QChar(0x2026);
    // Never half a character.
    const QString bells = QString::fromUtf8("\xf0\x9f\x94\x94").repeated(60);
    // Each bell takes two UTF-16 units, so a cut at 79 would split the fortieth; 78 units hold 39
    // whole bells.
    QTest::newRow("surrogate pairs") << bells << bells.left(78) + QChar(0x2026);
}

// A display name from the devices file can be of any length; the list shows it cut.
void tst_MainWindow::displayNameShown()
{
    QFETCH(QString, displayName);
    QFETCH(QString, shown);
    QSsh::SshConnectionParameters ssh;
    ssh.setHost(QStringLiteral("192.168.1.50"));
    DeviceManager::instance()->addDevice(
        IDevice::create("Yor.Device.Type", IDevice::Hardware, "dev.1", displayName, ssh));

    IdeHost::MainWindow window;
    auto list = window.findChild<QTreeWidget *>();
    QVERIFY(list);
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(0), shown);
    QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("dev.1"));
    // The registry keeps the name whole.
    QCOMPARE(DeviceManager::instance()->find("dev.1")->displayName(), displayName);
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
