#pragma once
// OpenSSL frees its tables from an exit handler unless told otherwise. The library's queues may
// still be hashing a download or talking TLS while the host returns from main; with the tables
// gone they would crash. Every first use of OpenSSL in the library goes through this call, so
// that the tables stay until the process is gone (as memory the system takes back).
namespace kestrevane::platform {

/// Asks OpenSSL, once per process, to keep its tables until the process ends. It takes effect
/// only if it comes before OpenSSL's first initialisation in the process.
void keepCryptoUntilProcessEnd();

} // namespace kestrevane::platform
