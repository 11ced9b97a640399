// Share records: only a JsonTypeException refuses one, and a record that was read
// writes JSON that reads back to the same record.
#include "core/json.h"
#include "core/json_type_exception.h"
#include "core/sharing.h"

#include "fuzz_support.h"

using namespace kelvarin;

// Takes the input from bytes to JSON to a ShareInfo, ending early without a complaint if either
// step yields nothing, then writes the record out, reads it again and compares the two field by
// field.
KELVARIN_FUZZ_INIT

namespace {

// Order counts: the same members in another sequence compare unequal. Equal sizes are settled
// first, so b[i] stays in range.
bool sameMembers(const QList<ShareMember>& a, const QList<ShareMember>& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].name != b[i].name || a[i].role != b[i].role)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::optional<Json> json;
    fuzz::oursOnly([&] { json = parseJsonUtf8(fuzz::bytes(data, size)); });
    if (!json)
        return 0;
    std::optional<ShareInfo> info;
    fuzz::oursOnly([&] {
        // Caught inside the lambda, a JsonTypeException just leaves info empty; any other
        // exception goes on to oursOnly.
        try {
            info = ShareInfo::fromJson(*json);
        } catch (const JsonTypeException&) {
        }
    });
    if (!info)
        return 0;
    const Json written = info->toJson();
    std::optional<ShareInfo> read;
    fuzz::oursOnly([&] { read = ShareInfo::fromJson(written); });
    // Comes before the comparison, which dereferences read.
    FUZZ_CHECK(read, writeJson(written));
    FUZZ_CHECK(read->projectId == info->projectId && read->ownerId == info->ownerId &&
                   read->myRole == info->myRole && sameMembers(read->members, info->members),
               writeJson(written));
    return 0;
}
