// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <QHash>
#include <QMainWindow>

class QStackedWidget;
class QTabBar;
class QTreeWidget;

namespace Core {
class IOutputPane;
}

namespace IdeHost {

// The host's window: the device list on top, the output panes at the bottom (a tab per
// pane, the pane's tool bar widgets and its output widget) and the settings entry.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    void addPane(Core::IOutputPane *pane);

    // A display name as the device list shows it: a long one is cut, with an ellipsis.
    static QString shownName(const QString &displayName);

private:
    void removePane(Core::IOutputPane *pane);
    void currentPaneChanged(int index);
    void updateDevices();
    int indexOf(Core::IOutputPane *pane) const;

    QTreeWidget *m_devices = nullptr;
    QTabBar *m_paneBar = nullptr;
    QStackedWidget *m_paneStack = nullptr;
    QList<Core::IOutputPane *> m_panes; // in tab order
    Core::IOutputPane *m_visiblePane = nullptr;
};

} // namespace IdeHost
