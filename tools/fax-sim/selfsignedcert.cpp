/*
 * Creates a self-signed EC certificate for a host name and returns it with its private key as PEM
 * bytes. The key is generated first; the certificate then gets its version, serial, validity,
 * public key, a subject that doubles as issuer, and its extensions, and is signed with that same
 * key. Both objects are then written to memory BIOs and copied out. Each failed step throws
 * through `fail`, and the unique_ptr deleters free every OpenSSL object on any exit.
 */
#include "selfsignedcert.h"

#include "common/velquinerror.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

// Takes the free function as a template argument, so each unique_ptr type frees its object with no
// state stored per pointer.
template <typename T, void (*Free)(T *)> struct Deleter
{
    void operator()(T *p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BigNumPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

// BIO_free returns int and so cannot be the `void (*)(T *)` that Deleter takes; this wrapper drops
// the result.
void freeBio(BIO *bio)
{
    BIO_free(bio);
}
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, freeBio>>;

// Reads only the oldest queued OpenSSL error; with an empty queue the reason reads "?", as in
// "signing failed: ?".
QString openSslError(const char *step)
{
    const unsigned long code = ERR_get_error();
    char text[256] = {};
    if (code != 0)
        ERR_error_string_n(code, text, sizeof text);
    return QStringLiteral("%1 failed: %2")
        .arg(QLatin1String(step), code != 0 ? QString::fromLatin1(text) : QStringLiteral("?"));
}

bool addExtension(X509 *cert, int nid, const QByteArray &value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is both issuer and subject; the "hash" key identifier is computed from the
    // subject's public key, so X509_set_pubkey must run before any extension is added.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData());
    if (!ext)
        return false;
    // -1 appends the extension; X509_add_ext stores its own copy, so the local one is freed
    // whether or not adding succeeded.
    const bool added = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return added;
}

QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    // Points into the BIO's own buffer without copying; the QByteArray built from it copies the
    // bytes before the BIO is freed.
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

} // namespace

PemCredentials MakeSelfSignedCertificate(const QString &hostName)
{
    auto fail = [](const char *step) { throw VelquinError(openSslError(step)); };

    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        fail("EC key generation");
    CertPtr cert(X509_new());
    // Version 2 is the zero-based value for X.509 v3, which extensions require.
    if (!cert || X509_set_version(cert.get(), 2) != 1)
        fail("certificate creation");

    BigNumPtr serial(BN_new());
    // 63 random bits keep the serial positive and below 2^63.
    if (!serial || BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())))
        fail("serial number");
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
    if (X509_set_pubkey(cert.get(), key.get()) != 1)
        fail("public key");

    const QByteArray host = hostName.toUtf8();
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>("Velquin fax-sim"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(host.constData()), -1, -1,
                               0);
    if (X509_set_issuer_name(cert.get(), name) != 1)
        fail("issuer name");

    QByteArray altNames = "DNS:" + host;
    if (hostName == u"localhost")
        altNames += ",IP:127.0.0.1,IP:::1";
    if (!addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
        !addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign") ||
        !addExtension(cert.get(), NID_ext_key_usage, "serverAuth") ||
        !addExtension(cert.get(), NID_subject_key_identifier, "hash") ||
        !addExtension(cert.get(), NID_subject_alt_name, altNames))
        fail("certificate extensions");

    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        fail("signing");

    BioPtr certBio(BIO_new(BIO_s_mem()));
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    // The private key is written without a cipher, as plain PEM.
    if (!certBio || !keyBio || PEM_write_bio_X509(certBio.get(), cert.get()) != 1 ||
        PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
            1)
        fail("PEM output");
    return PemCredentials{bioBytes(certBio.get()), bioBytes(keyBio.get())};
}
