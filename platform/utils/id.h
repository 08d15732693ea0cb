// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "../platform_global.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace Utils {

// A dotted identifier such as "Yor.Tavorin.Pane".
class IDEPLATFORM_EXPORT Id
{
public:
    Id() = default;
    Id(const char *name);
    static Id fromName(const QByteArray &name);
    static Id fromString(const QString &name);
    // Settings form: a QVariant holding the name as a string; fromSetting gives an equal id back.
    static Id fromSetting(const QVariant &variant);

    QByteArray name() const { return m_name; }
    QString toString() const;
    QVariant toSetting() const;
    bool isValid() const { return !m_name.isEmpty(); }

    bool operator==(const Id &other) const { return m_name == other.m_name; }
    bool operator!=(const Id &other) const { return m_name != other.m_name; }
    bool operator<(const Id &other) const { return m_name < other.m_name; }

private:
    QByteArray m_name;
};

IDEPLATFORM_EXPORT uint qHash(const Id &id, uint seed = 0);

} // namespace Utils

Q_DECLARE_METATYPE(Utils::Id)
