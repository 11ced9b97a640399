/*
 * Queues the start, items and end of each file and replays the queue on the database worker,
 * everything that waits in one transaction. startFile, add and endFile only append; commit hands
 * the queue over, waits, and takes back the list of files. Written is shared with the worker and
 * outlives each commit, so a file split over several pieces goes on where it stopped. Each file
 * needs startFile before its items and its end, which work on the current file.
 */
#include "data/repository/import_writer.h"

#include "data/repository/internal.h"

#include <utility>

namespace kelvarin {

namespace {

// A start uses projectId and name, items uses the list, and an end uses skipped.
struct Op {
    enum class Kind { start, items, end } kind;
    std::optional<QString> projectId;
    QString name;
    QList<ImportItem> items;
    int skipped = 0;
};

// What the worker keeps from one commit to the next; only the worker touches it, and the
// driver waits for each commit.
struct Written {
    std::optional<QString> me;
    int weekStart = 1;
    std::optional<repo_detail::ImportFileState> current;
    QHash<QString, QString> labelIds;
    QList<ImportWriter::File> files;
};

} // namespace

struct ImportWriter::State {
    Repo& repo;
    std::shared_ptr<Written> written = std::make_shared<Written>();
    QList<Op> ops;
    qsizetype waitingItems = 0;
    QList<File> committed;
    qint64 committedTasks = 0;
};

ImportWriter::ImportWriter(Repo& repo, int weekStart)
    : m(new State{repo, std::make_shared<Written>(), {}, 0, {}, 0}) {
    m->written->me = repo.me;
    m->written->weekStart = weekStart;
}

ImportWriter::~ImportWriter() = default;

void ImportWriter::startFile(const std::optional<QString>& projectId, const QString& name) {
    m->ops.append(Op{Op::Kind::start, projectId, name, {}, 0});
}

void ImportWriter::add(QList<ImportItem> items) {
    if (items.isEmpty())
        return;
    m->waitingItems += items.size();
    m->ops.append(Op{Op::Kind::items, std::nullopt, QString(), std::move(items), 0});
}

void ImportWriter::endFile(int skipped) {
    m->ops.append(Op{Op::Kind::end, std::nullopt, QString(), {}, skipped});
    // A file counts like an item: a piece of many empty files still ends.
    ++m->waitingItems;
}

bool ImportWriter::commitIfDue() {
    // A list passed to add is not split: with 4999 items waiting, another 200 make a piece of
    // 5199.
    if (m->waitingItems < kPieceItems)
        return false;
    commit();
    return true;
}

void ImportWriter::commit() {
    if (m->ops.isEmpty())
        return;
    // Emptied before the write, so a commit that throws does not leave these operations queued.
    QList<Op> ops = std::exchange(m->ops, {});
    m->waitingItems = 0;
    QFuture<QList<File>> done = m->repo.db.run([w = m->written, ops = std::move(ops)](Connection& c) {
        // Lives only while this closure runs, so each operation points the current file at it
        // again before importPiece uses it.
        std::optional<qint64> projectOrder;
        c.transaction([&] {
            for (const Op& op : ops) {
                switch (op.kind) {
                case Op::Kind::start: {
                    repo_detail::ImportFileState f;
                    f.projectId = op.projectId.value_or(QString());
                    f.newName = op.name;
                    f.weekStart = w->weekStart;
                    w->current = std::move(f);
                    w->current->projectOrder = &projectOrder;
                    w->files.append(File{QString(), op.name, {}, false});
                    break;
                }
                case Op::Kind::items:
                    w->current->projectOrder = &projectOrder;
                    repo_detail::importPiece(c, *w->current, op.items, w->me, w->labelIds);
                    break;
                case Op::Kind::end:
                    // Makes the new project of a file without items.
                    w->current->projectOrder = &projectOrder;
                    repo_detail::importPiece(c, *w->current, {}, w->me, w->labelIds);
                    w->current->result.skippedRows = op.skipped;
                    w->files.back().ended = true;
                    break;
                }
                // Copied after each operation, so a file of 12000 tasks can show its first 5000
                // with `ended` still false.
                if (w->current) {
                    w->files.back().projectId = w->current->projectId;
                    w->files.back().result = w->current->result;
                }
            }
        });
        return w->files;
    });
    // Throws if the transaction failed; the two committed values then keep their last state.
    m->committed = done.result();
    // A file's result adds up over its pieces, so the total is counted anew rather than added to.
    m->committedTasks = 0;
    for (const File& f : m->committed)
        m->committedTasks += f.result.tasks;
}

QList<ImportWriter::File> ImportWriter::committed() const {
    return m->committed;
}

qint64 ImportWriter::committedTasks() const {
    return m->committedTasks;
}

} // namespace kelvarin
