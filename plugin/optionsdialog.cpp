// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "optionsdialog.h"
#include "pluginicon.h"

namespace Tavorin {
namespace Internal {

OptionsDialog::OptionsDialog(QWidget *parent)
    : QWidget(parent)
{}

} // namespace Internal
} // namespace Tavorin
