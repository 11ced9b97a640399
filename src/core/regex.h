// ECMAScript regular expressions on top of QRegularExpression.
//
// Patterns are written in ECMAScript syntax and keep its meaning:
//  - \s and \S include U+00A0, U+FEFF, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
//    U+205F and U+3000, also inside character classes;
//  - $ is the true end of the text (PCRE's $ also matches before a final newline), and
//    ^/$ follow ECMAScript's line terminators in multiline mode;
//  - . excludes \n, \r, U+2028 and U+2029 unless DotAll is given;
//  - \d, \w and \b stay ASCII; use \p{L} and \p{N} for letters and digits of any script;
//  - \uXXXX and \u{X...} escapes, [^] and [] are understood.
// Compile each pattern once (a function-local static) and reuse it.
#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>

#include <functional>

namespace kelvarin {

class RegexMatch {
public:
    RegexMatch() = default;
    explicit RegexMatch(QRegularExpressionMatch m) : m_match(std::move(m)) {}

    [[nodiscard]] bool hasMatch() const { return m_match.hasMatch(); }
    explicit operator bool() const { return hasMatch(); }
    // Offsets in UTF-16 code units; -1 for a group that did not take part.
    [[nodiscard]] int start(int group = 0) const { return int(m_match.capturedStart(group)); }
    [[nodiscard]] int end(int group = 0) const { return int(m_match.capturedEnd(group)); }
    [[nodiscard]] int length(int group = 0) const { return int(m_match.capturedLength(group)); }
    // A null QString for a group that did not take part (ECMAScript's undefined).
    [[nodiscard]] QString captured(int group = 0) const { return m_match.captured(group); }
    [[nodiscard]] QString captured(const QString& name) const { return m_match.captured(name); }
    [[nodiscard]] bool hasCaptured(int group) const { return m_match.capturedStart(group) >= 0; }
    [[nodiscard]] int lastGroup() const { return int(m_match.lastCapturedIndex()); }

private:
    QRegularExpressionMatch m_match;
};

class Regex {
public:
    enum Option : unsigned {
        NoOption = 0,
        CaseInsensitive = 1u << 0, // ECMAScript flag i
        DotAll = 1u << 1,          // flag s
        Multiline = 1u << 2,       // flag m
    };

    explicit Regex(const QString& ecmaPattern, unsigned options = NoOption);

    [[nodiscard]] bool isValid() const { return m_re.isValid(); }
    [[nodiscard]] QString errorString() const { return m_re.errorString(); }
    [[nodiscard]] const QString& pattern() const { return m_source; }

    // The first match at or after `from` (ECMAScript exec with lastIndex = from).
    [[nodiscard]] RegexMatch match(const QString& text, int from = 0) const;
    // A match that must begin exactly at `from` (a sticky match).
    [[nodiscard]] RegexMatch matchAt(const QString& text, int from) const;
    // True when the pattern matches anywhere in the text (ECMAScript test).
    [[nodiscard]] bool test(const QString& text) const { return match(text).hasMatch(); }
    // Every match, left to right without overlap (matchAll with the g flag).
    [[nodiscard]] QList<RegexMatch> matchAll(const QString& text) const;
    // Replaces every match; the callback returns the replacement text.
    [[nodiscard]] QString replaceAll(const QString& text,
                                     const std::function<QString(const RegexMatch&)>& replacement) const;
    // Replaces every match with a literal text.
    [[nodiscard]] QString replaceAll(const QString& text, const QString& literal) const;

    // The QRegularExpression pattern this ECMAScript pattern became; for tests and errors.
    [[nodiscard]] QString translatedPattern() const { return m_re.pattern(); }

    // A pattern that matches the given text literally (ECMAScript escaping).
    [[nodiscard]] static QString escape(const QString& literal);

private:
    QString m_source;
    QRegularExpression m_re;
};

} // namespace kelvarin
