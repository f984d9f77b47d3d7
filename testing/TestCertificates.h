#pragma once
// Certificates for the local HTTPS backend: a CA (the trust anchor tests hand to their URL
// sessions) and a server certificate for 127.0.0.1, ::1 and localhost, written as PEM files
// into a folder. Keys are made once per process and reused: every set made with the same
// authority has the same CA key and name, so its CA vouches for the other sets' servers too.
#include <memory>
#include <string>

#include "KestrevaneSDK/platform/foundation/Data.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace kestrevane::testing {

class TestCertificates {
public:
    enum class KeyType { rsa, ec };
    enum class LeafKind {
        caSigned,           // signed by the CA: trusted with the CA bundle
        intermediateSigned, // signed by an intermediate CA that the server sends along
        selfSigned,         // signed by itself: never trusted
        expired,            // signed by the CA, validity ended yesterday
    };
    enum class Authority {
        shared,    // the CA every set made with it has (the local backend's)
        unrelated, // a CA of its own key and name: it vouches for no server of a shared set
    };

    /// Makes the CA, the optional intermediate and the leaf (RSA 2048 or EC P-256 key), and
    /// writes "ca.pem" into `folder`.
    static TestCertificates generate(const std::string& folder, KeyType keyType = KeyType::rsa,
                                     LeafKind leafKind = LeafKind::caSigned, Authority authority = Authority::shared);

    /// The PEM file holding the CA certificate.
    const std::string& caBundlePath() const { return caBundlePath_; }
    /// Base64 of the SHA-256 of the leaf's DER SubjectPublicKeyInfo.
    std::string leafSPKISHA256Base64() const;
    /// The same for the intermediate (empty without one) and for the CA.
    std::string intermediateSPKISHA256Base64() const;
    std::string caSPKISHA256Base64() const;
    Data leafCertificateDER() const;
    /// The leaf key's external form (PKCS #1 for RSA, the uncompressed point for EC).
    Data leafPublicKeyExternalRepresentation() const;

    /// Installs the leaf, its key and the chain the server sends into `context`.
    bool configure(SSL_CTX* context) const;

private:
    struct Material;
    std::shared_ptr<const Material> material_;
    std::string caBundlePath_;
};

} // namespace kestrevane::testing
