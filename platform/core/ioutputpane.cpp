// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "ioutputpane.h"

#include <QPointer>

namespace Core {

namespace {

QList<IOutputPane *> &registry()
{
    static QList<IOutputPane *> panes;
    return panes;
}

} // namespace

IOutputPane::IOutputPane(QObject *parent)
    : QObject(parent)
{
    registry().append(this);
    // Queued: the derived pane is not constructed yet, so its virtual functions cannot be
    // called here.
    QPointer<IOutputPane> self(this);
    QMetaObject::invokeMethod(
        OutputPaneRegistry::instance(),
        [self] {
            if (self && registry().contains(self.data()))
                emit OutputPaneRegistry::instance()->paneAdded(self.data());
        },
        Qt::QueuedConnection);
}

IOutputPane::~IOutputPane()
{
    registry().removeOne(this);
    emit OutputPaneRegistry::instance()->paneAboutToBeRemoved(this);
}

QList<IOutputPane *> IOutputPane::allPanes()
{
    return registry();
}

QList<QWidget *> IOutputPane::toolBarWidgets() const
{
    return {};
}

void IOutputPane::visibilityChanged(bool visible)
{
    Q_UNUSED(visible)
}

OutputPaneRegistry *OutputPaneRegistry::instance()
{
    static OutputPaneRegistry registry;
    return &registry;
}

} // namespace Core
