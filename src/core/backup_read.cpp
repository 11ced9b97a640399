// Reading the version-2 content: every record in the fixed order of field reads, then
// the reference check, so the first problem of a file always gives the same message.
#include "core/backup.h"
#include "core/format_exception.h"
#include "core/json_type_exception.h"

#include "core/date_parser.h"
#include "core/json.h"
#include "core/reminder.h"

#include <QSet>

#include <limits>
#include <vector>

namespace kelvarin {

namespace {

[[noreturn]] void refuse(const QString& message) {
    throw FormatException(message);
}

// The label is the tail of a fixed message, "task id" giving "Invalid task id", so changing a
// label changes what callers see.
[[noreturn]] void invalid(const char* label) {
    refuse(QStringLiteral("Invalid ") + QLatin1String(label));
}

[[noreturn]] void wrongType(const char* list, const char* key) {
    throw JsonTypeException(
        QStringLiteral("Wrong JSON type for \"%1\" in %2").arg(QLatin1String(key), QLatin1String(list)));
}

// An integer that fits 64 signed bits; larger ones cannot be kept and count as no integer.
bool isInt64(const Json& v) {
    // The JSON library parses non-negative integers as unsigned 64-bit, so only those can be too
    // large: 9223372036854775808 fails here. A number written with a fraction, even 4.0, is no
    // integer.
    return v.is_number_integer() &&
           (!v.is_number_unsigned() || v.get<quint64>() <= quint64(std::numeric_limits<qint64>::max()));
}

// Reads the fields of one record object; `list` names the list for type errors.
class Fields {
public:
    // Keeps a reference to the object and the bare list name, so a Fields must not outlive either.
    // readList() makes one per record, just for the call that reads it.
    Fields(const Json& object, const char* list)
        : m_object(object)
        , m_list(list) {}

    // Absent and null alike give nullptr.
    [[nodiscard]] const Json* get(const char* key) const {
        const auto it = m_object.find(key);
        return it == m_object.end() || it->is_null() ? nullptr : &*it;
    }

    // For a required member: absent, null and the wrong type all end in the same message. An empty
    // string passes.
    [[nodiscard]] QString string(const char* key, const char* label) const {
        const Json* v = get(key);
        if (!v || !v->is_string())
            invalid(label);
        return jsonText(*v);
    }

    [[nodiscard]] qint64 integer(const char* key, const char* label) const {
        const Json* v = get(key);
        if (!v || !isInt64(*v))
            invalid(label);
        return v->get<qint64>();
    }

    // Never throws: whatever is not a JSON true counts as false, including 1 and the text "true".
    [[nodiscard]] bool flag(const char* key) const {
        const Json* v = get(key);
        return v && v->is_boolean() && v->get<bool>();
    }

    // Absence is fine, a wrong type is not: null gives nullopt, while a number throws
    // JsonTypeException naming the key and the list.
    [[nodiscard]] std::optional<QString> optionalString(const char* key) const {
        const Json* v = get(key);
        if (!v)
            return std::nullopt;
        if (!v->is_string())
            wrongType(m_list, key);
        return jsonText(*v);
    }

    [[nodiscard]] std::optional<qint64> optionalInteger(const char* key) const {
        const Json* v = get(key);
        if (!v)
            return std::nullopt;
        if (!isInt64(*v))
            wrongType(m_list, key);
        return v->get<qint64>();
    }

    [[nodiscard]] qint64 sortOrder() const { return optionalInteger("sortOrder").value_or(0); }

    // Two messages are possible: a missing or non-text member gives the label's, a text that does
    // not parse gives "Invalid date-time".
    [[nodiscard]] QDateTime moment(const char* key, const char* label) const {
        return parseBackupDateTime(string(key, label));
    }

    [[nodiscard]] std::optional<QDateTime> optionalMoment(const char* key) const {
        const std::optional<QString> text = optionalString(key);
        if (!text)
            return std::nullopt;
        return parseBackupDateTime(*text);
    }

    [[nodiscard]] const char* list() const { return m_list; }

private:
    const Json& m_object;
    const char* m_list;
};

// A list member: absent or null is empty; otherwise an array of objects, all checked
// before the first record is read.
const Json::array_t& recordList(const Json& root, const char* name) {
    // Static, because the function returns a reference and an absent list needs something lasting
    // to refer to.
    static const Json::array_t empty;
    const auto it = root.find(name);
    if (it == root.end() || it->is_null())
        return empty;
    if (!it->is_array())
        invalid(name);
    const auto& elements = it->get_ref<const Json::array_t&>();
    // This pass comes before any field is read, so a stray number at the end of a list is reported
    // ahead of a bad field in its first record.
    for (const Json& element : elements) {
        if (!element.is_object())
            invalid(name);
    }
    return elements;
}

// Calls `read` once per element, in file order, and stops at the first exception. The task reader
// relies on that order to keep its side list of labels in step.
template <typename Rec, typename Read> QList<Rec> readList(const Json& root, const char* name, Read read) {
    const Json::array_t& elements = recordList(root, name);
    QList<Rec> out;
    out.reserve(qsizetype(elements.size()));
    for (const Json& element : elements)
        out.append(read(Fields(element, name)));
    return out;
}

// Settings are kept as text whatever their JSON type, so the type is lost: 5 and "5" both become
// 5, and null becomes the same text as the string "null".
QString settingText(const Json& v) {
    if (v.is_string())
        return jsonText(v);
    if (v.is_null())
        return QStringLiteral("null");
    // Integers as their digits, booleans as true/false; other values as compact JSON.
    return writeJson(v);
}

} // namespace

namespace {

// One set per kind, so a project and a task may share an id; only a repeat within one kind is
// refused.
struct IdSets {
    QSet<QString> projects, sections, labels, tasks;
};

// The id sets in list order, refusing the first id met twice.
IdSets collectIds(const Bundle& bundle) {
    auto collect = [](const auto& records, const char* kind, QSet<QString>& ids) {
        ids.reserve(records.size());
        for (const auto& rec : records) {
            // An insert that leaves the size unchanged met an id already in the set, which finds
            // the duplicate without a separate lookup.
            const qsizetype before = ids.size();
            ids.insert(rec.id);
            if (ids.size() == before)
                refuse(QStringLiteral("Duplicate %1 id").arg(QLatin1String(kind)));
        }
    };
    IdSets sets;
    collect(bundle.projects, "project", sets.projects);
    collect(bundle.sections, "section", sets.sections);
    collect(bundle.labels, "label", sets.labels);
    collect(bundle.tasks, "task", sets.tasks);
    return sets;
}

} // namespace

// Runs the collection for its refusals alone and drops the sets.
void detail::checkDuplicateIds(const Bundle& bundle) {
    (void)collectIds(bundle);
}

// Works in three passes: all record lists, then duplicate ids and references, then the settings. A
// bad due date in a task is therefore reported before a missing project parent, though projects
// come first in the file's lists. Reordering reads, even within one record, changes which message
// a file with several problems gives. An exception leaves no partial bundle behind.
Bundle detail::readV2(const Json& root) {
    Bundle bundle;
    bundle.projects = readList<ProjectRec>(root, "projects", [](const Fields& f) {
        ProjectRec p;
        p.id = f.string("id", "project id");
        p.name = f.string("name", "project name");
        p.color = f.integer("color", "project color");
        p.parentId = f.optionalString("parentId");
        p.isFavorite = f.flag("isFavorite");
        p.isArchived = f.flag("isArchived");
        p.sortOrder = f.sortOrder();
        p.viewOptions = f.optionalString("viewOptions");
        return p;
    });
    // Placed before the sections are read, so a missing Inbox wins over problems in later lists.
    // An absent "projects" list reads as empty and is refused here as well.
    if (std::none_of(bundle.projects.cbegin(), bundle.projects.cend(),
                     [](const ProjectRec& p) { return p.id == QLatin1String("inbox"); }))
        refuse(QStringLiteral("Backup has no Inbox"));

    bundle.sections = readList<SectionRec>(root, "sections", [](const Fields& f) {
        SectionRec s;
        s.id = f.string("id", "section id");
        s.projectId = f.string("projectId", "section project");
        s.name = f.string("name", "section name");
        s.sortOrder = f.sortOrder();
        s.isCollapsed = f.flag("isCollapsed");
        s.isArchived = f.flag("isArchived");
        return s;
    });

    bundle.labels = readList<LabelRec>(root, "labels", [](const Fields& f) {
        LabelRec l;
        l.id = f.string("id", "label id");
        l.name = f.string("name", "label name");
        l.color = f.integer("color", "label color");
        l.isFavorite = f.flag("isFavorite");
        l.sortOrder = f.sortOrder();
        return l;
    });

    // Label ids are typed only when the references are checked, so a task's non-text
    // label id fails after the failures of the records and references before it.
    std::vector<const Json*> taskLabels;
    // Set by the first task without a creation time and shared by the later ones, so they all get
    // the same moment. If every task has its own, the clock is not read here.
    std::optional<QDateTime> now;
    bundle.tasks = readList<TaskRec>(root, "tasks", [&](const Fields& f) {
        // The explicit invalid date-time replaces the member's default, which would read the clock
        // for every task.
        TaskRec t{.createdAt = QDateTime()};
        // The checked values are read ahead of the id, so a task with both a bad due date and no
        // id gives "Invalid due date".
        t.dueDate = f.optionalString("dueDate");
        if (t.dueDate && !parseIsoDate(*t.dueDate))
            refuse(QStringLiteral("Invalid due date"));
        // Absent or null keeps the record's default of 4. A wrong type is refused like a wrong
        // number, so "high" and 5 both give "Invalid priority" and not a type error.
        if (const Json* priority = f.get("priority")) {
            if (!isInt64(*priority) || priority->get<qint64>() < 1 || priority->get<qint64>() > 4)
                refuse(QStringLiteral("Invalid priority"));
            t.priority = int(priority->get<qint64>());
        }
        t.dueTime = f.optionalString("dueTime");
        if (t.dueTime && !parseClock(*t.dueTime))
            refuse(QStringLiteral("Invalid due time"));
        t.deadline = f.optionalString("deadline");
        if (t.deadline && !parseIsoDate(*t.deadline))
            refuse(QStringLiteral("Invalid deadline"));
        // Unlike the priority, a text here is a type error; 0 and 14401 give "Invalid duration".
        // The range check also makes the narrowing to int lossless.
        if (const std::optional<qint64> duration = f.optionalInteger("durationMinutes")) {
            if (*duration < 1 || *duration > 14400)
                refuse(QStringLiteral("Invalid duration"));
            t.durationMinutes = int(*duration);
        }
        t.id = f.string("id", "task id");
        t.title = f.string("title", "task title");
        // A missing description becomes an empty string, while a missing title is refused.
        t.description = f.optionalString("description").value_or(QString());
        t.projectId = f.string("projectId", "task project");
        t.sectionId = f.optionalString("sectionId");
        t.parentId = f.optionalString("parentId");
        t.recurrence = f.optionalString("recurrence");
        t.completedAt = f.optionalMoment("completedAt");
        t.sortOrder = f.sortOrder();
        t.isCollapsed = f.flag("isCollapsed");
        // Only the array itself is checked now; its elements wait for the reference pass.
        const Json* labels = f.get("labelIds");
        if (labels && !labels->is_array())
            wrongType(f.list(), "labelIds");
        // Pushed for every task, nullptr included, so that entry i belongs to bundle.tasks[i]. The
        // pointers lead into root, which outlives this call's use of them.
        taskLabels.push_back(labels);
        if (const std::optional<QDateTime> created = f.optionalMoment("createdAt")) {
            t.createdAt = *created;
        } else {
            if (!now)
                now = Clock::now();
            t.createdAt = *now;
        }
        return t;
    });

    bundle.comments = readList<CommentRec>(root, "comments", [](const Fields& f) {
        CommentRec c;
        c.id = f.string("id", "comment id");
        c.taskId = f.string("taskId", "comment task");
        c.body = f.string("body", "comment body");
        // Required here, unlike a task's creation time: without it the file is refused, and no
        // current time is filled in.
        c.createdAt = f.moment("createdAt", "comment time");
        return c;
    });

    bundle.reminders = readList<ReminderRec>(root, "reminders", [](const Fields& f) {
        ReminderRec r;
        r.id = f.string("id", "reminder id");
        r.taskId = f.string("taskId", "reminder task");
        // Taken as plain text for now; whether it decodes is checked after the task it points to.
        r.spec = f.string("spec", "reminder spec");
        return r;
    });

    bundle.completions = readList<CompletionRec>(root, "completions", [](const Fields& f) {
        CompletionRec c;
        c.id = f.string("id", "completion id");
        c.taskId = f.string("taskId", "completion task");
        c.completedAt = f.moment("completedAt", "completion time");
        c.dueDate = f.optionalString("dueDate");
        c.dueTime = f.optionalString("dueTime");
        return c;
    });

    bundle.projectComments = readList<ProjectCommentRec>(root, "projectComments", [](const Fields& f) {
        ProjectCommentRec n;
        n.id = f.string("id", "note id");
        n.projectId = f.string("projectId", "note project");
        n.body = f.string("body", "note body");
        n.createdAt = f.moment("createdAt", "note time");
        return n;
    });

    bundle.filters = readList<FilterRec>(root, "filters", [](const Fields& f) {
        FilterRec r;
        r.id = f.string("id", "filter id");
        r.name = f.string("name", "filter name");
        r.query = f.string("query", "filter query");
        r.color = f.integer("color", "filter color");
        r.isFavorite = f.flag("isFavorite");
        r.sortOrder = f.sortOrder();
        r.viewOptions = f.optionalString("viewOptions");
        return r;
    });

    // Waits until all lists are read, so any bad record is reported before a duplicate id, and a
    // duplicate id before a missing reference.
    const IdSets ids = collectIds(bundle);
    const QSet<QString>& projectIds = ids.projects;
    const QSet<QString>& sectionIds = ids.sections;
    const QSet<QString>& labelIds = ids.labels;
    const QSet<QString>& taskIds = ids.tasks;

    // The check uses the complete set, so a parent may stand after its child in the list.
    for (const ProjectRec& p : bundle.projects) {
        if (p.parentId && !projectIds.contains(*p.parentId))
            refuse(QStringLiteral("Project parent missing"));
    }
    for (const SectionRec& s : bundle.sections) {
        if (!projectIds.contains(s.projectId))
            refuse(QStringLiteral("Section project missing"));
    }
    // Goes by index and not by const reference, since it pairs each task with its taskLabels entry
    // and fills in labelIds.
    for (qsizetype i = 0; i < bundle.tasks.size(); ++i) {
        TaskRec& t = bundle.tasks[i];
        if (!projectIds.contains(t.projectId))
            refuse(QStringLiteral("Task project missing"));
        if (t.sectionId && !sectionIds.contains(*t.sectionId))
            refuse(QStringLiteral("Task section missing"));
        if (t.parentId && !taskIds.contains(*t.parentId))
            refuse(QStringLiteral("Task parent missing"));
        // A nullptr entry is a task without labels, whose labelIds stays empty. For the others
        // each element is typed first and looked up second, keeping the file's order.
        if (const Json* labels = taskLabels[size_t(i)]) {
            t.labelIds.reserve(qsizetype(labels->size()));
            for (const Json& label : *labels) {
                if (!label.is_string())
                    wrongType("tasks", "labelIds");
                QString id = jsonText(label);
                if (!labelIds.contains(id))
                    refuse(QStringLiteral("Task label missing"));
                t.labelIds.append(std::move(id));
            }
        }
    }
    for (const CommentRec& c : bundle.comments) {
        if (!taskIds.contains(c.taskId))
            refuse(QStringLiteral("Comment task missing"));
    }
    for (const ReminderRec& r : bundle.reminders) {
        if (!taskIds.contains(r.taskId))
            refuse(QStringLiteral("Reminder task missing"));
        // The decoded value is used only as a test; the record keeps the original text.
        if (!ReminderSpec::decode(r.spec))
            refuse(QStringLiteral("Invalid reminder"));
    }
    for (const CompletionRec& c : bundle.completions) {
        if (!taskIds.contains(c.taskId))
            refuse(QStringLiteral("Completion task missing"));
    }
    for (const ProjectCommentRec& n : bundle.projectComments) {
        if (!projectIds.contains(n.projectId))
            refuse(QStringLiteral("Note project missing"));
    }

    // Absent and null both mean no settings. The type error is built here because wrongType()
    // needs a key and a list name, and this member belongs to no list.
    if (const auto settings = root.find("settings"); settings != root.end() && !settings->is_null()) {
        if (!settings->is_object())
            throw JsonTypeException(QStringLiteral("Wrong JSON type for \"settings\""));
        bundle.settings.reserve(qsizetype(settings->size()));
        for (const auto& [key, value] : settings->items())
            bundle.settings.append({fromStd(key), settingText(value)});
    }
    bundle.sourceVersion = 2;
    return bundle;
}

} // namespace kelvarin
