// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "mainwindow.h"

#include <core/icore.h>
#include <core/ioutputpane.h>
#include <projectexplorer/devicemanager.h>

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace IdeHost {

// Shows the device list above a tabbed area of output panes. addPane and removePane keep m_panes,
// the tab bar and the page stack in the same order, so that one index means the same pane in all
// three; currentPaneChanged turns the tab bar's index into the visible pane and tells the old and
// the new one. Panes come and go through the registry's signals, and updateDevices refills the
// list when the device manager reports a change. The constructor also calls it once, for devices
// that were loaded before the window existed.
MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(tr("IDE Host"));

    QMenu *fileMenu = menuBar()->addMenu(tr("&File"));
    QAction *settingsAction = fileMenu->addAction(tr("Settings..."));
    settingsAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Comma));
    settingsAction->setShortcutContext(Qt::ApplicationShortcut);
    connect(settingsAction, &QAction::triggered, this,
            [this] { Core::ICore::showOptionsDialog(Utils::Id(), this); });
    fileMenu->addSeparator();
    QAction *exitAction = fileMenu->addAction(tr("E&xit"));
    exitAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Q));
    connect(exitAction, &QAction::triggered, this, &QWidget::close);

    m_devices = new QTreeWidget;
    m_devices->setRootIsDecorated(false);
    m_devices->setHeaderLabels({tr("Device"), tr("Id"), tr("Type"), tr("Machine"), tr("SSH")});
    m_devices->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    auto paneArea = new QWidget;
    m_paneBar = new QTabBar;
    m_paneBar->setDrawBase(false);
    m_paneBar->setExpanding(false);
    auto clearButton = new QToolButton;
    clearButton->setToolTip(tr("Clear"));
    clearButton->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    clearButton->setAutoRaise(true);
    connect(clearButton, &QToolButton::clicked, this, [this] {
        if (m_visiblePane)
            m_visiblePane->clearContents();
    });
    auto paneHeader = new QHBoxLayout;
    paneHeader->setContentsMargins(0, 0, 0, 0);
    paneHeader->addWidget(m_paneBar);
    paneHeader->addStretch(1);
    paneHeader->addWidget(clearButton);
    m_paneStack = new QStackedWidget;
    auto paneLayout = new QVBoxLayout(paneArea);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(0);
    paneLayout->addLayout(paneHeader);
    paneLayout->addWidget(m_paneStack, 1);

    auto splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(m_devices);
    splitter->addWidget(paneArea);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);
    splitter->setSizes({200, 460});
    setCentralWidget(splitter);

    connect(m_paneBar, &QTabBar::currentChanged, this, &MainWindow::currentPaneChanged);
    connect(Core::OutputPaneRegistry::instance(), &Core::OutputPaneRegistry::paneAdded, this,
            &MainWindow::addPane);
    connect(Core::OutputPaneRegistry::instance(),
            &Core::OutputPaneRegistry::paneAboutToBeRemoved, this, &MainWindow::removePane);
    connect(ProjectExplorer::DeviceManager::instance(), &ProjectExplorer::DeviceManager::updated,
            this, &MainWindow::updateDevices);
    updateDevices();

    resize(1100, 720);
}

MainWindow::~MainWindow() = default;

int MainWindow::indexOf(Core::IOutputPane *pane) const
{
    return m_panes.indexOf(pane);
}

void MainWindow::addPane(Core::IOutputPane *pane)
{
    // A pane may be offered twice, by the registry's signal and by main, or may already have left
    // the registry; neither case may create a page.
    if (!pane || indexOf(pane) >= 0 || !Core::IOutputPane::allPanes().contains(pane))
        return;

    auto page = new QWidget;
    auto toolBar = new QToolBar(page);
    toolBar->setIconSize(QSize(16, 16));
    for (QWidget *widget : pane->toolBarWidgets())
        toolBar->addWidget(widget);
    auto layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar);
    if (QWidget *output = pane->outputWidget(page))
        layout->addWidget(output, 1);

    // Higher priority first, as the IDE orders its panes.
    int index = 0;
    // The >= puts a newcomer behind panes of equal priority: with 30, 20 and 10 in place, another
    // 20 gets index 2.
    while (index < m_panes.size()
           && m_panes.at(index)->priorityInStatusBar() >= pane->priorityInStatusBar())
        ++index;
    // The list and the stack are filled before the tab bar, because the first tab inserted becomes
    // current at once and currentPaneChanged then looks the pane up by index.
    m_panes.insert(index, pane);
    m_paneStack->insertWidget(index, page);
    m_paneBar->insertTab(index, pane->displayName());
    connect(pane, &Core::IOutputPane::showPage, this, [this, pane] {
        // Looked up on each signal, since panes added or removed later shift the index.
        const int i = indexOf(pane);
        if (i >= 0)
            m_paneBar->setCurrentIndex(i);
    });
    currentPaneChanged(m_paneBar->currentIndex());
}

void MainWindow::removePane(Core::IOutputPane *pane)
{
    // The pane is being destroyed: only its place in the window is touched here.
    const int index = indexOf(pane);
    if (index < 0)
        return;
    // Cleared before removeTab, whose currentChanged would otherwise call visibilityChanged on a
    // pane in destruction.
    if (m_visiblePane == pane)
        m_visiblePane = nullptr;
    m_panes.removeAt(index);
    QWidget *page = m_paneStack->widget(index);
    // removeWidget does not delete the page, which stays a child of the stack; hence it is hidden
    // and then deleted from the event loop.
    m_paneStack->removeWidget(page);
    page->hide();
    page->deleteLater();
    // Last, so that the index the tab bar reports for its new current tab already fits the
    // shortened list and stack.
    m_paneBar->removeTab(index);
}

QString MainWindow::shownName(const QString &displayName)
{
    // Counts UTF-16 units, the ellipsis included: a name of 81 units keeps 79 plus the ellipsis,
    // or 78 when the unit at index 78 opens a surrogate pair.
    const int most = 80;
    if (displayName.size() <= most)
        return displayName;
    // Not within a surrogate pair.
    const int cut = displayName.at(most - 2).isHighSurrogate() ? most - 2 : most - 1;
    return displayName.left(cut) + QChar(0x2026);
}

void MainWindow::currentPaneChanged(int index)
{
    // Index -1, from an empty tab bar, gives a null pane, so only the old pane is told.
    Core::IOutputPane *pane = index >= 0 && index < m_panes.size() ? m_panes.at(index) : nullptr;
    if (pane == m_visiblePane)
        return;
    if (m_visiblePane)
        m_visiblePane->visibilityChanged(false);
    m_visiblePane = pane;
    if (pane) {
        // The page is brought to the front before the pane hears that it is visible.
        m_paneStack->setCurrentIndex(index);
        pane->visibilityChanged(true);
    }
}

void MainWindow::updateDevices()
{
    m_devices->clear();
    const ProjectExplorer::DeviceManager *manager = ProjectExplorer::DeviceManager::instance();
    QList<QTreeWidgetItem *> items;
    for (int i = 0; i < manager->deviceCount(); ++i) {
        const ProjectExplorer::IDevice::ConstPtr device = manager->deviceAt(i);
        const QSsh::SshConnectionParameters ssh = device->sshParameters();
        QString sshText = ssh.host();
        if (!ssh.userName().isEmpty())
            sshText.prepend(ssh.userName() + QLatin1Char('@'));
        // A negative port is left out: user root, host board and port 22 give root@board:22,
        // without user and port just board.
        if (ssh.port() >= 0)
            sshText += QLatin1Char(':') + QString::number(ssh.port());
        items.append(new QTreeWidgetItem(
            {shownName(device->displayName()), device->id().toString(), device->type().toString(),
             device->machineType() == ProjectExplorer::IDevice::Emulator ? tr("Emulator")
                                                                         : tr("Hardware"),
             sshText}));
    }
    m_devices->addTopLevelItems(items);
    statusBar()->showMessage(tr("Devices: %1").arg(manager->deviceCount()));
}

} // namespace IdeHost
