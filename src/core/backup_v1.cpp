// Conversion of the first backup version: projects with their section names inline,
// tasks with their sub-tasks, label names and comments inline. New ids derive from the
// old ones deterministically, so one file always converts to the same ids.
#include "core/backup.h"
#include "core/format_exception.h"
#include "core/json_type_exception.h"

#include "core/date_parser.h"
#include "core/json.h"
#include "core/local_time.h"
#include "core/text.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace kelvarin {

namespace {

// Both limits are checked before the first record is converted, so an oversized file costs no
// conversion work. The task limit counts entries of the "tasks" array; sub-tasks inside them are
// not counted.
constexpr qsizetype kMaxProjects = 500;
constexpr qsizetype kMaxTasks = 50000;
// Alpha byte, added to the 24-bit value of oldColor(). The sum never carries into it: 0xffffff +
// 0xff000000 = 0xffffffff, which stays positive in a qint64.
constexpr qint64 kOpaque = 0xff000000;
// Old tasks carry labels as bare names, so each label created here gets this one color.
constexpr qint64 kLabelColor = 0xff8d75b4;

// Throwing abandons the bundle being built, so a caller gets a whole conversion or none.
// [[noreturn]] tells the compiler that a failed check never falls through to the code after it.
[[noreturn]] void refuse(const char* message) {
    throw FormatException(QString::fromLatin1(message));
}

// A missing key yields a shared static null, so absent and explicitly null members look the same
// and the type checks of the callers turn both down. find() also returns end() on a value that is
// not an object, so a root array ends as "Invalid projects". The reference points into `object`
// and lives no longer than it.
const Json& member(const Json& object, const char* key) {
    static const Json null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

bool isIdChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// ^[-a-zA-Z0-9_]+$ over the UTF-8 bytes: any non-ASCII byte fails, as its character would.
bool isOldId(const Json& v) {
    if (!v.is_string())
        return false;
    const std::string& s = v.get_ref<const std::string&>();
    // all_of is true for an empty range, hence the separate test for an empty string.
    return !s.empty() && std::all_of(s.begin(), s.end(), isIdChar);
}

// ^#[0-9a-fA-F]{6}$; the RGB value, or -1.
qint64 oldColor(const Json& v) {
    if (!v.is_string())
        return -1;
    const std::string& s = v.get_ref<const std::string&>();
    // With the length fixed at seven bytes, the loop below can index 1 to 6 without a bounds
    // check.
    if (s.size() != 7 || s[0] != '#')
        return -1;
    qint64 rgb = 0;
    for (size_t i = 1; i < 7; ++i) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return -1;
        // Shifts in one hex digit: "#00010a" gives 1 after the fourth digit, 16 after the fifth
        // and 16 * 16 + 10 = 266 after the last. Six digits reach at most 0xffffff, so -1 stays
        // free as the failure value.
        rgb = rgb * 16 + d;
    }
    return rgb;
}

// The parser keeps non-negative integers as unsigned, so one above the qint64 maximum would wrap
// when read as signed: 18446744073709551615 would become -1. Fractional notation such as 3.0 is a
// float and fails too.
bool isInt64(const Json& v) {
    return v.is_number_integer() &&
           (!v.is_number_unsigned() || v.get<quint64>() <= quint64(std::numeric_limits<qint64>::max()));
}

// Section names are looked up per project, because two projects may both have a section of the
// same name.
struct SectionKey {
    QString project; // old project id
    QString name;
    bool operator==(const SectionKey&) const = default;
};

// QHash finds this through the key's namespace. It must hash nothing that operator== ignores, or
// equal keys could land in different buckets.
size_t qHash(const SectionKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.project, key.name);
}

int dailyGoal(const Json& goal) {
    if (goal.is_null())
        return 5;
    if (!goal.is_number())
        throw JsonTypeException(QStringLiteral("Wrong JSON type for \"goal\""));
    // Must come before the signed branch: is_number_integer() is true for unsigned values as well,
    // and a huge one read as qint64 would turn negative and clamp to 1 instead of 100.
    if (goal.is_number_unsigned())
        return int(std::clamp<quint64>(goal.get<quint64>(), 1, 100));
    if (goal.is_number_integer())
        return int(std::clamp<qint64>(goal.get<qint64>(), 1, 100));
    // Clamps while still a double, since converting an out-of-range double such as 1e300 to int is
    // undefined.
    return int(std::clamp(std::trunc(goal.get<double>()), 1.0, 100.0));
}

} // namespace

// Polynomial hash over the UTF-16 units: "ab" gives 97 * 31 + 98 = 3105, and empty text gives 0.
// Unlike Qt's seeded qHash it is the same in each run, which the derived ids depend on; another
// multiplier or mask would change them. The mask keeps 31 bits, so the result is never negative.
int detail::stableInt(const QString& text) {
    quint32 hash = 0;
    for (QChar c : text)
        hash = (hash * 31u + c.unicode()) & 0x7fffffffu;
    return int(hash);
}

// Projects are converted first because tasks refer to them: the first loop fills projectIds and
// sectionIds, the second resolves each task against them and creates labels as it meets them.
// `now` comes from the caller, so all fallback times within one conversion agree.
Bundle detail::fromV1(const Json& root, const QDateTime& now) {
    const Json& projects = member(root, "projects");
    if (!projects.is_array())
        refuse("Invalid projects");
    const Json& tasks = member(root, "tasks");
    if (!tasks.is_array())
        refuse("Invalid tasks");
    if (qsizetype(projects.size()) > kMaxProjects || qsizetype(tasks.size()) > kMaxTasks)
        refuse("Backup too large");

    Bundle bundle;
    bundle.sourceVersion = 1;
    // Doubles as the record of project ids already seen, for the duplicate check.
    QHash<QString, QString> projectIds; // old -> new
    QHash<SectionKey, QString> sectionIds;
    for (qsizetype i = 0; i < qsizetype(projects.size()); ++i) {
        const Json& p = projects[size_t(i)];
        if (!p.is_object())
            refuse("Invalid project");
        const Json& id = member(p, "id");
        // The order matters: isOldId() proves the value is a string before its text is looked up.
        if (!isOldId(id) || projectIds.contains(jsonText(id)))
            refuse("Invalid project id");
        const Json& name = member(p, "name");
        if (!name.is_string())
            refuse("Invalid project name");
        const qint64 rgb = oldColor(member(p, "color"));
        if (rgb < 0)
            refuse("Invalid project color");
        const Json& sections = member(p, "sections");
        if (!sections.is_array() || sections.empty() ||
            std::any_of(sections.begin(), sections.end(), [](const Json& s) { return !s.is_string(); }))
            refuse("Invalid sections");

        const QString oldId = jsonText(id);
        // "inbox" keeps its id, and its presence is required after the loop. For others the index
        // keeps ids apart even when two hashes are equal: project "ab" at index 2 becomes
        // "p-3105-2".
        const QString newId = oldId == QLatin1String("inbox")
                                  ? oldId
                                  : QStringLiteral("p-%1-%2").arg(detail::stableInt(oldId)).arg(i);
        // Has to happen before the `continue` below, or tasks of a project without real sections
        // would not find their project.
        projectIds.insert(oldId, newId);
        bundle.projects.append(ProjectRec{.id = newId,
                                          .name = jsonText(name),
                                          .color = rgb + kOpaque,
                                          .parentId = std::nullopt,
                                          .isFavorite = false,
                                          .isArchived = false,
                                          .sortOrder = i,
                                          .viewOptions = std::nullopt});

        // A lone "General" stands for no sections at all: none is created, and the later lookup
        // leaves the project's tasks without a section. Next to other names, "General" is
        // converted like any section. get_ref relies on the string check above.
        if (sections.size() == 1 && sections[0].get_ref<const std::string&>() == "General")
            continue;
        for (qsizetype j = 0; j < qsizetype(sections.size()); ++j) {
            const QString sectionName = jsonText(sections[size_t(j)]);
            const QString sectionId = QStringLiteral("s-%1-%2").arg(newId).arg(j);
            bundle.sections.append(SectionRec{.id = sectionId,
                                              .projectId = newId,
                                              .name = sectionName,
                                              .sortOrder = j,
                                              .isCollapsed = false,
                                              .isArchived = false});
            // insert() replaces an earlier value, so if a project lists one name twice, both
            // sections exist and tasks naming it go to the later one.
            sectionIds.insert(SectionKey{oldId, sectionName}, sectionId);
        }
    }
    if (!projectIds.contains(QStringLiteral("inbox")))
        refuse("Backup has no Inbox");

    QSet<QString> taskIds;                // old ids
    // Positions refer to bundle.labels, which grows only together with this hash.
    QHash<QString, qsizetype> labelIndex; // key -> position
    for (qsizetype n = 0; n < qsizetype(tasks.size()); ++n) {
        const Json& t = tasks[size_t(n)];
        if (!t.is_object())
            refuse("Invalid task");
        const Json& id = member(t, "id");
        if (!isOldId(id) || taskIds.contains(jsonText(id)))
            refuse("Invalid task id");
        const Json& title = member(t, "title");
        if (!title.is_string())
            refuse("Invalid task title");
        const Json& description = member(t, "description");
        if (!description.is_string())
            refuse("Invalid task description");
        const Json& projectId = member(t, "projectId");
        if (!projectId.is_string())
            refuse("Invalid task project");
        // The iterator is dereferenced again further down, which is valid because projectIds no
        // longer changes after the first loop.
        const auto project = projectIds.constFind(jsonText(projectId));
        if (project == projectIds.cend())
            refuse("Task project missing");
        const Json& section = member(t, "section");
        if (!section.is_string())
            refuse("Invalid task section");
        const Json& priority = member(t, "priority");
        // isInt64() goes first so that get<qint64>() reads the exact value.
        if (!isInt64(priority) || priority.get<qint64>() < 1 || priority.get<qint64>() > 4)
            refuse("Invalid priority");
        const Json& completed = member(t, "completed");
        if (!completed.is_boolean())
            refuse("Invalid completed");
        const Json& due = member(t, "due");
        if (!due.is_string())
            refuse("Invalid due");
        const QString dueText = jsonText(due);
        // An empty text means no due date; any other text must parse, and is then stored as it was
        // given.
        if (!dueText.isEmpty() && !parseIsoDate(dueText))
            refuse("Invalid due date");
        const Json& labels = member(t, "labels");
        if (!labels.is_array() ||
            std::any_of(labels.begin(), labels.end(), [](const Json& l) { return !l.is_string(); }))
            refuse("Invalid labels");
        const Json& subtasks = member(t, "subtasks");
        if (!subtasks.is_array())
            refuse("Invalid subtasks");
        const Json& comments = member(t, "comments");
        if (!comments.is_array())
            refuse("Invalid comments");

        std::optional<QDateTime> completedAt;
        // A "completedAt" on an open task is ignored. On a completed one it is optional: missing,
        // short or unreadable values fall back to `now` instead of refusing the file.
        if (completed.get<bool>()) {
            completedAt = now;
            if (const Json& at = member(t, "completedAt"); at.is_string()) {
                const QString atText = jsonText(at);
                // Just the leading date is used, set to noon local time: "2023-05-04T23:10:00"
                // becomes 4 May, 12:00.
                if (atText.size() >= 10) {
                    if (const std::optional<QDate> date = parseIsoDate(atText.left(10)))
                        completedAt = localMoment(*date, 12 * 60);
                }
            }
        }

        // A section name unknown to the project is no error; the task then sits directly in its
        // project.
        const auto sectionId = sectionIds.constFind(SectionKey{jsonText(projectId), jsonText(section)});
        const std::optional<QString> newSection =
            sectionId == sectionIds.cend() ? std::nullopt : std::optional<QString>(*sectionId);

        QStringList labelIds;
        QSet<qsizetype> taskLabels; // positions already on this task; a set keeps long lists linear
        for (const Json& label : labels) {
            // Labels are matched and stored trimmed and in lower case, so " Home" and "home" share
            // one record. Blank names are dropped.
            const QString key = trimmed(jsonText(label)).toLower();
            if (key.isEmpty())
                continue;
            auto it = labelIndex.constFind(key);
            if (it == labelIndex.cend()) {
                // The position serves as index, sort order and part of the id: "ab" as the first
                // label becomes "l-0-3105".
                const qsizetype position = bundle.labels.size();
                it = labelIndex.insert(key, position);
                bundle.labels.append(
                    LabelRec{.id = QStringLiteral("l-%1-%2").arg(position).arg(detail::stableInt(key)),
                             .name = key,
                             .color = kLabelColor,
                             .isFavorite = false,
                             .sortOrder = position});
            }
            if (!taskLabels.contains(*it)) {
                taskLabels.insert(*it);
                labelIds.append(bundle.labels[*it].id);
            }
        }

        const QString oldId = jsonText(id);
        taskIds.insert(oldId);
        const QString newId = QStringLiteral("t-") + oldId;
        bundle.tasks.append(
            TaskRec{.id = newId,
                    .title = jsonText(title),
                    .description = jsonText(description),
                    .projectId = *project,
                    .sectionId = newSection,
                    .parentId = std::nullopt,
                    .priority = int(priority.get<qint64>()),
                    .dueDate = dueText.isEmpty() ? std::nullopt : std::optional<QString>(dueText),
                    .completedAt = completedAt,
                    .sortOrder = n,
                    .isCollapsed = false,
                    .labelIds = labelIds,
                    .createdAt = now});

        // Sub-tasks become ordinary task records appended right after their parent, linked by
        // parentId.
        for (qsizetype j = 0; j < qsizetype(subtasks.size()); ++j) {
            const Json& sub = subtasks[size_t(j)];
            if (!sub.is_object())
                refuse("Invalid subtask");
            const Json& subTitle = member(sub, "title");
            if (!subTitle.is_string())
                refuse("Invalid subtask title");
            const Json& done = member(sub, "done");
            if (!done.is_boolean())
                refuse("Invalid subtask done");
            // Project and section are inherited, priority is fixed at 4. A done sub-task takes the
            // parent's completion time, or `now` while the parent is still open.
            bundle.tasks.append(TaskRec{
                .id = newId + QStringLiteral("-sub") + QString::number(j),
                .title = jsonText(subTitle),
                .description = QString(),
                .projectId = *project,
                .sectionId = newSection,
                .parentId = newId,
                .priority = 4,
                .completedAt = done.get<bool>() ? std::optional(completedAt.value_or(now)) : std::nullopt,
                .sortOrder = j,
                .isCollapsed = false,
                .createdAt = now});
        }

        for (qsizetype j = 0; j < qsizetype(comments.size()); ++j) {
            const Json& comment = comments[size_t(j)];
            if (!comment.is_object())
                refuse("Invalid comment");
            const Json& body = member(comment, "text");
            if (!body.is_string())
                refuse("Invalid comment text");
            const Json& at = member(comment, "at");
            if (!at.is_string())
                refuse("Invalid comment time");
            // Stays in force if parsing throws, because the assignment below then never happens.
            QDateTime createdAt = now;
            try {
                createdAt = parseBackupDateTime(jsonText(at));
            } catch (const FormatException&) {
                // An unreadable time is no reason to drop the comment.
            }
            bundle.comments.append(CommentRec{.id = newId + QStringLiteral("-c") + QString::number(j),
                                              .taskId = newId,
                                              .body = jsonText(body),
                                              .createdAt = createdAt});
        }
    }

    // Only a JSON true selects dark; a missing value, 1 or "true" compares unequal and gives
    // light.
    bundle.settings.append({QStringLiteral("themeMode"), member(root, "dark") == Json(true)
                                                             ? QStringLiteral("dark")
                                                             : QStringLiteral("light")});
    bundle.settings.append({QStringLiteral("dailyGoal"), QString::number(dailyGoal(member(root, "goal")))});

    // Derived ids can collide (the sub-task "t-a-sub0" of task "a" and a task "a-sub0");
    // refusing such a file beats losing one of the two tasks on restore.
    detail::checkDuplicateIds(bundle);
    return bundle;
}

} // namespace kelvarin
