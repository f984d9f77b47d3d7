/*
 * Builds a CA, an optional intermediate and a leaf certificate with OpenSSL. generate takes the
 * keys from a process-wide cache, issues the certificates from the CA downwards, since an issuer
 * must exist before what it signs, and writes only the CA to disk. The rest stays in a shared
 * Material, which the digest and DER getters read and from which configure fills a server's SSL
 * context. Failures that generate detects throw std::runtime_error, whereas configure reports them
 * through its result.
 */
#include "testing/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <algorithm>
#include <string>
#include <vector>

namespace kestrevane::testing {

// Held by `TestCertificates::Material`, so not in the file's anonymous namespace.
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using X509Pointer = std::unique_ptr<X509, X509Free>;

namespace {

// Keys live for the whole process (made once; generating RSA keys is slow).
EVP_PKEY* cachedKey(const char* role, TestCertificates::KeyType type) {
    static std::mutex mutex;
    // Allocated once and never deleted, so no destructor runs at exit and the key pointers held by
    // a Material stay valid even during static destruction.
    static std::vector<std::pair<std::string, EVP_PKEY*>>* keys = new std::vector<std::pair<std::string, EVP_PKEY*>>();
    const std::string name = std::string(role) + (type == TestCertificates::KeyType::ec ? "-ec" : "-rsa");
    // Held through generation too, so two threads asking for "leaf-ec" get one key rather than
    // two.
    std::lock_guard lock(mutex);
    for (const auto& [key, value] : *keys) {
        if (key == name) return value;
    }
    EVP_PKEY* key = type == TestCertificates::KeyType::ec ? EVP_EC_gen("P-256") : EVP_RSA_gen(2048);
    if (key == nullptr) throw std::runtime_error("test key generation failed");
    keys->emplace_back(name, key);
    return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context supplies what "hash" and "keyid:always" are worked out from: the subject's
    // public key and the issuer's key identifier.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) throw std::runtime_error("test certificate extension failed");
    // Stores a copy, appended at the end because of the -1, so the original is still ours to free.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

enum class Role { authority, intermediate, leaf };

X509Pointer makeCertificate(EVP_PKEY* key, const char* commonName, Role role, X509* issuer, EVP_PKEY* issuerKey,
                            long notBeforeOffset, long notAfterOffset, bool ecKey) {
    // Certificates of different sets carry the same issuer name, so their serial numbers must
    // differ across the whole process; the atomic counter keeps that true when threads generate at
    // once.
    static std::atomic<long> serial{1000};
    X509Pointer certificate(X509_new());
    X509* x = certificate.get();
    // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
    X509_gmtime_adj(X509_getm_notBefore(x), notBeforeOffset);
    X509_gmtime_adj(X509_getm_notAfter(x), notAfterOffset);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Kestrevane Tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // Without an issuer the certificate names itself as issuer and is signed below with its own
    // key.
    X509* signer = issuer != nullptr ? issuer : x;
    X509_set_issuer_name(x, X509_get_subject_name(signer));
    // Must follow X509_set_pubkey, as the identifier is a hash of the public key. An issuer needs
    // this extension before the next line can refer to it in a certificate it signs.
    addExtension(x, signer, NID_subject_key_identifier, "hash");
    if (issuer != nullptr) addExtension(x, signer, NID_authority_key_identifier, "keyid:always");
    switch (role) {
    case Role::authority:
        addExtension(x, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        break;
    case Role::intermediate:
        // pathlen:0 lets the intermediate sign leaves but no further CA.
        addExtension(x, signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        addExtension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        break;
    case Role::leaf:
        addExtension(x, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(x, signer, NID_key_usage,
                     ecKey ? "critical,digitalSignature" : "critical,digitalSignature,keyEncipherment");
        addExtension(x, signer, NID_ext_key_usage, "serverAuth");
        // A client connecting to an address checks it against the IP entries; the DNS entry serves
        // only the name localhost.
        addExtension(x, signer, NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost");
        break;
    }
    // Signing comes last, since the signature covers all the fields and extensions set above.
    if (X509_sign(x, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) <= 0) {
        throw std::runtime_error("test certificate signing failed");
    }
    return certificate;
}

std::string spkiDigestBase64(EVP_PKEY* key) {
    if (key == nullptr) return {};
    // Without a buffer the call only returns the length. The second call writes and moves cursor
    // past the end, which is why it gets a separate pointer.
    const int length = i2d_PUBKEY(key, nullptr);
    if (length <= 0) return {};
    std::vector<unsigned char> der(static_cast<std::size_t>(length));
    unsigned char* cursor = der.data();
    i2d_PUBKEY(key, &cursor);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_Digest(der.data(), der.size(), digest, &digestLength, EVP_sha256(), nullptr);
    // A SHA-256 digest of 32 bytes needs 4 * ((32 + 2) / 3) = 44 characters; the one extra holds
    // the closing NUL of EVP_EncodeBlock, and the resize cuts it off again.
    std::string encoded(4 * ((digestLength + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest, static_cast<int>(digestLength));
    encoded.resize(static_cast<std::size_t>(written));
    return encoded;
}

constexpr long kDay = 24 * 3600;

} // namespace

// Owns its certificates, but the key pointers are borrowed from cachedKey and must not be freed
// here.
struct TestCertificates::Material {
    EVP_PKEY* caKey = nullptr;
    EVP_PKEY* intermediateKey = nullptr;
    EVP_PKEY* leafKey = nullptr;
    X509Pointer ca;
    X509Pointer intermediate;
    X509Pointer leaf;
};

TestCertificates TestCertificates::generate(const std::string& folder, KeyType keyType, LeafKind leafKind,
                                            Authority authority) {
    auto material = std::make_shared<Material>();
    const bool ec = keyType == KeyType::ec;
    const bool unrelated = authority == Authority::unrelated;
    // The CA key is RSA whatever keyType says; the role string alone decides whether a set shares
    // its CA key with others.
    material->caKey = cachedKey(unrelated ? "unrelated-ca" : "ca", KeyType::rsa);
    material->leafKey = cachedKey("leaf", keyType);
    material->ca = makeCertificate(material->caKey, unrelated ? "Kestrevane Unrelated Test CA" : "Kestrevane Test CA",
                                   Role::authority, nullptr, nullptr, -kDay, 365 * kDay, false);
    switch (leafKind) {
    case LeafKind::caSigned:
        // Starting the validity a day back makes the certificate valid at once, even where clocks
        // differ a little.
        material->leaf = makeCertificate(material->leafKey, "127.0.0.1", Role::leaf, material->ca.get(),
                                         material->caKey, -kDay, 30 * kDay, ec);
        break;
    case LeafKind::intermediateSigned:
        material->intermediateKey = cachedKey("intermediate", KeyType::rsa);
        material->intermediate = makeCertificate(material->intermediateKey, "Kestrevane Test Intermediate",
                                                 Role::intermediate, material->ca.get(), material->caKey, -kDay,
                                                 180 * kDay, false);
        material->leaf = makeCertificate(material->leafKey, "127.0.0.1", Role::leaf, material->intermediate.get(),
                                         material->intermediateKey, -kDay, 30 * kDay, ec);
        break;
    case LeafKind::selfSigned:
        material->leaf = makeCertificate(material->leafKey, "127.0.0.1", Role::leaf, nullptr, nullptr, -kDay,
                                         30 * kDay, ec);
        break;
    case LeafKind::expired:
        // Valid from 30 days ago until yesterday; it is signed as in caSigned, so the dates alone
        // set it apart.
        material->leaf = makeCertificate(material->leafKey, "127.0.0.1", Role::leaf, material->ca.get(),
                                         material->caKey, -30 * kDay, -kDay, ec);
        break;
    }

    TestCertificates certificates;
    certificates.caBundlePath_ = folder + "/ca.pem";
    std::FILE* file = std::fopen(certificates.caBundlePath_.c_str(), "w");
    if (file == nullptr) throw std::runtime_error("cannot write the test CA bundle");
    PEM_write_X509(file, material->ca.get());
    std::fclose(file);
    certificates.material_ = std::move(material);
    return certificates;
}

std::string TestCertificates::leafSPKISHA256Base64() const { return spkiDigestBase64(material_->leafKey); }
std::string TestCertificates::intermediateSPKISHA256Base64() const {
    return spkiDigestBase64(material_->intermediate ? material_->intermediateKey : nullptr);
}
std::string TestCertificates::caSPKISHA256Base64() const { return spkiDigestBase64(material_->caKey); }

Data TestCertificates::leafCertificateDER() const {
    const int length = i2d_X509(material_->leaf.get(), nullptr);
    Data der(static_cast<std::size_t>(std::max(length, 0)));
    unsigned char* cursor = der.data();
    i2d_X509(material_->leaf.get(), &cursor);
    return der;
}

Data TestCertificates::leafPublicKeyExternalRepresentation() const {
    const int length = i2d_PublicKey(material_->leafKey, nullptr);
    Data bytes(static_cast<std::size_t>(std::max(length, 0)));
    unsigned char* cursor = bytes.data();
    i2d_PublicKey(material_->leafKey, &cursor);
    return bytes;
}

bool TestCertificates::configure(SSL_CTX* context) const {
    if (SSL_CTX_use_certificate(context, material_->leaf.get()) != 1) return false;
    if (SSL_CTX_use_PrivateKey(context, material_->leafKey) != 1) return false;
    // Comes after the leaf is installed, because the chain belongs to the context's current
    // certificate. add1 takes its own reference, so Material keeps ownership of the intermediate.
    if (material_->intermediate && SSL_CTX_add1_chain_cert(context, material_->intermediate.get()) != 1) return false;
    return SSL_CTX_check_private_key(context) == 1;
}

} // namespace kestrevane::testing
