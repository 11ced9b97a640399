// The head of a server's answer as libcurl hands it over, line by line: whatever the lines,
// the reader throws nothing, stays refused once it refused, takes only bounded lines and
// blocks, and a head it takes as whole names a final status.
#include "net/reply_head.h"

#include "fuzz_support.h"

#include <string_view>

using namespace kelvarin;
using wire::ReplyHead;

KELVARIN_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    ReplyHead head;
    bool refused = false;
    bool final = false;
    int inBlock = 0;
    size_t at = 0;
    while (at < input.size()) {
        const size_t end = input.find('\n', at);
        const size_t next = end == std::string_view::npos ? input.size() : end + 1;
        const std::string_view raw = input.substr(at, next - at);
        at = next;
        std::string_view line = raw;
        if (!line.empty() && line.back() == '\n')
            line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        ReplyHead::Step step = ReplyHead::Step::more;
        fuzz::throwsNothing([&] { step = head.line(raw); });
        if (refused) {
            FUZZ_CHECK(step == ReplyHead::Step::refused, "a refusal is for good");
            continue;
        }
        if (step == ReplyHead::Step::refused) {
            refused = true;
            FUZZ_CHECK(!head.refusal().isEmpty());
            continue;
        }
        FUZZ_CHECK(qsizetype(line.size()) <= ReplyHead::kMaxLine);
        FUZZ_CHECK(++inBlock <= ReplyHead::kMaxHeaders + 1, QString::number(inBlock));
        FUZZ_CHECK(head.status() >= 100 && head.status() <= 999, QString::number(head.status()));
        if (final)
            continue; // trailers
        if (step == ReplyHead::Step::interim || step == ReplyHead::Step::final) {
            FUZZ_CHECK(line.empty());
            inBlock = 0;
        }
        if (step == ReplyHead::Step::interim)
            FUZZ_CHECK(head.status() < 200 && head.status() != 101);
        if (step == ReplyHead::Step::final) {
            FUZZ_CHECK(head.final() && (head.status() >= 200 || head.status() == 101));
            final = true;
        }
        if (step == ReplyHead::Step::more && inBlock > 1) {
            // A header taken has a name of token characters before its colon.
            const size_t colon = line.find(':');
            FUZZ_CHECK(colon != std::string_view::npos && colon > 0);
            for (char c : line.substr(0, colon))
                FUZZ_CHECK(c > ' ' && c < 127 && c != '(' && c != ')' && c != ',' && c != '/' && c != ':' &&
                           c != ';' && c != '<' && c != '=' && c != '>' && c != '?' && c != '@' && c != '[' &&
                           c != '\\' && c != ']' && c != '{' && c != '}' && c != '"');
        }
        FUZZ_CHECK(head.length() >= -1);
    }
    return 0;
}
