// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <QMetaType>
#include <QString>

QT_BEGIN_NAMESPACE
class QDataStream;
QT_END_NAMESPACE

namespace Tavorin {
namespace Internal {

// One push; the same record holds the stored message defaults.
class Notification
{
public:
    qint32 category = 0;
    qint32 priority = 0;
    QString applicationId;
    QString message;
    QString data;
    QString title;
    QString action;
    QString image;
    QString sound;
    // Set by the input operator when the stream failed or had no byte left after the fields;
    // neither streamed nor compared.
    bool streamRanOut = false;

    bool operator==(const Notification &other) const;
    bool operator!=(const Notification &other) const { return !(*this == other); }
};

// Stored form: category, priority (qint32), then the seven strings in declaration order.
QDataStream &operator<<(QDataStream &stream, const Notification &notification);
QDataStream &operator>>(QDataStream &stream, Notification &notification);

} // namespace Internal
} // namespace Tavorin

Q_DECLARE_METATYPE(Tavorin::Internal::Notification)
