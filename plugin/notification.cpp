// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "notification.h"
#include "pluginicon.h"

#include <QDataStream>

namespace Tavorin {
namespace Internal {

// Compares notifications by their nine content fields and streams those fields in one fixed order.
// No names or counts are written, so a field added to one stream operator must go to the same
// place in the other.
bool Notification::operator==(const Notification &other) const
{
    return category == other.category && priority == other.priority
           && applicationId == other.applicationId && message == other.message
           && data == other.data && title == other.title && action == other.action
           && image == other.image && sound == other.sound;
}

QDataStream &operator<<(QDataStream &stream, const Notification &n)
{
    return stream << n.category << n.priority << n.applicationId << n.message << n.data
                  << n.title << n.action << n.image << n.sound;
}

QDataStream &operator>>(QDataStream &stream, Notification &n)
{
    stream >> n.category >> n.priority >> n.applicationId >> n.message >> n.data >> n.title
        >> n.action >> n.image >> n.sound;
    // A complete record at the very end of the stream sets this as well; stream.status() tells
    // that case from a failed read.
    n.streamRanOut = stream.status() != QDataStream::Ok || stream.atEnd();
    return stream;
}

} // namespace Internal
} // namespace Tavorin
