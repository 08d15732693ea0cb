// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "overridecursor.h"

#include <QGuiApplication>

namespace Utils {

static bool hasGuiApplication()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

OverrideCursor::OverrideCursor(const QCursor &cursor)
    : m_cursor(cursor)
{
    set();
}

OverrideCursor::~OverrideCursor()
{
    reset();
}

void OverrideCursor::set()
{
    // Without a GUI application there is no cursor to override.
    if (m_set || !hasGuiApplication())
        return;
    QGuiApplication::setOverrideCursor(m_cursor);
    m_set = true;
}

void OverrideCursor::reset()
{
    if (!m_set)
        return;
    m_set = false;
    if (hasGuiApplication())
        QGuiApplication::restoreOverrideCursor();
}

} // namespace Utils
