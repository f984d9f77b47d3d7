/*
 * Reads the public key and the common name out of DER certificate bytes with OpenSSL. Each reading
 * parses the stored bytes afresh into a handle that frees itself, and bytes that do not parse give
 * an empty result. The two key exports differ in wrapping: one names the algorithm along with the
 * key, the other holds the key alone.
 */
#include "KestrevaneSDK/platform/net/Certificate.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace kestrevane::platform {

namespace {

struct X509Deleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using X509Pointer = std::unique_ptr<X509, X509Deleter>;

X509Pointer parse(const Data& der) {
    // d2i_X509 advances the pointer it is given, so it gets a local one.
    const unsigned char* bytes = der.data();
    return X509Pointer(d2i_X509(nullptr, &bytes, static_cast<long>(der.size())));
}

} // namespace

std::optional<Data> Certificate::subjectPublicKeyInfo() const {
    const auto certificate = parse(der_);
    if (!certificate) return std::nullopt;
    // The null call only measures; the second call writes and advances cursor.
    const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate.get()), nullptr);
    if (length <= 0) return std::nullopt;
    Data out(static_cast<std::size_t>(length));
    unsigned char* cursor = out.data();
    if (i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate.get()), &cursor) != length) return std::nullopt;
    return out;
}

std::optional<Data> Certificate::publicKeyExternalRepresentation() const {
    const auto certificate = parse(der_);
    if (!certificate) return std::nullopt;
    // The key still belongs to the certificate and must not be freed here.
    EVP_PKEY* key = X509_get0_pubkey(certificate.get());
    if (key == nullptr) return std::nullopt;
    const int length = i2d_PublicKey(key, nullptr);
    if (length <= 0) return std::nullopt;
    Data out(static_cast<std::size_t>(length));
    unsigned char* cursor = out.data();
    if (i2d_PublicKey(key, &cursor) != length) return std::nullopt;
    return out;
}

std::string Certificate::subjectSummary() const {
    const auto certificate = parse(der_);
    if (!certificate) return {};
    char buffer[256] = {};
    const int length = X509_NAME_get_text_by_NID(X509_get_subject_name(certificate.get()), NID_commonName, buffer,
                                                 static_cast<int>(sizeof(buffer)));
    if (length <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

} // namespace kestrevane::platform
