// CSV reading and writing, and the Todoist project form: import into items, export of a
// project (also the stored form of a project template).
//
// Import results (`ImportReport`) are shared with the iCalendar and text list readers
// (core/import_io.h). Nothing here touches storage; the repository turns items into rows.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvarin {

// One imported entry: kind "task", "section" or "note". A section or note has an empty
// description, priority 4, indent 1, no date text, no labels and is not completed.
struct ImportItem {
    QString kind;
    QString content; // never empty
    QString description;
    int priority = 4;            // 1 .. 4
    int indent = 1;              // 1 .. 4; 1 is a top-level task
    std::optional<QString> when; // the date text as the file gives it, for parseImportedWhen
    QStringList labels;          // names without the at sign
    bool completed = false;

    // For diagnostics: task(Buy, p4, indent 1, null, [home])
    [[nodiscard]] QString toString() const;
    friend bool operator==(const ImportItem&, const ImportItem&) = default;
};

struct ImportReport {
    QList<ImportItem> items; // in file order
    int skipped = 0;         // rows or entries that were not taken
    [[nodiscard]] int taskCount() const;
};

// The reading of an imported date text.
struct ImportedWhen {
    std::optional<QString> dueDate; // YYYY-MM-DD
    std::optional<QString> dueTime; // HH:MM
    std::optional<QString> repeat;  // the rule words as they stand, trimmed
    friend bool operator==(const ImportedWhen&, const ImportedWhen&) = default;
};

struct ExportTask {
    QString title;
    QString description;
    int priority = 4;
    int indent = 1;
    std::optional<QString> dueDate;
    std::optional<QString> dueTime;
    std::optional<QString> recurrence;
    QStringList labels;
    QStringList notes; // comment bodies, in order
};

struct ExportSection {
    std::optional<QString> name; // null for the tasks in no section
    QList<ExportTask> tasks;
};

// Rows of fields. Never fails: an unclosed quotation mark takes the rest of the text into
// its field; a leading byte-order mark is dropped; a final line end adds no row.
[[nodiscard]] QList<QStringList> parseCsvRows(const QString& text);

// Throws FormatException for an empty file or a header without TYPE and CONTENT. Rows it
// cannot use are counted in `skipped`, never refused.
[[nodiscard]] ImportReport parseTodoistCsv(const QString& text);

// Date, time and repeat words of an imported date text, read as a quick-add line; nothing
// when the text holds neither a date nor a rule.
[[nodiscard]] std::optional<ImportedWhen> parseImportedWhen(const QString& text, const QDateTime& now,
                                                            int weekStart);

// False only when the repeat-rule reader refuses the text; other failures pass through.
[[nodiscard]] bool isReadableRepeat(const QString& text, const QDateTime& now);

[[nodiscard]] QString writeTodoistCsv(const QList<ExportSection>& sections, const QStringList& projectNotes,
                                      bool asTemplate);

// Every row ends with CR LF, the last one included.
[[nodiscard]] QString writeCsvRows(const QList<QStringList>& rows);
// Quoted when it holds a quotation mark, a comma, CR or LF, or begins or ends with white space.
[[nodiscard]] QString csvField(const QString& field);

} // namespace kelvarin
