// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <utils/fancylineedit.h>

namespace Tavorin {
namespace Internal {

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
