/*
 * Checks how attachment files travel between a local store and a test sync server. A test writes
 * attachment rows straight into the database, puts contents in the store folder, on the server or
 * in neither, and runs passes of BlobSync over one ServerApi. It then compares the returned
 * report, the uploaded flags, the stored files and the server's request log. Faults queued on the
 * server replace its normal replies, so they must be added before the pass they are meant for.
 * Rows, files and the request log carry over from one pass to the next within a test.
 */
#include "core/sync_transport_exception.h"
#include "sync/blob_sync.h"

#include "platform/platform_fixture.h"
#include "sync_test_support.h"
#include "test_sync_server.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace kelvarin {
namespace {

using test::await;
using test::failure;
using test::run;
using test::sha256Hex;
using test::TestSyncServer;

// Reports are compared whole, message included, so this text must equal the one BlobSync gives,
// character for character.
const QString kMismatch =
    QStringLiteral("A file from the server did not match its checksum and was discarded");

// The members build on one another in declaration order: the token needs the user, the api needs
// the server's address and the token, and blobs needs the store. Moving one above what it uses
// would read an object that is not yet constructed.
class BlobSyncTest : public test::PlatformRepoTest {
protected:
    // Every attachment row the helpers write hangs on comment 'c1', so the task and that comment
    // have to exist before a test body starts.
    BlobSyncTest() {
        taskId = await(m_repo->addTask(QStringLiteral("Files")));
        exec(QStringLiteral("INSERT INTO comments (created_at, updated_at, id, task_id, body) "
                            "VALUES (1, 1, 'c1', ?, 'files')"),
             {sqlValue(taskId)});
    }

    // An attachment row as the sync engine writes it; gives its hash.
    QString row(const QString& id, const QByteArray& content, bool uploaded = false, bool trashed = false) {
        return rowWithHash(id, sha256Hex(content), uploaded, trashed, content.size());
    }
    // Size 0: the row does not know it.
    QString rowWithHash(const QString& id, const QString& hash, bool uploaded = false, bool trashed = false,
                        qint64 size = 0) {
        // The row goes in by SQL, so a test can store a hash that is no valid file name or claim
        // an upload that never happened. A trashed row gets 5 as its deletion time; the value only
        // has to be set.
        exec(QStringLiteral(
                 "INSERT INTO attachments (created_at, updated_at, deleted_at, id, comment_id, file_name, "
                 "mime_type, size_bytes, hash, uploaded) VALUES (1, 1, ?, ?, 'c1', 'f.txt', "
                 "'text/plain', ?, ?, ?)"),
             {trashed ? sqlValue(qint64(5)) : SqlValue(), sqlValue(id), sqlValue(size), sqlValue(hash),
              sqlValue(qint64(uploaded ? 1 : 0))});
        return hash;
    }
    // Hidden files count too, so a leftover temporary file with a dot name is noticed. A folder
    // that was never created also reads as empty.
    bool folderEmpty() { return QDir(store.folder()).entryList(QDir::Files | QDir::Hidden).isEmpty(); }
    // Writes the file under its hash name without touching any row, so row() must be called
    // separately. The bytes are flushed when the QFile goes out of scope, before a pass can read
    // them.
    void putLocal(const QByteArray& content) {
        QDir().mkpath(store.folder());
        QFile f(*store.fileFor(sha256Hex(content)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    bool uploadedFlag(const QString& id) { return await(m_repo->getAttachment(id))->uploaded; }
    int requestsFor(const char* method) {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.method == QLatin1String(method) && r.target.startsWith(QStringLiteral("/v1/blobs/"));
        return n;
    }
    // Answers the next matching requests, as many as times says, with this status and body. The
    // prefix may be the whole blob path, to hit one file, or just its start, to hit whichever
    // comes first.
    void fault(const char* method, const QString& prefix, int status, int times = 1, QByteArray body = {}) {
        TestSyncServer::Fault f;
        f.method = QString::fromLatin1(method);
        f.pathPrefix = prefix;
        f.status = status;
        f.times = times;
        f.body = std::move(body);
        server.addFault(f);
    }

    TestSyncServer server;
    QString user = server.addUser(QStringLiteral("Ada"));
    QString token = server.addDevice(user);
    ServerApi api{server.url(), token};
    AttachmentStore store{*m_repo, m_dir.filePath(QStringLiteral("attachments"))};
    BlobSync blobs{*m_repo, store};
    QString taskId;
};

TEST_F(BlobSyncTest, UploadsWhatTheServerLacksAndMarksWhatItHas) {
    row(QStringLiteral("new"), "new content");
    row(QStringLiteral("known"), "known content");
    row(QStringLiteral("no-file"), "offloaded elsewhere");
    row(QStringLiteral("trashed"), "trashed content", false, true);
    putLocal("new content");
    putLocal("known content");
    putLocal("trashed content");
    server.putBlob("known content");

    const BlobReport report = run(blobs.run(api));
    // The fields are uploaded, downloaded, failed and message. Two rows end up marked but only one
    // counts as uploaded: the server already held "known content", so no PUT was sent for it.
    EXPECT_EQ(report, (BlobReport{1, 0, 0, std::nullopt}));
    EXPECT_EQ(server.blob(sha256Hex("new content")), QByteArray("new content"));
    EXPECT_FALSE(server.blob(sha256Hex("trashed content")));
    EXPECT_EQ(requestsFor("PUT"), 1);
    EXPECT_TRUE(uploadedFlag(QStringLiteral("new")));
    EXPECT_TRUE(uploadedFlag(QStringLiteral("known")));
    EXPECT_FALSE(uploadedFlag(QStringLiteral("no-file")));
    EXPECT_FALSE(uploadedFlag(QStringLiteral("trashed")));
}

// Each file's HEAD, PUT and GET go over the connection the first call opened.
TEST_F(BlobSyncTest, APassMovesItsFilesOverOneConnection) {
    for (int i = 0; i < 3; ++i) {
        const QByteArray local = "local " + QByteArray::number(i);
        row(QStringLiteral("up%1").arg(i), local);
        putLocal(local);
        const QByteArray remote = "remote " + QByteArray::number(i);
        row(QStringLiteral("down%1").arg(i), remote, true);
        server.putBlob(remote);
    }
    EXPECT_EQ(run(blobs.run(api)), (BlobReport{3, 3, 0, std::nullopt}));
    // Three uploads take a HEAD and a PUT each and three downloads a GET each: 3 * 2 + 3 = 9.
    EXPECT_EQ(server.requests().size(), 9);
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(BlobSyncTest, TwentyHandledFilesEachWayPerPass) {
    // Downloads: skipped rows (bad hash, missing on the server, present here) and failed
    // transfers do not count.
    rowWithHash(QStringLiteral("evil"), QStringLiteral("../../x"));
    rowWithHash(QStringLiteral("upper"), sha256Hex("u").toUpper());
    row(QStringLiteral("not-yet"), "not uploaded by its device");
    row(QStringLiteral("here"), "already here", true);
    putLocal("already here");
    for (int i = 0; i < 25; ++i) {
        const QByteArray content = "remote " + QByteArray::number(i);
        row(QStringLiteral("r%1").arg(i), content, true);
        server.putBlob(content);
    }
    // Two of the 25 downloads fail, yet the pass still completes 20 others, which shows that a
    // failure does not use up the limit.
    fault("GET", QStringLiteral("/v1/blobs/"), 503, 2, "busy");
    // Uploads: 21 with files, one without.
    row(QStringLiteral("gone"), "no local file");
    for (int i = 0; i < 21; ++i) {
        const QByteArray content = "local " + QByteArray::number(i);
        row(QStringLiteral("l%1").arg(i), content);
        putLocal(content);
    }

    BlobReport first = run(blobs.run(api));
    EXPECT_EQ(first.uploaded, 20);
    EXPECT_EQ(first.downloaded, 20);
    EXPECT_EQ(first.failed, 2);
    EXPECT_TRUE(first.message.has_value());
    for (const auto& r : server.requests())
        EXPECT_FALSE(r.target.contains(QStringLiteral("..")) || r.target.contains(sha256Hex("u").toUpper()))
            << r.target.toStdString();

    BlobReport second = run(blobs.run(api));
    // What the first pass left over: 21 - 20 = 1 upload, and 25 - 20 = 5 downloads, among them the
    // two that got the 503.
    EXPECT_EQ(second, (BlobReport{1, 5, 0, std::nullopt}));
    EXPECT_EQ(run(blobs.run(api)), BlobReport{});
    EXPECT_TRUE(store.exists(*await(m_repo->getAttachment(QStringLiteral("r24")))));
    EXPECT_FALSE(store.exists(*await(m_repo->getAttachment(QStringLiteral("not-yet")))));
}

TEST_F(BlobSyncTest, AMismatchedDownloadIsDiscardedAndTriedAgainLater) {
    const QString hash = row(QStringLiteral("a"), "the real bytes", true);
    // The status is 200, so only the checksum can reveal the wrong bytes. The fault serves one
    // request, and the second pass then gets the real content.
    fault("GET", QStringLiteral("/v1/blobs/") + hash, 200, 1, "tampered bytes");
    server.putBlob("the real bytes");

    EXPECT_EQ(run(blobs.run(api)), (BlobReport{0, 0, 1, kMismatch}));
    EXPECT_TRUE(folderEmpty());

    EXPECT_EQ(run(blobs.run(api)), (BlobReport{0, 1, 0, std::nullopt}));
    EXPECT_TRUE(store.exists(*await(m_repo->getAttachment(QStringLiteral("a")))));
}

// A server that sends more than the attachment can hold: the copy stops at the first byte
// past the row's size (or the attachment limit when the row has none), keeps nothing, and
// the pass goes on with the next file.
TEST_F(BlobSyncTest, ADownloadPastItsSizeIsCutOffDiscardedAndCountedAsFailed) {
    const QString big = row(QStringLiteral("big"), "ten bytes!", true);
    const QString unsized =
        rowWithHash(QStringLiteral("unsized"), sha256Hex("anything"), true, false, /*size=*/0);
    const QString next = row(QStringLiteral("next"), "fine", true);
    server.putBlob("fine");
    TestSyncServer::Fault flood;
    flood.method = QStringLiteral("GET");
    flood.pathPrefix = QStringLiteral("/v1/blobs/") + big;
    flood.status = 200;
    // These are exactly the ten bytes the row expects, so it is the padding that makes the reply
    // too long. The second fault reuses the method, status and body and changes only the path and
    // the padding.
    flood.body = "ten bytes!";
    flood.padBytes = 4 * 1024 * 1024;
    server.addFault(flood);
    flood.pathPrefix = QStringLiteral("/v1/blobs/") + unsized;
    flood.padBytes = AttachmentStore::maxBytes + 1;
    server.addFault(flood);

    const BlobReport report = run(blobs.run(api));
    EXPECT_EQ(report.downloaded, 1);
    EXPECT_EQ(report.failed, 2);
    EXPECT_EQ(report.message,
              QStringLiteral("A file from the server was larger than its attachment and was discarded"));
    EXPECT_FALSE(store.exists(*await(m_repo->getAttachment(QStringLiteral("big")))));
    EXPECT_TRUE(store.exists(*await(m_repo->getAttachment(QStringLiteral("next")))));
    // The good download has to go first, so that anything still in the folder would be a remnant
    // of the two cut-off ones.
    QFile::remove(*store.fileFor(next));
    EXPECT_TRUE(folderEmpty()) << "no partial file stays";
}

// Unlike a 503, which is counted in the report while the pass goes on, a 401 on any of the three
// methods leaves the pass as an exception.
TEST_F(BlobSyncTest, ASignOutEndsThePass) {
    struct Case {
        const char* method;
        bool local;
    } cases[] = {{"HEAD", true}, {"PUT", true}, {"GET", false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        const QByteArray content = "content " + QByteArray::number(n);
        row(QStringLiteral("s%1").arg(n++), content, !c.local);
        if (c.local)
            putLocal(content);
        else
            server.putBlob(content);
        // Unused 401 replies from the previous case must go. A leftover HEAD fault would end the
        // PUT case at its HEAD, and the test would pass without ever reaching the PUT.
        server.clearFaults();
        fault(c.method, QStringLiteral("/v1/blobs/"), 401, 5);
        const auto e = failure<SyncTransportException>(blobs.run(api));
        ASSERT_TRUE(e);
        EXPECT_TRUE(e->signedOut());
    }
}

// Fetch works from the hash alone, with no attachment row. A missing blob, a malformed hash and a
// wrong checksum all give false, while a server error is thrown, so a caller can tell the two
// apart.
TEST_F(BlobSyncTest, FetchStoresOneFileOnDemand) {
    server.putBlob("wanted");
    EXPECT_TRUE(run(blobs.fetch(api, sha256Hex("wanted"))));
    QFile f(*store.fileFor(sha256Hex("wanted")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("wanted"));

    EXPECT_FALSE(run(blobs.fetch(api, sha256Hex("missing"))));
    EXPECT_FALSE(run(blobs.fetch(api, QStringLiteral("../../etc/passwd"))));
    fault("GET", QStringLiteral("/v1/blobs/"), 200, 1, "other");
    EXPECT_FALSE(run(blobs.fetch(api, sha256Hex("again"))));
    fault("GET", QStringLiteral("/v1/blobs/"), 500, 1, "broken");
    EXPECT_TRUE(failure<SyncTransportException>(blobs.fetch(api, sha256Hex("wanted2"))));
}

} // namespace
} // namespace kelvarin
