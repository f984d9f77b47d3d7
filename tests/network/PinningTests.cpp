// Server-key pinning with real certificates: the leaf's SubjectPublicKeyInfo digest must be
// among the pins, on every connection to the API host.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/network/NetworkSessionDelegate.h"
#include "KestrevaneSDK/network/PublicKeyPinning.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/util/Atomic.h"
#include "testing/ServiceKeyMaker.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "tests/network/TransferTestSupport.h"

namespace kestrevane::testing {
namespace {

using Answer = nlohmann::ordered_json;
using KeyType = TestCertificates::KeyType;
using LeafKind = TestCertificates::LeafKind;

// Sends real requests from the client to local TLS backends and compares the outcome with the pins
// and CA bundle in force. A refusal has to show twice where the server's request count is checked:
// in the answer the caller gets, and in a count that did not rise. Pins are set on the entry
// object and the CA bundle on the client, so a test can change either one between two requests.
// The last test makes no connection and hands built challenges straight to the decision function.
class PinningTest : public TransferTest {
protected:
    void TearDown() override {
        // std::nullopt means no pins are set; it is cleared before the base fixture is torn down,
        // so no test leaves its pins behind.
        entry().sslPinningHashKeys.setWrappedValue(std::nullopt);
        TransferTest::TearDown();
    }

    // Points the library at `server` with a session, as its API host.
    void useAPIHost(const LocalBackend& server) {
        // The backend's certificate comes from a test CA, so without this bundle the chain would
        // be refused whatever the pins say.
        network().setCABundlePath(server.caBundlePath());
        // The service key is made from the server's host, and this is what turns API requests to
        // that server.
        entry().initWith(ServiceKeyMaker::make(server.host()), std::nullopt, user("user-1"));
        // With a session in place the ping goes out by itself; an opening request would add to the
        // request count the tests compare.
        giveSession();
    }
    // The status a page request to the API host gets ("0" when the connection is refused).
    std::string pageStatus() {
        // Stays empty until the completion runs, which lets the wait below tell "no answer yet"
        // from any status.
        std::optional<Answer> answer;
        WebViewRequest request;
        request.url = "ping";
        request.method = "GET";
        // A refused connection also arrives as a value, with status "0", and not as an error, so
        // value() is read without a check.
        network().webViewRequest(request, [&](Result<Answer, NetworkError> result) { answer = result.value(); });
        EXPECT_TRUE(waitFor([&] { return answer.has_value(); }));
        // "none" keeps a timeout apart from "0": a request that never completes cannot pass for a
        // refused connection.
        return answer ? answer->at("status").get<std::string>() : "none";
    }
};

TEST_F(PinningTest, OnlyTheTrustedLeafsOwnKeyPasses) {
    struct Case {
        const char* name;
        KeyType keyType;
        LeafKind leafKind;
        // A function and not a list, because each case starts its own server and the digests are
        // known only once that server has its certificates.
        std::function<std::vector<std::string>(const LocalBackend&)> pins;
        bool passes;
    };
    // A well-formed pin of another server's key, used below to show that the EC leaf is not
    // accepted on a pin that belongs elsewhere.
    const std::string rsaLeafPin = backend.leafSPKISHA256Base64();
    // To pass, a chain must be trusted and, if there are pins, the leaf's digest must be among
    // them. Self-signed and expired leaves fail with the right pin, and pins of the CA or
    // intermediate fail on a good chain. An entry may carry a prefix such as "sha256/", but it
    // must hold the whole digest: a SHA-256 in Base64 has 44 characters, so the first 30 do not
    // match. An empty list pins nothing.
    const Case cases[] = {
        {"leaf pin", KeyType::rsa, LeafKind::caSigned, [](auto& s) { return std::vector{s.leafSPKISHA256Base64()}; }, true},
        {"leaf pin after a prefix", KeyType::rsa, LeafKind::caSigned,
         [](auto& s) { return std::vector<std::string>{"other", "sha256/" + s.leafSPKISHA256Base64()}; }, true},
        {"part of the leaf pin", KeyType::rsa, LeafKind::caSigned,
         [](auto& s) { return std::vector{s.leafSPKISHA256Base64().substr(0, 30)}; }, false},
        {"the CA's pin", KeyType::rsa, LeafKind::caSigned, [](auto& s) { return std::vector{s.caSPKISHA256Base64()}; }, false},
        {"the intermediate's pin only", KeyType::rsa, LeafKind::intermediateSigned,
         [](auto& s) { return std::vector{s.intermediateSPKISHA256Base64()}; }, false},
        {"leaf pin behind an intermediate", KeyType::rsa, LeafKind::intermediateSigned,
         [](auto& s) { return std::vector{s.leafSPKISHA256Base64()}; }, true},
        {"self-signed leaf with its own pin", KeyType::rsa, LeafKind::selfSigned,
         [](auto& s) { return std::vector{s.leafSPKISHA256Base64()}; }, false},
        {"expired leaf with its own pin", KeyType::rsa, LeafKind::expired,
         [](auto& s) { return std::vector{s.leafSPKISHA256Base64()}; }, false},
        {"EC leaf pin", KeyType::ec, LeafKind::caSigned, [](auto& s) { return std::vector{s.leafSPKISHA256Base64()}; }, true},
        {"EC leaf with an RSA pin", KeyType::ec, LeafKind::caSigned,
         [rsaLeafPin](auto&) { return std::vector{rsaLeafPin}; }, false},
        {"empty pin list", KeyType::rsa, LeafKind::caSigned, [](auto&) { return std::vector<std::string>{}; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case means a new handshake, and a request count that starts at
        // zero.
        LocalBackend server(LocalBackend::Options{true, c.keyType, c.leafKind});
        server.route("GET", "/v2/ping", BackendAnswer::jsonText("{}"));
        entry().sslPinningHashKeys.setWrappedValue(c.pins(server));
        useAPIHost(server);
        EXPECT_EQ(pageStatus(), c.passes ? "200" : "0");
        // Status "0" alone could come from other failures; a count of 0 shows that the connection
        // was refused before the request was sent.
        EXPECT_EQ(server.requestCount(), c.passes ? 1u : 0u);
        // Done while this case's server still exists, as the next round points the same client at
        // another one.
        NetworkServiceTestAccess::reset(network());
    }
}

TEST_F(PinningTest, PinsAreReadAtEveryConnectionSoPinsSetLaterApply) {
    // "Connection: close" makes every ping open a new connection. On a kept-alive one the later
    // pings could skip the handshake, and with it the pin check.
    backend.route("GET", "/v2/ping", BackendAnswer::jsonText("{}").withHeader("Connection", "close"));
    useAPIHost(backend);
    EXPECT_EQ(pageStatus(), "200"); // the client's session exists from here on

    // The CA's digest is genuine but not the leaf's, so it must refuse; nothing but the pins has
    // changed since the ping that passed.
    entry().sslPinningHashKeys.setWrappedValue(std::vector<std::string>{backend.caSPKISHA256Base64()});
    EXPECT_EQ(pageStatus(), "0");
    // A refusal does not stick: the right pin is enough for the next connection, with no new
    // setup.
    entry().sslPinningHashKeys.setWrappedValue(std::vector<std::string>{backend.leafSPKISHA256Base64()});
    EXPECT_EQ(pageStatus(), "200");
}

// A CA change reaches every connection: neither the kept-alive connection nor a TLS session
// made under the former CA lets a server the new CA does not vouch for through, not even one
// whose leaf matches the pins.
TEST_F(PinningTest, ACAChangeAppliesToConnectionsMadeUnderTheFormerCA) {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char folder[] = "/tmp/kestrevane-unrelated-ca-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const auto unrelated = TestCertificates::generate(folder, KeyType::rsa, LeafKind::caSigned,
                                                      TestCertificates::Authority::unrelated);
    backend.route("GET", "/v2/ping", BackendAnswer::jsonText("{}"));
    for (const char* name : {"a", "b", "c"}) {
        backend.route("GET", std::string("/media/") + name + ".bin", BackendAnswer::bytes("file"));
    }
    // The pins match the leaf throughout, so a refusal below can only come from the CA.
    entry().sslPinningHashKeys.setWrappedValue(std::vector<std::string>{backend.leafSPKISHA256Base64()});
    useAPIHost(backend);
    // Downloads run on a session of their own; each file is new, so none comes from the cache.
    auto fetch = [&](const std::string& name) {
        // Shared with the completion, so the flag outlives this call if the answer comes after the
        // wait has given up.
        auto ok = std::make_shared<Atomic<std::optional<bool>>>();
        network().getFile(backend.url("/media/" + name + ".bin"), [ok](NetworkService::DownloadResult<std::string> result) {
            ok->setWrappedValue(result.isSuccess());
        });
        EXPECT_TRUE(waitFor([&] { return ok->wrappedValue().has_value(); }));
        return ok->wrappedValue().value_or(false);
    };
    // Both the page session and the download session must first succeed, or there would be no
    // earlier connection to reuse and the refusals below would prove nothing.
    ASSERT_EQ(pageStatus(), "200");
    ASSERT_TRUE(fetch("a"));
    const auto served = backend.requestCount();

    network().setCABundlePath(unrelated.caBundlePath());
    EXPECT_EQ(pageStatus(), "0");
    EXPECT_FALSE(fetch("b"));
    // Compared with the count taken before the change: a request sent over an old connection would
    // raise it even if its answer were then dropped.
    EXPECT_EQ(backend.requestCount(), served) << "no request reached the server";

    // Going back to the right CA restores both paths, so the refusals were not lasting damage to
    // the client.
    network().setCABundlePath(backend.caBundlePath());
    EXPECT_EQ(pageStatus(), "200");
    EXPECT_TRUE(fetch("c"));
    std::filesystem::remove_all(folder);
}

TEST_F(PinningTest, DownloadsOnOtherSessionsArePinnedOnlyToTheAPIHost) {
    useAPIHost(backend);
    backend.route("GET", "/media/f.bin", BackendAnswer::bytes("file"));
    LocalBackend cdn(LocalBackend::Options{false});
    cdn.route("GET", "/media/f.bin", BackendAnswer::bytes("file"));
    entry().sslPinningHashKeys.setWrappedValue(std::vector<std::string>{backend.caSPKISHA256Base64()}); // wrong for the API host

    auto fetch = [&](const platform::URL& url) {
        // The completion may run on any queue.
        auto ok = std::make_shared<Atomic<std::optional<bool>>>();
        network().getFile(url, [ok](NetworkService::DownloadResult<std::string> result) {
            ok->setWrappedValue(result.isSuccess());
        });
        EXPECT_TRUE(waitFor([&] { return ok->wrappedValue().has_value(); }));
        return ok->wrappedValue().value_or(false);
    };
    EXPECT_FALSE(fetch(backend.url("/media/f.bin")));
    // The same wrong pins are still set; only the host differs from the refused download.
    EXPECT_TRUE(fetch(cdn.url("/media/f.bin")));
    entry().sslPinningHashKeys.setWrappedValue(std::vector<std::string>{backend.leafSPKISHA256Base64()});
    // The same URL now loads, which shows that the first refusal came from the pin and not from
    // the route.
    EXPECT_TRUE(fetch(backend.url("/media/f.bin")));
}

TEST_F(PinningTest, TheDecisionRefusesAnythingButATrustedServer) {
    const std::string leafPin = backend.leafSPKISHA256Base64();
    auto trust = std::make_shared<platform::ServerTrust>();
    trust->host = "127.0.0.1";
    trust->certificates = {platform::Certificate(backend.leafCertificateDER())};
    // The chain's verdict is set by hand, while the certificate is the backend's real one, so its
    // key gives the digest in leafPin.
    trust->isTrusted = true;
    platform::URLAuthenticationChallenge challenge;
    challenge.protectionSpace.authenticationMethod = std::string(platform::URLAuthenticationMethodServerTrust);
    challenge.protectionSpace.serverTrust = trust;
    using Disposition = platform::AuthChallengeDisposition;

    auto accepted = dispositionAndCredential(challenge, std::vector<std::string>{leafPin});
    EXPECT_EQ(accepted.first, Disposition::useCredential);
    ASSERT_TRUE(accepted.second);
    // The credential must carry the very trust object of the challenge, not a copy.
    EXPECT_EQ(accepted.second->serverTrust, trust);
    // Without pins a trusted chain is enough.
    EXPECT_EQ(dispositionAndCredential(challenge, std::nullopt).first, Disposition::useCredential);
    EXPECT_EQ(publicKeyPin(*trust->certificates[0].subjectPublicKeyInfo()), leafPin);

    auto other = challenge;
    // Refused for its method alone, as trust is unchanged and an empty pin list lets a trusted
    // server through.
    other.protectionSpace.authenticationMethod = std::string(platform::URLAuthenticationMethodClientCertificate);
    EXPECT_EQ(dispositionAndCredential(other, std::vector<std::string>{}).first, Disposition::cancelAuthenticationChallenge);
    // Starts again from the accepted challenge, so that the missing trust is the only thing wrong.
    other = challenge;
    other.protectionSpace.serverTrust.reset();
    EXPECT_EQ(dispositionAndCredential(other, std::nullopt).first, Disposition::cancelAuthenticationChallenge);
    // A copy, because the challenge shares its trust by pointer and a change in place would alter
    // the original too.
    auto untrusted = std::make_shared<platform::ServerTrust>(*trust);
    untrusted->isTrusted = false;
    other.protectionSpace.serverTrust = untrusted;
    EXPECT_EQ(dispositionAndCredential(other, std::vector<std::string>{leafPin}).first,
              Disposition::cancelAuthenticationChallenge);
    // Still marked as trusted, and no pins are set: a chain without a leaf is refused even when
    // there is nothing to compare.
    auto empty = std::make_shared<platform::ServerTrust>(*trust);
    empty->certificates.clear();
    other.protectionSpace.serverTrust = empty;
    EXPECT_EQ(dispositionAndCredential(other, std::nullopt).first, Disposition::cancelAuthenticationChallenge);
}

} // namespace
} // namespace kestrevane::testing
