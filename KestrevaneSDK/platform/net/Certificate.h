#pragma once
// An X.509 certificate as a server presented it (DER bytes), with the few readings that
// trust decisions need.
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/Data.h"

namespace kestrevane::platform {

class Certificate {
public:
    explicit Certificate(Data der) : der_(std::move(der)) {}

    /// The DER encoding.
    const Data& derData() const { return der_; }
    /// The DER SubjectPublicKeyInfo of the certificate's key; nullopt when the bytes are not
    /// a certificate.
    std::optional<Data> subjectPublicKeyInfo() const;
    /// The key in its external form: PKCS #1 RSAPublicKey for RSA, the uncompressed point
    /// for EC; nullopt when the bytes are not a certificate or the key cannot be exported.
    std::optional<Data> publicKeyExternalRepresentation() const;
    /// The subject's common name; "" when absent or unreadable.
    std::string subjectSummary() const;

    friend bool operator==(const Certificate&, const Certificate&) = default;

private:
    Data der_;
};

} // namespace kestrevane::platform
