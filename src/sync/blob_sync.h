// `BlobSync`: moves attachment contents between the attachment folder and the server's
// blob store by their hash. Rows travel with the sync engine; this moves the bytes, at
// most `maxPerPass` handled files each way per run. A download is kept only when its
// SHA-256 matches the hash. Rows whose hash is no content hash are skipped.
#pragma once

#include "platform/attachment_store.h"
#include "sync/transport.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace kelvarin {

struct BlobReport {
    int uploaded = 0;               // files sent with PUT
    int downloaded = 0;             // files received and stored
    int failed = 0;                 // transport failures and checksum mismatches
    std::optional<QString> message; // the text of the last failure
    friend bool operator==(const BlobReport&, const BlobReport&) = default;
};

class BlobSync {
public:
    static constexpr int maxPerPass = 20;

    // `repo` and `store` must outlive the object.
    BlobSync(Repo& repo, AttachmentStore& store)
        : m_repo(repo)
        , m_store(store) {}

    // One pass: uploads, then downloads. Per-file transport failures are counted and the
    // pass goes on; a sign-out ends it (the SyncTransportException passes on), as does any
    // other failure (a file that cannot be read or written).
    [[nodiscard]] QCoro::Task<BlobReport> run(ServerApi& api);
    // Downloads one content now; true when it was stored, false when the server lacks it,
    // it did not match, or `hash` is no content hash. Every failure passes on.
    [[nodiscard]] QCoro::Task<bool> fetch(ServerApi& api, QString hash);

private:
    Repo& m_repo;
    AttachmentStore& m_store;
};

} // namespace kelvarin
