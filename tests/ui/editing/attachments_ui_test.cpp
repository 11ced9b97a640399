/*
 * Tests attachments on a task's detail page, from size texts and safe file names to picking,
 * showing, opening and recording. A picked file goes into the store, gains a comment and is
 * reported in a message bar; opening one leads to the picture viewer or to a desktop app, after a
 * question if the file can run programs. In the page tests the file picker, desktop apps, prompts
 * and microphone are fakes, so a test sets their answers before a click and reads their logs after
 * it. Page changes arrive through the event loop and are polled for.
 */
#include "detail_fixture.h"

#include "ui/editing/attachments_ui.h"
#include "ui/editing/task_detail_parts.h"
#include "ui/editing/voice_note.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/support/fake_desktop_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// Every message bar shown, in order.
class BarLog {
public:
    explicit BarLog(OverlayHost& host) {
        QObject::connect(&host, &OverlayHost::barShown, &m_context,
                         [this](const QString& t) { texts.append(t); });
    }
    QStringList texts;

private:
    // Receiver of the connection: when it is destroyed the connection ends, so the host can't call
    // into a log that is gone. It is declared after texts and therefore destroyed first.
    QObject m_context;
};

// Returns the path so that a call can stand inside a list of picks. An existing file is
// overwritten, and the file is closed on return, so it can be read at once. A failed open is
// recorded without stopping the test.
QString writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

class AttachmentsTest : public DetailTest {
protected:
    // Reads the rows as the first value of a watch; a later change needs a new call.
    QList<Attachment> attachments(const QString& taskId) {
        return await(firstOf(m_repo->watchTaskAttachments(taskId)));
    }
    QList<Comment> comments(const QString& taskId) { return await(firstOf(m_repo->watchComments(taskId))); }
    // picks is what the file dialog returns, opened collects what was handed to a desktop app, and
    // opens = false plays a system where no app takes the file.
    FakeDesktopFiles m_files;
};

} // namespace

TEST(FormatBytes, UnitsAndDecimals) {
    struct Case {
        qint64 bytes;
        const char* text;
    };
    // The unit and the number of decimals are chosen before rounding. 10239 bytes are 9.999 KB,
    // still below 10, so they keep a decimal and read 10.0 KB; 1048575 is still under a megabyte
    // and reads 1024 KB. GB is the largest unit, so 2^40 bytes stay at 1024.0 GB.
    const Case cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1280, "1.3 KB"}, // 1.25: a tie rounds up
        {10239, "10.0 KB"},
        {10240, "10 KB"},
        {10752, "11 KB"}, // 10.5
        {1048575, "1024 KB"},
        {1048576, "1.0 MB"},
        {10485759, "10.0 MB"},
        {10485760, "10 MB"},
        {104857601, "100 MB"},
        {1073741824, "1.0 GB"},
        {1342177280, "1.3 GB"}, // 1.25
        {qint64(1) << 40, "1024.0 GB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(formatBytes(c.bytes), QString::fromLatin1(c.text));
    }
}

TEST(VoiceNoteTexts, ElapsedTimeAndAttachmentName) {
    struct Elapsed {
        int seconds;
        const char* text;
    };
    // Minutes run on past an hour instead of starting an hours field: 6000 seconds read 100:00.
    // Both parts are padded to two digits.
    for (const Elapsed& c :
         {Elapsed{0, "00:00"}, Elapsed{1, "00:01"}, Elapsed{59, "00:59"}, Elapsed{60, "01:00"},
          Elapsed{75, "01:15"}, Elapsed{3599, "59:59"}, Elapsed{6000, "100:00"}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(elapsedText(c.seconds), QString::fromLatin1(c.text));
    }
    struct Name {
        QDateTime at;
        const char* text;
    };
    // The name stops at the minute, so 09:05:59 gives 09-05 without rounding up. A hyphen stands
    // between hour and minute because some file systems don't allow a colon. The year isn't
    // padded, as 987 shows.
    for (const Name& c : {Name{test::local(2026, 12, 15, 9, 5, 59), "Voice note 2026-12-15 09-05.m4a"},
                          Name{test::local(2026, 1, 2, 23, 59), "Voice note 2026-01-02 23-59.m4a"},
                          Name{test::local(2026, 7, 4, 0, 0), "Voice note 2026-07-04 00-00.m4a"},
                          Name{test::local(987, 3, 1, 12, 30), "Voice note 987-03-01 12-30.m4a"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(voiceNoteName(c.at), QString::fromLatin1(c.text));
    }
}

TEST(SafeFileName, KeepsAPlainBaseName) {
    struct Case {
        const char* name;
        const char* in;
        const char* suffix;
        const char* out;
    };
    // Both kinds of slash separate folders, and only the last part is kept. Leading dots go, which
    // would hide the file on Unix, and control characters are dropped, not replaced. If nothing is
    // left, the name becomes attachment. The suffix is added only where the name lacks it, so
    // notes.txt isn't doubled.
    const Case cases[] = {
        {"plain", "notes.txt", "txt", "notes.txt"},
        {"folders", "../../etc/passwd", "", "passwd"},
        {"backslashes", "..\\up\\x.pdf", "pdf", "x.pdf"},
        {"leading dots", "...bashrc", "", "bashrc"},
        {"control characters", "a\nb\tc.png", "png", "abc.png"},
        {"nothing left", "../", "jpg", "attachment.jpg"},
        {"the type's extension", "report", "pdf", "report.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(safeFileName(QString::fromUtf8(c.in), QString::fromLatin1(c.suffix)),
                  QString::fromUtf8(c.out));
    }
}

TEST(SafeFileName, FitsTheFileSystemsByteLimitKeepingTheExtension) {
    struct Case {
        const char* name;
        QString in;
        const char* suffix;
        QString ext;
    };
    // Each name is longer than 255 bytes in UTF-8: the accented letter takes 2 bytes and the CJK
    // character 3, which makes 600 for each run; the emoji with its skin tone takes 8, so 40 of
    // them make 320. In .tar.gz only the last part counts as the extension.
    const Case cases[] = {
        {"accented", QString(300, QChar(0xE9)) + QStringLiteral(".pdf"), "pdf", QStringLiteral(".pdf")},
        {"CJK", QString(200, QChar(0x6587)) + QStringLiteral(".txt"), "", QStringLiteral(".txt")},
        {"emoji", QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD").repeated(40), "png",
         QStringLiteral(".png")},
        {"ASCII", QString(400, QLatin1Char('a')) + QStringLiteral(".tar.gz"), "", QStringLiteral(".gz")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = safeFileName(c.in, QString::fromLatin1(c.suffix));
        // The limit counts encoded bytes, not characters, so the length is measured on the form
        // the file system gets.
        const QByteArray bytes = QFile::encodeName(out);
        EXPECT_LE(bytes.size(), 255);
        // The margin allows for a whole character that no longer fits. With .png, 251 bytes are
        // left for the name; they hold 31 emoji pairs of 8 bytes, and 248 + 4 makes 252.
        EXPECT_GT(bytes.size(), 240) << "cut no shorter than needed";
        EXPECT_TRUE(out.endsWith(c.ext)) << out.toStdString();
        // Half a surrogate pair doesn't survive encoding and decoding, so an equal round trip
        // shows that the cut fell between code points.
        EXPECT_EQ(QString::fromUtf8(bytes), out) << "no character cut in half";
        // Apart from the extension the result must be a prefix of the input: shortened at its end,
        // with nothing replaced.
        EXPECT_TRUE(c.in.startsWith(out.chopped(c.ext.size())));
    }
    // A skin-tone emoji stays whole: the name holds pairs only.
    const QString thumbs = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
    // Thumb and skin tone are separate code points, so a cut between them would pass the round
    // trip above. chopped(4) takes off .png; what remains must be a multiple of the pair's 4
    // QChars, for example 31 * 4 = 124.
    const QString cut = safeFileName(thumbs.repeated(40), QStringLiteral("png")).chopped(4);
    EXPECT_EQ(cut.size() % thumbs.size(), 0);
    EXPECT_EQ(safeFileName(QStringLiteral("short.pdf"), QStringLiteral("pdf")), QStringLiteral("short.pdf"));
}

TEST_F(AttachmentsTest, AFileOverTheLimitIsSkippedAndTheOthersAreCounted) {
    const QString id = addTask(QStringLiteral("Papers"));
    const QString big = m_dir.filePath(QStringLiteral("big.bin"));
    {
        // The inner scope closes the file before the picker offers it.
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(AttachmentStore::maxBytes + 1)); // sparse: no 100 MB on disk
    }
    m_files.picks = {writeFile(m_dir.filePath(QStringLiteral("a.txt")), "first"), big,
                     writeFile(m_dir.filePath(QStringLiteral("c.pdf")), "third")};
    TaskDetailPage* page = open(id);
    // Made after the page is open, so that it holds the bars of this run alone.
    BarLog log(m_window->host());
    ASSERT_TRUE(clickButton(page, QStringLiteral("Attach a file")));
    EXPECT_TRUE(barShows(QStringLiteral("2 files attached")));
    EXPECT_EQ(m_files.titles, QStringList{QStringLiteral("Attach files")});
    // The file that is too big gets its own message as the run reaches it and doesn't stop the
    // run; the count at the end covers only the files that went in.
    EXPECT_EQ(log.texts, (QStringList{"big.bin: Files are limited to 100 MB", "2 files attached"}));
    QStringList names;
    for (const Attachment& a : attachments(id))
        names.append(a.fileName + QLatin1Char(' ') + a.mimeType);
    EXPECT_EQ(names, (QStringList{"a.txt text/plain", "c.pdf application/pdf"}));
    QStringList bodies;
    // Each stored file also adds a comment with the file name as its body, in the order of the
    // picks.
    for (const Comment& c : comments(id))
        bodies.append(c.body);
    EXPECT_EQ(bodies, (QStringList{"a.txt", "c.pdf"}));

    // One file, and a file that cannot be read ends the run with its message.
    m_files.picks = {writeFile(m_dir.filePath(QStringLiteral("d.txt")), "one")};
    clickButton(page, QStringLiteral("Attach a file"));
    EXPECT_TRUE(barShows(QStringLiteral("File attached")));
    m_files.picks = {m_dir.filePath(QStringLiteral("gone.txt")), m_dir.filePath(QStringLiteral("d.txt"))};
    clickButton(page, QStringLiteral("Attach a file"));
    EXPECT_TRUE(barShows(QStringLiteral("Could not attach the file.")));
    settle(200);
    // The three are a.txt, c.pdf and d.txt from the earlier clicks. Had the run gone on after
    // gone.txt, a second d.txt would make four; the pause above gives it time to appear.
    EXPECT_EQ(attachments(id).size(), 3) << "the file after the failure is not tried";
}

TEST_F(AttachmentsTest, PicturesShowAsThumbnailsUntilTheirFileIsGoneThenAMissingFileIsFetchedOrExplained) {
    const QString id = addTask(QStringLiteral("Photos"));
    const QString photo = m_dir.filePath(QStringLiteral("photo.jpg"));
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(photo, "JPEG"));
    const Attachment jpeg = await(m_store->attachFile(id, photo, QStringLiteral("photo.jpg"), std::nullopt));
    // With no type passed, the store has to find one: this file is later opened as image/heic
    // although its bytes are plain text.
    const Attachment heic =
        await(m_store->attachFile(id, writeFile(m_dir.filePath(QStringLiteral("x.heic")), "not decoded"),
                                  QStringLiteral("x.heic"), std::nullopt));
    (void)await(m_store->attachFile(id, writeFile(m_dir.filePath(QStringLiteral("v.m4a")), "aac"),
                                    QStringLiteral("v.m4a"), QStringLiteral("audio/mp4")));
    TaskDetailPage* page = open(id);
    // Walks the page anew on each call, because a change rebuilds its widgets and kept pointers
    // would go stale. Hidden widgets don't count. A widget named attachmentChip has to be a
    // QPushButton for the cast to hold.
    auto chipsAndThumbs = [&] {
        QStringList seen;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (!w->isVisible())
                continue;
            if (w->objectName() == QLatin1String("thumbnail"))
                seen.append(QStringLiteral("thumb ") + w->accessibleName());
            else if (w->objectName() == QLatin1String("attachmentChip"))
                seen.append(w->property("iconName").toString() + QLatin1Char(' ') +
                            static_cast<QPushButton*>(w)->text());
        }
        return seen;
    };
    // Here only the JPEG gets a thumbnail; HEIC and audio show as chips with icon, name and size.
    // The sizes are the lengths of the texts written above, 11 and 3 bytes.
    const QStringList before{"thumb photo.jpg", QStringLiteral("file x.heic · 11 B"),
                             QStringLiteral("mic v.m4a · 3 B")};
    EXPECT_TRUE(waitUntil([&] { return chipsAndThumbs() == before; }))
        << chipsAndThumbs().join('|').toStdString();

    // HEIC goes to the registered app, not the viewer.
    clickButton(page, QStringLiteral("x.heic · 11 B"));
    ASSERT_TRUE(waitUntil([&] { return !m_files.opened.isEmpty(); }));
    EXPECT_EQ(m_files.opened.first(), qMakePair(*m_store->fileFor(heic.hash), QStringLiteral("image/heic")));
    // From here on the desktop refuses files. The picture below still opens, since the viewer
    // belongs to the app itself.
    m_files.opens = false;
    clickButton(page, QStringLiteral("v.m4a · 3 B"));
    EXPECT_TRUE(barShows(QStringLiteral("No app on this device can open v.m4a.")));

    // The picture opens in the viewer.
    clickButton(page, QStringLiteral("photo.jpg"));
    ASSERT_TRUE(
        waitUntil([&] { return qobject_cast<ImageViewerPage*>(m_window->stack().top()) != nullptr; }));
    EXPECT_TRUE(qobject_cast<ImageViewerPage*>(m_window->stack().top())->decoded());
    m_window->stack().pop();

    // Its file removed, the next build shows a chip; this device is not paired.
    ASSERT_TRUE(QFile::remove(*m_store->fileFor(jpeg.hash)));
    (void)await(m_repo->addComment(id, QStringLiteral("rebuild")));
    // The size comes from the stored record, as the file is no longer there to measure.
    const QString onServer =
        QStringLiteral("photo.jpg · ") + formatBytes(jpeg.sizeBytes) + QStringLiteral(" · on server");
    EXPECT_TRUE(waitUntil([&] { return chipsAndThumbs().contains(QStringLiteral("image ") + onServer); }))
        << chipsAndThumbs().join('|').toStdString();
    // A new log, so it holds just the bars of this click: the attempt to download first, then the
    // explanation.
    BarLog log(m_window->host());
    clickButton(page, onServer);
    const QString missing = QStringLiteral("This file is not on this device yet, and the server could not "
                                           "give it. Try again after the next sync.");
    EXPECT_TRUE(barShows(missing));
    EXPECT_EQ(log.texts, (QStringList{QStringLiteral("Downloading…"), missing}));
    EXPECT_EQ(qobject_cast<ImageViewerPage*>(m_window->stack().top()), nullptr);
}

// Another device names the type: a file whose handler would run it (by that type or by its
// name) is opened only once the user says so.
TEST_F(AttachmentsTest, AFileThatCanRunProgramsOpensOnlyOnceTheUserSaysSo) {
    const QString id = addTask(QStringLiteral("Files"));
    TaskDetailPage* page = open(id);
    struct Case {
        const char* name;
        const char* mime;
        bool asks;
    };
    // Either sign is enough. package.deb has a neutral type and is caught by its name; setup has
    // no extension and is caught by its type. install.SH shows that letter case doesn't matter,
    // and launcher.desktop that a plain text type doesn't excuse the name.
    const Case cases[] = {
        {"tool.jar", "application/x-java-archive", true},
        {"setup", "application/x-ms-dos-executable", true},
        {"package.deb", "application/octet-stream", true},
        {"Tool-x86_64.AppImage", "application/octet-stream", true},
        {"launcher.desktop", "text/plain", true},
        {"install.SH", "text/plain", true},
        {"run", "application/x-shellscript", true},
        {"notes.txt", "text/plain", false},
        {"report.pdf", "application/pdf", false},
        {"songs.zip", "application/zip", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        // The bytes are the same in each case, so the decision can rest only on name and type.
        const Attachment a = await(m_store->attachFile(
            id, writeFile(m_dir.filePath(QStringLiteral("f")), "bytes"), name, QString::fromLatin1(c.mime)));
        // The prompt log grows through the whole test, so each case counts from here; the list of
        // opened files is simply cleared.
        const qsizetype asked = m_prompts.asked().size();
        m_files.opened.clear();
        if (!c.asks) {
            await(openAttachment(page, a));
            EXPECT_EQ(m_prompts.asked().size(), asked) << "opened without a question";
            EXPECT_EQ(m_files.opened.size(), 1);
            continue;
        }
        // The refusal comes first and leaves opened empty, so the single entry after the second
        // pass is due to the yes. That pass expects asked + 2 because the first has already added
        // one, and it shows that a refusal isn't remembered.
        for (const bool yes : {false, true}) {
            if (yes)
                m_prompts.yes();
            else
                m_prompts.no();
            await(openAttachment(page, a));
            ASSERT_EQ(m_prompts.asked().size(), asked + (yes ? 2 : 1));
            const PromptRequest& request = m_prompts.asked().last();
            EXPECT_EQ(request.kind, PromptRequest::Kind::confirm);
            EXPECT_EQ(request.title, name);
            EXPECT_EQ(request.message,
                      QStringLiteral("This file can run programs on this computer. Open it anyway?"));
            EXPECT_EQ(request.action, QStringLiteral("Open"));
            EXPECT_EQ(m_files.opened.size(), yes ? 1 : 0)
                << (yes ? "opened once allowed" : "Cancel opens nothing");
        }
    }
}

TEST_F(AttachmentsTest, TheViewerSaysWhenAPictureCannotBeShown) {
    const QString file = writeFile(m_dir.filePath(QStringLiteral("broken.png")), "not a png");
    Attachment a;
    a.fileName = QStringLiteral("broken.png");
    a.mimeType = QStringLiteral("image/png");
    // The viewer has no parent and lives on the stack, so it ends with the test. decoded() is
    // asked before show(), so the picture must already have been tried in the constructor.
    ImageViewerPage viewer(a, file, nullptr);
    EXPECT_FALSE(viewer.decoded());
    viewer.show();
    EXPECT_TRUE(visibleTexts(&viewer).contains(QStringLiteral("This image cannot be shown.")));
    EXPECT_TRUE(visibleTexts(&viewer).contains(QStringLiteral("broken.png")));
}

// A long file name ends in an ellipsis within the bar at every width; a short one shows whole.
TEST_F(AttachmentsTest, TheViewerTitleIsCutWithAnEllipsis) {
    const QString file = writeFile(m_dir.filePath(QStringLiteral("x.png")), "not a png");
    const QString longName = QStringLiteral("holiday at the lake with the whole family, day three, "
                                            "evening by the boats.jpg");
    struct Case {
        QString name;
        int width;
        bool cut;
    };
    const Case cases[] = {
        {longName, 400, true}, {longName, 1280, false}, {QStringLiteral("a.png"), 400, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Attachment a;
        a.fileName = c.name;
        a.mimeType = QStringLiteral("image/png");
        ImageViewerPage viewer(a, file, nullptr);
        viewer.resize(c.width, 600);
        viewer.show();
        settle();
        auto* title = viewer.findChild<QLabel*>(QStringLiteral("viewerTitle"));
        ASSERT_NE(title, nullptr);
        // The full name stays available to screen readers even when the visible text is cut.
        EXPECT_EQ(title->accessibleName(), c.name);
        // Measured with the label's own font metrics, so the check doesn't depend on a fixed
        // number of characters.
        EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->contentsRect().width());
        if (c.cut) {
            EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
            // chopped(1) takes off the ellipsis; the rest must be the start of the name, which
            // rules out a cut in the middle.
            EXPECT_TRUE(c.name.startsWith(title->text().chopped(1)));
        } else {
            EXPECT_EQ(title->text(), c.name);
        }
    }
}

TEST_F(AttachmentsTest, TheViewerOpensOnTheWholePictureNeverEnlarged) {
    struct Case {
        const char* name;
        QSize picture;
        bool shrunk;
    };
    const Case cases[] = {{"large photo", {2400, 1600}, true}, {"small icon", {60, 40}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(c.picture, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString file = m_dir.filePath(QStringLiteral("picture.png"));
        ASSERT_TRUE(image.save(file, "PNG"));
        Attachment a;
        a.fileName = QStringLiteral("picture.png");
        a.mimeType = QStringLiteral("image/png");
        ImageViewerPage viewer(a, file, nullptr);
        viewer.resize(400, 700);
        viewer.show();
        settle();
        auto* view = viewer.findChild<QGraphicsView*>(QStringLiteral("imageView"));
        ASSERT_NE(view, nullptr);
        // The scene rectangle, mapped to viewport pixels, must lie inside the visible area for the
        // picture to show whole. One pixel of slack on each side allows for rounding to whole
        // pixels.
        const QRect shown = view->mapFromScene(view->sceneRect()).boundingRect();
        EXPECT_TRUE(view->viewport()->rect().adjusted(-1, -1, 1, 1).contains(shown));
        // m11 is the horizontal scale. A photo 2400 px wide on a page of 400 needs at most 400 /
        // 2400, about 0.17; the 60 px icon fits and must stay at exactly 1.
        if (c.shrunk)
            EXPECT_LT(view->transform().m11(), 1.0);
        else
            EXPECT_EQ(view->transform().m11(), 1.0);
    }
}

namespace {

// A microphone that writes a small fixture file where it is told to record.
class FakeRecorder : public VoiceRecorder {
public:
    // Kept outside the recorder, because recorders come from the factory and a test holds no
    // pointer to them. allow is read at each request, so a change counts from the next one.
    struct Log {
        bool allow = true;
        int asked = 0;
        QStringList paths;
    };
    explicit FakeRecorder(Log& log)
        : m_log(log) {}
    QFuture<bool> hasPermission() override {
        ++m_log.asked;
        return QtFuture::makeReadyFuture(m_log.allow);
    }
    // Writes the file at once, so stopping, discarding and closing the page have a real file to
    // attach or remove.
    void start(const QString& path) override {
        m_log.paths.append(path);
        writeFile(path, QByteArray("ftypM4A fixture audio"));
        m_path = path;
    }
    QFuture<std::optional<QString>> stop() override {
        return QtFuture::makeReadyFuture(std::optional(m_path));
    }

private:
    // A reference to the fixture's log, which therefore has to outlive each recorder in use.
    Log& m_log;
    QString m_path;
};

class VoiceNoteTest : public AttachmentsTest {
protected:
    // Points the temporary folder at an empty one inside the test's own directory, so whatever a
    // recording leaves behind shows up in leftovers(). TMPDIR and the recorder factory apply to
    // the whole process, which is why the destructor resets both.
    VoiceNoteTest() {
        m_tmp = m_dir.filePath(QStringLiteral("tmp"));
        QDir().mkpath(m_tmp);
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", m_tmp.toLocal8Bit());
        setRecorderFactory([this] { return std::make_unique<FakeRecorder>(m_log); });
    }
    ~VoiceNoteTest() override {
        // The factory captures this fixture, so it has to be cleared while the fixture still
        // exists.
        setRecorderFactory({});
        qputenv("TMPDIR", m_oldTmp);
    }
    // Every file and folder left in the temporary folder.
    QStringList leftovers() const {
        QStringList found;
        // Hidden entries and subfolders are included, so an empty recording folder counts as left
        // behind too.
        QDirIterator it(m_tmp, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(QDir(m_tmp).relativeFilePath(it.next()));
        return found;
    }

    FakeRecorder::Log m_log;
    QString m_tmp;
    QByteArray m_oldTmp;
};

} // namespace

TEST_F(VoiceNoteTest, StopAndAttachAddsOneVoiceNoteCommentAndRemovesTheRecording) {
    const QString id = addTask(QStringLiteral("Call"));
    TaskDetailPage* page = open(id);
    auto* button = page->findChild<VoiceNoteButton*>();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(clickButton(page, QStringLiteral("Record a voice note")));
    // Recording starts only once permission has been answered, so it is waited for and not
    // expected right after the click.
    ASSERT_TRUE(waitUntil([&] { return button->recording(); }));
    ASSERT_EQ(m_log.paths.size(), 1);
    const QString path = m_log.paths.first();
    EXPECT_TRUE(path.startsWith(m_tmp + QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QLatin1String("voice-")));
    // Keeps only the listed bits of the folder's permissions: an empty result means that group and
    // others can't list it, and others can't enter it.
    EXPECT_EQ(QFileInfo(QFileInfo(path).path()).permissions() &
                  (QFile::ReadOther | QFile::ReadGroup | QFile::ExeOther),
              QFile::Permissions())
        << "the folder is this user's alone";
    EXPECT_TRUE(waitUntil([&] { return visibleTexts(page).contains(QStringLiteral("00:00")); }));
    // The second value shows that the counter runs and isn't just drawn once.
    EXPECT_TRUE(waitUntil([&] { return visibleTexts(page).contains(QStringLiteral("00:01")); }));

    ASSERT_TRUE(waitUntil([&] { return clickButton(page, QStringLiteral("Stop and attach")); }));
    EXPECT_TRUE(barShows(QStringLiteral("Voice note added")));
    EXPECT_FALSE(button->recording());
    EXPECT_TRUE(findButton(page, QStringLiteral("Record a voice note")) != nullptr);
    const QList<Attachment> stored = attachments(id);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().fileName, voiceNoteName(Clock::now()));
    EXPECT_EQ(stored.first().mimeType, QStringLiteral("audio/mp4"));
    // Unlike a picked file, a voice note gets a fixed comment text instead of its file name.
    EXPECT_EQ(comments(id).first().body, QStringLiteral("Voice note"));
    EXPECT_FALSE(QFile::exists(path));

    // The page is closed before the folder check, so the check covers the recording's folder as
    // well as its file; the pause lets pending deletions run.
    m_window->stack().pop();
    settle(100);
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(VoiceNoteTest, DiscardingOrClosingThePageLeavesNothingBehind) {
    const QString id = addTask(QStringLiteral("Memo"));
    TaskDetailPage* page = open(id);
    auto* button = page->findChild<VoiceNoteButton*>();
    ASSERT_TRUE(clickButton(page, QStringLiteral("Record a voice note")));
    ASSERT_TRUE(waitUntil([&] { return button->recording(); }));
    // clickButton() is tried again until it finds the button, since the controls change after
    // recording has begun.
    ASSERT_TRUE(waitUntil([&] { return clickButton(page, QStringLiteral("Discard recording")); }));
    EXPECT_TRUE(waitUntil([&] { return !button->recording(); }));
    EXPECT_FALSE(QFile::exists(m_log.paths.first()));

    // A recording in progress when the page closes is dropped with its folder.
    ASSERT_TRUE(waitUntil([&] { return clickButton(page, QStringLiteral("Record a voice note")); }));
    ASSERT_TRUE(waitUntil([&] { return button->recording(); }));
    // page and button must not be used after this, so the checks read the disk and the repository
    // instead.
    m_window->stack().pop();
    settle(100);
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_TRUE(comments(id).isEmpty());
}

TEST_F(VoiceNoteTest, ARefusedMicrophoneKeepsTheButtonAndAsksAgainNextTime) {
    m_log.allow = false;
    TaskDetailPage* page = open(addTask(QStringLiteral("Quiet")));
    ASSERT_TRUE(clickButton(page, QStringLiteral("Record a voice note")));
    EXPECT_TRUE(barShows(QStringLiteral("Allow the microphone to record a voice note.")));
    // No path in the log means that start() was not reached.
    EXPECT_TRUE(m_log.paths.isEmpty());
    m_log.allow = true;
    ASSERT_TRUE(waitUntil([&] { return clickButton(page, QStringLiteral("Record a voice note")); }));
    EXPECT_TRUE(waitUntil([&] { return page->findChild<VoiceNoteButton*>()->recording(); }));
    // One request per click: the refusal isn't kept, so permission granted in between takes effect
    // without reopening the page.
    EXPECT_EQ(m_log.asked, 2);
}

// The real recorder comes from its module, which the app does not link: it loads, makes a
// recorder that answers, and a stop before any start finishes with no file.
TEST(MediaRecorder, LoadsFromItsModule) {
    std::unique_ptr<VoiceRecorder> recorder = loadMediaRecorder();
    ASSERT_TRUE(recorder);
    QFuture<bool> allowed = recorder->hasPermission();
    // result() blocks without running this thread's event loop, so the future has to finish
    // without events delivered here.
    EXPECT_TRUE(allowed.result());
    QFuture<std::optional<QString>> stopped = recorder->stop();
    EXPECT_EQ(stopped.result(), std::nullopt);
}
