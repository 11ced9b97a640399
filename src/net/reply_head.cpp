/*
 * Reads the head of an HTTP answer line by line as a small state machine: a status line opens a
 * response, header lines follow and an empty line closes it. line() is the way in; it strips the
 * line end, applies the bounds, then passes the text to statusLine() or header() depending on
 * m_inResponse. A closed 1xx response other than 101 makes it wait for another status line, while
 * any other sets m_final, after which lines are merely bounded. The first refusal sticks: later
 * lines get the same answer.
 */
#include "net/reply_head.h"

#include <charconv>

namespace kelvarin::wire {

namespace {

// Folds ASCII letters by hand, so the result does not depend on a locale: "Content-Length" equals
// "content-length".
bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// RFC 9110's token characters, of which a field name consists.
bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool allDigits(std::string_view s) {
    // Eighteen digits stay below the qint64 maximum of about 9.2e18, so the conversion in header()
    // cannot overflow.
    if (s.empty() || s.size() > 18)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

} // namespace

ReplyHead::Step ReplyHead::refuse(const char* text) {
    m_refusal = QString::fromLatin1(text);
    return Step::refused;
}

bool ReplyHead::statusLine(std::string_view line) {
    // "HTTP/1.1 200 OK", "HTTP/2 200"
    if (line.substr(0, 5) != "HTTP/")
        return false;
    const size_t space = line.find(' ');
    // Three characters must follow the space: "HTTP/2 200" has it at index 6 and is 10 long, which
    // just fits.
    if (space == std::string_view::npos || line.size() < space + 4)
        return false;
    const std::string_view code = line.substr(space + 1, 3);
    // The code must end after three digits: in "HTTP/1.1 2000" index 12 holds a '0' and the line
    // is turned down.
    if (line.size() > space + 4 && line[space + 4] != ' ')
        return false;
    int n = 0;
    const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), n);
    // from_chars accepts a minus sign and stops at the first non-digit, so "-12" fails the range
    // test and "20x" the end test.
    if (error != std::errc() || end != code.data() + code.size() || n < 100 || code[0] == '+')
        return false;
    m_status = n;
    return true;
}

bool ReplyHead::header(std::string_view name, std::string_view value) {
    if (sameLetters(name, "content-length")) {
        // Digits only: forms like "+5" are read differently by different readers.
        if (!allDigits(value))
            return false;
        qint64 n = -1;
        std::from_chars(value.data(), value.data() + value.size(), n);
        // A repeated length is accepted when it agrees; two different values refuse the whole
        // answer.
        if (m_length >= 0 && m_length != n)
            return false;
        m_length = n;
    } else if (sameLetters(name, "transfer-encoding") ||
               (sameLetters(name, "content-encoding") && !sameLetters(value, "identity"))) {
        m_coded = true;
    }
    return true;
}

ReplyHead::Step ReplyHead::line(std::string_view raw) {
    if (!m_refusal.isEmpty())
        return Step::refused;
    std::string_view line = raw;
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (qsizetype(line.size()) > kMaxLine)
        return refuse("The server sent a line too long for an answer");
    if (++m_lines > kMaxHeaders + 1)
        return refuse("The server sent too many headers");
    if (m_final) {
        // Trailers after a chunked body: bounded, else of no interest.
        return Step::more;
    }
    if (!m_inResponse) {
        if (!statusLine(line))
            return refuse("The server's answer is not HTTP");
        m_inResponse = true;
        // What an interim response announced must not carry over into the one that follows it.
        m_length = -1;
        m_coded = false;
        return Step::more;
    }
    if (line.empty()) {
        m_inResponse = false;
        // The count starts again, so the next response or the trailers get their own allowance.
        m_lines = 0;
        // 101 ends the HTTP exchange by switching protocols, so no further status is awaited after
        // it.
        if (m_status < 200 && m_status != 101)
            return Step::interim;
        m_final = true;
        return Step::final;
    }
    // A name of token characters right before its colon: a line folded onto the one before,
    // or a name with blanks or control bytes, would be read as another header by someone else.
    const size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos)
        return refuse("The server's answer is not HTTP");
    const std::string_view name = line.substr(0, colon);
    for (char c : name)
        if (!isTokenChar(c))
            return refuse("The server sent an unreadable header");
    if (!header(name, trimmed(line.substr(colon + 1))))
        return refuse("The server sent an unreadable length");
    return Step::more;
}

} // namespace kelvarin::wire
