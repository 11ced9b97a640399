#include "ui/screens/search_logic.h"

#include "core/errors.h"
#include "core/filter_exception.h"
#include "core/json.h"
#include "ui/state/catalog.h"

#include <QRegularExpression>

namespace kelvarin {

QStringList parseRecentSearches(const std::optional<QString>& stored) {
    if (!stored)
        return {};
    QStringList out;
    try {
        const Json value = parseJson(*stored);
        if (!value.is_array())
            return {};
        for (const Json& item : value) {
            if (!item.is_string())
                return {};
            out.append(jsonText(item));
        }
    } catch (const KelvarinException&) {
        return {};
    }
    return out;
}

QString writeRecentSearches(const QStringList& recent) {
    Json array = Json::array();
    for (const QString& s : recent)
        array.push_back(toStd(s));
    return writeJson(array);
}

QStringList rememberSearch(const QStringList& recent, const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return recent;
    QStringList out{t};
    for (const QString& s : recent) {
        if (out.size() >= kMaxRecentSearches)
            break;
        if (s != t)
            out.append(s);
    }
    return out;
}

QString filterMatchesText(int n) {
    return QStringLiteral("Showing a filter: ") + QString::number(n) +
           (n == 1 ? QStringLiteral(" match") : QStringLiteral(" matches"));
}

SearchIndex::SearchIndex(const TaskList& tasks, const QList<Label>& labels, const QList<TaskLabel>& links,
                         const QList<Project>& projects, const QList<Section>& sections) {
    // Lookups built once here, so that a keystroke only compares text.
    QHash<QString, QString> labelName;
    for (const Label& l : labels)
        labelName.insert(l.id, l.name);
    QHash<QString, QStringList> taskLabels; // names in link order
    for (const TaskLabel& link : links) {
        auto name = labelName.constFind(link.labelId);
        if (name != labelName.constEnd())
            taskLabels[link.taskId].append(*name);
    }
    QHash<QString, QString> projectName;
    for (const Project& p : projects)
        projectName.insert(p.id, p.name);
    QHash<QString, QString> sectionName;
    for (const Section& s : sections)
        sectionName.insert(s.id, s.name);

    m_entries.reserve(tasks.size());
    const QLatin1Char space(' ');
    for (const Task& task : tasks) {
        const QStringList names = taskLabels.value(task.id);
        Entry e{task, {}, {}};
        e.text = (task.title + space + task.description + space + names.join(space) + space +
                  projectName.value(task.projectId) + space +
                  (task.sectionId ? sectionName.value(*task.sectionId) : QString()))
                     .toLower();
        // The same view of the task as Catalog::filterTask, from the lookups above.
        FilterTask& f = e.filterTask;
        f.title = task.title;
        f.description = task.description;
        f.projectId = task.projectId;
        f.sectionId = task.sectionId;
        f.parentId = task.parentId;
        f.priority = int(task.priority);
        f.dueDate = task.dueDate;
        f.dueTime = task.dueTime;
        f.recurrence = task.recurrence;
        f.deadline = task.deadline;
        for (const QString& n : names)
            f.labels.append(n.toLower());
        f.createdAt = task.createdAt;
        f.assigneeId = task.assigneeId;
        f.assignedBy = task.assignedBy;
        m_entries.append(std::move(e));
    }
}

SearchIndex::SearchIndex(const TaskList& tasks, const Catalog& catalog)
    : SearchIndex(tasks, catalog.labels(), catalog.taskLabels(), catalog.projects(), catalog.sections()) {}

SearchResult SearchIndex::search(const QString& query, const FilterEnv& env,
                                 const QSet<QString>& commentMatches) const {
    SearchResult out;
    std::optional<CompiledFilter> filter;
    try {
        filter = parseFilter(query, env);
    } catch (const FilterException&) {
        // Not a query: searched as words.
    }
    if (filter) {
        out.filterMode = true;
        for (const Entry& e : m_entries) {
            if (filter->matches(e.filterTask))
                out.matches.append(e.task);
        }
        return out;
    }
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = query.toLower().split(blanks, Qt::SkipEmptyParts);
    for (const Entry& e : m_entries) {
        bool all = true;
        for (const QString& w : words) {
            if (!e.text.contains(w)) {
                all = false;
                break;
            }
        }
        if (all || commentMatches.contains(e.task.id))
            out.matches.append(e.task);
    }
    return out;
}

} // namespace kelvarin
