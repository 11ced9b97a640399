/*
 * Checks that a file fed to the import reader in pieces gives the same items and skip count as
 * parsing it whole. whole() makes the expected report with the one-shot parsers, and inPieces()
 * drives the reader through feed, takeItems and finish, in that order. The remaining tests cover
 * when a wrong or empty CSV is refused, very wide CSV rows, and the test that tells text from
 * binary data. They use the bytes directly, because cuts inside a character matter here.
 */
#include "core/import_reader.h"

#include "core/format_exception.h"
#include "core/import_io.h"

#include "test_support.h"

#include <QFile>
#include <QStringDecoder>

#include <gtest/gtest.h>

using namespace kelvarin;

namespace {

// A file that cannot be read yields empty bytes after the recorded failure; the check for expected
// items in the comparison test then stops it from passing on two empty reports.
QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(KELVARIN_TEST_DATA "/import/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

QString decoded(const QByteArray& bytes) {
    // Stateless decoding turns a character cut off at the end of the bytes into an error mark at
    // once, where a decoder with state would wait for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return utf8.decode(bytes);
}

ImportReport whole(ImportFormat format, const QByteArray& bytes) {
    switch (format) {
    case ImportFormat::todoist:
        return parseTodoistCsv(decoded(bytes));
    case ImportFormat::text:
        return parseTextTasks(decoded(bytes));
    case ImportFormat::ics:
        break;
    }
    // Calendar data is passed on undecoded, since a fold may split a character and must be removed
    // first.
    return parseIcsTasks(bytes);
}

// The bytes fed `step` at a time; the items taken after every piece.
ImportReport inPieces(ImportFormat format, const QByteArray& bytes, qsizetype step) {
    // The step must be above zero, or the loop would never advance.
    ImportReader reader(format);
    ImportReport report;
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        // The last piece may be shorter than the step: 10 bytes in steps of 7 give pieces of 7 and
        // 3.
        reader.feed(QByteArrayView(bytes).sliced(at, std::min(step, bytes.size() - at)));
        // Collecting after each piece also checks that takeItems() hands an item out once; one
        // returned twice would break the count.
        report.items += reader.takeItems();
    }
    // A last line without a line end is complete only once the input is known to be over, so items
    // must be taken again after finish().
    reader.finish();
    report.items += reader.takeItems();
    report.skipped = reader.skipped();
    return report;
}

// An empty result means that nothing was thrown. Exceptions of other types are not caught and fail
// the test.
QString formatError(const std::function<void()>& run) {
    try {
        run();
    } catch (const FormatException& e) {
        return e.message();
    }
    return {};
}

} // namespace

// Every cut of the bytes gives what the whole-text parser gives: a cut inside a character of
// several bytes, between the CR and LF of one line end, inside a quoted field, a doubled
// quote or an iCalendar fold.
TEST(ImportReader, PiecesReadAsTheWholeFileReads) {
    // The quoting case mixes CRLF, lone CR and LF as row ends, a character with its last byte
    // missing, a byte order mark in mid-file and a quoted field that never closes.
    const struct {
        const char* name;
        ImportFormat format;
        QByteArray bytes;
    } cases[] = {
        {"csv fixture", ImportFormat::todoist, fixture("project.csv")},
        {"csv quoting and line ends", ImportFormat::todoist,
         "\xef\xbb\xbfTYPE,CONTENT,DESCRIPTION,PRIORITY,INDENT,DATE\r\n"
         "task,\"Caf\xc3\xa9, \"\"quoted\"\"\",\"two\r\nlines\",1,2,every monday\r"
         "section,  Next \n"
         ",,,\r\n"
         "note,A note \xf0\x9f\x93\x85\r\n"
         "task,Broken \xe2\x82 byte @home @Work,,9,0,\n"
         "\xef\xbb\xbf"
         "task,Keeps its mark,,,,\n"
         "task,\"unclosed, to the end\n"},
        {"text fixture", ImportFormat::text, fixture("list.md")},
        {"text lines", ImportFormat::text,
         "# Shop\r\n- [x] Bread \xc3\xa9\r\n\t- Butter\n  3) [ ] Call\n\n##  \nlast line without end"},
        {"ics fixture", ImportFormat::ics, fixture("todos.ics")},
        {"ics folded inside a character", ImportFormat::ics, fixture("folded_utf8.ics")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportReport expected = whole(c.format, c.bytes);
        ASSERT_FALSE(expected.items.isEmpty());
        // Steps of one byte cut at every possible place, and the full size feeds the file in one
        // go.
        for (qsizetype step : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7), c.bytes.size()}) {
            SCOPED_TRACE(step);
            const ImportReport got = inPieces(c.format, c.bytes, step);
            ASSERT_EQ(got.items.size(), expected.items.size());
            for (qsizetype i = 0; i < got.items.size(); ++i)
                EXPECT_EQ(got.items[i], expected.items[i]) << got.items[i].toString().toStdString();
            EXPECT_EQ(got.skipped, expected.skipped);
        }
    }
}

TEST(ImportReader, RefusesAForeignHeaderOnceItsRowEndsAndAnEmptyFileAtTheEnd) {
    ImportReader foreign(ImportFormat::todoist);
    // The header row is still open, so TYPE and CONTENT could yet follow and nothing is refused.
    EXPECT_EQ(formatError([&] { foreign.feed("name,value"); }), QString());
    EXPECT_EQ(formatError([&] { foreign.feed("\r\na,1\r\n"); }),
              QStringLiteral("This is not a Todoist CSV: the TYPE and CONTENT columns are missing"));

    ImportReader empty(ImportFormat::todoist);
    // A byte order mark alone does not count as content.
    empty.feed("\xef\xbb\xbf");
    EXPECT_EQ(formatError([&] { empty.finish(); }), QStringLiteral("The file is empty"));
}

// Only the cells the import reads are kept: a header of many columns with TYPE and CONTENT
// at its end, and rows of as many cells, read as the short form does.
TEST(ImportReader, RowsOfManyColumnsKeepTheirUsedCells) {
    // The commas put TYPE at column index 100000 and CONTENT right after it, and the rows below
    // are padded alike. Pieces of 4096 bytes spread a single row over some 25 calls.
    QByteArray csv = QByteArray(100000, ',') + "TYPE,CONTENT\n";
    for (int i = 0; i < 3; ++i)
        csv += QByteArray(100000, ',') + "task,Row " + QByteArray::number(i) + "\n";
    const ImportReport report = inPieces(ImportFormat::todoist, csv, 4096);
    ASSERT_EQ(report.items.size(), 3);
    EXPECT_EQ(report.items[2].content, QStringLiteral("Row 2"));
}

TEST(ImportReader, TellsTextFromBinary) {
    QByteArray noise(20000, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char(0x80 + (i * 37) % 0x40); // lone continuation bytes, no NUL
    // Byte arrays containing NUL need an explicit length, or they would end at the first one. The
    // last two rows fix the limit: 3 bad bytes out of 6 are still text, 4 out of 7 are not.
    const struct {
        const char* name;
        QByteArray bytes;
        bool text;
    } cases[] = {
        {"empty", QByteArray(), true},
        {"plain", "- Milk\n- Eggs\n", true},
        {"a few bad bytes", "- Bread\xff\xfe\n- Butter and more words\n", true},
        {"accents and emoji", "Caf\xc3\xa9 \xf0\x9f\x93\x85\n", true},
        {"a NUL byte", QByteArray("- Milk\n\0- Eggs\n", 15), false},
        {"UTF-16", QByteArray("\xff\xfe-\0 \0M\0", 8), false},
        {"mostly malformed", noise, false},
        {"half malformed", QByteArray("abc") + QByteArray(3, '\xff'), true},
        {"more than half malformed", QByteArray("abc") + QByteArray(4, '\xff'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isImportText(c.bytes), c.text) << c.name;
}
