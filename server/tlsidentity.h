// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace Tavorin {
namespace Internal {

// The server's private key and certificate, as given to every connection. The files are
// looked at for every connection but read and decoded again only when one has changed, so a
// replaced key is used by the next connection and a handshake needs no file descriptor.
class TlsIdentity final
{
public:
    // Larger files are no key or certificate of ours.
    static const qint64 MaxFileSize = 1024 * 1024;

    void setKeyFile(const QString &fileName);
    void setCertificateFile(const QString &fileName);

    // Reads again what changed since the last call.
    void refresh();

    // Null when the file was missing or held no usable key or certificate.
    QSslKey key() const { return m_key; }
    QSslCertificate certificate() const { return m_certificate; }
    // Empty when the key and the certificate can serve a device; otherwise which file is
    // unusable and why, as of the last refresh().
    QString problem() const { return m_problem; }

private:
    struct File
    {
        QString name;
        // What identifies the contents last read without reading them again.
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedNs = -1;
        qint64 changedNs = -1;
        bool checked = false;
        bool present = false;
        QString error; // why the file could not be read, if it could not

        // True when the file differs from what was read last; then bytes holds its contents.
        bool changed(QByteArray *bytes);
    };

    QString findProblem() const;

    File m_keyFile;
    File m_certificateFile;
    QSslKey m_key;
    QSslCertificate m_certificate;
    QString m_problem;
};

} // namespace Internal
} // namespace Tavorin
