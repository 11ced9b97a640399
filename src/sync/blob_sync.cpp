/*
 * Makes the server and the attachment folder hold the same contents, by hash. A run first offers
 * local files the server may lack, marking their rows as uploaded, then fetches contents of live
 * rows that are absent locally. Transport failures end up in the report and leave the row for a
 * later run, while a sign-out leaves the whole pass.
 */
#include "sync/blob_sync.h"

#include "core/sync_transport_exception.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kelvarin {

namespace {

const char* const kMismatch = "A file from the server did not match its checksum and was discarded";

// The most a download of the row may bring: its recorded size when it has one.
qint64 limitOf(const Attachment& row) {
    // A recorded 500 bytes limits the download to 500; a size of 0 means none is known, and the
    // store's maximum applies.
    return row.sizeBytes > 0 ? std::min(row.sizeBytes, AttachmentStore::maxBytes) : AttachmentStore::maxBytes;
}

// The download's chunks; `download` must outlive the copy.
ByteChunks chunksOf(BlobDownload* download) {
    return [download] { return download->next(); };
}

} // namespace

QCoro::Task<BlobReport> BlobSync::run(ServerApi& api) {
    BlobReport report;
    // Called from the catch blocks of both loops. When signed out it throws again, which leaves
    // run() and drops the report gathered so far.
    const auto countFailure = [&report](const SyncTransportException& e) {
        if (e.signedOut())
            throw e;
        ++report.failed;
        report.message = e.message();
    };

    const QList<Attachment> toUpload = co_await m_repo.attachmentsToUpload();
    int handled = 0;
    for (const Attachment& row : toUpload) {
        if (handled >= maxPerPass)
            break;
        const auto path = m_store.fileFor(row.hash);
        // Rows without a local file are passed over and do not use up the budget of handled files.
        if (!path || !QFileInfo(*path).isFile())
            continue;
        try {
            // Content the server already has is not sent again, but its row is still marked and
            // counts as handled, not as uploaded.
            if (!co_await api.hasBlob(row.hash)) {
                QFile file(*path);
                if (!file.open(QIODevice::ReadOnly))
                    throw FileStoreException(QStringLiteral("Could not read the attachment file: ") +
                                             file.errorString());
                co_await api.putBlob(row.hash, &file, file.size());
                ++report.uploaded;
            }
            co_await m_repo.markUploaded(row.id);
            ++handled;
        } catch (const SyncTransportException& e) {
            countFailure(e);
        }
    }

    const QList<Attachment> live = co_await m_repo.liveAttachments();
    handled = 0;
    for (const Attachment& row : live) {
        if (handled >= maxPerPass)
            break;
        if (!isContentHash(row.hash) || m_store.exists(row))
            continue;
        try {
            const qint64 limit = limitOf(row);
            const std::unique_ptr<BlobDownload> download = co_await api.getBlob(row.hash, limit);
            if (!download)
                continue;
            if (co_await m_store.saveDownloaded(row.hash, chunksOf(download.get()), limit)) {
                ++report.downloaded;
            } else {
                // A mismatch uses up budget as well, unlike a transport failure or a content the
                // server lacks.
                ++report.failed;
                report.message = QString::fromLatin1(kMismatch);
            }
            ++handled;
        } catch (const SyncTransportException& e) {
            countFailure(e);
        } catch (const DownloadTooLargeException& e) {
            ++report.failed;
            report.message = e.message();
            ++handled;
        }
    }
    co_return report;
}

QCoro::Task<bool> BlobSync::fetch(ServerApi& api, QString hash) {
    if (!isContentHash(hash))
        co_return false;
    // There is no row here to give a recorded size, so the store's maximum is the limit.
    const std::unique_ptr<BlobDownload> download = co_await api.getBlob(hash, AttachmentStore::maxBytes);
    if (!download)
        co_return false;
    co_return co_await m_store.saveDownloaded(hash, chunksOf(download.get()));
}

} // namespace kelvarin
