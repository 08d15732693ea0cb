// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "../platform_global.h"
#include "../utils/id.h"

#include <QList>

namespace Core {

// Keeps ids in the order they were added, duplicates included, so two contexts are equal only when
// ids and order agree: (a, b) differs from (b, a).
class IDEPLATFORM_EXPORT Context
{
public:
    Context() = default;
    explicit Context(Utils::Id c1) { add(c1); }
    Context(Utils::Id c1, Utils::Id c2) { add(c1); add(c2); }

    void add(Utils::Id id) { d.append(id); }
    bool contains(Utils::Id id) const { return d.contains(id); }
    bool isEmpty() const { return d.isEmpty(); }
    int size() const { return d.size(); }
    // i must be from 0 to size() - 1; the list does not handle other values.
    Utils::Id at(int i) const { return d.at(i); }
    bool operator==(const Context &other) const { return d == other.d; }

private:
    QList<Utils::Id> d;
};

} // namespace Core
