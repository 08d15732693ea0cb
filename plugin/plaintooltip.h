// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace Tavorin {
namespace Internal {

// Shows the widget's tool tip as plain text: it may carry a device's text that looks like HTML.
void showToolTipAsPlainText(QWidget *widget);

} // namespace Internal
} // namespace Tavorin
