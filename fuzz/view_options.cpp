// View options: any stored text decodes without an exception, and decoded options
// encode to a text that decodes to the same options.
#include "core/view_options.h"

#include "fuzz_support.h"

using namespace kelvarin;

KELVARIN_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fuzz::text(data, size);
    ViewOptions options;
    fuzz::throwsNothing([&] { options = ViewOptions::decode(text); });
    const QString encoded = options.encode();
    FUZZ_CHECK(ViewOptions::decode(encoded) == options, text + QStringLiteral(" -> ") + encoded);
    FUZZ_CHECK(options.encode() == ViewOptions::decode(encoded).encode(), encoded);
    return 0;
}
