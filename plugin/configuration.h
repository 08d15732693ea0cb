// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "constants.h"

#include <QHostAddress>
#include <QMetaType>
#include <QString>

QT_BEGIN_NAMESPACE
class QDataStream;
QT_END_NAMESPACE

namespace Tavorin {
namespace Internal {

// The address is kept and compared but not used: the server listens on every IPv4 address.
class ServerEndpoint
{
public:
    explicit ServerEndpoint(quint16 port = Constants::DEFAULT_PORT);

    QHostAddress address;
    quint16 port;

    bool operator==(const ServerEndpoint &other) const;
    bool operator!=(const ServerEndpoint &other) const { return !(*this == other); }
};

class Configuration
{
public:
    QString certificateFile;
    QString keyFile;
    ServerEndpoint endpoint{Constants::DEFAULT_PORT};
    // Set by the input operator when the stream failed or had no byte left after the fields;
    // neither streamed nor compared.
    bool streamRanOut = false;

    bool operator==(const Configuration &other) const;
    bool operator!=(const Configuration &other) const { return !(*this == other); }
};

// Stored forms: address (QHostAddress), port (16 bits); certificate file, key file, endpoint.
QDataStream &operator<<(QDataStream &stream, const ServerEndpoint &endpoint);
QDataStream &operator>>(QDataStream &stream, ServerEndpoint &endpoint);
QDataStream &operator<<(QDataStream &stream, const Configuration &configuration);
QDataStream &operator>>(QDataStream &stream, Configuration &configuration);

} // namespace Internal
} // namespace Tavorin

Q_DECLARE_METATYPE(Tavorin::Internal::Configuration)
