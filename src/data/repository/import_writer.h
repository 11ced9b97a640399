// Import files written in pieces, each piece one transaction: a long file neither holds one
// transaction open nor all of its rows in memory, an archive of many small files does not pay
// a commit (and a re-run of every watched query) per file, and a run can stop between pieces
// keeping what was committed. Files are queued one after another, each into a chosen project
// or a new one named after it; a piece that fails rolls back alone, and the pieces committed
// before it stay.
//
// Driven from one thread that is not the interface thread: a commit waits for the worker.
#pragma once

#include "core/csv_io.h"
#include "data/repository/import_types.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace kelvarin {

class Repo;

class ImportWriter {
public:
    // Items that make one piece; a file longer than that is committed in several.
    static constexpr qsizetype kPieceItems = 5000;

    ImportWriter(Repo& repo, int weekStart);
    ~ImportWriter();
    ImportWriter(const ImportWriter&) = delete;
    ImportWriter& operator=(const ImportWriter&) = delete;

    // The next file: into the project, or without one into a new top-level project of that
    // name (a blank one becomes "Imported"), made with the file's first piece.
    void startFile(const std::optional<QString>& projectId, const QString& name);
    void add(QList<ImportItem> items);
    // The file's end, with the parser's count of skipped rows.
    void endFile(int skipped);

    // Commits what waits once it makes a piece; true when it did.
    bool commitIfDue();
    // Commits what waits; the failure of its transaction is thrown.
    void commit();

    // A file as far as it was committed.
    struct File {
        QString projectId;
        QString name;
        ImportResult result;
        bool ended = false; // its last piece was committed
    };
    [[nodiscard]] QList<File> committed() const;
    [[nodiscard]] qint64 committedTasks() const;

private:
    struct State;
    std::unique_ptr<State> m;
};

} // namespace kelvarin
