// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "tlsidentity.h"
#include "../plugin/pluginicon.h"

#include <QCoreApplication>
#include <QFile>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tavorin {
namespace Internal {

namespace {

// Shorter keys are refused by the TLS library's default security level.
const int MinKeyBits = 2048;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Only a regular file of sane size: a FIFO would block the thread, a device could be endless.
// Opened without blocking and checked again on the descriptor, as the path may change.
QByteArray readFile(const QString &fileName, QString *error)
{
    const QByteArray path = QFile::encodeName(fileName);
    const int descriptor = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        *error = systemError(errno);
        return {};
    }
    QByteArray contents;
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0) {
        *error = systemError(errno);
    } else if (!S_ISREG(status.st_mode)) {
        *error = QStringLiteral("not a regular file");
    } else if (status.st_size > TlsIdentity::MaxFileSize) {
        *error = QStringLiteral("larger than %1 bytes").arg(TlsIdentity::MaxFileSize);
    } else {
        contents.resize(int(status.st_size));
        qint64 done = 0;
        while (done < contents.size()) {
            const ssize_t got = ::read(descriptor, contents.data() + done, size_t(contents.size() - done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += got;
        }
        contents.truncate(int(done));
    }
    ::close(descriptor);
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

bool keyFitsCertificate(const QSslKey &key, const QSslCertificate &certificate)
{
    auto rsa = static_cast<const RSA *>(key.handle());
    auto x509 = static_cast<X509 *>(certificate.handle());
    if (!rsa || !x509)
        return false;
    const RSA *certificateRsa = EVP_PKEY_get0_RSA(X509_get0_pubkey(x509));
    return certificateRsa && BN_cmp(RSA_get0_n(rsa), RSA_get0_n(certificateRsa)) == 0
           && BN_cmp(RSA_get0_e(rsa), RSA_get0_e(certificateRsa)) == 0;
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
    const int statError = errno;
    if (checked && nowPresent == present
        && (!nowPresent
            || (quint64(status.st_dev) == device && quint64(status.st_ino) == inode
                && qint64(status.st_size) == size && nanoseconds(status.st_mtim) == modifiedNs
                && nanoseconds(status.st_ctim) == changedNs)))
        return false;
    checked = true;
    present = nowPresent;
    device = quint64(status.st_dev);
    inode = quint64(status.st_ino);
    size = qint64(status.st_size);
    modifiedNs = nanoseconds(status.st_mtim);
    changedNs = nanoseconds(status.st_ctim);
    error.clear();
    if (name.isEmpty())
        error = QStringLiteral("no file set");
    else if (!nowPresent)
        error = systemError(statError);
    *bytes = nowPresent ? readFile(name, &error) : QByteArray();
    return true;
}

void TlsIdentity::setKeyFile(const QString &fileName)
{
    if (fileName != m_keyFile.name)
        {
        m_keyFile = File();
        m_keyFile.name = fileName;
    }
}

void TlsIdentity::setCertificateFile(const QString &fileName)
{
    if (fileName != m_certificateFile.name)
        {
        m_certificateFile = File();
        m_certificateFile.name = fileName;
    }
}

void TlsIdentity::refresh()
{
    QByteArray bytes;
    bool changed = false;
    if (m_keyFile.changed(&bytes)) {
        changed = true;
        m_key = QSslKey(bytes, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, QByteArray());
        shareAcrossContexts(m_key);
    }
    if (m_certificateFile.changed(&bytes)) {
        changed = true;
        m_certificate = QSslCertificate(bytes, QSsl::Pem);
    }
    if (changed)
        m_problem = findProblem();
}

QString TlsIdentity::findProblem() const
{
    const auto unusable = [](const char *what, const File &file, const QString &why) {
        return QStringLiteral("%1 \"%2\" unusable: %3").arg(QLatin1String(what), file.name, why);
    };
    if (!m_keyFile.error.isEmpty())
        return unusable("key file", m_keyFile, m_keyFile.error);
    if (!m_certificateFile.error.isEmpty())
        return unusable("certificate file", m_certificateFile, m_certificateFile.error);
    if (m_key.isNull())
        return unusable("key file", m_keyFile,
                        QStringLiteral("no RSA private key in PEM form without a pass phrase"));
    if (m_certificate.isNull())
        return unusable("certificate file", m_certificateFile,
                        QStringLiteral("no certificate in PEM form"));
    if (m_key.length() < MinKeyBits)
        return unusable("key file", m_keyFile,
                        QStringLiteral("the key has %1 bits, fewer than %2")
                            .arg(m_key.length())
                            .arg(MinKeyBits));
    if (!keyFitsCertificate(m_key, m_certificate))
        return unusable("key file", m_keyFile,
                        QStringLiteral("the key does not belong to the certificate \"%1\"")
                            .arg(m_certificateFile.name));
    return {};
}

} // namespace Internal
} // namespace Tavorin
