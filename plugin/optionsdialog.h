// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "settings.h"

#include <QWidget>

namespace Tavorin {
namespace Internal {

// The widget of a settings page: shows its part of the settings and gives back the
// stored settings with that part taken from its editors.
class OptionsDialog : public QWidget
{
public:
    explicit OptionsDialog(QWidget *parent = nullptr);

    virtual void setSettings(const Settings &settings) = 0;
    virtual Settings settings() const = 0;
};

} // namespace Internal
} // namespace Tavorin
