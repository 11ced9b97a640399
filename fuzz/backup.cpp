// Backup bundles (versions 2 and 1): a refusal is one of our errors, and a bundle that
// was read writes a version-2 text that reads back to the same bundle.
#include "core/backup.h"

#include "fuzz_support.h"

using namespace kelvarin;

KELVARIN_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fuzz::text(data, size);
    std::optional<Bundle> bundle;
    fuzz::oursOnly([&] { bundle = Bundle::parse(text); });
    if (!bundle)
        return 0;
    const QString written = bundle->toJsonString();
    std::optional<Bundle> again;
    QString refusal;
    try {
        again = Bundle::parse(written);
    } catch (const KelvarinException& e) {
        refusal = e.message();
    }
    FUZZ_CHECK(again, refusal + QStringLiteral("\n") + written);
    bundle->sourceVersion = 2;
    FUZZ_CHECK(*again == *bundle, written);
    return 0;
}
