// Property lists as the cache indexes on disk hold them: any document either reads or is
// refused with a description (nothing thrown, no recursion as deep as the document), and what
// reads writes back into a document that reads as the same value, which writes the same
// document again.
#include <string>

#include "fuzz/FuzzSupport.h"
#include "KestrevaneSDK/platform/foundation/PlistXML.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kestrevane::platform::PlistXML;
    const kestrevane::Data document(data, data + size);
    const auto read = PlistXML::decode(document);
    if (read.isFailure()) {
        FUZZ_CHECK(!read.error().empty(), "a refusal without a description");
        return 0;
    }
    const auto written = PlistXML::encode(read.value());
    FUZZ_CHECK(written.isSuccess(), "a value read cannot be written: " + written.error());
    const auto again = PlistXML::decode(written.value());
    const std::string text(written.value().begin(), written.value().end());
    FUZZ_CHECK(again.isSuccess(), "a written document does not read: " + again.error() + "\n" + text);
    FUZZ_CHECK(again.value() == read.value(), "a written document reads as another value:\n" + text);
    const auto rewritten = PlistXML::encode(again.value());
    FUZZ_CHECK(rewritten.isSuccess() && rewritten.value() == written.value(), "writing is not stable:\n" + text);
    return 0;
}
