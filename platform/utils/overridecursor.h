// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "../platform_global.h"

#include <QCursor>

namespace Utils {

// Shows the cursor over the whole application for its lifetime; reset() ends that early
// and a second reset() does nothing.
class IDEPLATFORM_EXPORT OverrideCursor
{
public:
    explicit OverrideCursor(const QCursor &cursor);
    ~OverrideCursor();
    OverrideCursor(const OverrideCursor &) = delete;
    OverrideCursor &operator=(const OverrideCursor &) = delete;

    void set();
    void reset();

private:
    QCursor m_cursor;
    bool m_set = false;
};

} // namespace Utils
