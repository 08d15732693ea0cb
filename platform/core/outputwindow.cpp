// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "outputwindow.h"

#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>

namespace Core {

OutputWindow::OutputWindow(Context context, const QString &settingsKey, QWidget *parent)
    : QPlainTextEdit(parent)
    , m_context(context)
    , m_settingsKey(settingsKey)
{
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

OutputWindow::~OutputWindow() = default;

QColor OutputWindow::formatColor(Utils::OutputFormat format)
{
    switch (format) {
    case Utils::NormalMessageFormat:
        return QColor(0x1f, 0x4f, 0xa8);
    case Utils::ErrorMessageFormat:
        return QColor(0xc0, 0x00, 0x00);
    case Utils::LogMessageFormat:
        return QColor(0x00, 0x70, 0x20);
    case Utils::DebugFormat:
        return QColor(0x80, 0x60, 0x00);
    case Utils::StdErrFormat:
        return QColor(0xa0, 0x30, 0x80);
    case Utils::StdOutFormat:
    case Utils::NumberOfFormats:
        break;
    }
    return QColor(0x20, 0x20, 0x20);
}

void OutputWindow::appendMessage(const QString &out, Utils::OutputFormat format)
{
    QTextCharFormat charFormat;
    charFormat.setForeground(formatColor(format));

    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    cursor.insertText(out, charFormat);
    cursor.endEditBlock();

    // Once per pass of the event loop, not per line: each scroll moves the whole view's pixels,
    // which a burst of lines would pay for again and again.
    if (!m_scrollPending) {
        m_scrollPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_scrollPending = false;
                verticalScrollBar()->setValue(verticalScrollBar()->maximum());
            },
            Qt::QueuedConnection);
    }
}

} // namespace Core
