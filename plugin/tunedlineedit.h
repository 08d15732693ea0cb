// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <utils/fancylineedit.h>

namespace Tavorin {
namespace Internal {

// Shows the widget's tool tip as plain text: it may carry a device's text that looks like HTML.
void showToolTipAsPlainText(QWidget *widget);

// A tool-bar line edit whose placeholder is also its tool tip, followed by the typed text.
class TunedLineEdit : public Utils::FancyLineEdit
{
public:
    TunedLineEdit(const QString &text, int width, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int widthHint;
};

} // namespace Internal
} // namespace Tavorin
