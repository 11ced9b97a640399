// What the network module reads of an answer's head itself, line by line as libcurl hands
// them over (libcurl does the framing): the status of each response, the length and coding
// the final one announces, and the bounds an answer of a sync server keeps.
#pragma once

#include <QString>
#include <QtGlobal>

#include <string_view>

namespace kelvarin::wire {

class ReplyHead {
public:
    // A status, header or trailer line longer than this is no answer of a sync server.
    static constexpr qsizetype kMaxLine = 16 * 1024;
    // Per response, and for the trailers.
    static constexpr int kMaxHeaders = 200;

    enum class Step {
        more,    // a line of the head taken
        interim, // a 1xx response ended: another status follows
        final,   // the head of the answer ended
        refused, // see refusal()
    };

    // One line as received, with its line end.
    Step line(std::string_view raw);

    // Of the final response once line() said so, else of the one under way.
    [[nodiscard]] int status() const { return m_status; }
    // The announced Content-Length; -1 without one or beside a transfer or content coding,
    // where it says nothing about the body the reader gets.
    [[nodiscard]] qint64 length() const { return m_coded ? -1 : m_length; }
    [[nodiscard]] bool final() const { return m_final; }
    [[nodiscard]] const QString& refusal() const { return m_refusal; }

private:
    Step refuse(const char* text);
    bool statusLine(std::string_view line);
    // False for a length that is not one.
    bool header(std::string_view name, std::string_view value);

    int m_status = 0;
    bool m_inResponse = false;
    bool m_final = false;
    int m_lines = 0;
    qint64 m_length = -1;
    bool m_coded = false;
    QString m_refusal;
};

} // namespace kelvarin::wire
