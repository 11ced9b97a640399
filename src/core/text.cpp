/*
 * Trims, collapses and cuts user text and reads whole numbers from it. The trimming and collapsing
 * functions find white space through isJsSpace, and readInteger trims first, so a change to that
 * set reaches number reading too. Text that needs no cut is returned as it came.
 */
#include "core/text.h"

namespace kelvarin {

bool isJsSpace(QChar c) {
    switch (c.unicode()) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0xA0: case 0xFEFF: case 0x2028: case 0x2029:
        return true;
    default:
        // The cases above hold the ASCII white space, so other ASCII characters skip the category
        // lookup.
        return c.unicode() > 0x7F && c.category() == QChar::Separator_Space;
    }
}

QString trimmed(const QString& text) {
    qsizetype b = 0, e = text.size();
    while (b < e && isJsSpace(text.at(b)))
        ++b;
    while (e > b && isJsSpace(text.at(e - 1)))
        --e;
    return (b == 0 && e == text.size()) ? text : text.mid(b, e - b);
}

QString trimmedStart(const QString& text) {
    qsizetype b = 0;
    while (b < text.size() && isJsSpace(text.at(b)))
        ++b;
    return b == 0 ? text : text.mid(b);
}

QString leftWhole(const QString& text, qsizetype units) {
    if (text.size() <= units)
        return text;
    if (units <= 0)
        return {};
    // Here 1 <= units < size, so the index is valid. With "a" followed by a surrogate pair and
    // units 2, the last kept unit would be half the pair, and only "a" is returned.
    return text.left(text.at(units - 1).isHighSurrogate() ? units - 1 : units);
}

QString trimmedEnd(const QString& text) {
    qsizetype e = text.size();
    while (e > 0 && isJsSpace(text.at(e - 1)))
        --e;
    return e == text.size() ? text : text.left(e);
}

QString collapseWhitespace(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (const QChar c : text) {
        if (isJsSpace(c)) {
            // A leading run leaves no space pending, and a trailing one is not written, since the
            // space goes out only ahead of the next kept character.
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace)
            out += u' ';
        pendingSpace = false;
        out += c;
    }
    return out;
}

std::optional<qint64> readInteger(const QString& text) {
    const QString t = trimmed(text);
    int i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    if (i == t.size())
        return std::nullopt;
    for (int j = i; j < t.size(); ++j) {
        if (t[j] < u'0' || t[j] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = t.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}


} // namespace kelvarin
