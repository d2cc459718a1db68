/*
 * Runs the openssl command line to write a key and certificate into the caller's folder, then
 * loads both into a copy of the default TLS configuration.
 */
#pragma once

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// A self-signed server certificate made with the openssl tool in `dir`, for the names
// in `subjectAltName` ("IP:127.0.0.1", "DNS:localhost"); none when openssl is missing
// or fails.
inline std::optional<QSslConfiguration> selfSignedServerTls(const QTemporaryDir &dir, const QString &subjectAltName)
{
    const QString certPath = dir.filePath(QStringLiteral("cert.pem"));
    const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    // With -nodes the key is written unencrypted, so it can be read below without a passphrase.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=mini-installer test",
                   "-addext", "subjectAltName=" + subjectAltName, "-keyout", keyPath, "-out", certPath});
    // The wait also returns false when the program could not be started, which covers a missing
    // openssl.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        return std::nullopt;
    QFile certFile(certPath);
    QFile keyFile(keyPath);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return std::nullopt;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(&certFile));
    tls.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa));
    // Content that cannot be parsed gives a null certificate or key, not an error.
    if (tls.localCertificate().isNull() || tls.privateKey().isNull())
        return std::nullopt;
    return tls;
}
