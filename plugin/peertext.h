// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <QString>

namespace Tavorin {
namespace Internal {

// How a text that a device sent is shown: line breaks and other control characters as
// visible escapes (\n, \x1b, \u2028), and a text longer than any real id cut with an
// ellipsis, so that a peer can neither forge lines nor stall the window with one huge line.
// Ordinary ids come back unchanged, and a shown text shows as itself.
QString peerText(const QString &text);

} // namespace Internal
} // namespace Tavorin
