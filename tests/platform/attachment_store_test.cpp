/*
 * Drives AttachmentStore with scripted byte streams and checks what ends up in its folder and in
 * the attachment rows. Content comes in chunk by chunk and is filed under its SHA-256, so equal
 * bytes share one file while every attach gets its own row. Feed plays the source and counts how
 * often it was asked, which lets a test prove how far the store read. The later tests put rows and
 * files in place by hand, to set up states such as a trashed row, a stray file or a leftover
 * temporary, and then run stats, offloadUploaded and cleanUp over them.
 */
#include "core/rule_exception.h"
#include "core/sync_transport_exception.h"
#include "platform/attachment_store.h"

#include "platform/platform_fixture.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>

#include <gtest/gtest.h>

#include <memory>

namespace kelvarin {
namespace {

using test::await;

// A scripted stream: its parts in order, optionally failing or pausing before one part.
struct Feed {
    QList<QByteArray> parts;
    int calls = 0;
    // Zero-based index of the call that throws. The default -1 matches no call, since calls counts
    // up from 0.
    int failAt = -1;
    // Zero-based index of the call that waits on gate. A test that sets this must also set gate,
    // because nextOf dereferences it without asking.
    int pauseAt = -1;
    std::shared_ptr<QPromise<void>> gate;
};

// The feed is taken by value so that the coroutine frame holds a share of it: the frame outlives
// the call when it suspends at the gate, and a reference could dangle by then.
QCoro::Task<std::optional<QByteArray>> nextOf(std::shared_ptr<Feed> feed) {
    // Counted before any pause, so a test can see that a call was entered while it is still
    // waiting.
    const int i = feed->calls++;
    if (i == feed->pauseAt)
        co_await feed->gate->future();
    if (i == feed->failAt)
        throw SyncTransportException(QStringLiteral("The connection was lost"));
    // Asking past the end keeps answering nullopt and keeps counting, so calls may exceed the
    // number of parts.
    if (i >= feed->parts.size())
        co_return std::nullopt;
    co_return feed->parts[i];
}

// For tests that keep their own handle on the feed to read calls or to open the gate. The lambda
// shares ownership, so every chunk request advances the same counter.
ByteChunks chunks(const std::shared_ptr<Feed>& feed) {
    return [feed] { return nextOf(feed); };
}
ByteChunks chunks(QList<QByteArray> parts) {
    auto feed = std::make_shared<Feed>();
    feed->parts = std::move(parts);
    return chunks(feed);
}

// The message a future fails with, or nothing when it succeeds.
template <class T> std::optional<QString> failure(QFuture<T> future) {
    // Only KelvarinException is turned into a message. Another exception type passes through and
    // fails the calling test instead of being mistaken for the expected failure.
    try {
        await(std::move(future));
    } catch (const KelvarinException& e) {
        return e.message();
    }
    return std::nullopt;
}

// toHex gives 64 lower-case digits, the form isContentHash accepts; the same digits in upper case
// are refused further down.
QString sha(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

class AttachmentStoreTest : public test::PlatformRepoTest {
protected:
    // The folder is only named here, not created. StatsOffloadAndCleanUp depends on that when it
    // calls cleanUp and stats with no folder present.
    AttachmentStoreTest()
        : store(*m_repo, m_dir.filePath(QStringLiteral("docs/attachments"))) {
        taskId = await(m_repo->addTask(QStringLiteral("Pack for the trip")));
    }

    // QDir::Hidden matters because the temporaries start with a dot, and without it a leftover
    // would go unnoticed. Subfolders are left out, and sorting by name makes whole-list
    // comparisons stable.
    QStringList folderNames() const {
        return QDir(store.folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Creates missing parent folders and replaces an existing file. A failed ASSERT_TRUE leaves
    // only this helper, not the test that called it.
    void writeFile(const QString& path, const QByteArray& bytes, qint64 ageSeconds = 0) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.flush(); // a later flush would set the time again
        if (ageSeconds > 0)
            f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-ageSeconds),
                          QFileDevice::FileModificationTime);
    }
    // An attachment row written straight into the table, as the sync engine would.
    void insertRow(const QString& id, const QString& hash, qint64 size, bool uploaded, bool trashed = false) {
        // All raw rows hang on the one comment 'c-raw'. OR IGNORE turns its insert into a no-op
        // from the second call on.
        exec(QStringLiteral("INSERT OR IGNORE INTO comments (created_at, updated_at, id, task_id, body) "
                            "VALUES (1, 1, 'c-raw', ?, 'raw')"),
             {sqlValue(taskId)});
        // Only the row is written, no file, so the recorded size and the size on disk can be set
        // apart. Stats are checked with exactly such a difference.
        exec(QStringLiteral(
                 "INSERT INTO attachments (created_at, updated_at, deleted_at, id, comment_id, file_name, "
                 "mime_type, size_bytes, hash, uploaded) VALUES (1, 1, ?, ?, 'c-raw', 'f', 'text/plain', "
                 "?, ?, ?)"),
             {trashed ? sqlValue(qint64(2)) : SqlValue(), sqlValue(id), sqlValue(size), sqlValue(hash),
              sqlValue(qint64(uploaded ? 1 : 0))});
    }
    // A missing file and an empty one both read as empty bytes, so use exists or fileFor where
    // that difference matters.
    static QByteArray readAll(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    AttachmentStore store;
    QString taskId;
};

// The first content arrives in two parts and the second in one, so equal hashes show that the
// chunk borders have no influence. The first type is guessed from "notes.TXT" regardless of case;
// the second is given by the caller and wins over the guess.
TEST_F(AttachmentStoreTest, StoresByContentAndSharesOneFileBetweenEqualContents) {
    const QByteArray bytes = "hello, attachments";
    const Attachment first =
        await(store.attachStream(taskId, chunks({"hello, ", "attachments"}), "notes.TXT"));
    EXPECT_EQ(first.hash, sha(bytes));
    EXPECT_EQ(first.sizeBytes, bytes.size());
    EXPECT_EQ(first.mimeType, QStringLiteral("text/plain"));
    EXPECT_EQ(first.fileName, QStringLiteral("notes.TXT"));
    EXPECT_FALSE(first.uploaded);
    ASSERT_TRUE(store.fileFor(first.hash));
    EXPECT_EQ(readAll(*store.fileFor(first.hash)), bytes);
    EXPECT_TRUE(store.exists(first));

    const Attachment second =
        await(store.attachStream(taskId, chunks({bytes}), QStringLiteral("copy.bin"),
                                 QStringLiteral("Same again"), QStringLiteral("x/custom")));
    EXPECT_NE(second.id, first.id);
    EXPECT_EQ(second.hash, first.hash);
    EXPECT_EQ(second.mimeType, QStringLiteral("x/custom"));
    EXPECT_EQ(folderNames(), QStringList{first.hash}) << "one content file, no temporary left";

    // attachFile reads the file in chunks; an empty file is a content too.
    const QString empty = m_dir.filePath(QStringLiteral("empty.pdf"));
    writeFile(empty, {});
    const Attachment third =
        await(store.attachFile(taskId, empty, QStringLiteral("empty.pdf"), std::nullopt));
    // No bytes at all still have a SHA-256, so an empty file gets a hash, a row and a file of its
    // own.
    EXPECT_EQ(third.hash, sha({}));
    EXPECT_EQ(third.mimeType, QStringLiteral("application/pdf"));
    EXPECT_TRUE(store.exists(third));
    EXPECT_THROW(await(store.attachFile(taskId, m_dir.filePath(QStringLiteral("gone")),
                                        QStringLiteral("gone"), std::nullopt)),
                 FileStoreException);
}

TEST_F(AttachmentStoreTest, TheSizeLimitHoldsAtItsEdge) {
    const QByteArray mib(1024 * 1024, 'k');
    // 100 parts of 1 MiB make 104857600 bytes, which is exactly maxBytes and must still be
    // accepted.
    QList<QByteArray> exact(100, mib);
    const Attachment row = await(store.attachStream(taskId, chunks(exact), QStringLiteral("big.bin")));
    EXPECT_EQ(row.sizeBytes, AttachmentStore::maxBytes);
    EXPECT_EQ(QFileInfo(*store.fileFor(row.hash)).size(), AttachmentStore::maxBytes);

    auto over = std::make_shared<Feed>();
    over->parts = exact;
    // The hundredth part is one byte longer, so the running total passes the limit by one on call
    // 100. Writing through operator[] detaches the list, and exact keeps its original parts.
    over->parts[99] = mib + "!";
    over->parts << "never read";
    EXPECT_EQ(failure(store.attachStream(taskId, chunks(over), QStringLiteral("bigger.bin"))),
              QStringLiteral("Files are limited to 100 MB"));
    EXPECT_EQ(over->calls, 100) << "the chunk that crosses the limit ends the read";
    // Only the accepted file is listed, so the refused stream's temporary is gone as well.
    EXPECT_EQ(folderNames(), QStringList{row.hash});
    EXPECT_EQ(await(m_repo->liveAttachments()).size(), 1);
}

TEST_F(AttachmentStoreTest, AFailingStreamLeavesNothingBehind) {
    auto feed = std::make_shared<Feed>();
    feed->parts = {"part one", "part two"};
    feed->failAt = 1;
    EXPECT_EQ(failure(store.attachStream(taskId, chunks(feed), QStringLiteral("a.txt"))),
              QStringLiteral("The connection was lost"));
    // The first attempt left calls at 2. Without the reset the feed would report its end at once
    // and the download would never reach the failing call.
    feed->calls = 0;
    // The hash fits the complete content, so the broken stream is the only reason left for the
    // download to fail.
    EXPECT_THROW(await(store.saveDownloaded(sha("part onepart two"), chunks(feed))), SyncTransportException);
    EXPECT_TRUE(folderNames().isEmpty());
    EXPECT_TRUE(await(m_repo->liveAttachments()).isEmpty());
}

TEST_F(AttachmentStoreTest, DownloadsAreKeptOnlyWhenTheyMatchTheirHash) {
    const QByteArray bytes = "downloaded bytes";
    EXPECT_TRUE(await(store.saveDownloaded(sha(bytes), chunks({"downloaded ", "bytes"}))));
    EXPECT_EQ(readAll(*store.fileFor(sha(bytes))), bytes);

    // A mismatch is answered with false, whereas a broken stream throws; callers have to handle
    // both.
    const QString other = sha("something else");
    EXPECT_FALSE(await(store.saveDownloaded(other, chunks({bytes}))));
    EXPECT_EQ(folderNames(), QStringList{sha(bytes)})
        << "neither a temporary nor a content file for the mismatch";

    // A second download of a present content replaces it whole.
    EXPECT_TRUE(await(store.saveDownloaded(sha(bytes), chunks({bytes}))));
    EXPECT_EQ(folderNames(), QStringList{sha(bytes)});
}

TEST_F(AttachmentStoreTest, HashesThatAreNoContentHashNeverBecomePaths) {
    // The store's folder is docs/attachments, so "../victim" would resolve to this very file if a
    // hash were ever joined to the folder unchecked.
    const QString victim = m_dir.filePath(QStringLiteral("docs/victim"));
    writeFile(victim, "outside the folder");
    const QString good = sha("x");
    // Besides the two paths, each value misses the form by one property: upper case, 63 digits, 65
    // digits, empty, and the right length of 64 but with a slash at the end.
    const QString bad[] = {QStringLiteral("../victim"),
                           QStringLiteral("../../x"),
                           good.toUpper(),
                           good.left(63),
                           good + QLatin1Char('0'),
                           QString(),
                           good.left(63) + QLatin1Char('/')};
    int n = 0;
    for (const QString& hash : bad) {
        SCOPED_TRACE(hash.toStdString());
        EXPECT_FALSE(isContentHash(hash));
        EXPECT_FALSE(store.fileFor(hash).has_value());
        auto feed = std::make_shared<Feed>();
        feed->parts = {"x"};
        EXPECT_THROW(await(store.saveDownloaded(hash, chunks(feed))), RuleException);
        EXPECT_EQ(feed->calls, 0) << "nothing read";
        // The size equals the victim's 18 bytes and the row is marked uploaded, so offloadUploaded
        // has every reason to pick the row except its hash.
        insertRow(QStringLiteral("bad-%1").arg(n++), hash, 18, true);
    }
    EXPECT_TRUE(isContentHash(good));

    await(store.offloadUploaded());
    await(store.cleanUp());
    const StorageStats stats = await(store.stats());
    // Rows with an unusable hash still count as attachments, seven here, but contribute nothing to
    // the bytes on disk.
    EXPECT_EQ(stats.files, n);
    EXPECT_EQ(stats.onDisk, 0);
    EXPECT_EQ(readAll(victim), QByteArray("outside the folder"));
    EXPECT_EQ(QDir(m_dir.filePath(QStringLiteral("docs"))).entryList(QDir::Files), QStringList{"victim"});
}

TEST_F(AttachmentStoreTest, StatsOffloadAndCleanUp) {
    EXPECT_EQ(await(store.cleanUp()), 0) << "no folder yet";
    EXPECT_EQ(await(store.stats()), (StorageStats{0, 0, 0, 0}));

    const auto put = [&](const QString& name, qint64 size, qint64 age = 0) {
        writeFile(store.folder() + QLatin1Char('/') + name, QByteArray(size, 'b'), age);
    };
    const QString uploaded = sha("uploaded"), local = sha("local"), trashed = sha("trashed");
    insertRow(QStringLiteral("a1"), uploaded, 1000, true);
    insertRow(QStringLiteral("a2"), uploaded, 1000, true); // same content, second row
    insertRow(QStringLiteral("b"), local, 200, false);
    insertRow(QStringLiteral("c"), trashed, 30, true, true);
    put(uploaded, 10);
    put(local, 20);
    put(trashed, 30);
    put(QStringLiteral("stray.txt"), 4);
    put(QStringLiteral(".download-1"), 5, 7200);
    put(QStringLiteral(".incoming-2"), 6); // may still be written by another process
    // A folder named like a content hash. It must add nothing to the sizes below.
    QDir(store.folder()).mkdir(sha("a folder"));

    // Three live rows record 1000 + 1000 + 200 = 2200 bytes. On disk lie 10 + 20 + 30 + 4 + 5 + 6
    // = 75, of which 30 + 4 + 5 + 6 = 45 belong to no live row.
    EXPECT_EQ(await(store.stats()), (StorageStats{3, 2200, 75, 45}));

    // The result is the 10 bytes really freed, not the 1000 in the rows, and the content shared by
    // two rows counts once. The trashed content is uploaded too but is left for cleanUp.
    EXPECT_EQ(await(store.offloadUploaded()), 10);
    EXPECT_FALSE(store.exists(*await(m_repo->getAttachment(QStringLiteral("a1")))));
    EXPECT_TRUE(store.exists(*await(m_repo->getAttachment(QStringLiteral("b")))));
    EXPECT_EQ(await(m_repo->liveAttachments()).size(), 3) << "the rows stay";
    EXPECT_EQ(await(store.offloadUploaded()), 0);

    // The trashed content, the stray file and the two-hour-old temporary go. The fresh temporary
    // stays, as does the content that was never uploaded.
    EXPECT_EQ(await(store.cleanUp()), 30 + 4 + 5);
    EXPECT_EQ(folderNames(), (QStringList{QStringLiteral(".incoming-2"), local}));
}

TEST_F(AttachmentStoreTest, CleanUpSparesAnAttachStillBeingWritten) {
    auto feed = std::make_shared<Feed>();
    feed->parts = {"first half, ", "second half"};
    feed->pauseAt = 1;
    feed->gate = std::make_shared<QPromise<void>>();
    feed->gate->start();
    QFuture<Attachment> attach = store.attachStream(taskId, chunks(feed), QStringLiteral("slow.txt"));
    // The second call has been entered and waits at the gate, so the attach is now stopped halfway
    // with its temporary on disk.
    ASSERT_TRUE(test::spinUntil([&] { return feed->calls == 2; }));
    const QStringList names = folderNames();
    ASSERT_EQ(names.size(), 1);
    ASSERT_TRUE(names[0].startsWith(QStringLiteral(".incoming-")));
    // Old enough to pass for a leftover of another process, yet this one is writing it.
    QFile temp(store.folder() + QLatin1Char('/') + names[0]);
    // setFileTime needs an open file, and Append opens it without cutting off what has been
    // written so far.
    ASSERT_TRUE(temp.open(QIODevice::Append));
    temp.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1), QFileDevice::FileModificationTime);
    temp.close();
    EXPECT_EQ(await(store.cleanUp()), 0);

    // The gate has to open before the attach is awaited, or the stream would never deliver its
    // second part.
    feed->gate->finish();
    const Attachment row = await(attach);
    EXPECT_EQ(readAll(*store.fileFor(row.hash)), QByteArray("first half, second half"));
}

TEST(AttachmentMime, GuessedFromTheLastSegmentsExtension) {
    struct Case {
        const char* name;
        const char* mime;
    } cases[] = {
        {"photo.JPG", "image/jpeg"},
        {"scan.jpeg", "image/jpeg"},
        {"voice.m4a", "audio/mp4"},
        {"deck.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"cal.ics", "text/calendar"},
        {"backup.tar.gz", "application/octet-stream"},
        {"README", "application/octet-stream"},
        {".png", "application/octet-stream"},
        {"dir.png/file", "application/octet-stream"},
        {"dir/.hidden.png", "image/png"},
        {"C:\\Users\\me\\clip.mov", "video/quicktime"},
        {"trailing.", "application/octet-stream"},
    };
    // Only the last extension of the last path segment counts: "backup.tar.gz" is judged by "gz"
    // and "dir.png/file" has none. A leading dot alone starts no extension, so ".png" stays
    // unknown while ".hidden.png" is an image.
    for (const auto& c : cases)
        EXPECT_EQ(AttachmentStore::guessMimeType(QString::fromUtf8(c.name)), QString::fromUtf8(c.mime))
            << c.name;
}

TEST(AttachmentMime, HeicIsNoImageToShow) {
    Attachment a;
    // "imagefoo" shows that the slash belongs to the test for an image, and "image/heic" is
    // refused although it has the prefix.
    const std::pair<const char*, bool> cases[] = {
        {"image/png", true}, {"image/heic", false}, {"application/pdf", false}, {"imagefoo", false}};
    for (const auto& [mime, image] : cases) {
        a.mimeType = QString::fromLatin1(mime);
        EXPECT_EQ(AttachmentStore::isImage(a), image) << mime;
    }
}

} // namespace
} // namespace kelvarin
