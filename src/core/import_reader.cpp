#include "core/import_reader.h"

#include "core/csv_stream.h"
#include "core/import_io.h"

#include <QByteArray>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <optional>

namespace kelvarin {

namespace {

constexpr qsizetype kDecodePiece = 1 << 20;

// At most n bytes from `at` on (Qt 6.4's view has no mid()).
QByteArrayView part(QByteArrayView bytes, qsizetype at, qsizetype n = -1) {
    const qsizetype left = bytes.size() - at;
    return bytes.sliced(at, n < 0 ? left : std::min(n, left));
}

// The length of the bytes without a character cut off at their end, which the next piece
// completes: decoding piece by piece then gives what one decoding of the whole gives.
qsizetype completeCharacters(QByteArrayView bytes) {
    const qsizetype n = bytes.size();
    // Steps back to the last byte that begins a character and compares the length it announces
    // with the bytes present. In 61 E2 82 the E2 stands 2 from the end but needs 3, so the result
    // is 1. Four continuation bytes in a row are malformed, not cut off, and stay in.
    for (qsizetype back = 1; back <= 4 && back <= n; ++back) {
        const auto b = uchar(bytes[n - back]);
        if ((b & 0xC0) == 0x80)
            continue; // a continuation byte
        const qsizetype length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return length > back ? n - back : n;
    }
    return n;
}

// A byte-order mark is dropped only at the file's start: after it, it is a character.
QString decodeWhole(QByteArrayView bytes, bool fileStart = true) {
    QStringDecoder utf8(QStringDecoder::Utf8, fileStart ? QStringDecoder::Flag::Stateless
                                                        : QStringDecoder::Flag::Stateless |
                                                              QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(bytes);
}

} // namespace

bool isImportText(QByteArrayView bytes) {
    if (!bytes.isEmpty() && std::memchr(bytes.data(), 0, size_t(bytes.size())))
        return false;
    qsizetype units = 0;
    qsizetype replaced = 0;
    for (qsizetype at = 0; at < bytes.size();) {
        QByteArrayView piece = part(bytes, at, kDecodePiece);
        // Only a piece with more bytes after it is cut back, so that a piece's edge adds no
        // replacement characters of its own to the count.
        if (at + piece.size() < bytes.size())
            piece = piece.first(std::max<qsizetype>(1, completeCharacters(piece)));
        const QString text = decodeWhole(piece);
        units += text.size();
        replaced += text.count(QChar(QChar::ReplacementCharacter));
        at += piece.size();
    }
    // Exactly half still passes: 3 replaced of 6 units is text, 4 of 7 is not. With no bytes both
    // sides are 0.
    return replaced * 2 <= units;
}

struct ImportReader::State {
    ImportFormat format;
    QByteArray carry; // the start of a character the next bytes complete
    bool decodedAny = false;
    detail::TodoistCsvStream csv;
    ImportReport lines; // text lists
    QString partialLine;
    detail::TodoWalker todos;
    QByteArray partialBytes;
    std::optional<QByteArray> unfolded; // the iCalendar line later lines may still continue

    ImportReport& report() {
        switch (format) {
        case ImportFormat::todoist:
            return csv.report();
        case ImportFormat::text:
            return lines;
        case ImportFormat::ics:
            break;
        }
        return todos.report();
    }

    void text(QStringView piece) {
        if (format == ImportFormat::todoist) {
            csv.feed(piece);
            return;
        }
        qsizetype from = 0;
        for (qsizetype lf = piece.indexOf(u'\n'); lf >= 0; lf = piece.indexOf(u'\n', from)) {
            partialLine.append(piece.mid(from, lf - from));
            // The CR is looked for only once the LF has come, so a pair split between two pieces
            // is still removed whole.
            if (partialLine.endsWith(u'\r'))
                partialLine.chop(1);
            detail::textLine(partialLine, lines);
            partialLine.clear();
            from = lf + 1;
        }
        partialLine.append(piece.mid(from));
    }

    void decode(QByteArrayView bytes, bool last) {
        QByteArray joined;
        // The view points into joined from here on, so joined has to live until the rest is copied
        // back into carry.
        if (!carry.isEmpty()) {
            joined = carry + bytes.toByteArray();
            bytes = joined;
        }
        // At the end nothing can complete a cut-off character, so it is decoded as it stands and
        // becomes a replacement character.
        const qsizetype end = last ? bytes.size() : completeCharacters(bytes);
        if (end == 0 && !last) {
            carry = bytes.toByteArray();
            return;
        }
        text(decodeWhole(bytes.first(end), !decodedAny));
        decodedAny = decodedAny || end > 0;
        carry = part(bytes, end).toByteArray();
    }

    // iCalendar lines are split and unfolded as bytes, then decoded one line at a time: a
    // fold may fall inside a character of several bytes.
    void icsLine(QByteArray line) {
        if (line.endsWith('\r'))
            line.chop(1);
        // An empty line is no continuation: it releases the line held before it. A blank at the
        // very start of the file has nothing to continue and begins an ordinary line.
        if (unfolded && !line.isEmpty() && (line[0] == ' ' || line[0] == '\t')) {
            unfolded->append(part(line, 1));
            return;
        }
        if (unfolded)
            todos.line(QString::fromUtf8(*unfolded));
        unfolded = std::move(line);
    }

    void icsBytes(QByteArrayView bytes) {
        qsizetype from = 0;
        for (qsizetype lf = bytes.indexOf('\n'); lf >= 0; lf = bytes.indexOf('\n', from)) {
            partialBytes.append(part(bytes, from, lf - from));
            icsLine(std::exchange(partialBytes, QByteArray()));
            from = lf + 1;
        }
        partialBytes.append(part(bytes, from));
    }
};

ImportReader::ImportReader(ImportFormat format)
    : m(std::make_unique<State>()) {
    m->format = format;
}

// Defined here because unique_ptr can delete State only where its full definition is known.
ImportReader::~ImportReader() = default;

void ImportReader::feed(QByteArrayView bytes) {
    if (m->format == ImportFormat::ics) {
        m->icsBytes(bytes);
        return;
    }
    for (qsizetype at = 0; at < bytes.size(); at += kDecodePiece)
        m->decode(part(bytes, at, kDecodePiece), false);
}

void ImportReader::finish() {
    switch (m->format) {
    case ImportFormat::todoist:
        m->decode({}, true);
        m->csv.finish();
        break;
    case ImportFormat::text:
        m->decode({}, true);
        detail::textLine(m->partialLine, m->lines);
        m->partialLine.clear();
        break;
    case ImportFormat::ics:
        // The last line may itself be a continuation, so it goes through icsLine before the held
        // line is released. The walker's end comes last, or a closing END:VTODO without a line
        // break would arrive after its to-do was counted as skipped.
        m->icsLine(std::exchange(m->partialBytes, QByteArray()));
        if (m->unfolded)
            m->todos.line(QString::fromUtf8(*m->unfolded));
        m->unfolded.reset();
        m->todos.end();
        break;
    }
}

QList<ImportItem> ImportReader::takeItems() {
    // Only the items are emptied; the skipped count in the same report keeps adding up over the
    // whole file.
    return std::exchange(m->report().items, QList<ImportItem>());
}

qsizetype ImportReader::waiting() const {
    return m->report().items.size();
}

bool ImportReader::readAnyRow() const {
    return m->format != ImportFormat::todoist || m->csv.rows() > 0;
}

int ImportReader::skipped() const {
    return m->report().skipped;
}

} // namespace kelvarin
