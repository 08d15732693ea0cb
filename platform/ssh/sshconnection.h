// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "../platform_global.h"

#include <QMetaType>
#include <QString>
#include <QUrl>

namespace QSsh {

// Holds the settings for an SSH connection. Scheme, host, port and user name live in one QUrl,
// which the accessors read and write, while key file, timeout and modes are plain fields beside
// it. Equality compares the URL and those fields, and the metatype declaration lets values travel
// in a QVariant.
enum SshHostKeyCheckingMode { SshHostKeyCheckingNone, SshHostKeyCheckingStrict, SshHostKeyCheckingAllowNoMatch };

class IDEPLATFORM_EXPORT SshConnectionParameters
{
public:
    enum AuthenticationType { AuthenticationTypeAll, AuthenticationTypeSpecificKey };

    SshConnectionParameters();

    QString host() const { return url.host(QUrl::FullyDecoded); }
    int port() const { return url.port(); } // -1 without a port
    QString userName() const { return url.userName(); }
    // An invalid name leaves the host empty without any error, so callers check host() afterwards.
    void setHost(const QString &host) { url.setHost(host); }
    void setPort(int port) { url.setPort(port); }
    void setUserName(const QString &name) { url.setUserName(name); }

    QUrl url;
    QString privateKeyFile;
    int timeout = 10; // seconds
    AuthenticationType authenticationType = AuthenticationTypeAll;
    SshHostKeyCheckingMode hostKeyCheckingMode = SshHostKeyCheckingAllowNoMatch;
};

IDEPLATFORM_EXPORT bool operator==(const SshConnectionParameters &p1, const SshConnectionParameters &p2);
inline bool operator!=(const SshConnectionParameters &p1, const SshConnectionParameters &p2)
{
    return !(p1 == p2);
}

} // namespace QSsh

Q_DECLARE_METATYPE(QSsh::SshConnectionParameters)
