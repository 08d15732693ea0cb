// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "../platform_global.h"

#include <QList>
#include <QObject>

class QWidget;

namespace Core {

// An output pane at the bottom of the main window. Every pane registers itself on
// construction and leaves the registry on destruction.
class IDEPLATFORM_EXPORT IOutputPane : public QObject
{
    Q_OBJECT
public:
    explicit IOutputPane(QObject *parent = nullptr);
    ~IOutputPane() override;

    static QList<IOutputPane *> allPanes();

    virtual QWidget *outputWidget(QWidget *parent) = 0;
    virtual QList<QWidget *> toolBarWidgets() const;
    virtual QString displayName() const = 0;
    virtual int priorityInStatusBar() const = 0;
    virtual void clearContents() = 0;
    virtual void visibilityChanged(bool visible);
    virtual void setFocus() = 0;
    virtual bool hasFocus() const = 0;
    virtual bool canFocus() const = 0;
    virtual bool canNavigate() const = 0;
    virtual bool canNext() const = 0;
    virtual bool canPrevious() const = 0;
    virtual void goToNext() = 0;
    virtual void goToPrev() = 0;

signals:
    void showPage(int flags);
};

// Tells the host when panes come and go. paneAdded arrives through the event loop, once the
// pane is fully constructed; paneAboutToBeRemoved comes from the pane's base destructor, so
// a receiver must not call the pane's virtual functions any more.
class IDEPLATFORM_EXPORT OutputPaneRegistry : public QObject
{
    Q_OBJECT
public:
    static OutputPaneRegistry *instance();

signals:
    void paneAdded(Core::IOutputPane *pane);
    void paneAboutToBeRemoved(Core::IOutputPane *pane);
};

} // namespace Core
