// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "plaintooltip.h"
#include "pluginicon.h"

#include <QEvent>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

namespace Tavorin {
namespace Internal {

namespace {

class PlainToolTip : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto widget = static_cast<QWidget *>(watched);
        const QString text = widget->toolTip();
        // An empty tool tip goes on to the parent, as without the filter.
        if (text.isEmpty())
            return false;
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(),
                           QLatin1String("<p style='white-space:pre'>") + text.toHtmlEscaped()
                               + QLatin1String("</p>"),
                           widget, QRect(), widget->toolTipDuration());
        return true;
    }
};

} // namespace

void showToolTipAsPlainText(QWidget *widget)
{
    widget->installEventFilter(new PlainToolTip(widget));
}

} // namespace Internal
} // namespace Tavorin
