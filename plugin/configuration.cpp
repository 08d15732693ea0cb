// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "configuration.h"
#include "pluginicon.h"

#include <QDataStream>

namespace Tavorin {
namespace Internal {

// Builds and compares the server settings and moves them through a QDataStream. The Configuration
// operators handle the two file names themselves and pass the endpoint on to its own operators.
// The stream holds no field names, so writing and reading must keep the same order.
ServerEndpoint::ServerEndpoint(quint16 port)
    : address(QStringLiteral("127.0.0.1"))
    , port(port)
{}

bool ServerEndpoint::operator==(const ServerEndpoint &other) const
{
    return address == other.address && port == other.port;
}

bool Configuration::operator==(const Configuration &other) const
{
    return certificateFile == other.certificateFile && keyFile == other.keyFile
           && endpoint.address == other.endpoint.address && endpoint.port == other.endpoint.port;
}

QDataStream &operator<<(QDataStream &stream, const ServerEndpoint &endpoint)
{
    return stream << endpoint.address << endpoint.port;
}

QDataStream &operator>>(QDataStream &stream, ServerEndpoint &endpoint)
{
    return stream >> endpoint.address >> endpoint.port;
}

QDataStream &operator<<(QDataStream &stream, const Configuration &configuration)
{
    return stream << configuration.certificateFile << configuration.keyFile
                  << configuration.endpoint;
}

QDataStream &operator>>(QDataStream &stream, Configuration &configuration)
{
    stream >> configuration.certificateFile >> configuration.keyFile >> configuration.endpoint;
    // Tested after the last field, so a complete record that ends the stream sets the flag too,
    // with the status still Ok.
    configuration.streamRanOut = stream.status() != QDataStream::Ok || stream.atEnd();
    return stream;
}

} // namespace Internal
} // namespace Tavorin
