#pragma once

#include <QByteArray>
#include <QString>

// A certificate and its private key, both PEM.
struct PemCredentials
{
    QByteArray certificate;
    QByteArray privateKey;
};

// A new self-signed certificate (EC P-256 key, SHA-256, valid from an hour ago for a year) for
// the host name, usable as its own CA certificate by a client. For "localhost" it also names
// the loopback addresses 127.0.0.1 and ::1, so a client that connects by address can verify it.
// Throws VelquinError naming the step of OpenSSL that failed.
PemCredentials MakeSelfSignedCertificate(const QString &hostName);
