// A sync server's reply: the bytes as JSON, then as a reply. Refusals are our errors
// only; a reply that was read writes JSON that reads back to the same reply, and every
// JSON value read writes text that reads back to the same value.
#include "core/format_exception.h"
#include "core/json.h"
#include "core/sync.h"

#include "fuzz_support.h"

using namespace kelvarin;

KELVARIN_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::optional<Json> json;
    fuzz::oursOnly([&] { json = parseJsonUtf8(fuzz::bytes(data, size)); });
    if (!json)
        return 0;
    const QString compact = writeJson(*json);
    std::optional<Json> again;
    fuzz::oursOnly([&] { again = parseJson(compact); });
    FUZZ_CHECK(again && *again == *json, compact);
    fuzz::oursOnly([&] { again = parseJson(writeJsonLayout(*json)); });
    FUZZ_CHECK(again && *again == *json, writeJsonLayout(*json));

    std::optional<SyncResponse> reply;
    fuzz::oursOnly([&] {
        try {
            reply = SyncResponse::fromJson(*json);
        } catch (const SyncFormatException& e) {
            FUZZ_CHECK(!e.message().isEmpty(), compact);
        }
    });
    if (!reply)
        return 0;
    for (const SyncChange& c : reply->changes) {
        FUZZ_CHECK(isValidHlc(c.h), c.toString());
        FUZZ_CHECK(syncedColumnsOf(c.t) != nullptr, c.toString());
    }
    const Json written = reply->toJson();
    std::optional<SyncResponse> read;
    fuzz::oursOnly([&] { read = SyncResponse::fromJson(written); });
    FUZZ_CHECK(read, writeJson(written));
    FUZZ_CHECK(read->cursor == reply->cursor && read->more == reply->more &&
                   read->changes == reply->changes && read->shares == reply->shares,
               writeJson(written));
    FUZZ_CHECK(collapseChanges(reply->changes).size() <= reply->changes.size(), compact);
    return 0;
}
