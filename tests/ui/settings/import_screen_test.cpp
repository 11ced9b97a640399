/*
 * Checks the import from the reading of files up to the page that starts it. Tests named
 * ImportFiles call the helpers for names, decoding, size limits and ZIP entries directly; those of
 * the fixture run runImport or the page against a real repository and then read projects and tasks
 * back. The input is built in memory by the small CSV and ZIP makers at the top, which can also
 * write false sizes into an archive. Bytes, entries, unpacked size and tasks are tried at or
 * beyond their bounds, and refused files must leave the projects as they were. Runs through the
 * page share m_run, and a run that shows a result dialog ends only when that dialog is closed.
 */
#include "ui/settings/import_screen.h"

#include "core/errors.h"
#include "core/format_exception.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/widgets.h"
#include "ui/settings/import_files.h"
#include "ui/state/app_scope.h"

#include "settings_fixture.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// Ten columns, so each full row built below needs nine commas. In those rows the 4 falls under
// PRIORITY and the 1 under INDENT.
const QByteArray kHeader =
    "TYPE,CONTENT,DESCRIPTION,PRIORITY,INDENT,AUTHOR,RESPONSIBLE,DATE,DATE_LANG,TIMEZONE\r\n";

// A Todoist CSV of `n` tasks.
QByteArray manyTasks(int n) {
    // The number makes each title different. Counting starts at 0, so three tasks end with Task
    // number 2.
    QByteArray out = kHeader;
    for (int i = 0; i < n; ++i)
        out += "task,Task number " + QByteArray::number(i) + ",,4,1,,,,,\r\n";
    return out;
}

// Titles go in without quoting, so they must not contain commas, quotes or line breaks.
QByteArray csv(const QStringList& tasks) {
    QByteArray out = kHeader;
    for (const QString& t : tasks)
        out += "task," + t.toUtf8() + ",,4,1,,,,,\r\n";
    return out;
}

// `n` rows "task,T" under the two columns a Todoist CSV needs: a task in eight bytes.
QByteArray tinyTasks(qint64 n) {
    // Small rows let a test pass the task bound while staying far below the byte bounds: 100,001
    // of them take about 800 KB.
    return QByteArray("TYPE,CONTENT\r\n") + QByteArray("task,T\r\n").repeated(n);
}

// A name that ends in a slash, given with no bytes, stands for a folder.
struct ZipEntry {
    QString name;
    QByteArray bytes;
};

// Throws where it fails instead of using ASSERT, which cannot be used in a function that returns a
// value.
QByteArray makeZip(const QList<ZipEntry>& entries) {
    QByteArray archive;
    QBuffer buffer(&archive);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate))
        throw std::runtime_error("cannot create the ZIP");
    for (const ZipEntry& e : entries) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(e.name)))
            throw std::runtime_error("cannot add a ZIP entry");
        file.write(e.bytes);
        // Each entry is closed before the next is opened, as the archive writes one entry at a
        // time.
        file.close();
    }
    // Closing writes the central directory at the end of the archive. Returning the bytes before
    // this would give a file that no reader accepts.
    zip.close();
    return archive;
}

// Rewrites the uncompressed size that the local and central headers of `name` record.
void recordSize(QByteArray& zip, const QString& name, quint32 size) {
    // Only the headers change. The compressed data stays as it is, so an entry can record 120
    // bytes and still inflate to megabytes.
    const QByteArray wanted = name.toUtf8();
    // Goes byte by byte, because compressed data of any length lies between the headers. The bound
    // keeps the fixed fields of either kind of header, 30 or 46 bytes long, inside the array.
    for (qsizetype at = 0; at + 46 < zip.size(); ++at) {
        const quint32 sig = qFromLittleEndian<quint32>(zip.constData() + at);
        const bool local = sig == 0x04034b50;
        const bool central = sig == 0x02014b50;
        if (!local && !central)
            continue;
        // The two headers hold the same fields at different places: the name follows after 30 or
        // 46 bytes, its length is at 26 or 28, and the uncompressed size is at 22 or 24.
        const qsizetype nameAt = at + (local ? 30 : 46);
        const quint16 length = qFromLittleEndian<quint16>(zip.constData() + at + (local ? 26 : 28));
        // Comparing the name also guards against a signature that turns up by chance inside
        // compressed data.
        if (zip.mid(nameAt, length) == wanted)
            qToLittleEndian<quint32>(size, zip.data() + at + (local ? 22 : 24));
    }
}

// A device whose length cannot be read: `size` zero bytes, handed out in pieces.
class StreamOfZeros : public QIODevice {
public:
    // Opens itself, so a test can pass it to the reader as soon as it is built.
    explicit StreamOfZeros(qint64 size)
        : m_left(size) {
        open(QIODevice::ReadOnly);
    }
    [[nodiscard]] bool isSequential() const override { return true; }
    // QIODevice may have read ahead into its own buffer. Those bytes are no longer in m_left and
    // have to be added.
    [[nodiscard]] qint64 bytesAvailable() const override { return m_left + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 max) override {
        // At most 100,000 bytes per call, however many are asked for, so a reader that calls only
        // once gets too little. After the last byte n is 0.
        const qint64 n = std::min<qint64>({max, m_left, 100000});
        std::fill(data, data + n, '\0');
        m_left -= n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 m_left;
};

// An empty result means that the call ended without a FormatException. Other exceptions pass
// through and fail the test.
QString formatError(const std::function<void()>& run) {
    try {
        run();
    } catch (const FormatException& e) {
        return e.message();
    }
    return {};
}

// The first value a watched query delivers.
template <class T> T firstOf(Stream<T> stream) {
    // Waiting runs the event loop until the stream delivers. Later values are ignored, and so are
    // errors: a failing query shows up as a wait that runs out, followed by an empty T.
    std::optional<T> value;
    Subscription sub = stream.listen(
        [&](const T& v) {
            if (!value)
                value = v;
        },
        [](std::exception_ptr) {});
    EXPECT_TRUE(waitUntil([&] { return value.has_value(); }));
    return value.value_or(T{});
}

// run() starts an import and returns at its dialog, and press() closes that dialog and waits for
// the end. Tests that stop a run midway set m_run themselves, so that press() and the waits still
// see it.
class ImportScreenTest : public SettingsTest {
protected:
    // The file closes on return, so its bytes are on disk when the path is used. Writing the same
    // name again replaces the old content.
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    ImportScreen* openImport() {
        auto* page = static_cast<ImportScreen*>(open([](QWidget* p) { return new ImportScreen(p); }));
        // Stands in for the app's project page: it records the id that Open project asks for and
        // shows a plain titled page.
        Destinations d;
        d.project = [this](QWidget* parent, const QString& id, bool) {
            opened.append(id);
            return titledPage(parent, QStringLiteral("Project"));
        };
        AppScope::find(m_window.get())->setDestinations(d);
        return page;
    }
    // Picks by label, so a test fails here when the label is not offered.
    void chooseTarget(ImportScreen* page, const QString& label) {
        DropDownField* field = page->targetField();
        const int at = int(field->items().indexOf(label));
        ASSERT_GE(at, 0) << label.toStdString();
        field->setCurrent(at);
        // Emitted by hand, since this is the signal that a user's own choice would send.
        Q_EMIT field->activated(at);
    }
    // Runs an import of `path`; the lines of its result dialog, none when it ended without one.
    std::optional<QString> run(ImportScreen* page, const QString& path) {
        // The picked file has to be set before pick() asks for it.
        m_files.pickedFile = path;
        m_run = page->pick();
        // A run that succeeds stops at its dialog and is not finished yet, while one that fails
        // finishes without a dialog. Waiting for only one of the two would hang on the other.
        const bool shown = waitUntil([&] { return dialog() || m_run.isFinished(); });
        EXPECT_TRUE(shown);
        // No dialog means the run ended with a message or in silence. When there is one, the
        // caller has to press() a button before the next run.
        if (!dialog())
            return std::nullopt;
        return dialog()->findChild<QPlainTextEdit*>(QStringLiteral("importLines"))->toPlainText();
    }
    // Searched by object name on each call, so null means that no result dialog is open now.
    QWidget* dialog() { return m_window->findChild<QWidget*>(QStringLiteral("importFinished")); }
    // Returns once the run has ended, so what the button leads to, such as opened, can be checked
    // right after it.
    void press(const QString& button) {
        ASSERT_TRUE(dialog());
        ASSERT_TRUE(clickButton(dialog(), button));
        EXPECT_TRUE(waitUntil([&] { return m_run.isFinished(); }));
    }
    QStringList projectNames() {
        // The list includes the Inbox, so it is never empty in these tests and counts one more
        // than the projects an import made.
        QStringList names;
        for (const Project& p : firstOf(m_repo->watchProjects(false)))
            names.append(p.name);
        return names;
    }
    QStringList titlesIn(const QString& projectId) {
        QStringList titles;
        for (const Task& t : firstOf(m_repo->watchProjectTasks(projectId)))
            titles.append(t.title);
        return titles;
    }
    // The first match wins when two projects share a name. Callers that dereference the result
    // rely on the project being there.
    std::optional<QString> projectNamed(const QString& name) {
        for (const Project& p : firstOf(m_repo->watchProjects(false)))
            if (p.name == name)
                return p.id;
        return std::nullopt;
    }

    // Kept in the fixture because a run outlasts the call that starts it: run() returns while the
    // dialog is still open and press() waits for the rest.
    QFuture<void> m_run;
    QStringList opened;
};

} // namespace

TEST(ImportFiles, BaseNamesAndExportNames) {
    // The base name is what follows the last slash or backslash, without its last extension:
    // a.b.CSV gives a.b. A dot at the very start begins no extension, so .hidden stays whole.
    const QPair<const char*, const char*> bases[] = {
        {"/home/ann/Groceries.csv", "Groceries"},
        {"folder/sub/a.b.CSV", "a.b"},
        {"win\\dir\\List.txt", "List"},
        {".hidden", ".hidden"},
        {"", ""},
        {"a:b/c d", "c d"},
        {"Caf\u00e9.ics", "Caf\u00e9"},
        {"\U0001F4C5 Plan.md", "\U0001F4C5 Plan"},
        {"noext", "noext"},
    };
    for (const auto& [name, base] : bases)
        EXPECT_EQ(importBaseName(QString::fromUtf8(name)), QString::fromUtf8(base)) << name;
    const QPair<const char*, const char*> exports[] = {
        {"a:b/c d", "a_b_c d.csv"},       {"", ".csv"},
        {"Caf\u00e9", "Caf_.csv"},        {"\U0001F4C5 Plan", "__ Plan.csv"},
        {"Q3_plan-v2", "Q3_plan-v2.csv"}, {"..\\up", "___up.csv"},
    };
    for (const auto& [name, exported] : exports)
        EXPECT_EQ(exportFileName(QString::fromUtf8(name)), QString::fromUtf8(exported)) << name;
}

// Also covers a byte order mark, which is dropped from the start. The literal with the byte FF is
// split in two because a hexadecimal escape would otherwise take the following b as another digit.
TEST(ImportFiles, DecodingReplacesEveryMalformedSequence) {
    // A file cut off inside a character ends in a sequence that never completes: it is
    // malformed like any other, not dropped as if more bytes were to come.
    const QPair<QByteArray, QString> cases[] = {
        {"Caf\xc3\xa9", QStringLiteral("Caf\u00e9")},
        {"\xef\xbb\xbfTYPE", QStringLiteral("TYPE")},
        {"a\xff"
         "b",
         QStringLiteral("a\uFFFDb")},
        {"Caf\xc3", QStringLiteral("Caf\uFFFD")},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(decodeImportText(bytes), text) << bytes.toHex().toStdString();
}

TEST(ImportFiles, TheSizeLimitCountsTheBytesRead) {
    const QString tooLarge = QStringLiteral("That file is too large (over 50 MB)");
    QTemporaryDir dir;
    // The bound itself is allowed, and one byte more is refused.
    for (qint64 size : {kMaxImportBytes, kMaxImportBytes + 1}) {
        SCOPED_TRACE(size);
        const QString path = dir.filePath(QStringLiteral("sparse"));
        QFile sparse(path);
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Resizing gives the file its length without writing 50 MB of content.
        ASSERT_TRUE(sparse.resize(size));
        sparse.close();
        const bool fits = size == kMaxImportBytes;
        // For the larger size the read throws before the inner comparison is reached. For the size
        // that fits, that comparison shows that nothing was cut off.
        EXPECT_EQ(formatError([&] { EXPECT_EQ(readImportFile(path).size(), size); }),
                  fits ? QString() : tooLarge);
        // The stream hands its bytes out in pieces, so here the limit can only be kept by counting
        // while reading.
        StreamOfZeros stream(size);
        EXPECT_EQ(formatError([&] { EXPECT_EQ(readImportBytes(stream).size(), size); }),
                  fits ? QString() : tooLarge);
    }
    // A missing file has to throw, and not come back as empty bytes that would look like an empty
    // file.
    EXPECT_THROW((void)readImportFile(dir.filePath(QStringLiteral("missing"))), std::runtime_error);
}

TEST(ImportFiles, AZipGivesItsCsvEntriesAndPassesOverTheRest) {
    // Grows row by row until it has just passed the limit for one entry, so it is too large by
    // less than one row.
    QByteArray big = kHeader;
    while (big.size() <= kMaxZipEntryBytes)
        big += "task,Again and again,,4,1,,,,,\r\n";
    QByteArray zip = makeZip({{QStringLiteral("folder/"), {}},
                              {QStringLiteral("folder/Groceries.CSV"), csv({"Milk"})},
                              // macOS's binary twin of the entry above
                              {QStringLiteral("__MACOSX/folder/._Groceries.CSV"),
                               QByteArray("\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X        ", 24)},
                              {QStringLiteral("notes.txt"), csv({"Not me"})},
                              {QStringLiteral("understated.csv"), big},
                              {QStringLiteral("recorded-large.csv"), csv({"Skipped"})},
                              {QStringLiteral("Last.csv"), csv({"Bread"})}});
    // Two opposite cases: the first records 120 bytes but unpacks beyond the limit, the second is
    // small but records a size over it. Both have to be passed over, so the recorded size and the
    // real one are each checked.
    recordSize(zip, QStringLiteral("understated.csv"), 120);
    recordSize(zip, QStringLiteral("recorded-large.csv"), quint32(kMaxZipEntryBytes + 1));
    ZipCsvEntries entries(zip);
    QStringList names;
    // next() passes over what it does not want by itself, so an empty result means the end of the
    // archive and not a skipped entry.
    while (auto e = entries.next()) {
        names.append(e->baseName);
        EXPECT_TRUE(e->bytes.startsWith(kHeader));
    }
    // The order is that of the archive. The folder is cut off, and an extension in capitals counts
    // as CSV.
    EXPECT_EQ(names, (QStringList{"Groceries", "Last"}));

    const QString damaged = QStringLiteral("That ZIP file is damaged and cannot be read");
    EXPECT_EQ(formatError([] { ZipCsvEntries("not a zip at all"); }), damaged);
    // The fixed local header takes 30 bytes and the name a.csv five more, so byte 40 lies beyond
    // the name.
    QByteArray corrupt = makeZip({{QStringLiteral("a.csv"), QByteArray(4000, 'a')}});
    corrupt[40] = char(corrupt[40] ^ 0x55); // inside the compressed data
    // Opening and reading are both inside the call, because an archive can have a readable
    // directory and still hold damaged data.
    EXPECT_EQ(formatError([&] {
                  ZipCsvEntries broken(corrupt);
                  (void)broken.next();
              }),
              damaged);
}

// More entries than the bound (folders count), with a good CSV first.
const QByteArray& zipOfTooManyEntries() {
    // Built once and shared by the tests that need it, since writing over 10,000 entries takes
    // time.
    static const QByteArray zip = [] {
        QList<ZipEntry> entries{{QStringLiteral("First.csv"), csv({"Early"})}};
        // One CSV and kMaxZipEntries folders make 10,001 entries, one more than allowed.
        for (qint64 i = 1; i <= kMaxZipEntries; ++i)
            entries.append({QStringLiteral("f%1/").arg(i), {}});
        return makeZip(entries);
    }();
    return zip;
}

TEST(ImportFiles, AZipIsBoundInItsEntriesAndInWhatItInflatesTo) {
    // Reads the archive to its end and gives the error it met, or an empty text when all entries
    // came through.
    const auto drain = [](const QByteArray& zip) {
        return formatError([&] {
            ZipCsvEntries entries(zip);
            while (entries.next()) {
            }
        });
    };
    EXPECT_EQ(drain(zipOfTooManyEntries()),
              QStringLiteral("That ZIP file holds too many files (over 10,000)"));
    QList<ZipEntry> atTheBound{{QStringLiteral("First.csv"), csv({"Early"})}};
    // Starts at 1 and stops before the bound: 9,999 folders and the CSV make exactly 10,000
    // entries, which are still allowed.
    for (qint64 i = 1; i < kMaxZipEntries; ++i)
        atTheBound.append({QStringLiteral("f%1/").arg(i), {}});
    EXPECT_EQ(drain(makeZip(atTheBound)), QString());

    // Entries each under the entry limit, together over the archive's; one that claims to be
    // small and inflates past the entry limit counts with all that came out of it.
    QByteArray big = kHeader;
    // About 18 MiB, which is under the 20 MiB for one entry. Six of them make 108 MiB and pass the
    // limit for the archive, where five would stay at 90.
    while (big.size() < 18 * 1024 * 1024)
        big += "task,Again and again,,4,1,,,,,\r\n";
    QList<ZipEntry> heavy;
    for (int i = 0; i < 6; ++i)
        heavy.append({QStringLiteral("p%1.csv").arg(i), big});
    const QString tooMuch = QStringLiteral("That ZIP file unpacks to more than 100 MB");
    EXPECT_EQ(drain(makeZip(heavy)), tooMuch);
    // Three MiB more make 21 MiB, so each of these entries is too large on its own. Five of them
    // come to 105 MiB.
    const QByteArray over = big + big.left(3 * 1024 * 1024);
    QList<ZipEntry> overs;
    for (int i = 0; i < 5; ++i)
        overs.append({QStringLiteral("o%1.csv").arg(i), over});
    // With 100 bytes recorded, each entry looks small and is unpacked until it passes the limit.
    // If only the entries handed out were counted, the total would stay at zero and the archive
    // would pass.
    QByteArray lying = makeZip(overs);
    for (const ZipEntry& e : overs)
        recordSize(lying, e.name, 100);
    EXPECT_EQ(drain(lying), tooMuch) << "entries left out as too large still inflated over 20 MiB each";
}

TEST_F(ImportScreenTest, StoppingAnArchiveKeepsTheEntriesCommittedBeforeIt) {
    QList<ZipEntry> entries;
    // Thirty files of 3,000 tasks keep the run going long enough to be stopped between the first
    // file and the last.
    for (int i = 0; i < 30; ++i)
        entries.append({QStringLiteral("P%1.csv").arg(i), manyTasks(3000)});
    const QString path = file(QStringLiteral("many.zip"), makeZip(entries));
    // Shared by two threads: the run counts in it while the test reads the counts and sets stop.
    // It is passed by reference, so it has to outlive the run.
    ImportProgress progress;
    // Runs on a pool thread because the import waits for the database while the test thread has to
    // go on handling events.
    QFuture<ImportRun> done = QtConcurrent::run(
        [&] { return runImport(path, ImportFormat::todoist, std::nullopt, *m_repo, 1, progress); });
    // Waiting for one counted file makes sure that something was committed before the stop. The
    // second condition ends the wait early if the run fails at once.
    ASSERT_TRUE(waitUntil([&] { return progress.files > 0 || done.isFinished(); }, 20000));
    progress.stop = true;
    ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }, 20000));
    const ImportRun run = done.result();
    EXPECT_TRUE(run.stopped);
    ASSERT_FALSE(run.files.isEmpty());
    EXPECT_LT(run.files.size(), 30);
    qsizetype tasks = 0;
    // Each file in the result, also the one cut short, must report exactly as many tasks as the
    // database holds for it.
    for (const ImportWriter::File& f : run.files) {
        EXPECT_EQ(titlesIn(f.projectId).size(), f.result.tasks) << f.name.toStdString();
        tasks += f.result.tasks;
    }
    EXPECT_EQ(progress.tasks, tasks);
    EXPECT_EQ(projectNames().size(), run.files.size() + 1) << "the Inbox, and a project per file begun";
}

TEST_F(ImportScreenTest, TheSourceChoiceShowsItsDescriptionAndTheTargetsFollowTheProjects) {
    const QString work = await(m_repo->createProject(QStringLiteral("Work")));
    ImportScreen* page = openImport();
    EXPECT_EQ(page->source(), ImportScreen::Source::todoist);
    auto* description = page->findChild<QLabel*>(QStringLiteral("importDescription"));
    EXPECT_EQ(description->text(), ImportScreen::description(ImportScreen::Source::todoist));
    page->sourceChoice()->button(2)->click();
    EXPECT_EQ(page->source(), ImportScreen::Source::ics);
    EXPECT_EQ(description->text(),
              QStringLiteral("An iCalendar file (.ics) with tasks. Titles, notes, due dates and "
                             "times, priority, done and simple repeats are imported."));
    // The new project comes first and the Inbox second, and the user's projects follow.
    EXPECT_EQ(page->targetField()->items(), (QStringList{"A new project", "Inbox", "Work"}));
    chooseTarget(page, QStringLiteral("Work"));
    EXPECT_EQ(page->target(), work);
    // Deletes the project while it is the chosen target. The list follows the repository, so the
    // wait is for it to shrink to its two fixed entries.
    await(m_repo->deleteProject(work, false));
    EXPECT_TRUE(waitUntil([&] { return page->targetField()->items().size() == 2; }));
    EXPECT_FALSE(page->target().has_value()) << "a project that is gone is no target";
    EXPECT_EQ(page->targetField()->currentText(), QStringLiteral("A new project"));
    EXPECT_EQ(page->chooseButton()->text(), QStringLiteral("Choose a file\u2026"));
}

TEST_F(ImportScreenTest, EachKindOfFileBecomesAProjectNamedAfterIt) {
    ImportScreen* page = openImport();
    const auto lines = run(page, file(QStringLiteral("Groceries.csv"), csv({"Milk", "Eggs"})));
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, QStringLiteral("Groceries: Imported 2 tasks."));
    EXPECT_TRUE(page->busy()) << "busy until the dialog closes";
    EXPECT_FALSE(page->chooseButton()->isEnabled());
    press(QStringLiteral("Open project"));
    ASSERT_EQ(opened.size(), 1);
    // The tasks keep the order of the rows in the file.
    EXPECT_EQ(titlesIn(opened.first()), (QStringList{"Milk", "Eggs"}));
    EXPECT_FALSE(page->busy());
    EXPECT_TRUE(page->chooseButton()->isEnabled());

    // In the text list the heading becomes a section and the two bullets become tasks, the
    // indented one included.
    page->sourceChoice()->button(1)->click();
    EXPECT_EQ(*run(page, file(QStringLiteral("plan.md"), "# Shop\n- [ ] Bread\xff\xfe\n  - Butter\n")),
              QStringLiteral("plan: Imported 2 tasks, 1 sections."));
    press(QStringLiteral("OK"));
    EXPECT_EQ(opened.size(), 1) << "OK opens nothing";
    EXPECT_TRUE(titlesIn(*projectNamed(QStringLiteral("plan"))).contains(QStringLiteral("Bread\uFFFD\uFFFD")))
        << "malformed bytes become replacement characters";

    page->sourceChoice()->button(2)->click();
    chooseTarget(page, QStringLiteral("Inbox"));
    // The summary line carries no name in front when the tasks go into an existing target instead
    // of a project named after the file.
    EXPECT_EQ(
        *run(page, file(QStringLiteral("cal.ics"), "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nSUMMARY:Dentist\r\n"
                                                   "END:VTODO\r\nEND:VCALENDAR\r\n")),
        QStringLiteral("Imported 1 tasks."))
        << "a single file goes into the target";
    press(QStringLiteral("Open project"));
    EXPECT_EQ(opened.last(), QStringLiteral("inbox"));
    EXPECT_EQ(titlesIn(QStringLiteral("inbox")), QStringList{"Dentist"});
}

// A summary line that wraps shows whole: the box is as high as the lines stand wrapped.
TEST_F(ImportScreenTest, TheResultDialogShowsItsWrappedLinesWhole) {
    ImportScreen* page = openImport();
    // Two dates that cannot be read and a task without a title are there to make the summary
    // longer than the count alone, and so is the long file name.
    QByteArray bytes = kHeader;
    bytes +=
        "task,Milk,,4,1,,,the day after never,,\r\ntask,Eggs,,4,1,,,when pigs fly,,\r\ntask,,,4,1,,,,,\r\n";
    const auto lines = run(page, file(QStringLiteral("A rather long name for a shopping list.csv"), bytes));
    ASSERT_TRUE(lines);
    auto* text = dialog()->findChild<QPlainTextEdit*>(QStringLiteral("importLines"));
    settle();
    QTextCursor end(text->document());
    end.movePosition(QTextCursor::End);
    // The end of the text has to stand below the first line. If everything fitted on one line, the
    // height check after this would prove nothing.
    ASSERT_GT(text->cursorRect(end).top(), text->cursorRect(QTextCursor(text->document())).bottom())
        << "the line wraps: " << lines->toStdString();
    EXPECT_LE(text->cursorRect(end).bottom(), text->viewport()->height());
    press(QStringLiteral("OK"));
}

TEST_F(ImportScreenTest, AZipIntoTheInboxPutsTheFirstCsvThereAndTheRestIntoNewProjects) {
    ImportScreen* page = openImport();
    chooseTarget(page, QStringLiteral("Inbox"));
    // The text file is passed over, so A is the first CSV and goes to the Inbox, while B and C
    // each get a project of their own.
    const QByteArray zip = makeZip({{QStringLiteral("export/A.csv"), csv({"One"})},
                                    {QStringLiteral("readme.txt"), "hello"},
                                    {QStringLiteral("export/B.csv"), csv({"Two"})},
                                    {QStringLiteral("C.CSV"), csv({"Three", "Four"})}});
    const auto lines = run(page, file(QStringLiteral("backup.zip"), zip));
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, QStringLiteral("Imported 1 tasks.\nB: Imported 1 tasks.\nC: Imported 2 tasks."));
    press(QStringLiteral("Open project"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), *projectNamed(QStringLiteral("C"))) << "the project the last file went into";
    EXPECT_EQ(titlesIn(QStringLiteral("inbox")), QStringList{"One"});
    EXPECT_EQ(titlesIn(*projectNamed(QStringLiteral("B"))), QStringList{"Two"});
}

// Five entries, each far under every byte bound, that make one task too many together.
const QByteArray& zipOfTooManyTasks() {
    // Four entries of 20,000 tasks and a last one of 20,001 make 100,001, one over the bound,
    // though each entry alone is well under it.
    static const QByteArray zip = [] {
        QList<ZipEntry> entries;
        for (int i = 0; i < 5; ++i)
            entries.append(
                {QStringLiteral("e%1.csv").arg(i), tinyTasks(kMaxImportTasks / 5 + (i == 4 ? 1 : 0))});
        return makeZip(entries);
    }();
    return zip;
}

// A run is bounded in tasks, the files of an archive together, and refused before anything is
// written; sections and notes do not count, and a run at the bound is imported whole.
TEST_F(ImportScreenTest, ARunIsBoundInTasks) {
    const QString tooMany = QStringLiteral("That file holds more than 100,000 tasks");
    // Runs off the interface thread, as the page does: each commit waits for the database.
    struct Outcome {
        // Holds either the finished run or the error text. An empty run therefore means that the
        // file was refused.
        std::optional<ImportRun> run;
        QString error;
    };
    const auto importOf = [&](const QString& name, const QByteArray& bytes, ImportFormat format) {
        const QString path = file(name, bytes);
        QFuture<Outcome> done = QtConcurrent::run([this, path, format]() -> Outcome {
            ImportProgress progress;
            // Only a FormatException becomes an outcome. Other exceptions travel with the future
            // and are thrown again at result().
            try {
                return {runImport(path, format, std::nullopt, *m_repo, 1, progress), {}};
            } catch (const FormatException& e) {
                return {std::nullopt, e.message()};
            }
        });
        // Up to a minute, because the file at the bound writes 100,000 tasks.
        EXPECT_TRUE(waitUntil([&] { return done.isFinished(); }, 60000));
        return done.result();
    };
    const QStringList before = projectNames();
    struct Refused {
        const char* name;
        QString file;
        QByteArray bytes;
        ImportFormat format;
    } refused[] = {
        {"five entries", QStringLiteral("five.zip"), zipOfTooManyTasks(), ImportFormat::todoist},
        {"one CSV", QStringLiteral("one.csv"), tinyTasks(kMaxImportTasks + 1), ImportFormat::todoist},
        {"a text list", QStringLiteral("list.txt"), QByteArray("- t\n").repeated(kMaxImportTasks + 1),
         ImportFormat::text},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        const Outcome out = importOf(r.file, r.bytes, r.format);
        EXPECT_FALSE(out.run);
        EXPECT_EQ(out.error, tooMany);
    }
    // With five entries the bound is passed only in the last one, so the whole archive has to be
    // counted before its first project is made.
    EXPECT_EQ(projectNames(), before) << "nothing was written";

    // At the bound, with a section and a note that are no tasks.
    QByteArray atBound = tinyTasks(kMaxImportTasks);
    // These two rows would take the count to 100,002 if sections and notes were counted as tasks.
    atBound += "section,Later\r\nnote,A word\r\n";
    const Outcome out = importOf(QStringLiteral("Whole.csv"), atBound, ImportFormat::todoist);
    ASSERT_TRUE(out.run) << out.error.toStdString();
    ASSERT_EQ(out.run->files.size(), 1);
    EXPECT_EQ(out.run->files[0].result.tasks, kMaxImportTasks);
    EXPECT_EQ(out.run->files[0].result.sections, 1);
}

TEST_F(ImportScreenTest, FailuresEndTheRunWithTheirMessageAndNoDialog) {
    ImportScreen* page = openImport();
    const QString sparse = m_dir.filePath(QStringLiteral("huge.csv"));
    {
        // The block closes the file before the import opens it. Its size comes from resize(), so
        // no 50 MB are written.
        QFile f(sparse);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kMaxImportBytes + 1));
    }
    struct Case {
        QString path;
        QString message;
    } cases[] = {
        {sparse, QStringLiteral("That file is too large (over 50 MB)")},
        {file(QStringLiteral("none.zip"),
              makeZip({{QStringLiteral("a/"), {}}, {QStringLiteral("b.txt"), "x"}})),
         QStringLiteral("There are no CSV files in that ZIP")},
        {file(QStringLiteral("many.zip"), zipOfTooManyEntries()),
         QStringLiteral("That ZIP file holds too many files (over 10,000)")},
        {file(QStringLiteral("tasks.zip"), zipOfTooManyTasks()),
         QStringLiteral("That file holds more than 100,000 tasks")},
        {file(QStringLiteral("bad.zip"), "PK\x03\x04 but nothing more"),
         QStringLiteral("That ZIP file is damaged and cannot be read")},
        {file(QStringLiteral("other.csv"), "name,value\r\na,1\r\n"),
         QStringLiteral("This is not a Todoist CSV: the TYPE and CONTENT columns are missing")},
        {file(QStringLiteral("empty.csv"), ""), QStringLiteral("The file is empty")},
        {m_dir.filePath(QStringLiteral("gone.csv")), QStringLiteral("Could not import that file: ")},
    };
    const QStringList before = projectNames();
    // One page serves all cases, so each failure also has to leave it ready for the next run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_FALSE(run(page, c.path));
        // Only the beginning is compared, because the text for the missing file goes on with a
        // reason that is not fixed here.
        EXPECT_TRUE(lastMessage().startsWith(c.message)) << lastMessage().toStdString();
        EXPECT_FALSE(page->busy());
    }
    EXPECT_EQ(projectNames(), before) << "nothing was imported";

    // An empty pick stands for a user who closes the file dialog.
    m_files.pickedFile.reset();
    m_run = page->pick();
    EXPECT_TRUE(waitUntil([&] { return m_run.isFinished(); }));
    EXPECT_FALSE(page->busy()) << "a cancelled choice ends the run";
    EXPECT_EQ(m_files.titles.last(), QStringLiteral("Choose a file to import"));
}

TEST_F(ImportScreenTest, TheTemplatesRowOpensTheTemplatesPage) {
    openImport();
    tap(QStringLiteral("Templates"));
    EXPECT_TRUE(waitUntil([&] { return m_window->findChild<QWidget*>(QStringLiteral("templatesScreen")); }));
}

TEST_F(ImportScreenTest, ExportingAProjectSavesItsCsvUnderASafeName) {
    const QString project = await(m_repo->createProject(QStringLiteral("a:b/c d")));
    addTask(QStringLiteral("Write report"), NewTask{.projectId = project});
    ImportScreen* page = openImport();
    const QString target = m_dir.filePath(QStringLiteral("out.csv"));

    m_files.savePath = target;
    await(exportProjectToFile(page, project));
    ASSERT_EQ(m_files.saves.size(), 1);
    EXPECT_EQ(m_files.saves.first().title, QStringLiteral("Export project to CSV"));
    // The colon and the slash of the project's name are replaced, so the proposal cannot point
    // into another folder.
    EXPECT_EQ(m_files.saves.first().proposedName, QStringLiteral("a_b_c d.csv"));
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Compared with what the repository exports, so this test checks the saving and leaves the CSV
    // format to others.
    EXPECT_EQ(QString::fromUtf8(written.readAll()), await(m_repo->exportProjectCsv(project)));
    EXPECT_EQ(lastMessage(), QStringLiteral("Saved"));

    // Without a save path the dialog counts as cancelled. The message checked below is the one
    // left from the save before it, and the unknown project falls back to the name project.csv.
    m_files.savePath.reset();
    await(exportProjectToFile(page, QStringLiteral("no-such-project")));
    EXPECT_EQ(m_files.saves.last().proposedName, QStringLiteral("project.csv"));
    EXPECT_EQ(lastMessage(), QStringLiteral("Saved")) << "a cancelled save says nothing";

    m_files.saveFails = true;
    await(exportProjectToFile(page, project));
    EXPECT_EQ(lastMessage(), QStringLiteral("Could not save the file. Please try another location."));
}

TEST_F(ImportScreenTest, ClosingThePageStopsTheRunAndShowsNothing) {
    ImportScreen* page = openImport();
    // Long enough to be caught in the middle, and still under the bound of 100,000 tasks that
    // would refuse the file.
    m_files.pickedFile = file(QStringLiteral("Errands.csv"), manyTasks(60000));
    m_run = page->pick();
    // This text appears only after the import has got going, so the page is deleted while the run
    // still has work to do.
    ASSERT_TRUE(waitUntil(
        [&] { return page->progressText()->text().startsWith(QStringLiteral("Imported so far")); }, 20000));
    delete page;
    // The future has to finish although its page is gone. Code that runs after the deletion must
    // not touch the page any more.
    ASSERT_TRUE(waitUntil([&] { return m_run.isFinished(); }, 20000));
    const std::optional<QString> errands = projectNamed(QStringLiteral("Errands"));
    ASSERT_TRUE(errands);
    const qsizetype kept = titlesIn(*errands).size();
    EXPECT_GT(kept, 0) << "what was committed stays";
    EXPECT_LT(kept, 60000) << "the run stopped";
    EXPECT_FALSE(dialog());
    EXPECT_TRUE(lastMessage().isEmpty());
}

TEST_F(ImportScreenTest, CancelStopsALongFileAndSaysWhatWasImported) {
    // On one CPU the toolkit paints on a global pool of one thread, and waits for its fills.
    QThreadPool* global = QThreadPool::globalInstance();
    const int threads = global->maxThreadCount();
    // The global pool belongs to the whole test program. Restoring it in a destructor also covers
    // an ASSERT that leaves the test early.
    const struct Restore {
        QThreadPool* pool;
        int threads;
        ~Restore() { pool->setMaxThreadCount(threads); }
    } restore{global, threads};
    // Runs once with the usual number of threads and once with a single one. An import that held
    // the only global thread would keep the page from painting, and the wait for its progress text
    // would run out.
    for (const int globalThreads : {threads, 1}) {
        SCOPED_TRACE(globalThreads);
        global->setMaxThreadCount(globalThreads);
        ImportScreen* page = openImport();
        EXPECT_FALSE(page->cancelButton()->isVisible());
        const QString name = QStringLiteral("Big %1").arg(globalThreads);
        m_files.pickedFile = file(name + QStringLiteral(".csv"), manyTasks(60000));
        m_run = page->pick();
        ASSERT_TRUE(waitUntil(
            [&] { return page->progressText()->text().startsWith(QStringLiteral("Imported so far")); },
            20000));
        EXPECT_TRUE(page->cancelButton()->isVisible());
        page->cancelButton()->click();
        // A cancelled run still shows its dialog, unlike one whose page was closed, so that the
        // user learns what was kept.
        ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 20000));
        EXPECT_EQ(dialog()->accessibleName(), QStringLiteral("Import cancelled"));
        const QString lines =
            dialog()->findChild<QPlainTextEdit*>(QStringLiteral("importLines"))->toPlainText();
        const qsizetype kept = titlesIn(*projectNamed(name)).size();
        EXPECT_GT(kept, 0);
        EXPECT_LT(kept, 60000);
        // The number in the dialog has to match the tasks found in the database, not the rows read
        // from the file.
        EXPECT_EQ(lines, QStringLiteral("%1: Imported %2 tasks.").arg(name).arg(kept));
        EXPECT_FALSE(page->cancelButton()->isVisible());
        press(QStringLiteral("OK"));
        settle();
    }
}

// Bytes that are no text are refused as a whole under every source, before anything is made;
// a text with a few bad bytes is still imported (see EachKindOfFileBecomesAProjectNamedAfterIt).
TEST_F(ImportScreenTest, AFileThatIsNoTextIsRefusedAsAWhole) {
    ImportScreen* page = openImport();
    // The bytes come from a fixed seed and simple unsigned arithmetic that wraps around, so each
    // run of the test sees the same noise.
    QByteArray noise(20000, '\0');
    quint32 x = 12345;
    for (char& c : noise) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    // The length 20 is passed because the row contains a zero byte, where the plain constructor
    // would end the text. The first file is in order, so only the second can cause the refusal.
    QByteArray binaryZip =
        makeZip({{QStringLiteral("A.csv"), csv({"Fine"})},
                 {QStringLiteral("B.csv"), kHeader + QByteArray("task,x\0y,,4,1,,,,,\r\n", 20)}});
    const QStringList before = projectNames();
    for (int source : {0, 1, 2}) {
        page->sourceChoice()->button(source)->click();
        // The second input starts with a correct header, so a look at the first line alone would
        // let it through.
        for (const QByteArray& bytes : {noise, QByteArray(kHeader + QByteArray(100, '\0'))}) {
            SCOPED_TRACE(source);
            EXPECT_FALSE(run(page, file(QStringLiteral("junk.txt"), bytes)));
            EXPECT_EQ(lastMessage(), QStringLiteral("Could not read that file."));
        }
    }
    // Back to the CSV source, under which the archive's entries are read.
    page->sourceChoice()->button(0)->click();
    EXPECT_FALSE(run(page, file(QStringLiteral("binary.zip"), binaryZip)));
    EXPECT_EQ(lastMessage(), QStringLiteral("Could not read that file."));
    EXPECT_EQ(projectNames(), before) << "nothing was made, not even the archive's first project";
}
