/*
 * Runs ECMAScript patterns on Qt's PCRE engine by rewriting the pattern text once, at
 * construction. The constructor passes the source through translate, compiles the result into m_re
 * and keeps the original in m_source. Matching then works on the compiled object and wraps Qt's
 * results in RegexMatch, and both replaceAll forms share one copy loop. A pattern that does not
 * compile logs a warning and then finds no matches, so a caller that must tell this from a plain
 * miss has to ask isValid().
 */
#include "core/regex.h"

#include <QRegularExpressionMatchIterator>
#include <QtGlobal>

namespace kelvarin {

namespace {

// ECMAScript WhiteSpace and LineTerminator, as class contents.
const QString kSpaceSet = QStringLiteral(
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
    "\\x{3000}\\x{FEFF}");
// Its complement, as class contents, so that \S can stand inside a class.
const QString kNonSpaceSet = QStringLiteral(
    "\\x{0}-\\x{8}\\x{E}-\\x{1F}\\x{21}-\\x{9F}\\x{A1}-\\x{167F}\\x{1681}-\\x{1FFF}\\x{200B}-\\x{2027}"
    "\\x{202A}-\\x{202E}\\x{2030}-\\x{205E}\\x{2060}-\\x{2FFF}\\x{3001}-\\x{FEFE}\\x{FF00}-\\x{10FFFF}");
// Bare class contents without brackets, so the same text serves as a set for $ and as a negated
// set for . and ^.
const QString kLineTerminators = QStringLiteral("\\n\\r\\x{2028}\\x{2029}");

bool isHex(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

QString translate(const QString& p, unsigned options) {
    const bool dotAll = options & Regex::DotAll;
    const bool multiline = options & Regex::Multiline;
    QString out;
    out.reserve(p.size() * 2);
    bool inClass = false;
    const qsizetype n = p.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = p.at(i);
        if (c == u'\\' && i + 1 < n) {
            const QChar e = p.at(i + 1);
            if (e == u's') {
                out += inClass ? kSpaceSet : (u'[' + kSpaceSet + u']');
                ++i;
            } else if (e == u'S') {
                out += inClass ? kNonSpaceSet : (QStringLiteral("[^") + kSpaceSet + u']');
                ++i;
            } else if (e == u'u' && i + 2 < n && p.at(i + 2) == u'{') {
                const qsizetype close = p.indexOf(u'}', i + 3);
                if (close < 0) {
                    out += QStringLiteral("u");
                    ++i;
                } else {
                    out += QStringLiteral("\\x{") + p.mid(i + 3, close - i - 3) + u'}';
                    i = close;
                }
            } else if (e == u'u' && i + 5 < n && isHex(p.at(i + 2)) && isHex(p.at(i + 3)) &&
                       isHex(p.at(i + 4)) && isHex(p.at(i + 5))) {
                out += QStringLiteral("\\x{") + p.mid(i + 2, 4) + u'}';
                i += 5;
            } else if (e == u'0' && !(i + 2 < n && p.at(i + 2).isDigit())) {
                out += QStringLiteral("\\x{0}");
                ++i;
            } else if (e == u'/') {
                out += u'/';
                ++i;
            } else {
                // Copying both characters together keeps \[ and \] from opening or closing a
                // class, while in \\[ the bracket still opens one.
                out += c;
                out += e;
                ++i;
            }
            continue;
        }
        if (inClass) {
            if (c == u']') {
                inClass = false;
                out += c;
            } else if (c == u'[') {
                out += QStringLiteral("\\["); // PCRE would read [: as a POSIX class
            } else {
                out += c;
            }
            continue;
        }
        switch (c.unicode()) {
        case u'[':
            // [^] and [] need their own output because PCRE takes a ] right after [ or [^ as a
            // member and would read on for another ]. The first becomes any character, newline
            // included; the second a lookahead that cannot succeed.
            if (p.mid(i, 3) == QStringLiteral("[^]")) {
                out += QStringLiteral("(?s:.)");
                i += 2;
            } else if (p.mid(i, 2) == QStringLiteral("[]")) {
                out += QStringLiteral("(?!)");
                i += 1;
            } else {
                inClass = true;
                out += c;
                if (i + 1 < n && p.at(i + 1) == u'^') {
                    out += u'^';
                    ++i;
                }
            }
            break;
        case u'.':
            out += dotAll ? QStringLiteral("(?s:.)") : (QStringLiteral("[^") + kLineTerminators + u']');
            break;
        case u'$':
            out += multiline ? (QStringLiteral("(?=[") + kLineTerminators + QStringLiteral("]|\\z)"))
                             : QStringLiteral("\\z");
            break;
        case u'^':
            // Reads as "not preceded by something other than a line terminator", which also holds
            // at the start of the text, where nothing precedes.
            out += multiline ? (QStringLiteral("(?<![^") + kLineTerminators + QStringLiteral("])"))
                             : QStringLiteral("^");
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

Regex::Regex(const QString& ecmaPattern, unsigned options) : m_source(ecmaPattern) {
    QRegularExpression::PatternOptions qopts = QRegularExpression::NoPatternOption;
    if (options & CaseInsensitive)
        qopts |= QRegularExpression::CaseInsensitiveOption;
    // DotAll and Multiline are already written into the translated text, so case folding is the
    // one flag handed to Qt.
    m_re = QRegularExpression(translate(ecmaPattern, options), qopts);
    if (!m_re.isValid())
        qWarning("Invalid regular expression %s: %s", qPrintable(ecmaPattern), qPrintable(m_re.errorString()));
    m_re.optimize();
}

RegexMatch Regex::match(const QString& text, int from) const {
    return RegexMatch(m_re.match(text, from));
}

// The anchor is a match option because a leading ^, without Multiline, holds at offset 0 and would
// fail at a later `from`.
RegexMatch Regex::matchAt(const QString& text, int from) const {
    return RegexMatch(m_re.match(text, from, QRegularExpression::NormalMatch,
                                 QRegularExpression::AnchorAtOffsetMatchOption));
}

QList<RegexMatch> Regex::matchAll(const QString& text) const {
    QList<RegexMatch> out;
    auto it = m_re.globalMatch(text);
    while (it.hasNext())
        out.append(RegexMatch(it.next()));
    return out;
}

// With \d+ and a callback returning #, a1b22 becomes a#b#, as `last` moves from 0 to 2 to 5. The
// returned text goes in as it is, so $1 in it is not expanded.
QString Regex::replaceAll(const QString& text,
                          const std::function<QString(const RegexMatch&)>& replacement) const {
    QString out;
    qsizetype last = 0;
    auto it = m_re.globalMatch(text);
    while (it.hasNext()) {
        const RegexMatch m(it.next());
        out += QStringView(text).mid(last, m.start() - last);
        out += replacement(m);
        last = m.end();
    }
    out += QStringView(text).mid(last);
    return out;
}

QString Regex::replaceAll(const QString& text, const QString& literal) const {
    return replaceAll(text, [&](const RegexMatch&) { return literal; });
}

// Escaping - as well lets the result stand inside a class; translate later turns \/ back into a
// plain slash.
QString Regex::escape(const QString& literal) {
    static const QString special = QStringLiteral("\\^$.*+?()[]{}|/-");
    QString out;
    out.reserve(literal.size() * 2);
    for (const QChar c : literal) {
        if (special.contains(c))
            out += u'\\';
        out += c;
    }
    return out;
}

} // namespace kelvarin
