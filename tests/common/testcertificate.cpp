// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "testcertificate.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace TestSupport {

namespace {

// Makes a certificate and key pair with the openssl tool and keeps both the file paths and the PEM
// bytes. shared() holds one pair for the process and builds it through create(), which reports
// failures inside the returned object, so callers check isValid() first. copyTo() writes from the
// bytes in memory, not from the files.
QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

bool writeFile(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // write() may only fill a buffer, so flush() is needed to notice a full disk.
    return file.write(bytes) == bytes.size() && file.flush();
}

const TestCertificate &TestCertificate::shared()
{
    // Declared before the pair so that it exists when create() writes into it; both statics are
    // set up once, on the first call.
    static QTemporaryDir folder;
    static const TestCertificate pair
        = folder.isValid() ? create(folder.path()) : TestCertificate();
    return pair;
}

TestCertificate TestCertificate::create(const QString &folder, const QString &certificateName,
                                        const QString &keyName)
{
    TestCertificate pair;
    const QDir dir(folder);
    // Absolute paths stay right if the working folder changes later.
    pair.m_certificateFile = dir.absoluteFilePath(certificateName);
    pair.m_keyFile = dir.absoluteFilePath(keyName);

    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
                   "-days", "2", "-keyout", pair.m_keyFile, "-out", pair.m_certificateFile});
    if (!openssl.waitForStarted(10000)) {
        pair.m_errorString = QStringLiteral("openssl did not start: ") + openssl.errorString();
        return pair;
    }
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit
        || openssl.exitCode() != 0) {
        pair.m_errorString
            = QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(openssl.readAll());
        return pair;
    }
    pair.m_certificatePem = readAll(pair.m_certificateFile);
    pair.m_keyPem = readAll(pair.m_keyFile);
    // A null certificate means that the bytes did not parse as PEM; the key is only checked for
    // being there.
    if (pair.certificate().isNull() || pair.m_keyPem.isEmpty()) {
        pair.m_errorString = QStringLiteral("openssl wrote no usable PEM files in ") + folder;
        return pair;
    }
    // Set last, so each early return above leaves the pair invalid.
    pair.m_valid = true;
    return pair;
}

bool TestCertificate::copyTo(const QString &folder, QString *certificateFile, QString *keyFile,
                             const QString &certificateName, const QString &keyName) const
{
    const QDir dir(folder);
    const QString certificatePath = dir.absoluteFilePath(certificateName);
    const QString keyPath = dir.absoluteFilePath(keyName);
    if (!writeFile(certificatePath, m_certificatePem) || !writeFile(keyPath, m_keyPem))
        return false;
    // The paths are handed out only after both files were written; either pointer may be null.
    if (certificateFile)
        *certificateFile = certificatePath;
    if (keyFile)
        *keyFile = keyPath;
    return true;
}

} // namespace TestSupport
