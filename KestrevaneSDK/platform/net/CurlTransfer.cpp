/*
 * Runs one URLSessionTask over one curl easy handle, from set-up to outcome. Preparation turns the
 * request into curl options; the curl callbacks then gather header fields into a response and pass
 * the body on to memory, a temporary file or the delegate; completion maps curl's result to an
 * outcome for the task. Redirects and server trust are put to the delegate while the engine thread
 * waits for the answer, whereas a streaming response pauses the transfer without blocking that
 * thread. Delegate calls run on the session's delegate queue.
 */
#include "KestrevaneSDK/platform/net/CurlTransfer.h"
#include "KestrevaneSDK/platform/foundation/AsciiText.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>

#include "KestrevaneSDK/platform/net/URLSession.h"
#include "KestrevaneSDK/platform/net/URLSessionEngine.h"

namespace kestrevane::platform {

namespace {

// Accepts a non-empty HTTP token. Methods and field names must pass it, so that a space, a colon
// or a line break cannot get into the request line or a field name.
bool isToken(std::string_view text) {
    if (text.empty()) return false;
    // Letters, digits and "!#$%&'*+-.^_`|~", by byte value.
    static constexpr auto kTokenBytes = [] {
        std::array<bool, 256> bytes{};
        for (int c = 'a'; c <= 'z'; ++c) bytes[static_cast<std::size_t>(c)] = true;
        for (int c = 'A'; c <= 'Z'; ++c) bytes[static_cast<std::size_t>(c)] = true;
        for (int c = '0'; c <= '9'; ++c) bytes[static_cast<std::size_t>(c)] = true;
        for (char c : std::string_view("!#$%&'*+-.^_`|~")) bytes[static_cast<unsigned char>(c)] = true;
        return bytes;
    }();
    // The index goes through unsigned char, since a byte above 127 could otherwise become a
    // negative index.
    return std::all_of(text.begin(), text.end(), [](char c) { return kTokenBytes[static_cast<unsigned char>(c)]; });
}

// A line break would end the field early and start another one; a zero byte would cut the C string
// handed to curl.
bool isSafeHeaderValue(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}



// The first call only measures; the second writes through cursor, which i2d_X509 advances. A
// certificate that cannot be encoded gives empty data.
Data derOf(X509* certificate) {
    const int length = i2d_X509(certificate, nullptr);
    if (length <= 0) return {};
    Data der(static_cast<std::size_t>(length));
    unsigned char* cursor = der.data();
    i2d_X509(certificate, &cursor);
    return der;
}

// Marks a TLS connection whose trust this session evaluated and accepted; a connection without
// the mark (a resumed session) is evaluated before its first request.
int trustMarkIndex() {
    // One slot for the whole process, so that a mark set by one transfer is found by another that
    // uses the same connection.
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// The connection's own pointer serves as the mark; only null or not null is ever read back.
void markTrustEvaluated(SSL* ssl) { SSL_set_ex_data(ssl, trustMarkIndex(), ssl); }

bool isTrustEvaluated(SSL* ssl) { return SSL_get_ex_data(ssl, trustMarkIndex()) != nullptr; }

// OpenSSL calls this in place of its own chain check. The argument is the engine, so the transfer
// is looked up by the connection's SSL_CTX; when none is found, OpenSSL's plain verification
// decides and no delegate is asked.
int verifyCallback(X509_STORE_CTX* context, void* argument) {
    auto* engine = static_cast<URLSessionEngine*>(argument);
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
    CurlTransfer* transfer = ssl != nullptr ? engine->transferForTLSContext(SSL_get_SSL_CTX(ssl)) : nullptr;
    if (transfer == nullptr) return X509_verify_cert(context) == 1 ? 1 : 0;
    return transfer->verify(context);
}

CURLcode tlsContextCallback(CURL*, void* tlsContext, void* argument) {
    auto* transfer = static_cast<CurlTransfer*>(argument);
    // Registered before the handshake starts, so that verifyCallback can find this transfer by its
    // context.
    transfer->engine().registerTLSContext(tlsContext, transfer->identifier());
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(tlsContext), &verifyCallback, &transfer->engine());
    return CURLE_OK;
}

// In "HTTP/1.1 404 Not Found" the space is at 8 and the three characters after it give 404. A line
// too short for three digits, or without a number there, gives 0.
int statusOfLine(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) return 0;
    int status = 0;
    const auto digits = line.substr(space + 1, 3);
    if (std::from_chars(digits.data(), digits.data() + digits.size(), status).ec != std::errc()) return 0;
    return status;
}

// Other 3xx codes, such as 304, count as ordinary answers.
bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A delegate's answer (to a redirect or a trust challenge), handed from the delegate queue
// to the engine thread that waits for it. The first answer counts.
template <typename T>
struct DelegateAnswer {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<T> value;

    void give(T answer) {
        std::lock_guard lock(mutex);
        if (!value) value = answer;
        answered.notify_all();
    }
    /// Waits until the answer arrives, `deadline` passes or `stop()` holds; the answer, if any.
    template <typename Stop>
    std::optional<T> await(CurlTransfer::Clock::time_point deadline, Stop stop) {
        std::unique_lock lock(mutex);
        while (!value && !stop() && CurlTransfer::Clock::now() < deadline) {
            // Woken by give, or after 20 ms at the latest, because a change of stop() comes
            // without a signal.
            answered.wait_for(lock, std::chrono::milliseconds(20));
        }
        // An answer that came in just as the wait ended still counts.
        return value;
    }
};

} // namespace

CurlTransfer::CurlTransfer(URLSessionEngine& engine, std::shared_ptr<URLSessionTask> task,
                           std::weak_ptr<URLSession> session)
    : engine_(engine), task_(std::move(task)), session_(std::move(session)) {}

// The handle goes back first, while the header list it points to still exists. The temporary file
// is removed unless finishWith has handed it over and cleared filePath_.
CurlTransfer::~CurlTransfer() {
    // Back to the engine, reset: nothing of this request (headers, body, callbacks) stays.
    engine_.recycleEasyHandle(easy_);
    if (headerList_ != nullptr) curl_slist_free_all(headerList_);
    if (file_ != nullptr) std::fclose(file_);
    if (!filePath_.empty()) ::unlink(filePath_.c_str());
}

std::uint64_t CurlTransfer::identifier() const { return task_->taskIdentifier(); }

// Checks the request and sets the curl options for it before anything is sent. Whatever was
// created before an error is returned, such as the header list or the temporary file, is left to
// the destructor.
std::optional<URLError> CurlTransfer::prepare() {
    const URLRequest& request = task_->originalRequest();
    const URL& url = request.url;
    const auto scheme = url.scheme() ? asciiLowercased(*url.scheme()) : std::string();
    if (scheme != "http" && scheme != "https") return URLError::make(URLError::Code::unsupportedURL, url);
    if (!url.host()) return URLError::make(URLError::Code::badURL, url, "no host");
    if (!isToken(request.httpMethod)) return URLError::make(URLError::Code::badURL, url, "invalid HTTP method");

    easy_ = engine_.takeEasyHandle();
    if (easy_ == nullptr) return URLError::make(URLError::Code::unknown, url, "no transfer handle");

    const auto& configuration = engine_.configuration();
    // The shorter limit wins: a session value of 60 and a request value of 15 give 15. A session
    // value of zero or less counts as 60, and a request value of zero or less is ignored.
    idleTimeout_ = configuration.timeoutIntervalForRequest > 0 ? configuration.timeoutIntervalForRequest : 60;
    if (request.timeoutInterval > 0) idleTimeout_ = std::min(idleTimeout_, request.timeoutInterval);
    // At least one millisecond, because curl takes a connect timeout of 0 as a wish for its own
    // default.
    const auto idleMilliseconds = static_cast<long>(std::max(1.0, idleTimeout_ * 1000));

    // The address without its fragment, which is never sent.
    const std::string& address = url.absoluteString();
    // Without a fragment, find gives npos and the whole address is taken.
    urlText_.assign(address, 0, address.find('#'));

    curl_easy_setopt(easy_, CURLOPT_URL, urlText_.c_str());
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    // Keeps curl from using signals for its timeouts, which does not suit a process with several
    // threads.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect cannot lead to another scheme such as file or ftp.
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // curl follows redirects by itself; onHeader stops it at the head of one that the delegate
    // refuses.
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 16L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, idleMilliseconds);
    // The limit for the whole transfer, redirects included. A value of zero or less, or from 1e9
    // seconds up, sets no such limit.
    if (configuration.timeoutIntervalForResource > 0 && configuration.timeoutIntervalForResource < 1e9) {
        curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(configuration.timeoutIntervalForResource * 1000));
    }

    // TLS: always verified. A new connection may resume an earlier TLS session of its host;
    // its trust is evaluated all the same (a full handshake in the verify callback, a resumed
    // one before its first request), so every new connection is evaluated and shown to the
    // delegate.
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    // Makes curl match the certificate's names against the host itself, besides the check in
    // evaluateTrust.
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (configuration.caBundlePath) curl_easy_setopt(easy_, CURLOPT_CAINFO, configuration.caBundlePath->c_str());
    curl_easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, &tlsContextCallback);
    curl_easy_setopt(easy_, CURLOPT_SSL_CTX_DATA, this);
    // Runs when a connection is ready and before the request goes out on it, reused connections
    // included, so a refusal there keeps the request from being sent.
    curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &CurlTransfer::prerequestCallback);
    curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);

    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::headerCallback);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::writeCallback);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::progressCallback);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    // curl calls the progress callback only while progress is not switched off.
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);

    // Method and body.
    const std::string& method = request.httpMethod;
    // Body parts take precedence over httpBody, and a HEAD request sends neither.
    if (request.httpBodyParts && method != "HEAD") {
        bodyParts_ = std::make_unique<BodyPartsStream>();
        // The files are measured now, because the total is announced to curl below, before the
        // first byte is read.
        if (auto unreadable = bodyParts_->open(*request.httpBodyParts)) {
            return URLError::make(URLError::Code::cannotOpenFile, url, "cannot read " + *unreadable);
        }
        if (method == "POST") {
            curl_easy_setopt(easy_, CURLOPT_POST, 1L);
        } else {
            curl_easy_setopt(easy_, CURLOPT_POST, 1L);
            // CURLOPT_POST brings the upload behaviour; this replaces only the method word on the
            // request line.
            curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyParts_->size()));
        curl_easy_setopt(easy_, CURLOPT_READFUNCTION, &CurlTransfer::readCallback);
        curl_easy_setopt(easy_, CURLOPT_READDATA, this);
        curl_easy_setopt(easy_, CURLOPT_SEEKFUNCTION, &CurlTransfer::seekCallback);
        curl_easy_setopt(easy_, CURLOPT_SEEKDATA, this);
    } else if (request.httpBody) {
        requestBody_ = *request.httpBody;
    }
    if (bodyParts_) {
        // Set above.
    } else if (method == "HEAD") {
        curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    } else if (method == "POST" || request.httpBody) {
        if (method == "POST") {
            curl_easy_setopt(easy_, CURLOPT_POST, 1L);
        } else {
            // POSTFIELDS below would make the request a POST, so the method word is set
            // separately. A GET with a body takes this path too.
            curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        // Given explicitly, because a body may contain zero bytes, where a measured C string would
        // stop.
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(requestBody_.size()));
        // curl does not copy these bytes: requestBody_ must stay as it is until the transfer has
        // ended.
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, requestBody_.empty() ? "" : reinterpret_cast<const char*>(requestBody_.data()));
    } else if (method != "GET") {
        curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else {
        curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    }

    // Header fields: the session's extra fields the request does not set, then the
    // request's own, in order; an empty "Expect" unless one of them sets it. A field that
    // could split the request is left out.
    const HTTPHeaders& own = request.allHTTPHeaderFields;
    bool expectSet = own.contains("Expect");
    std::string line;
    auto appendField = [&](const std::string& name, const std::string& value) {
        if (!isToken(name) || !isSafeHeaderValue(value)) return;
        line.assign(name);
        if (!value.empty()) {
            line.append(": ").append(value);
        } else {
            // In curl's list syntax "Name;" sends a field with an empty value, while "Name:" drops
            // a field that curl would add itself. Expect takes the second form, so that curl does
            // not hold the body back for a 100 Continue.
            line.push_back(HTTPHeaders::namesEqual(name, "Expect") ? ':' : ';');
        }
        // curl_slist_append copies the text, so line can be used again for the next field.
        headerList_ = curl_slist_append(headerList_, line.c_str());
    };
    for (const auto& [name, value] : configuration.httpAdditionalHeaders) {
        if (own.contains(name)) continue;
        expectSet = expectSet || HTTPHeaders::namesEqual(name, "Expect");
        appendField(name, value);
    }
    for (const auto& [name, value] : own) appendField(name, value);
    if (!expectSet) appendField("Expect", "");
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);

    if (task_->kind() == URLSessionTask::Kind::download) {
        std::error_code error;
        auto directory = std::filesystem::temp_directory_path(error);
        if (error) directory = "/tmp";
        std::string pattern = (directory / "URLSessionDownload-XXXXXX").string();
        // mkstemp creates the file under a fresh name and writes that name back into pattern, so
        // the path is known only after the call.
        const int descriptor = ::mkstemp(pattern.data());
        if (descriptor < 0) return URLError::make(URLError::Code::cannotCreateFile, url);
        // Set before fdopen, so that the destructor removes the file even if fdopen fails.
        filePath_ = pattern;
        file_ = ::fdopen(descriptor, "wb");
        if (file_ == nullptr) {
            ::close(descriptor);
            return URLError::make(URLError::Code::cannotOpenFile, url);
        }
    }
    // No body byte reaches the delegate of a streaming task until it has allowed the response.
    if (task_->kind() == URLSessionTask::Kind::streamingData) disposition_ = Disposition::pending;
    touch();
    return std::nullopt;
}

// ---- curl callbacks (engine thread) ------------------------------------------------------

size_t CurlTransfer::headerCallback(char* data, size_t size, size_t count, void* self) {
    // curl's header data has no closing zero, so the length has to go along with it.
    return static_cast<CurlTransfer*>(self)->onHeader(std::string_view(data, size * count));
}

size_t CurlTransfer::readCallback(char* buffer, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    const auto read = transfer->bodyParts_ ? transfer->bodyParts_->read(buffer, size * count) : std::optional<size_t>(0);
    if (!read) {
        // Noted for errorFor, because curl itself reports only an abort by a callback, which would
        // read as a cancel.
        transfer->bodyPartsFailed_ = true;
        return CURL_READFUNC_ABORT;
    }
    if (*read > 0) transfer->touch();
    return *read;
}

int CurlTransfer::seekCallback(void* self, curl_off_t offset, int origin) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    // Only a new start of the whole body is needed (a redirect or a retried connection).
    if (!transfer->bodyParts_ || offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
    // The measured lengths stay, so the second sending has the size already announced.
    transfer->bodyParts_->rewind();
    return CURL_SEEKFUNC_OK;
}

size_t CurlTransfer::writeCallback(char* data, size_t size, size_t count, void* self) {
    return static_cast<CurlTransfer*>(self)->onBody(data, size * count);
}

// curl calls this regularly even while nothing moves, so only changed byte counts are taken as
// activity. Returning 0 lets the transfer go on.
int CurlTransfer::progressCallback(void* self, curl_off_t, curl_off_t downloadNow, curl_off_t, curl_off_t uploadNow) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    if (downloadNow != transfer->lastDownloaded_ || uploadNow != transfer->lastUploaded_) {
        transfer->lastDownloaded_ = downloadNow;
        transfer->lastUploaded_ = uploadNow;
        transfer->touch();
    }
    return 0;
}

// Receives a head line by line, with the status line first and an empty line last. Returning the
// length that came in tells curl to go on; another value stops the transfer with
// CURLE_WRITE_ERROR.
size_t CurlTransfer::onHeader(std::string_view line) {
    // Taken before the line end is cut off, as curl compares it with the count it passed in.
    const size_t length = line.size();
    touch();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A further head follows a redirect or a 1xx answer; fields of the earlier one must not
        // mix with it.
        headers_ = HTTPHeaders();
        statusCode_ = statusOfLine(line);
    } else if (line.empty()) {
        // The end of a head: a redirect is followed only when the delegate allows it.
        if (isRedirectStatus(statusCode_) && headers_.contains("Location") && !redirectAllowed()) {
            redirectRefused_ = true;
            buildResponse(statusCode_);
            return 0; // stops the transfer; `complete` ends it with this answer
        }
    } else {
        const auto colon = line.find(':');
        // A line without a colon, or with nothing before it, is passed over.
        if (colon != std::string_view::npos && colon > 0) {
            // addValue takes the value first and the name second.
            headers_.addValue(trimmedSpacesAndTabs(line.substr(colon + 1)), trimmedSpacesAndTabs(line.substr(0, colon)));
        }
    }
    return length;
}

// Takes one piece of the body. Returning its length means it was accepted, CURL_WRITEFUNC_PAUSE
// leaves it with curl for later, and 0 ends the transfer with a write error whose cause is in
// writeFailed_ or bodyTooLarge_.
size_t CurlTransfer::onBody(const char* data, size_t length) {
    touch();
    // Made once, at the first piece; curl does not pass on the body of a redirect that it follows.
    if (!response_) buildResponse();
    switch (task_->kind()) {
    case URLSessionTask::Kind::streamingData:
        if (disposition_ == Disposition::pending) {
            if (!responsePosted_) postResponse();
            // Looked at again, because postResponse allows the response at once when there is no
            // delegate.
            if (disposition_ == Disposition::pending) {
                paused_ = true;
                return CURL_WRITEFUNC_PAUSE;
            }
        }
        // Holds the transfer back while the delegate is behind. The check comes before the piece
        // is added, so the count can pass the limit by one piece.
        if (undelivered_->bytes.load() >= kMostUndeliveredBytes) {
            // Raised before the second look at the count: either this thread sees the lowered
            // count, or the delivery that lowers it far enough finds the flag and resumes the
            // transfer.
            undelivered_->waiting.store(true);
            // Checked again: a delivery that ended meanwhile may not have seen the flag.
            if (undelivered_->bytes.load() >= kMostUndeliveredBytes) {
                paused_ = true;
                heldForDelivery_ = true;
                return CURL_WRITEFUNC_PAUSE; // curl hands the same bytes again on resuming
            }
            undelivered_->waiting.store(false);
        }
        postData(Data(data, data + length));
        break;
    case URLSessionTask::Kind::download:
        // A short write, as on a full disk, ends the transfer; the flag lets errorFor name the
        // cause.
        if (std::fwrite(data, 1, length, file_) != length) {
            writeFailed_ = true;
            return 0;
        }
        break;
    case URLSessionTask::Kind::data:
        if (body_.capacity() == 0) reserveBody();
        try {
            body_.insert(body_.end(), data, data + length);
        } catch (const std::bad_alloc&) {
            // Caught here, because an exception must not travel through curl's C code.
            bodyTooLarge_ = true;
            return 0; // ends the transfer: the body does not fit in memory
        }
        break;
    }
    // Reached only for an accepted piece, so one that was paused and offered again is not counted
    // twice.
    task_->bytesReceived_ += static_cast<std::int64_t>(length);
    return length;
}

void CurlTransfer::reserveBody() {
    // The announced length, when it is plausible, so that the body is never moved while it
    // grows (a moving buffer briefly needs its old and new size at once). A wrong length only
    // costs a later growth.
    const std::int64_t expected = response_ ? response_->expectedContentLength : -1;
    // The length is only the server's word, so nothing is reserved beyond kMaximumReservedBody.
    if (expected <= 0 || expected > kMaximumReservedBody) return;
    try {
        body_.reserve(static_cast<std::size_t>(expected));
    } catch (const std::bad_alloc&) {
        // Not in one piece: the body grows as it comes (and the task fails if it cannot).
    }
}

// The address reached so far, redirects included. It is nullopt without a handle or when curl's
// address does not parse; the callers then fall back to the request's own address.
std::optional<URL> CurlTransfer::currentURL() const {
    char* effective = nullptr;
    if (easy_ != nullptr && curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
        effective != nullptr) {
        // Not redirected: the request's own address, already parsed.
        const URL& requested = task_->originalRequest().url;
        if (requested.absoluteString() == effective) return requested;
        // A request address with a fragment can get here without a redirect too, as curl was given
        // it without the fragment.
        if (auto url = URL::make(effective)) return url;
    }
    return std::nullopt;
}

// The refused redirect passes in the status read from its head; otherwise curl is asked for it.
// Both the response and its expected length are also stored in the task.
void CurlTransfer::buildResponse(std::optional<int> statusCode) {
    long status = 0;
    if (statusCode) {
        status = *statusCode;
    } else {
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    }
    auto url = currentURL().value_or(task_->originalRequest().url);
    // The fields go to the response: a later head (after a redirect) starts a new set.
    response_ = HTTPURLResponse::make(std::move(url), static_cast<int>(status), std::move(headers_));
    // A moved-from object is not sure to be empty, so it is set anew.
    headers_ = HTTPHeaders();
    task_->setResponse(*response_);
    task_->bytesExpected_ = response_->expectedContentLength;
}

// Asks the delegate whether the body may come. The answer returns through the engine with the
// task's identifier, so the queued block holds no pointer to this transfer, which may be gone by
// then.
void CurlTransfer::postResponse() {
    responsePosted_ = true;
    auto session = lockedSession();
    auto delegate = session ? session->delegate() : nullptr;
    if (!delegate) {
        disposition_ = Disposition::allowed; // nobody to ask: the body is received and dropped
        return;
    }
    auto dataTask = std::static_pointer_cast<URLSessionDataTask>(task_);
    std::weak_ptr<URLSessionEngine> engine = engine_.weak_from_this();
    const auto identifier = this->identifier();
    // The block has its own copy of the response, since the engine thread may move the member away
    // before the block runs.
    session->delegateQueue()->async([session, delegate, dataTask, response = *response_, engine, identifier] {
        auto once = std::make_shared<std::atomic<bool>>(false);
        delegate->urlSession(*session, dataTask, response, [engine, identifier, once](ResponseDisposition disposition) {
            // Only the first call of the handler counts.
            if (once->exchange(true)) return;
            if (auto running = engine.lock()) running->setResponseDisposition(identifier, disposition);
        });
    });
}

// Queues one piece for the delegate and counts its bytes as undelivered until the delegate has
// returned. Without a delegate the piece is dropped uncounted, so it cannot hold the transfer
// back.
void CurlTransfer::postData(Data data) {
    auto session = lockedSession();
    auto delegate = session ? session->delegate() : nullptr;
    if (!delegate) return;
    auto dataTask = std::static_pointer_cast<URLSessionDataTask>(task_);
    const std::size_t size = data.size();
    undelivered_->bytes.fetch_add(size);
    std::weak_ptr<URLSessionEngine> engine = engine_.weak_from_this();
    session->delegateQueue()->async([session, delegate, dataTask, data = std::move(data), undelivered = undelivered_,
                                     engine, identifier = identifier(), size] {
        delegate->urlSession(*session, dataTask, data);
        // fetch_sub returns the value from before the subtraction, so size is taken off once more
        // to get what is left.
        const std::size_t left = undelivered->bytes.fetch_sub(size) - size;
        // The exchange clears the flag as it reads it, so a single delivery asks for the resume.
        if (left <= kResumeUndeliveredBytes && undelivered->waiting.exchange(false)) {
            if (auto running = engine.lock()) running->resumeDelivery(identifier);
        }
    });
}

// Lifts only the pause made for a slow delegate. A transfer that is paused for the answer to its
// response has heldForDelivery_ unset and is left alone.
void CurlTransfer::resumeDelivery() {
    if (!heldForDelivery_) return;
    heldForDelivery_ = false;
    touch();
    if (paused_) {
        // Cleared before the call, because curl may run onBody inside it, which can pause again
        // and set the flag anew.
        paused_ = false;
        curl_easy_pause(easy_, CURLPAUSE_CONT); // may deliver the held data right away
    }
}

// ---- ending ------------------------------------------------------------------------------

void CurlTransfer::finishWith(URLSessionTask::Outcome outcome) {
    // Still open only when a download fails or is cancelled; on success complete has closed it
    // already.
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    const bool handsOverFile = outcome.filePath.has_value();
    // If finish returns false the path stays, and the destructor removes the file.
    if (task_->finish(std::move(outcome)) && handsOverFile) filePath_.clear(); // the task removes it after delivery
}

// Builds the request that would come next, shows it to the delegate and blocks the engine thread
// until the answer. Without a delegate the redirect is followed; a target that does not parse, a
// passed deadline or a cancelled task refuses it.
bool CurlTransfer::redirectAllowed() {
    auto session = lockedSession();
    auto delegate = session ? session->delegate() : nullptr;
    if (!delegate) return true;
    const URL current = currentURL().value_or(task_->originalRequest().url);
    // A Location may be relative, so it is resolved against the address that sent it. The caller
    // has checked that the field is there.
    const auto target = URL::make(*headers_.value("Location"), current);
    if (!target) return false;

    URLRequest next = task_->originalRequest();
    next.url = *target;
    // For the request shown to the delegate, 303 turns any method but HEAD into GET, and 301 or
    // 302 does so for POST. A PUT answered with 302 stays a PUT, and 307 or 308 keep the method
    // and the body.
    const bool becomesGet = (statusCode_ == 303 && next.httpMethod != "HEAD") ||
                            ((statusCode_ == 301 || statusCode_ == 302) && next.httpMethod == "POST");
    if (becomesGet) {
        next.httpMethod = "GET";
        next.httpBody.reset();
        next.httpBodyParts.reset();
    }
    // The fields are copied, because buildResponse still needs them if the redirect is refused.
    const HTTPURLResponse redirect = HTTPURLResponse::make(current, statusCode_, headers_);

    // Shared by the block and the wait, so that an answer after the deadline still finds a live
    // object.
    auto answer = std::make_shared<DelegateAnswer<bool>>();
    auto task = task_;
    session->delegateQueue()->async([session, delegate, task, redirect, next, answer] {
        delegate->urlSession(*session, task, redirect, next, [answer](bool follow) { answer->give(follow); });
    });

    // The transfer waits for the answer, like a trust challenge; no answer refuses.
    const std::optional<bool> follow = answer->await(answerDeadline(), [this] { return waitIsAbandoned(); });
    touch();
    return follow.value_or(false);
}

// Counted from the moment of the call: the delegate gets as long as the idle timeout allows.
CurlTransfer::Clock::time_point CurlTransfer::answerDeadline() const {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(idleTimeout_));
}

// Polled by await, so a cancelled task or a stopping engine does not have to sit out the deadline.
bool CurlTransfer::waitIsAbandoned() const { return task_->isCancelRequested() || engine_.isStopping(); }

// Turns curl's result into the task's outcome. True means that the task has been finished; false
// means that the outcome is parked in deferred_, and the transfer must be kept until
// applyDisposition delivers it.
bool CurlTransfer::complete(CURLcode code) {
    // A refused redirect ends the transfer early; its answer is the task's answer.
    if (redirectRefused_ && !task_->isCancelRequested()) code = CURLE_OK;
    if (code != CURLE_OK) {
        fail(errorFor(code));
        return true;
    }
    // An answer without a body never reached onBody, so its response is made here.
    if (!response_) buildResponse();
    URLSessionTask::Outcome outcome;
    switch (task_->kind()) {
    case URLSessionTask::Kind::download: {
        // fclose writes out what is still buffered, so only its result tells whether the file is
        // whole. The stream is gone even when it fails, hence the reset.
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!closed || writeFailed_) {
            fail(URLError::make(URLError::Code::cannotWriteToFile, task_->originalRequest().url));
            return true;
        }
        outcome.filePath = filePath_;
        break;
    }
    case URLSessionTask::Kind::data:
        outcome.data = std::move(body_);
        break;
    case URLSessionTask::Kind::streamingData:
        if (disposition_ == Disposition::pending) {
            // Nothing has been posted yet if the body was empty; the delegate is asked even then.
            if (!responsePosted_) postResponse();
            if (disposition_ == Disposition::pending) {
                // Copied and not moved, because fail still needs response_ if the delegate answers
                // with a cancel.
                outcome.response = response_;
                deferred_ = std::move(outcome); // ends when the delegate answers
                return false;
            }
        }
        break;
    }
    // The transfer ends here: its response goes with the outcome.
    outcome.response = std::move(response_);
    response_.reset();
    finishWith(std::move(outcome));
    return true;
}

// Ends the task with an error but keeps a response that had already arrived.
void CurlTransfer::fail(const URLError& error) {
    URLSessionTask::Outcome outcome;
    outcome.response = response_;
    outcome.error = error;
    finishWith(std::move(outcome));
}

void CurlTransfer::cancel() { fail(URLError::make(URLError::Code::cancelled, task_->originalRequest().url)); }

// Takes the delegate's answer to the response. True means that the answer ended the task; false
// means that the transfer goes on, or that the question was already settled.
bool CurlTransfer::applyDisposition(ResponseDisposition disposition) {
    if (disposition_ != Disposition::pending) return false;
    if (disposition == ResponseDisposition::cancel) {
        fail(URLError::make(URLError::Code::cancelled, task_->originalRequest().url));
        return true;
    }
    disposition_ = Disposition::allowed;
    // The transfer itself is over and only waited for this answer.
    if (deferred_) {
        finishWith(std::move(*deferred_));
        deferred_.reset();
        return true;
    }
    touch();
    if (paused_) {
        // Cleared first, as in resumeDelivery, since the call may pause the transfer again.
        paused_ = false;
        curl_easy_pause(easy_, CURLPAUSE_CONT); // may deliver the held data right away
    }
    return false;
}

// There is no deadline while the transfer waits for the delegate: the silence is then not the
// server's.
std::optional<CurlTransfer::Clock::time_point> CurlTransfer::idleDeadline() const {
    if (paused_ || deferred_) return std::nullopt;
    return lastActivity_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(idleTimeout_));
}

URLError CurlTransfer::timeoutError() const {
    return URLError::make(URLError::Code::timedOut, task_->originalRequest().url);
}

// The flags set by this transfer's own callbacks are looked at before curl's code, because curl
// describes a refusal by a callback only in general terms. A cancel comes before all else.
URLError CurlTransfer::errorFor(CURLcode code) const {
    const URL& url = task_->originalRequest().url;
    // curl leaves the buffer empty for some errors; its general text for the code is used then.
    const std::string detail = errorBuffer_[0] != '\0' ? std::string(errorBuffer_) : curl_easy_strerror(code);
    if (challengeCancelled_ || task_->isCancelRequested()) return URLError::make(URLError::Code::cancelled, url);
    if (challengeTimedOut_) return URLError::make(URLError::Code::timedOut, url, "no answer to the trust challenge");
    if (bodyPartsFailed_) return URLError::make(URLError::Code::cannotOpenFile, url, "a body file could not be read to its end");
    auto certificateError = [&] {
        // Dates have codes of their own; other failures, such as an unknown issuer or a wrong host
        // name, count as untrusted.
        switch (verifyError_) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return URLError::make(URLError::Code::serverCertificateHasBadDate, url, detail);
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return URLError::make(URLError::Code::serverCertificateNotYetValid, url, detail);
        default:
            return URLError::make(URLError::Code::serverCertificateUntrusted, url, detail);
        }
    };
    // curl reports the refused pre-request check as an abort by a callback, which would read as
    // cancelled further down.
    if (resumedTrustRefused_) return certificateError();
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
        return URLError::make(URLError::Code::unsupportedURL, url, detail);
    case CURLE_URL_MALFORMAT:
        return URLError::make(URLError::Code::badURL, url, detail);
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
        return URLError::make(URLError::Code::cannotFindHost, url, detail);
    case CURLE_COULDNT_CONNECT: {
        long osError = 0;
        curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &osError);
        // curl's own text says only that it could not connect; the system's says why
        // ("Connection refused", "No route to host").
        std::string why = detail;
        if (osError != 0) {
            const std::string reason = std::system_category().message(static_cast<int>(osError));
            // Added only if curl's text lacks it, so that the reason is not given twice.
            if (why.find(reason) == std::string::npos) why += (why.empty() ? "" : ": ") + reason;
        }
        // No route to the network is kept apart from a host that turns the connection down.
        if (osError == ENETUNREACH) return URLError::make(URLError::Code::notConnectedToInternet, url, why);
        return URLError::make(URLError::Code::cannotConnectToHost, url, why);
    }
    case CURLE_OPERATION_TIMEDOUT:
        return URLError::make(URLError::Code::timedOut, url, detail);
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    // Like the cases above it, a connection that broke off: here the body was shorter than
    // announced.
    case CURLE_PARTIAL_FILE:
        return URLError::make(URLError::Code::networkConnectionLost, url, detail);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
        return URLError::make(URLError::Code::badServerResponse, url, detail);
    case CURLE_BAD_CONTENT_ENCODING:
        return URLError::make(URLError::Code::cannotDecodeContentData, url, detail);
    case CURLE_TOO_MANY_REDIRECTS:
        return URLError::make(URLError::Code::httpTooManyRedirects, url, detail);
    case CURLE_PEER_FAILED_VERIFICATION:
        return certificateError();
    case CURLE_SSL_CONNECT_ERROR:
        // A refused certificate can surface as a general handshake error; verifyError_ shows that
        // trust was the cause.
        if (verifyError_ != 0) return certificateError();
        return URLError::make(URLError::Code::secureConnectionFailed, url, detail);
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
        return URLError::make(URLError::Code::secureConnectionFailed, url, detail);
    case CURLE_WRITE_ERROR:
        // onBody sets one of these flags before it returns 0, which tells a failed file write from
        // a body that outgrew memory.
        if (writeFailed_) return URLError::make(URLError::Code::cannotWriteToFile, url, detail);
        if (bodyTooLarge_) return URLError::make(URLError::Code::dataLengthExceedsMaximum, url, "the body does not fit in memory");
        return URLError::make(URLError::Code::unknown, url, detail);
    case CURLE_FILESIZE_EXCEEDED:
        return URLError::make(URLError::Code::dataLengthExceedsMaximum, url, detail);
    case CURLE_ABORTED_BY_CALLBACK:
        return URLError::make(URLError::Code::cancelled, url);
    case CURLE_LOGIN_DENIED:
        return URLError::make(URLError::Code::userAuthenticationRequired, url, detail);
    default:
        return URLError::make(URLError::Code::unknown, url, detail);
    }
}

// ---- server trust ------------------------------------------------------------------------

int CurlTransfer::prerequestCallback(void* self, char*, char*, int, int) {
    return static_cast<CurlTransfer*>(self)->verifyResumedConnection() ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

// A resumed TLS session skips the certificate part of the handshake, so verify has not run for it;
// the same evaluation is made up for here. Plain http and connections already marked pass at once.
bool CurlTransfer::verifyResumedConnection() {
    const curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(easy_, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
        info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr) {
        return true; // no TLS on this connection
    }
    auto* ssl = static_cast<SSL*>(info->internals);
    if (isTrustEvaluated(ssl)) return true;

    // The session was resumed: the server proved it holds the session's secret, and the
    // certificates it showed when the session was made are evaluated again, as of now.
    X509* leaf = SSL_get0_peer_certificate(ssl);
    // Leaf, chain and store are borrowed from the connection and must not be freed. On the client
    // side the chain contains the leaf as well, which evaluateTrust leaves out the second time.
    STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
    X509_STORE* store = SSL_CTX_get_cert_store(SSL_get_SSL_CTX(ssl));
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                            &X509_STORE_CTX_free);
    bool trusted = false;
    if (leaf != nullptr && store != nullptr && context && X509_STORE_CTX_init(context.get(), store, leaf, chain) == 1) {
        // Asks for a certificate fit for a TLS server; the connection's own parameters are then
        // laid over these defaults.
        X509_STORE_CTX_set_default(context.get(), "ssl_server");
        X509_VERIFY_PARAM_set1(X509_STORE_CTX_get0_param(context.get()), SSL_get0_param(ssl));
        trusted = evaluateTrust(context.get()) == 1;
    } else {
        // No evaluation was possible, which counts as a refusal; with this value errorFor reports
        // the certificate as untrusted.
        verifyError_ = X509_V_ERR_UNSPECIFIED;
    }
    if (!trusted) {
        resumedTrustRefused_ = true;
        return false;
    }
    // Later requests on the same connection are then not evaluated again.
    markTrustEvaluated(ssl);
    return true;
}

// The full handshake's way into the evaluation. The mark set on success lets the connection pass
// the pre-request check.
int CurlTransfer::verify(X509_STORE_CTX* context) {
    const int trusted = evaluateTrust(context);
    if (trusted == 1) {
        auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
        if (ssl != nullptr) markTrustEvaluated(ssl);
    }
    return trusted;
}

// Serves full handshakes and resumed sessions alike; 1 accepts and 0 refuses. The delegate is
// shown OpenSSL's verdict in both cases: it can turn a trusted server down but cannot get an
// untrusted one accepted.
int CurlTransfer::evaluateTrust(X509_STORE_CTX* context) {
    const auto url = currentURL().value_or(task_->originalRequest().url);
    const std::string host = url.host().value_or(std::string());
    const int port = url.port().value_or(443);

    X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context);
    in6_addr address6{};
    in_addr address4{};
    // A literal IP address is matched against the certificate's address entries, anything else
    // against its names. X509_verify_cert does the matching, so this must be set before it runs.
    if (::inet_pton(AF_INET, host.c_str(), &address4) == 1 || ::inet_pton(AF_INET6, host.c_str(), &address6) == 1) {
        X509_VERIFY_PARAM_set1_ip_asc(parameters, host.c_str());
    } else {
        X509_VERIFY_PARAM_set1_host(parameters, host.c_str(), 0);
    }

    // The chain as presented (leaf first), captured before the evaluation builds its own.
    std::vector<Certificate> certificates;
    X509* leaf = X509_STORE_CTX_get0_cert(context);
    if (leaf != nullptr) certificates.emplace_back(derOf(leaf));
    if (STACK_OF(X509)* presented = X509_STORE_CTX_get0_untrusted(context)) {
        for (int i = 0; i < sk_X509_num(presented); ++i) {
            X509* certificate = sk_X509_value(presented, i);
            // The presented chain may hold the leaf too, and it is already first in the list.
            if (leaf != nullptr && X509_cmp(certificate, leaf) == 0) continue;
            certificates.emplace_back(derOf(certificate));
        }
    }

    const bool trusted = X509_verify_cert(context) == 1;
    const int evaluationError = trusted ? X509_V_OK : X509_STORE_CTX_get_error(context);

    auto session = lockedSession();
    auto delegate = session ? session->delegate() : nullptr;
    if (delegate) {
        auto trust = std::make_shared<ServerTrust>();
        trust->host = host;
        trust->port = port;
        trust->certificates = std::move(certificates);
        trust->isTrusted = trusted;
        if (!trusted) trust->evaluationFailure = X509_verify_cert_error_string(evaluationError);

        URLAuthenticationChallenge challenge;
        challenge.protectionSpace.host = host;
        challenge.protectionSpace.port = port;
        challenge.protectionSpace.protocolName = "https";
        challenge.protectionSpace.authenticationMethod = std::string(URLAuthenticationMethodServerTrust);
        challenge.protectionSpace.serverTrust = trust;

        // Outlives this call if need be, as the delegate may answer after the wait is over.
        auto answer = std::make_shared<DelegateAnswer<AuthChallengeDisposition>>();
        session->delegateQueue()->async([session, delegate, challenge, answer] {
            // A credential that comes with the answer is not used; the disposition alone decides.
            delegate->urlSession(*session, challenge,
                                 [answer](AuthChallengeDisposition disposition, std::optional<URLCredential>) {
                                     answer->give(disposition);
                                 });
        });

        // The handshake waits for the answer; a cancel of the task or the session's end
        // stops the wait at once.
        const std::optional<AuthChallengeDisposition> disposition =
            answer->await(answerDeadline(), [this] { return waitIsAbandoned(); });
        touch();
        // No answer refuses the server even if OpenSSL trusted it. The two flags let errorFor tell
        // a cancel from a timeout.
        if (!disposition) {
            if (waitIsAbandoned()) {
                challengeCancelled_ = true;
            } else {
                challengeTimedOut_ = true;
            }
            // After a successful evaluation the context would hold no error, so the refusal is
            // given one.
            X509_STORE_CTX_set_error(context, X509_V_ERR_APPLICATION_VERIFICATION);
            return 0;
        }
        // The other three dispositions go on to OpenSSL's own verdict below.
        if (*disposition == AuthChallengeDisposition::cancelAuthenticationChallenge) {
            challengeCancelled_ = true;
            X509_STORE_CTX_set_error(context, X509_V_ERR_APPLICATION_VERIFICATION);
            return 0;
        }
    }
    if (!trusted) {
        // Kept for errorFor, which chooses the URLError code by it.
        verifyError_ = evaluationError;
        X509_STORE_CTX_set_error(context, evaluationError);
        return 0;
    }
    return 1;
}

} // namespace kestrevane::platform
