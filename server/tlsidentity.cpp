// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "tlsidentity.h"
#include "../plugin/pluginicon.h"

#include <QFile>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rsa.h>

#include <sys/stat.h>

namespace Tavorin {
namespace Internal {

namespace {

QByteArray readFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray contents = file.readAll();
    file.close();
    return contents;
}

// Qt gives every socket's TLS context a new OpenSSL key object around the key's RSA
// structure; OpenSSL 3 then builds a provider key, Montgomery values and blinding afresh
// for each handshake. An RSA key with a method of its own is kept as it is, so all
// contexts share one key with its cached values and blinding. The method is a copy of
// OpenSSL's default one: the same code, only the identity differs.
void shareAcrossContexts(const QSslKey &key)
{
    if (key.isNull() || key.algorithm() != QSsl::Rsa)
        return;
    static RSA_METHOD *const method = RSA_meth_dup(RSA_get_default_method());
    auto rsa = static_cast<RSA *>(key.handle());
    if (method && rsa)
        RSA_set_method(rsa, method);
}

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

bool TlsIdentity::File::changed(QByteArray *bytes)
{
    struct stat status = {};
    const QByteArray path = QFile::encodeName(name);
    const bool nowPresent = !name.isEmpty() && ::stat(path.constData(), &status) == 0;
    if (nowPresent == present
        && (!nowPresent
            || (quint64(status.st_dev) == device && quint64(status.st_ino) == inode
                && qint64(status.st_size) == size && nanoseconds(status.st_mtim) == modifiedNs
                && nanoseconds(status.st_ctim) == changedNs)))
        return false;
    present = nowPresent;
    device = quint64(status.st_dev);
    inode = quint64(status.st_ino);
    size = qint64(status.st_size);
    modifiedNs = nanoseconds(status.st_mtim);
    changedNs = nanoseconds(status.st_ctim);
    *bytes = nowPresent ? readFile(name) : QByteArray();
    return true;
}

void TlsIdentity::setKeyFile(const QString &fileName)
{
    if (fileName != m_keyFile.name)
        m_keyFile = File{fileName};
}

void TlsIdentity::setCertificateFile(const QString &fileName)
{
    if (fileName != m_certificateFile.name)
        m_certificateFile = File{fileName};
}

void TlsIdentity::refresh()
{
    QByteArray bytes;
    if (m_keyFile.changed(&bytes)) {
        m_key = QSslKey(bytes, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, QByteArray());
        shareAcrossContexts(m_key);
    }
    if (m_certificateFile.changed(&bytes))
        m_certificate = QSslCertificate(bytes, QSsl::Pem);
}

} // namespace Internal
} // namespace Tavorin
