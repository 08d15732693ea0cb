// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "tunedlineedit.h"
#include "plaintooltip.h"
#include "pluginicon.h"

namespace Tavorin {
namespace Internal {

TunedLineEdit::TunedLineEdit(const QString &text, int width, QWidget *parent)
    : Utils::FancyLineEdit(parent)
    , widthHint(width)
{
    setPlaceholderText(text);
    setToolTip(text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    showToolTipAsPlainText(this);
    connect(this, &QLineEdit::textChanged, this, [this](const QString &newText) {
        setToolTip(placeholderText() + QLatin1String(":\n") + newText);
    });
}

QSize TunedLineEdit::sizeHint() const
{
    return QSize(widthHint, 25);
}

QSize TunedLineEdit::minimumSizeHint() const
{
    return QSize(50, 25);
}

} // namespace Internal
} // namespace Tavorin
