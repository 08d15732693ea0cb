// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QString>

namespace TestSupport {

// A self-signed certificate for CN=localhost (valid two days) and its unencrypted RSA 2048
// private key, as PEM files made by the openssl command-line tool:
//   openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 2 -keyout K -out C
//
//     const TestCertificate &pair = TestCertificate::shared();
//     QVERIFY2(pair.isValid(), qPrintable(pair.errorString()));
//     server.setCertificateFile(pair.certificateFile());
//     server.setKeyFile(pair.keyFile());
//
// Tests that replace or remove the files work on copies (copyTo) or on their own pair
// (create), never on the shared files.
class TestCertificate
{
public:
    // The process's pair, made once on first use in a temporary folder that lives until exit.
    static const TestCertificate &shared();
    // Makes a new pair as folder/certificateName and folder/keyName.
    static TestCertificate create(const QString &folder,
                                  const QString &certificateName = QStringLiteral("cert.pem"),
                                  const QString &keyName = QStringLiteral("key.pem"));

    bool isValid() const { return m_valid; }
    QString errorString() const { return m_errorString; }

    QString certificateFile() const { return m_certificateFile; }
    QString keyFile() const { return m_keyFile; }
    QByteArray certificatePem() const { return m_certificatePem; }
    QByteArray keyPem() const { return m_keyPem; }
    QSslCertificate certificate() const { return QSslCertificate(m_certificatePem, QSsl::Pem); }

    // Writes the two PEM texts to files in folder; returns their paths through the pointers.
    bool copyTo(const QString &folder, QString *certificateFile, QString *keyFile,
                const QString &certificateName = QStringLiteral("cert.pem"),
                const QString &keyName = QStringLiteral("key.pem")) const;

private:
    bool m_valid = false;
    QString m_errorString;
    QString m_certificateFile;
    QString m_keyFile;
    QByteArray m_certificatePem;
    QByteArray m_keyPem;
};

// Writes bytes to fileName, replacing it; false on failure.
bool writeFile(const QString &fileName, const QByteArray &bytes);

} // namespace TestSupport
