/*
 * Stores labels and filters, and gathers the projects and sections the filter parser works with.
 * Public calls hand a lambda to db.run, db.transaction or db.watch, and a broken rule leaves that
 * lambda as a RuleException. Label names match without regard to case, either by a fresh read in
 * labelByName or through the map LabelMaker fills once. Deleting a label removes its row and its
 * task links for good, while a deleted filter is only marked in deleted_at and can be restored. A
 * filter query must parse before it is stored.
 */
#include "core/filter_exception.h"
#include "core/rule_exception.h"
#include "data/repository/internal.h"

#include "core/clock.h"
#include "core/text.h"

#include <QUuid>

namespace kelvarin {

namespace {

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Two statements that belong together, so callers run this inside db.transaction. The links go
// first, so no task_labels row is left naming a label that is gone.
void removeLabel(Connection& c, const QString& id) {
    c.execute(QStringLiteral("DELETE FROM task_labels WHERE label_id = ?"), id);
    c.execute(QStringLiteral("DELETE FROM labels WHERE id = ?"), id);
}

FilterEnv readFilterEnv(Connection& c) {
    FilterEnv env;
    env.now = Clock::now();
    env.weekStart = 1;
    {
        // The block ends this query before the one for sections opens.
        auto q =
            c.select(QStringLiteral("SELECT id, name, parent_id FROM projects WHERE deleted_at IS NULL"));
        while (q.step()) {
            env.projects.append(FilterProject{
                q.text(0), q.text(1), q.isNull(2) ? std::nullopt : std::optional<QString>(q.text(2))});
        }
    }
    auto q = c.select(QStringLiteral("SELECT id, name FROM sections WHERE deleted_at IS NULL"));
    while (q.step())
        env.sections.append(FilterSectionInfo{q.text(0), q.text(1)});
    return env;
}

// The offsets of a query error are of no use to a message bar.
void checkQuery(Connection& c, const QString& query) {
    // The parse result is dropped; only the exception matters. It is turned into a RuleException,
    // the type the other checks here throw.
    try {
        (void)parseFilter(query, readFilterEnv(c));
    } catch (const FilterException& e) {
        throw RuleException(e.message());
    }
}

QString filterNameMessage() {
    return QStringLiteral("A filter needs a name");
}

} // namespace

namespace repo_detail {

// Reads the live labels and compares in C++, where toLower also folds letters outside ASCII. Gives
// nullopt when none matches.
std::optional<Label> labelByName(Connection& c, const QString& name) {
    const QString key = trimmed(name).toLower();
    auto q = c.select(QStringLiteral("SELECT * FROM labels WHERE deleted_at IS NULL"));
    for (Label& label : readRows<Label>(q)) {
        if (label.name.toLower() == key)
            return std::move(label);
    }
    return std::nullopt;
}

namespace {

// Drops one leading sign: "@home" and "%home" both become "home", and "@@home" becomes "@home". A
// lone "@" is empty afterwards and is refused.
QString labelText(const QString& name) {
    QString text = trimmed(name);
    if (text.startsWith(QLatin1Char('%')) || text.startsWith(QLatin1Char('@')))
        text.remove(0, 1);
    if (text.isEmpty())
        throw RuleException(QStringLiteral("A label needs a name"));
    return text;
}

// Does not look for an equal name; createLabel and LabelMaker::idFor do that before they call it.
QString insertLabel(Connection& c, const QString& text) {
    const QString id = newId();
    const QDateTime now = Clock::now();
    insertRow(c, LabelsCompanion::insert(now, now, id, text, Repo::kDefaultLabelColor));
    return id;
}

} // namespace

// Asking for a label that exists is no error: with "home" stored, "@Home" returns the id of "home"
// and its spelling stays.
QString createLabel(Connection& c, const QString& name) {
    const QString text = labelText(name);
    if (const auto existing = labelByName(c, text))
        return existing->id;
    return insertLabel(c, text);
}

LabelMaker::LabelMaker(Connection& c)
    : m_c(c) {
    auto q = c.select(QStringLiteral("SELECT id, name FROM labels WHERE deleted_at IS NULL ORDER BY rowid"));
    while (q.step()) {
        // The first of two equal names wins, as labelByName finds it.
        const QString key = q.text(1).toLower();
        if (!m_byName.contains(key))
            m_byName.insert(key, q.text(0));
    }
}

// Follows the same rules as createLabel but looks in the map, so many names cost one read of the
// table. Labels added elsewhere after construction are not seen.
QString LabelMaker::idFor(const QString& name) {
    const QString text = labelText(name);
    const QString key = text.toLower();
    if (const auto it = m_byName.constFind(key); it != m_byName.constEnd())
        return *it;
    const QString id = insertLabel(m_c, text);
    // Without this, "Work" followed by "work" would insert two labels.
    m_byName.insert(key, id);
    return id;
}

} // namespace repo_detail

QFuture<QString> Repo::createLabel(const QString& name) {
    return db.run([name](Connection& c) { return repo_detail::createLabel(c, name); });
}

QFuture<void> Repo::updateLabel(const QString& id, const LabelEdit& edit) {
    return db.run([id, edit](Connection& c) {
        LabelsCompanion row;
        if (edit.name) {
            // Only trimmed: unlike labelText, a rename keeps a leading "@" or "%".
            const QString text = trimmed(*edit.name);
            if (text.isEmpty())
                throw RuleException(QStringLiteral("A label needs a name"));
            // The id comparison lets a label change only its case, such as "home" to "Home", where
            // the match found is the label itself.
            const auto other = repo_detail::labelByName(c, text);
            if (other && other->id != id)
                throw RuleException(QStringLiteral("A label named \"%1\" already exists").arg(text));
            row.name = text;
        }
        if (edit.isFavorite)
            row.isFavorite = *edit.isFavorite;
        row.updatedAt = Clock::now();
        updateRows(c, row, QStringLiteral("id = ?"), {id});
    });
}

QFuture<void> Repo::deleteLabel(const QString& id) {
    return db.transaction([id](Connection& c) { removeLabel(c, id); });
}

QFuture<void> Repo::mergeLabels(const QString& sourceId, const QString& targetId) {
    return db.transaction([sourceId, targetId](Connection& c) {
        // Merging a label into itself would otherwise end in removeLabel deleting the label that
        // should stay.
        if (sourceId == targetId)
            return;
        // Copies the source's links to the target. OR IGNORE skips a row that would break a
        // uniqueness rule of the table, so one such link does not stop the merge.
        c.execute(QStringLiteral("INSERT OR IGNORE INTO task_labels (task_id, label_id) "
                                 "SELECT task_id, ? FROM task_labels WHERE label_id = ?"),
                  targetId, sourceId);
        // The copied links still exist under the source id; this clears them together with the
        // source label.
        removeLabel(c, sourceId);
    });
}

Stream<QList<Label>> Repo::watchLabels() {
    return db.watch([](Connection& c) {
        return selectRows<Label>(
            c, QStringLiteral("SELECT * FROM labels WHERE deleted_at IS NULL ORDER BY sort_order, name"));
    });
}

Stream<QList<TaskLabel>> Repo::watchLabelLinks() {
    return db.watch(
        [](Connection& c) { return selectRows<TaskLabel>(c, QStringLiteral("SELECT * FROM task_labels")); });
}

QFuture<QString> Repo::createFilter(qint64 color, const QString& name, const QString& query) {
    return db.run([color, name, query](Connection& c) {
        const QString text = trimmed(name);
        if (text.isEmpty())
            throw RuleException(filterNameMessage());
        checkQuery(c, query);
        const QString id = newId();
        const QDateTime now = Clock::now();
        qint64 order = 0;
        {
            // MAX over an empty table still yields one row, holding NULL, so the first filter
            // keeps order 0. Deleted filters count too, so a restored one does not share its
            // number with a newer one.
            auto q = c.select(QStringLiteral("SELECT MAX(sort_order) FROM filters"));
            if (q.step() && !q.isNull(0))
                order = repo_detail::orderAfter(q.int64(0));
        }
        FiltersCompanion row = FiltersCompanion::insert(now, now, id, text, trimmed(query), color);
        row.sortOrder = order;
        insertRow(c, row);
        return id;
    });
}

QFuture<void> Repo::updateFilter(const QString& id, const FilterEdit& edit) {
    return db.run([id, edit](Connection& c) {
        FiltersCompanion row;
        if (edit.name) {
            const QString text = trimmed(*edit.name);
            if (text.isEmpty())
                throw RuleException(filterNameMessage());
            row.name = text;
        }
        if (edit.query) {
            // Checked before anything is written, so a query that does not parse leaves the stored
            // filter as it was.
            checkQuery(c, *edit.query);
            row.query = trimmed(*edit.query);
        }
        if (edit.color)
            row.color = *edit.color;
        if (edit.isFavorite)
            row.isFavorite = *edit.isFavorite;
        if (edit.viewOptions)
            row.viewOptions = edit.viewOptions->encode();
        row.updatedAt = Clock::now();
        updateRows(c, row, QStringLiteral("id = ?"), {id});
    });
}

// Only marks the row; restoreFilter clears the mark, and name, query and order are still there.
QFuture<void> Repo::deleteFilter(const QString& id) {
    return db.run([id](Connection& c) {
        const QDateTime now = Clock::now();
        c.execute(QStringLiteral("UPDATE filters SET deleted_at = ?, updated_at = ? WHERE id = ?"), now, now,
                  id);
    });
}

QFuture<void> Repo::restoreFilter(const QString& id) {
    return db.run([id](Connection& c) {
        c.execute(QStringLiteral("UPDATE filters SET deleted_at = NULL, updated_at = ? WHERE id = ?"),
                  Clock::now(), id);
    });
}

Stream<QList<Filter>> Repo::watchFilters() {
    return db.watch([](Connection& c) {
        return selectRows<Filter>(
            c,
            QStringLiteral("SELECT * FROM filters WHERE deleted_at IS NULL ORDER BY sort_order, created_at"));
    });
}

QFuture<FilterEnv> Repo::filterEnv() {
    // The time in the result is fixed when this runs; a caller that keeps it works with an ageing
    // "now".
    return db.run([](Connection& c) { return readFilterEnv(c); });
}

} // namespace kelvarin
