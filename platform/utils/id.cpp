// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "id.h"

namespace Utils {

// Converts identifiers between bytes, text and settings values, with UTF-8 in both directions so
// that a name survives the round trip.
Id::Id(const char *name)
    : m_name(name)
{
}

Id Id::fromName(const QByteArray &name)
{
    Id id;
    id.m_name = name;
    return id;
}

Id Id::fromString(const QString &name)
{
    return fromName(name.toUtf8());
}

Id Id::fromSetting(const QVariant &variant)
{
    // Three forms are accepted: an Id, raw bytes, or whatever converts to a string. An invalid
    // variant ends as an empty id, for which isValid() is false.
    if (variant.userType() == qMetaTypeId<Id>())
        return variant.value<Id>();
    if (variant.userType() == QMetaType::QByteArray)
        return fromName(variant.toByteArray());
    return fromString(variant.toString());
}

QString Id::toString() const
{
    return QString::fromUtf8(m_name);
}

QVariant Id::toSetting() const
{
    return QVariant(toString());
}

uint qHash(const Id &id, uint seed)
{
    return qHash(id.name(), seed);
}

} // namespace Utils
