// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "../platform_global.h"
#include "../utils/outputformat.h"
#include "context.h"

#include <QPlainTextEdit>

namespace Core {

// Text area of an output pane; every output format has a colour of its own.
class IDEPLATFORM_EXPORT OutputWindow : public QPlainTextEdit
{
    Q_OBJECT
public:
    OutputWindow(Context context, const QString &settingsKey, QWidget *parent = nullptr);
    ~OutputWindow() override;

    void appendMessage(const QString &out, Utils::OutputFormat format);
    Context context() const { return m_context; }
    // The colour used for a format (for tests and for the host's legend).
    static QColor formatColor(Utils::OutputFormat format);

private:
    Context m_context;
    QString m_settingsKey;
    bool m_scrollPending = false;
};

} // namespace Core
