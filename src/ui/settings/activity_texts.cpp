/*
 * Turns activity log entries into the words and icon codes their rows show. activityTitle() takes
 * its verb from activityLook(); activitySubtitle() adds the time, a project name and a change,
 * whose column goes through activityFieldName() and whose old and new values go through
 * shownValue(). No entry data is kept between calls: project and section names come from the
 * Catalog at each call, so a row shows the name held there at that moment.
 */
#include "ui/settings/activity_texts.h"

#include "core/date_parser.h"
#include "ui/state/catalog.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

namespace kelvarin {

namespace {

// The cut length plus the three dots equals this limit, so a shortened value never exceeds it: 61
// units become 57 + 3 = 60. Change both constants together.
constexpr qsizetype kWholeUpTo = 60;
constexpr qsizetype kCutAt = 57;

} // namespace

ActivityLook activityLook(const QString& event) {
    if (event == QLatin1String("add"))
        return {ActivityIcon::added, QStringLiteral("Added")};
    if (event == QLatin1String("complete"))
        return {ActivityIcon::completed, QStringLiteral("Completed")};
    if (event == QLatin1String("uncomplete"))
        return {ActivityIcon::reopened, QStringLiteral("Reopened")};
    if (event == QLatin1String("delete"))
        return {ActivityIcon::deleted, QStringLiteral("Deleted")};
    if (event == QLatin1String("restore"))
        return {ActivityIcon::restored, QStringLiteral("Restored")};
    if (event == QLatin1String("move"))
        return {ActivityIcon::moved, QStringLiteral("Moved")};
    return {ActivityIcon::edited, QStringLiteral("Edited")};
}

QString activityFieldName(const QString& column) {
    if (column == QLatin1String("due_date"))
        return QStringLiteral("due date");
    if (column == QLatin1String("due_time"))
        return QStringLiteral("due time");
    if (column == QLatin1String("is_archived"))
        return QStringLiteral("archived");
    if (column == QLatin1String("project_id"))
        return QStringLiteral("project");
    if (column == QLatin1String("section_id"))
        return QStringLiteral("section");
    if (column == QLatin1String("parent_id"))
        return QStringLiteral("parent task");
    // A column without an entry above keeps its stored name.
    return column;
}

QString shortenValue(const QString& value) {
    if (value.size() <= kWholeUpTo)
        return value;
    // Values of 60 units or fewer have returned by now, so index 56, the last unit kept, exists.
    qsizetype keep = kCutAt;
    if (value.at(keep - 1).isHighSurrogate())
        --keep; // never half a character
    return value.left(keep) + QStringLiteral("...");
}

QString shownValue(const QString& field, const std::optional<QString>& value, const Catalog& catalog) {
    // Tested before the field, so a cleared project reads "none" and not "a project".
    if (!value || value->isEmpty())
        return QStringLiteral("none");
    if (field == QLatin1String("project_id")) {
        const auto project = catalog.project(*value);
        // An id the catalog cannot resolve becomes a general word, so the raw id stays out of the
        // row.
        return project ? project->name : QStringLiteral("a project");
    }
    if (field == QLatin1String("section_id")) {
        const auto section = catalog.section(*value);
        return section ? section->name : QStringLiteral("a section");
    }
    if (field == QLatin1String("parent_id"))
        return QStringLiteral("a task");
    return shortenValue(*value);
}

QString activityDayHeading(const QDate& day) {
    static const QLocale us(QLocale::English, QLocale::UnitedStates);
    return us.toString(day, QStringLiteral("dddd, d MMMM"));
}

QString activityTitle(const ActivityEntry& entry) {
    QString title = activityLook(entry.event).verb + u' ';
    if (entry.entityType == QLatin1String("project"))
        title += QStringLiteral("project ");
    return title + u'\u201C' + entry.title + u'\u201D';
}

QString activitySubtitle(const ActivityEntry& entry, const Catalog& catalog) {
    const QTime at = QDateTime::fromMSecsSinceEpoch(entry.atMs).toLocalTime().time();
    // formatTime() gets minutes since midnight: 16:05 becomes 16 * 60 + 5 = 965.
    QStringList parts{formatTime(at.hour() * 60 + at.minute(), catalog.use24h())};
    if (entry.entityType == QLatin1String("task") && entry.projectId) {
        // An unknown project is left out here, with no substitute text.
        if (const auto project = catalog.project(*entry.projectId))
            parts.append(project->name);
    }
    if (entry.field) {
        const QString& f = *entry.field;
        parts.append(activityFieldName(f) + QStringLiteral(": ") + shownValue(f, entry.oldValue, catalog) +
                     QStringLiteral(" → ") + shownValue(f, entry.newValue, catalog));
    }
    return parts.join(QStringLiteral(" · "));
}

} // namespace kelvarin
