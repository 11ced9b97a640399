// An import file read in pieces: the bytes go in as they are read, and the items come out as
// their rows or lines end, so that a file of millions of rows is never held as rows or items
// at once. What comes out is what the whole-text parsers (parseTodoistCsv, parseTextTasks,
// parseIcsTasks) give for the same bytes decoded as UTF-8 with malformed sequences replaced.
#pragma once

#include "core/csv_io.h"

#include <QByteArrayView>
#include <QList>

#include <memory>

namespace kelvarin {

enum class ImportFormat { todoist, text, ics };

// False for bytes that are no text: they hold a NUL byte, or most of their characters
// would decode as replacement characters. No bytes at all are text.
[[nodiscard]] bool isImportText(QByteArrayView bytes);

class ImportReader {
public:
    explicit ImportReader(ImportFormat format);
    ~ImportReader();
    ImportReader(const ImportReader&) = delete;
    ImportReader& operator=(const ImportReader&) = delete;

    // The file's next bytes. A Todoist CSV's header is refused (FormatException) as soon as
    // its first row has ended.
    void feed(QByteArrayView bytes);
    // The end of the file; a Todoist CSV without any row is refused here.
    void finish();
    // The items read since the last call, in file order.
    [[nodiscard]] QList<ImportItem> takeItems();
    // How many items wait to be taken.
    [[nodiscard]] qsizetype waiting() const;
    // For a Todoist CSV, whether its header row has ended (and so passed its check); true for
    // the other formats, which have no header.
    [[nodiscard]] bool readAnyRow() const;
    // Rows or entries not taken so far.
    [[nodiscard]] int skipped() const;

private:
    struct State;
    std::unique_ptr<State> m;
};

} // namespace kelvarin
