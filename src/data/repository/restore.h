// A restore that shows how far it is and can be stopped: Repo::replaceAll with a progress.
#pragma once

#include <QFuture>

#include <atomic>
#include <exception>
#include <memory>

namespace kelvarin {

class Repo;
struct Bundle;

// Rows written so far of `total` (the bundle's rows), and the switch that stops the restore;
// any thread may read or set them.
struct RestoreProgress {
    std::atomic<qint64> rows{0};
    qint64 total = 0;
    std::atomic<bool> stop{false};
};

// The failure of a restore stopped through its progress: nothing was changed.
class RestoreStopped : public std::exception {
public:
    [[nodiscard]] const char* what() const noexcept override { return "the restore was stopped"; }
};

// The bundle's rows in a bundle, as RestoreProgress::total counts them.
[[nodiscard]] qint64 restoreRows(const Bundle& bundle);

// Repo::replaceAll, counting each row it writes into `progress`; once its stop is set, the
// transaction rolls back and the future fails with RestoreStopped.
QFuture<void> replaceAllStoppable(Repo& repo, const Bundle& bundle,
                                  std::shared_ptr<RestoreProgress> progress);

} // namespace kelvarin
