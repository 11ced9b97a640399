// The backup bundle: every project, section, label, task, comment, reminder, completion,
// project note and saved filter of the account, with its settings, as one JSON text.
//
// The writer always gives version 2, laid out one space per level, date-times as UTC
// text with milliseconds ("2024-03-05T14:07:09.000Z"). The reader takes versions 2 and
// 1 and checks everything before it returns: a refused file raises FormatException with
// a fixed English message; an optional member of the wrong JSON type raises
// JsonTypeException instead, so callers can tell the two apart.
//
// Records are built with designated initializers, fields in declaration order:
//   TaskRec{.id = "t1", .title = "Call", .projectId = "inbox", .priority = 4}
#pragma once

#include "core/clock.h"
#include "core/errors.h"
#include "core/json_fwd.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace kelvarin {

struct ProjectRec {
    QString id{};
    QString name{};
    qint64 color = 0; // ARGB
    std::optional<QString> parentId{};
    bool isFavorite = false;
    bool isArchived = false;
    qint64 sortOrder = 0;
    std::optional<QString> viewOptions{}; // view options JSON text

    [[nodiscard]] Json toJson() const;
    friend bool operator==(const ProjectRec&, const ProjectRec&) = default;
};

struct SectionRec {
    QString id{};
    QString projectId{};
    QString name{};
    qint64 sortOrder = 0;
    bool isCollapsed = false;
    bool isArchived = false;

    [[nodiscard]] Json toJson() const;
    friend bool operator==(const SectionRec&, const SectionRec&) = default;
};

struct LabelRec {
    QString id{};
    QString name{};
    qint64 color = 0; // ARGB
    bool isFavorite = false;
    qint64 sortOrder = 0;

    [[nodiscard]] Json toJson() const;
    friend bool operator==(const LabelRec&, const LabelRec&) = default;
};

struct TaskRec {
    QString id{};
    QString title{};
    QString description{};
    QString projectId{};
    std::optional<QString> sectionId{};
    std::optional<QString> parentId{}; // null for a top-level task
    int priority = 4;                  // 1 (highest) .. 4
    std::optional<QString> dueDate{};  // YYYY-MM-DD
    std::optional<QString> dueTime{};  // HH:MM
    std::optional<QString> recurrence{};
    std::optional<QString> deadline{};      // YYYY-MM-DD
    std::optional<int> durationMinutes{};   // 1 .. 14400
    std::optional<QDateTime> completedAt{}; // null while open
    qint64 sortOrder = 0;
    bool isCollapsed = false;
    QStringList labelIds{};
    QDateTime createdAt = Clock::now();

    [[nodiscard]] Json toJson() const;
    friend bool operator==(const TaskRec&, const TaskRec&) = default;
};

struct CommentRec {
    QString id{};
    QString taskId{};
    QString body{};
    QDateTime createdAt{};

    [[nodiscard]] Json toJson() const;
    friend bool operator==(const CommentRec&, const CommentRec&) = default;
};

struct ReminderRec {
    QString id{};
    QString taskId{};
    QString spec{}; // ReminderSpec::encode() text

    [[nodiscard]] Json toJson() const;
    friend bool operator==(const ReminderRec&, const ReminderRec&) = default;
};

struct CompletionRec {
    QString id{};
    QString taskId{};
    QDateTime completedAt{};
    std::optional<QString> dueDate{};
    std::optional<QString> dueTime{};

    [[nodiscard]] Json toJson() const;
    friend bool operator==(const CompletionRec&, const CompletionRec&) = default;
};

// A project note.
struct ProjectCommentRec {
    QString id{};
    QString projectId{};
    QString body{};
    QDateTime createdAt{};

    [[nodiscard]] Json toJson() const;
    friend bool operator==(const ProjectCommentRec&, const ProjectCommentRec&) = default;
};

// A saved filter.
struct FilterRec {
    QString id{};
    QString name{};
    QString query{};
    qint64 color = 0; // ARGB
    bool isFavorite = false;
    qint64 sortOrder = 0;
    std::optional<QString> viewOptions{};

    [[nodiscard]] Json toJson() const;
    friend bool operator==(const FilterRec&, const FilterRec&) = default;
};

// Setting key to value, in insertion order (the order they are written in).
using BundleSettings = QList<std::pair<QString, QString>>;

struct Bundle {
    int sourceVersion = 2; // 1 when converted from a version-1 file
    QList<ProjectRec> projects{};
    QList<SectionRec> sections{};
    QList<LabelRec> labels{};
    QList<TaskRec> tasks{};
    QList<CommentRec> comments{};
    QList<ReminderRec> reminders{};
    QList<CompletionRec> completions{};
    QList<ProjectCommentRec> projectComments{};
    QList<FilterRec> filters{};
    BundleSettings settings{};

    // The version-2 text, whatever sourceVersion says. Reads the clock once for "exportedAt".
    [[nodiscard]] QString toJsonString() const;
    // Reads a version-2 or version-1 text. Throws FormatException (the refusal's
    // message) or JsonTypeException (a present optional member of the wrong type).
    [[nodiscard]] static Bundle parse(const QString& text);

    friend bool operator==(const Bundle&, const Bundle&) = default;
};

// The version-2 text printed record by record and handed to `sink` in pieces of about
// `piece` characters, each ending after a whole record: a large account is written out
// without its whole text, or the whole bundle, in memory. The pieces together are exactly
// `Bundle::toJsonString()` of the same records. `begin` (reads the clock for "exportedAt"),
// then the records in the bundle's order of lists (projects, sections, labels, tasks,
// comments, reminders, completions, project notes, filters; a list may be empty), then
// `finish`. Records out of that order throw std::logic_error; a sink's exception passes.
class BundleWriter {
public:
    using Sink = std::function<void(const QString& piece)>;
    static constexpr qsizetype kPiece = qsizetype(1) << 16;

    explicit BundleWriter(Sink sink, qsizetype piece = kPiece);
    ~BundleWriter();
    BundleWriter(const BundleWriter&) = delete;
    BundleWriter& operator=(const BundleWriter&) = delete;

    void reserve(qsizetype size);
    void begin(const BundleSettings& settings);
    void add(const ProjectRec& record);
    void add(const SectionRec& record);
    void add(const LabelRec& record);
    void add(const TaskRec& record);
    void add(const CommentRec& record);
    void add(const ReminderRec& record);
    void add(const CompletionRec& record);
    void add(const ProjectCommentRec& record);
    void add(const FilterRec& record);
    void finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// UTC text with milliseconds, "2024-03-05T14:07:09.000Z".
[[nodiscard]] QString formatBackupDateTime(const QDateTime& moment);
// An ISO 8601 date-time: date with or without hyphens, optionally "T" or a blank and a
// time (colons optional, fraction after "." or ","), optionally "Z" or an offset. No
// zone means local time. Out-of-range fields are refused. Throws FormatException.
[[nodiscard]] QDateTime parseBackupDateTime(const QString& text);

namespace detail {
// The version-2 content of a decoded object whose version and format were checked.
[[nodiscard]] Bundle readV2(const Json& object);
// Refuses the first project, section, label or task id met twice ("Duplicate task id").
void checkDuplicateIds(const Bundle& bundle);
// The conversion of a decoded version-1 backup, with the moment the parse began.
[[nodiscard]] Bundle fromV1(const Json& object, const QDateTime& now);
// (hash * 31 + unit) mod 2^31 over the UTF-16 units; the version-1 id hash.
[[nodiscard]] int stableInt(const QString& text);
} // namespace detail

} // namespace kelvarin
