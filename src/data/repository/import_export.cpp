// Parsed import files written into a project, and a project written out as Todoist CSV.
#include "data/repository/internal.h"

#include "core/clock.h"
#include "core/parent_loops.h"
#include "core/text.h"

#include <QHash>
#include <QSet>

#include <optional>
#include <utility>

namespace kelvarin {

namespace {

constexpr int kMaxTitle = 500;

// The first 500 UTF-16 units, one fewer when the cut would split a surrogate pair.
QString cutTitle(const QString& text) {
    if (text.size() <= kMaxTitle)
        return text;
    // An emoji lying across units 499 and 500 (counted from 0) would lose its second half, so such
    // a text keeps 499 units.
    const qsizetype n = text.at(kMaxTitle - 1).isHighSurrogate() ? kMaxTitle - 1 : kMaxTitle;
    return text.left(n);
}

// Turns an imported date text into the fields a task takes. Text that cannot be parsed yields just
// the unreadable flag, which importPiece counts; text whose repeat rule is refused keeps its date
// and loses the rule without being counted.
repo_detail::ImportWhen readWhen(const QString& text, const QDateTime& now, int weekStart) {
    repo_detail::ImportWhen when;
    const std::optional<ImportedWhen> read = parseImportedWhen(text, now, weekStart);
    if (!read) {
        when.unreadable = true;
    } else if (read->repeat && isReadableRepeat(*read->repeat, now)) {
        when = {false, read->dueDate, read->dueTime, read->repeat};
    } else {
        when.dueDate = read->dueDate;
        if (read->dueDate)
            when.dueTime = read->dueTime;
    }
    return when;
}

} // namespace

QString ImportResult::summary() const {
    // The task count is given even at 0, the other counts only above it: no tasks and three
    // skipped rows read "Imported 0 tasks. 3 rows were skipped."
    QStringList done{QString::number(tasks) + QStringLiteral(" tasks")};
    if (sections > 0)
        done << QString::number(sections) + QStringLiteral(" sections");
    if (comments > 0)
        done << QString::number(comments) + QStringLiteral(" comments");
    QStringList left;
    if (badDates > 0)
        left << QString::number(badDates) + QStringLiteral(" dates could not be read and were left out");
    if (skippedRows > 0)
        left << QString::number(skippedRows) + QStringLiteral(" rows were skipped");
    QString text = QStringLiteral("Imported ") + done.join(QStringLiteral(", ")) + u'.';
    if (!left.isEmpty())
        text += u' ' + left.join(QStringLiteral("; ")) + u'.';
    return text;
}

namespace repo_detail {

// Replays the items in file order, with `f` as the memory between calls: the current section, the
// last task and the latest task at each indent. The first call makes the project if needed; later
// ones find projectId set and go on. An empty list is allowed and still makes the project.
void importPiece(Connection& c, ImportFileState& f, const QList<ImportItem>& items,
                 const std::optional<QString>& me, QHash<QString, QString>& labelIds) {
    if (f.projectId.isEmpty()) {
        // A file names its project: a long file name is cut rather than the file refused.
        QString name = trimmedEnd(leftWhole(trimmed(f.newName), Repo::kMaxProjectName));
        if (name.isEmpty())
            name = QStringLiteral("Imported");
        std::optional<qint64> order;
        // With 7 as the largest order, the first new project takes 8 and leaves 9 for the next
        // file of the same transaction. Without the pointer, order stays null and createProject
        // reads the end itself.
        if (f.projectOrder) {
            // The largest order is read by a scan of every project: once per transaction.
            if (!*f.projectOrder)
                *f.projectOrder = nextProjectOrder(c);
            order = **f.projectOrder;
            *f.projectOrder = orderAfter(order.value());
        }
        f.projectId = createProject(c, name, Repo::kDefaultProjectColor, std::nullopt, order);
        f.sectionsRead = true; // a new project has none
    }
    if (!f.sectionsRead) {
        auto q = c.select(
            QStringLiteral("SELECT id, name FROM sections WHERE project_id = ? AND deleted_at IS NULL "
                           "ORDER BY rowid"),
            f.projectId);
        while (q.step()) {
            const QString key = q.text(1).toLower();
            // Of two sections named alike apart from case, the one with the lower rowid receives
            // the tasks.
            if (!f.sectionByName.contains(key))
                f.sectionByName.insert(key, q.text(0));
        }
        f.sectionsRead = true;
    }
    // One moment serves the whole file, so "tomorrow" means the same day in a piece written after
    // midnight.
    if (!f.now.isValid())
        f.now = Clock::now();
    const QString& projectId = f.projectId;
    ImportResult& r = f.result;

    // Declared before the batch, which holds a pointer to it. Each piece starts with a new one,
    // since its counts hold only within one closure.
    SiblingOrders orders;
    // Sections, labels and notes do not read the tasks the batch still keeps.
    TaskBatch batch(c, me, &orders);
    {
        // Counts what the loop below will add to the batch, by the same rule for notes: task,
        // note, section, note gives one task and one comment, as the last note goes to the
        // project. Starting from lastTask covers a piece that begins with notes on the previous
        // piece's last task.
        qsizetype tasks = 0, comments = 0;
        bool afterTask = f.lastTask.has_value();
        for (const ImportItem& item : items) {
            if (item.kind == QLatin1String("task")) {
                ++tasks;
                afterTask = true;
            } else if (item.kind == QLatin1String("section")) {
                afterTask = false;
            } else if (item.kind == QLatin1String("note") && afterTask) {
                ++comments;
            }
        }
        batch.planIds(tasks, comments);
    }
    // The labels are read once, on the first new name of the piece.
    std::optional<LabelMaker> labels;
    for (const ImportItem& item : items) {
        if (item.kind == QLatin1String("section")) {
            const QString key = trimmed(item.content).toLower();
            if (!f.sectionByName.contains(key)) {
                batch.beforeOtherWrite();
                // Only this import adds sections: the project's end is read once.
                if (!f.sectionOrder)
                    f.sectionOrder = nextSectionOrder(c, projectId);
                f.sectionByName.insert(key, createSection(c, projectId, item.content, *f.sectionOrder));
                f.sectionOrder = orderAfter(*f.sectionOrder);
                ++r.sections;
            }
            f.section = f.sectionByName.value(key);
            // A section starts a new tree: its first tasks cannot hang under one of the previous
            // section, and a note straight after the header belongs to the project.
            f.byIndent.clear();
            f.lastTask.reset();
        } else if (item.kind == QLatin1String("task")) {
            ImportWhen when;
            if (item.when) {
                auto known = f.whenOf.constFind(*item.when);
                if (known == f.whenOf.constEnd()) {
                    // Files repeat their date texts, but a file of distinct ones must not
                    // keep them all.
                    if (f.whenOf.size() >= 4096)
                        f.whenOf.clear();
                    known = f.whenOf.insert(*item.when, readWhen(*item.when, f.now, f.weekStart));
                }
                when = *known;
                // Counted per task, not per distinct text: one bad text on three tasks adds 3.
                if (when.unreadable)
                    ++r.badDates;
            }
            std::optional<QString> parent;
            // The parent is the latest task exactly one level up. After indents 1 and 2, an indent
            // of 4 finds no level 3 and becomes a top-level task of the section.
            if (item.indent > 1 && f.byIndent.contains(item.indent - 1))
                parent = f.byIndent.value(item.indent - 1);

            NewTask args;
            args.projectId = projectId;
            if (!parent)
                args.sectionId = f.section;
            args.parentId = parent;
            args.priority = item.priority;
            args.description = item.description;
            args.dueDate = when.dueDate;
            args.dueTime = when.dueTime;
            args.recurrence = when.repeat;
            for (const QString& label : item.labels) {
                // Keyed by the name as the file spells it. A piece whose spellings are all known
                // makes no LabelMaker and so does not read the labels.
                auto known = labelIds.constFind(label);
                if (known == labelIds.constEnd()) {
                    batch.beforeOtherWrite();
                    if (!labels)
                        labels.emplace(c);
                    known = labelIds.insert(label, labels->idFor(label));
                }
                args.labelIds.append(*known);
            }
            // The id can serve as a parent or comment target at once, though the row may not be
            // written before a later flush.
            const QString id = batch.add(cutTitle(item.content), args);

            f.byIndent.insert(item.indent, id);
            // Deeper levels end with this task. After A at 1, B at 2 and C at 1, a task at 3 must
            // not find B, which belongs to A's tree; with level 2 gone it becomes a root.
            for (auto it = f.byIndent.begin(); it != f.byIndent.end();)
                it = it.key() > item.indent ? f.byIndent.erase(it) : std::next(it);
            ++r.tasks;
            if (item.completed)
                batch.complete(id);
            f.lastTask = id;
        } else if (item.kind == QLatin1String("note")) {
            if (f.lastTask) {
                batch.comment(*f.lastTask, item.content);
            } else {
                batch.beforeOtherWrite();
                (void)repo_detail::insertProjectComment(c, projectId, item.content);
            }
            ++r.comments;
        }
    }
    // Rows still kept would be dropped with the batch when this function returns.
    batch.flush();
}

ImportResult importItems(Connection& c, const ImportReport& report, const QString& projectId, int weekStart,
                         const std::optional<QString>& me) {
    ImportFileState f;
    f.projectId = projectId;
    f.weekStart = weekStart;
    f.now = Clock::now();
    QHash<QString, QString> labelIds;
    c.transaction([&] { importPiece(c, f, report.items, me, labelIds); });
    // The items hold no trace of rows the parser left out, so their count comes from the report.
    f.result.skippedRows = report.skipped;
    return f.result;
}

QPair<QString, ImportResult> importAsNewProject(Connection& c, const QString& name,
                                                const ImportReport& report, int weekStart,
                                                const std::optional<QString>& me) {
    // The end is trimmed again after the cut, which can leave a space there.
    QString text = trimmedEnd(leftWhole(trimmed(name), Repo::kMaxProjectName));
    if (text.isEmpty())
        text = QStringLiteral("Imported");
    const QString projectId = createProject(c, text, Repo::kDefaultProjectColor, std::nullopt);
    return {projectId, importItems(c, report, projectId, weekStart, me)};
}

// Reads the open tasks with their labels and notes, rebuilds the trees from parent links and lists
// each tree under its root's section. Finished and trashed tasks are left out, and so are trashed
// sections.
QString exportProjectCsv(Connection& c, const QString& projectId, bool asTemplate) {
    const QList<Task> tasks =
        selectRows<Task>(c,
                         QStringLiteral("SELECT * FROM tasks WHERE project_id = ? AND deleted_at "
                                        "IS NULL AND completed_at IS NULL ORDER BY sort_order, "
                                        "created_at"),
                         projectId);
    const QList<Section> sections = selectRows<Section>(
        c,
        QStringLiteral(
            "SELECT * FROM sections WHERE project_id = ? AND deleted_at IS NULL ORDER BY sort_order"),
        projectId);

    QHash<QString, QString> labelNames;
    {
        auto q = c.select(QStringLiteral("SELECT id, name FROM labels"));
        while (q.step())
            labelNames.insert(q.text(0), q.text(1));
    }
    QSet<QString> open;
    for (const Task& t : tasks)
        open.insert(t.id);
    QHash<QString, QStringList> labelsOf;
    {
        auto q = c.select(QStringLiteral("SELECT task_id, label_id FROM task_labels ORDER BY rowid"));
        while (q.step()) {
            const QString taskId = q.text(0);
            const auto name = labelNames.constFind(q.text(1));
            // The links of every project are read, so those of other tasks are dropped here, as
            // are links to a label without a row.
            if (open.contains(taskId) && name != labelNames.constEnd())
                labelsOf[taskId].append(*name);
        }
    }
    QHash<QString, QStringList> notesOf;
    {
        auto q = c.select(
            QStringLiteral("SELECT task_id, body FROM comments WHERE deleted_at IS NULL AND task_id IN "
                           "(SELECT id FROM tasks WHERE project_id = ?) ORDER BY created_at"),
            projectId);
        while (q.step())
            notesOf[q.text(0)].append(q.text(1));
    }
    QStringList projectNotes;
    {
        auto q = c.select(
            QStringLiteral("SELECT body FROM project_comments WHERE project_id = ? AND deleted_at IS "
                           "NULL ORDER BY created_at"),
            projectId);
        while (q.step())
            projectNotes.append(q.text(0));
    }

    // Sub-tasks follow their open parent; a task whose parent is done or trashed is a root.
    // Parent links that form a loop (sync can join two moves into one) have no root of
    // their own: the loop's smallest id stands in for it, as in the task lists.
    QHash<QString, QString> parentOf;
    for (const Task& t : tasks) {
        if (t.parentId && open.contains(*t.parentId))
            parentOf.insert(t.id, *t.parentId);
    }
    const QSet<QString> cuts = parentLoopCuts(parentOf);
    QHash<QString, QList<qsizetype>> children;
    QList<qsizetype> roots;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const Task& t = tasks[i];
        // If A and B are each other's parent, both are in parentOf; the cut on A, the smaller id,
        // makes it a root and B stays its child. Without the cut neither would be a root and both
        // would be missing from the export.
        if (parentOf.contains(t.id) && !cuts.contains(t.id))
            children[*t.parentId].append(i);
        else
            roots.append(i);
    }
    // Depth-first without recursion, so a long chain of parents cannot exhaust the stack.
    auto addTree = [&](QList<ExportTask>& out, qsizetype root) {
        QList<QPair<qsizetype, int>> stack{{root, 1}};
        while (!stack.isEmpty()) {
            const auto [index, indent] = stack.takeLast();
            const Task& t = tasks[index];
            out.append(ExportTask{.title = t.title,
                                  .description = t.description,
                                  .priority = int(t.priority),
                                  .indent = indent,
                                  .dueDate = t.dueDate,
                                  .dueTime = t.dueTime,
                                  .recurrence = t.recurrence,
                                  .labels = labelsOf.value(t.id),
                                  .notes = notesOf.value(t.id)});
            const QList<qsizetype> below = children.value(t.id);
            // Pushed in reverse since the last entry is taken first: for children x and y, y goes
            // in before x, so x and its whole sub-tree come out before y.
            for (auto it = below.crbegin(); it != below.crend(); ++it)
                stack.append({*it, indent + 1});
        }
    };

    QSet<QString> sectionIds;
    for (const Section& s : sections)
        sectionIds.insert(s.id);
    QList<ExportSection> out;
    ExportSection loose;
    for (qsizetype i : roots) {
        const Task& t = tasks[i];
        // A root whose section is trashed or gone is exported without a section instead of being
        // lost.
        if (!t.sectionId || !sectionIds.contains(*t.sectionId))
            addTree(loose.tasks, i);
    }
    // The unnamed section comes first. It is left out when empty, unless the project has no
    // sections; then it stands alone, so the writer still gets one entry.
    if (!loose.tasks.isEmpty() || sections.isEmpty())
        out.append(std::move(loose));
    for (const Section& s : sections) {
        ExportSection named{.name = s.name, .tasks = {}};
        for (qsizetype i : roots) {
            // Only the root's section counts; sub-tasks come with it whatever section they name.
            if (tasks[i].sectionId == s.id)
                addTree(named.tasks, i);
        }
        out.append(std::move(named));
    }
    return writeTodoistCsv(out, projectNotes, asTemplate);
}

} // namespace repo_detail

QFuture<ImportResult> Repo::importItems(const ImportReport& report, const QString& projectId, int weekStart) {
    // `me` is copied into the closure, so the worker does not read the Repo's member.
    return db.run([report, projectId, weekStart, me = me](Connection& c) {
        return repo_detail::importItems(c, report, projectId, weekStart, me);
    });
}

QFuture<QPair<QString, ImportResult>> Repo::importAsNewProject(const QString& name,
                                                               const ImportReport& report, int weekStart) {
    return db.run([name, report, weekStart, me = me](Connection& c) {
        return repo_detail::importAsNewProject(c, name, report, weekStart, me);
    });
}

QFuture<QString> Repo::exportProjectCsv(const QString& projectId, bool asTemplate) {
    return db.run([projectId, asTemplate](Connection& c) {
        return repo_detail::exportProjectCsv(c, projectId, asTemplate);
    });
}

} // namespace kelvarin
