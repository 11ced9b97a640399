/*
 * Turns one typed line into a task in two passes over the database. The planning pass parses the
 * text and looks up its project, section, assignee and labels by name; it only reads, and names
 * without a match are kept in the plan as new or unknown. The adding pass takes that plan,
 * optionally creates what was missing, and inserts the task. A caller can use the plan in between
 * to ask the user or to edit the fields.
 */
#include "core/rule_exception.h"
#include "data/repository/internal.h"

#include "core/clock.h"
#include "core/date_parser.h"

#include <algorithm>

namespace kelvarin {

// A section named together with a new project is not reported separately, but the new project
// alone already makes this true.
bool QuickAddPlan::hasUnknown() const {
    return newProjectName || newSectionName || !unknownLabels.isEmpty();
}

// Dates and times become the text form tasks store, and parts the line did not give stay unset,
// except the priority, which becomes 4.
TaskFields QuickAddPlan::fields() const {
    TaskFields f;
    if (result.date)
        f.dueDate = formatDate(*result.date);
    if (result.time)
        f.dueTime = formatTime(*result.time, true);
    if (result.recurrence)
        f.recurrence = result.recurrence->text;
    if (result.deadline)
        f.deadline = formatDate(*result.deadline);
    f.reminders = result.reminders;
    f.priority = result.priority.value_or(4);
    return f;
}

QFuture<QuickAddPlan> Repo::planQuickAdd(const QString& text, int weekStart,
                                         const QString& defaultProjectId) {
    return db.run([text, weekStart, defaultProjectId](Connection& c) {
        QuickAddPlan plan;
        plan.result = parseQuickAdd(text, Clock::now(), weekStart);
        plan.projectId = defaultProjectId;

        // The name may match a project's normalised name or its lower-cased id, and the first row
        // that fits wins. Without a match the plan keeps the default project's id beside the new
        // name.
        if (plan.result.project) {
            const QString key = normaliseName(*plan.result.project);
            bool found = false;
            for (const Project& p :
                 selectRows<Project>(c, QStringLiteral("SELECT * FROM projects WHERE deleted_at IS NULL"))) {
                if (normaliseName(p.name) == key || p.id.toLower() == key) {
                    plan.projectId = p.id;
                    found = true;
                    break;
                }
            }
            if (!found)
                plan.newProjectName = *plan.result.project;
        }

        // With a new project still to be made, projectId is only the default, so looking up
        // members or sections there would resolve names against the wrong project.
        if (!plan.newProjectName) {
            if (const auto shared = repo_detail::sharedProject(c, plan.projectId)) {
                QStringList names;
                for (const ShareMember& m : shared->members)
                    names.append(m.name);
                // Member names change what the line means (a "+name" is no longer title).
                plan.result = parseQuickAdd(text, Clock::now(), weekStart, names);
                if (plan.result.assignee) {
                    for (const ShareMember& m : shared->members) {
                        // Names were handed to the parser as stored, so an exact comparison is
                        // enough; of two members with one name the first is taken.
                        if (m.name == *plan.result.assignee) {
                            plan.assigneeId = m.id;
                            break;
                        }
                    }
                }
            }
            if (plan.result.section) {
                const QString key = normaliseName(*plan.result.section);
                for (const Section& s : selectRows<Section>(
                         c,
                         QStringLiteral("SELECT * FROM sections WHERE project_id = ? AND deleted_at IS NULL"),
                         plan.projectId)) {
                    // Only sections of the resolved project count: a section of the same name
                    // elsewhere still makes this one new.
                    if (normaliseName(s.name) == key) {
                        plan.sectionId = s.id;
                        break;
                    }
                }
                if (!plan.sectionId)
                    plan.newSectionName = *plan.result.section;
            }
        }

        const QList<Label> labels =
            selectRows<Label>(c, QStringLiteral("SELECT * FROM labels WHERE deleted_at IS NULL"));
        for (const QString& name : plan.result.labels) {
            // Only the stored name is lower-cased, so a match relies on the parser giving label
            // names in lower case.
            const auto hit = std::find_if(labels.begin(), labels.end(),
                                          [&](const Label& l) { return l.name.toLower() == name; });
            if (hit != labels.end())
                plan.labelIds.append(hit->id);
            else
                plan.unknownLabels.append(name);
        }
        return plan;
    });
}

QFuture<QString> Repo::addFromPlan(const QuickAddPlan& plan, bool createMissing,
                                   const QList<QString>& extraLabelIds,
                                   const std::optional<TaskFields>& fields) {
    // `me` is copied when the call is made, so a later change of user does not affect a request
    // still waiting on the worker.
    return db.run([plan, createMissing, extraLabelIds, fields, me = me](Connection& c) {
        QString projectId = plan.projectId;
        std::optional<QString> sectionId = plan.sectionId;
        QList<QString> labelIds = plan.labelIds + extraLabelIds;
        // A caller's plan may name a new section that its parse result lacks.
        if (createMissing && plan.newSectionName && !plan.result.section)
            throw RuleException(QStringLiteral("A section needs a name"));
        // What the line names but does not exist yet is made first, each on its own: it
        // stays when the task itself is then refused.
        if (createMissing) {
            if (plan.newProjectName)
                projectId =
                    repo_detail::createProject(c, *plan.newProjectName, kDefaultProjectColor, std::nullopt);
            // Runs after the project step because the section must go into the project just
            // created. For a new project "Garden" with section "Beds" the plan has no
            // newSectionName, since sections were not looked up, so the name comes from the parse
            // result.
            if (plan.newSectionName || (plan.newProjectName && plan.result.section))
                sectionId = repo_detail::createSection(c, projectId, *plan.result.section);
            for (const QString& name : plan.unknownLabels)
                labelIds.append(repo_detail::createLabel(c, name));
        }
        // Given fields replace the parsed ones as a whole: a date left unset there stays unset
        // even if the line named one.
        const TaskFields f = fields.value_or(plan.fields());
        NewTask args;
        args.projectId = projectId;
        args.sectionId = sectionId;
        args.priority = f.priority;
        args.dueDate = f.dueDate;
        args.dueTime = f.dueTime;
        args.recurrence = f.recurrence;
        args.deadline = f.deadline;
        args.labelIds = labelIds;
        args.reminders = f.reminders;
        args.assigneeId = plan.assigneeId;
        return c.transaction([&] { return repo_detail::addTask(c, plan.result.title, args, me); });
    });
}

} // namespace kelvarin
