/*
 * Turns a live query result into the rows of a list, and keeps the filter chips and the project
 * field in step with the chosen kind, project and limit. A change to one of these goes through
 * requery(), which gives the live result a new query; its callback runs render(), which reuses the
 * unchanged front of the last build and builds the rest. When there are entries, render() ends in
 * askShown(), which asks the repository about those near the view and writes the answers into the
 * model. m_built, m_placed, m_entryAt and m_askedIn describe the same last build, so render()
 * updates them together.
 */
#include "ui/settings/activity_screen.h"

#include "data/repository/repo.h"
#include "ui/kit/feedback.h"
#include "ui/kit/widgets.h"
#include "ui/settings/activity_list.h"
#include "ui/settings/activity_texts.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kelvarin {

namespace {

// One chip can cover a pair of events: "done" gives both "complete" and "uncomplete". "all", like
// any other key not matched here, gives no set.
std::optional<QSet<QString>> eventsOf(const QString& kind) {
    if (kind == QLatin1String("add"))
        return QSet<QString>{QStringLiteral("add")};
    if (kind == QLatin1String("edit"))
        return QSet<QString>{QStringLiteral("edit")};
    if (kind == QLatin1String("done"))
        return QSet<QString>{QStringLiteral("complete"), QStringLiteral("uncomplete")};
    if (kind == QLatin1String("move"))
        return QSet<QString>{QStringLiteral("move")};
    if (kind == QLatin1String("del"))
        return QSet<QString>{QStringLiteral("delete"), QStringLiteral("restore")};
    return std::nullopt;
}

const QString kEmpty =
    QStringLiteral("Nothing here yet. What you add, change, complete and delete is listed here.");

} // namespace

// The constructor makes the chips from this list in its order, and render() pairs the two by
// index. A new key also needs a branch in eventsOf(), or its chip would run the same query as
// "all".
const QList<ActivityScreen::Kind>& ActivityScreen::kinds() {
    static const QList<Kind> list = {
        {QStringLiteral("all"), QStringLiteral("All")},
        {QStringLiteral("add"), QStringLiteral("Added")},
        {QStringLiteral("edit"), QStringLiteral("Edited")},
        {QStringLiteral("done"), QStringLiteral("Completed")},
        {QStringLiteral("move"), QStringLiteral("Moved")},
        {QStringLiteral("del"), QStringLiteral("Deleted")},
    };
    return list;
}

// The widgets come before m_live, and m_live before the first render(), because render() reads
// m_live->value() and writes to the chips, the project field, the list and the stack.
ActivityScreen::ActivityScreen(QWidget* parent)
    : ServicePage(parent, QStringLiteral("Activity")) {
    setObjectName(QStringLiteral("activityScreen"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QScrollArea(body);
    bar->setObjectName(QStringLiteral("activityFilters"));
    bar->setFrameShape(QFrame::NoFrame);
    bar->setWidgetResizable(true);
    bar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bar->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QWidget(bar);
    auto* chipsRow = new QHBoxLayout(row);
    chipsRow->setContentsMargins(16, 8, 16, 8);
    chipsRow->setSpacing(8);
    for (const Kind& kind : kinds()) {
        auto* chip = new Chip(kind.label, row, true);
        const QString key = kind.key;
        connect(chip, &QAbstractButton::clicked, this, [this, key] { setKind(key); });
        chipsRow->addWidget(chip);
        m_chips.append(chip);
    }
    chipsRow->addSpacing(8 - chipsRow->spacing());
    m_projectField = new DropDownField(QStringLiteral("Project"), {}, row);
    m_projectField->setObjectName(QStringLiteral("activityProject"));
    m_projectField->setMinimumHeight(m_chips.first()->sizeHint().height());
    connect(m_projectField, &DropDownField::activated, this, [this](int index) {
        // The field's items run parallel to m_projectIds, whose first id is empty and stands for
        // all projects.
        if (index >= 0 && index < m_projectIds.size())
            setProject(m_projectIds[index]);
    });
    chipsRow->addWidget(m_projectField);
    chipsRow->addStretch(1);
    bar->setWidget(row);
    bar->setFixedHeight(row->sizeHint().height() + 4);
    layout->addWidget(bar);

    m_stack = new QStackedWidget(body);
    m_list = new ActivityList(m_stack);
    connect(m_list, &ActivityList::undoRequested, this, &ActivityScreen::undo);
    connect(m_list, &ActivityList::viewMoved, this, &ActivityScreen::askShown);
    m_stack->addWidget(m_list);
    m_empty = page_ui::text(m_stack, kEmpty, TextStyle::bodyLarge, Tone::muted);
    m_empty->setObjectName(QStringLiteral("activityEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(32, 32, 32, 32);
    m_stack->addWidget(m_empty);
    layout->addWidget(m_stack, 1);
    setBody(body);

    Repo& repo = AppScope::repoOf(this);
    const auto events = eventsOf(m_kind);
    // The key has the form that requery() builds without a project, "all//200" at the start.
    m_live = new Live<QList<ActivityEntry>>(
        this, [&repo, events, limit = m_limit] { return repo.watchActivity(events, limit, std::nullopt); },
        [this](const std::optional<QList<ActivityEntry>>&) { render(); },
        m_kind + QStringLiteral("//") + QString::number(m_limit));
    followCatalog(this, [this] {
        // Subtitles are built from the Catalog, so rows whose entries did not change must be built
        // again too.
        m_catalogChanged = true;
        render();
    });
    render();
}

// The limit stays as it is: a list widened to 400 entries asks for 400 of the new kind.
void ActivityScreen::setKind(const QString& key) {
    m_kind = key;
    requery();
    render();
}

void ActivityScreen::setProject(const std::optional<QString>& projectId) {
    m_project = projectId;
    requery();
    render();
}

// Raises the limit, say from 200 to 400, and leaves the rows alone; they grow when the result
// arrives and runs render().
void ActivityScreen::showOlder() {
    m_limit += kPage;
    requery();
}

void ActivityScreen::requery() {
    Repo& repo = AppScope::repoOf(this);
    const auto events = eventsOf(m_kind);
    const auto project = m_project;
    const int limit = m_limit;
    // The query holds copies of the filter, so a later change of the members cannot alter it. The
    // key names all three parts, as in "edit/<project id>/400".
    m_live->update([&repo, events, limit, project] { return repo.watchActivity(events, limit, project); },
                   m_kind + u'/' + m_project.value_or(QString()) + u'/' + QString::number(m_limit));
}

void ActivityScreen::renderProjects() {
    const Catalog& catalog = AppScope::of(this);
    QList<std::optional<QString>> ids{std::nullopt};
    QStringList labels{QStringLiteral("All projects")};
    if (const auto inbox = catalog.inbox()) {
        ids.append(inbox->id);
        labels.append(QStringLiteral("Inbox"));
    }
    for (const auto& [project, depth] : catalog.projectTree()) {
        ids.append(project.id);
        labels.append(project.name);
    }
    // Both lists are compared, since a renamed project changes only its label.
    if (ids != m_projectIds || labels != m_projectField->items()) {
        m_projectField->setItems(labels);
        m_projectIds = ids;
    }
    // A chosen project the Catalog no longer lists gives way to all projects, in the field
    // and in the query alike.
    if (!m_projectIds.contains(m_project)) {
        m_project.reset();
        requery();
    }
    // Always found: m_project is either in the list or was just reset, and the empty id is at 0.
    const int at = int(m_projectIds.indexOf(m_project));
    if (m_projectField->current() != at)
        m_projectField->setCurrent(at);
}

void ActivityScreen::showEvent(QShowEvent* event) {
    ServicePage::showEvent(event);
    // askShown() does nothing while the list is hidden, so rows built before the page was shown
    // are asked here.
    askShown();
}

void ActivityScreen::render() {
    renderProjects();
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setChecked(kinds()[i].key == m_kind);

    // A new number makes the marks in m_askedIn outdated, so kept rows in view are asked again as
    // well.
    ++m_build;
    ActivityModel* model = m_list->activityModel();
    const std::optional<QList<ActivityEntry>>& value = m_live->value();
    // Without a result yet the blank list shows; only a result with no entries brings up the empty
    // text. The state of the last build is cleared, so the next one starts from row 0.
    if (!value || value->isEmpty()) {
        model->setItems({});
        m_entryAt.clear();
        m_askedIn.clear();
        m_built.clear();
        m_placed.clear();
        m_stack->setCurrentWidget(value ? static_cast<QWidget*>(m_empty) : m_list);
        return;
    }
    m_stack->setCurrentWidget(m_list);
    // Entries that the last build showed in the same places, under the same Catalog, keep
    // their rows as built: "Show older" builds only the page it adds.
    qsizetype keep = 0;
    // With 200 entries built and 400 in the result, an unchanged front gives keep = 200. A new
    // entry at the top differs at index 0, so keep is 0 and all rows are built again.
    if (!m_catalogChanged) {
        const qsizetype n = std::min(m_built.size(), value->size());
        while (keep < n && m_built[keep] == value->at(keep))
            ++keep;
    }
    m_catalogChanged = false;
    // This must run before the loop below, which inserts again those entries that only moved.
    // Dropping the mark in m_askedIn also makes an answer still on its way for such an entry count
    // for nothing.
    for (qsizetype i = keep; i < m_built.size(); ++i) {
        m_entryAt.remove(m_built[i].id);
        m_askedIn.remove(m_built[i].id);
    }
    m_placed.resize(keep);
    // The first row to rebuild follows the last kept entry. With a heading at row 0 and kept
    // entries at rows 1 and 2, it is 3; a "more" row from the last build lies in the rebuilt part.
    const int from = keep > 0 ? m_placed.last().row + 1 : 0;
    std::optional<QDate> previous;
    // Starting from the last kept entry's day avoids a second heading when the new page continues
    // that day.
    if (keep > 0)
        previous = m_placed.last().day;
    const Catalog& catalog = AppScope::of(this);
    QList<ActivityItem> tail;
    // Room for the worst case: a heading for each entry, and the "more" row.
    tail.reserve((value->size() - keep) * 2 + 1);
    m_entryAt.reserve(value->size());
    for (qsizetype i = keep; i < value->size(); ++i) {
        const ActivityEntry& e = value->at(i);
        const QDate day = QDateTime::fromMSecsSinceEpoch(e.atMs).toLocalTime().date();
        if (day != previous) {
            const QString heading = activityDayHeading(day);
            tail.append({ActivityItem::Kind::heading,
                         QStringLiteral("h:") + day.toString(Qt::ISODate),
                         heading,
                         {},
                         ActivityIcon::edited});
            previous = day;
        }
        // The row is taken after the heading went in and before the entry does: for the very first
        // entry tail holds one heading, so its row is 1.
        m_placed.append({from + int(tail.size()), day});
        tail.append({ActivityItem::Kind::entry, e.id, activityTitle(e), activitySubtitle(e, catalog),
                     activityLook(e.event).icon});
        m_entryAt.insert(e.id, int(i));
    }
    // A full result may have older entries behind it: 200 of 200 shows the button, 199 does not.
    // If there were exactly 200, a press raises the limit to 400 and the button goes.
    if (value->size() >= m_limit)
        tail.append({ActivityItem::Kind::more,
                     QStringLiteral("more"),
                     QStringLiteral("Show older"),
                     {},
                     ActivityIcon::edited});
    model->setItemsFrom(from, std::move(tail));
    m_built = *value;
    // A row that still has its button keeps it; only a row without one gets a new holder, which
    // the view then owns.
    if (const int row = model->rowOf(QStringLiteral("more"));
        row >= 0 && !m_list->indexWidget(model->index(row))) {
        auto* holder = new QWidget;
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(16, 10, 16, 10);
        m_older = page_ui::button(holder, QStringLiteral("Show older"), page_ui::ButtonKind::outlined);
        m_older->setObjectName(QStringLiteral("showOlder"));
        connect(m_older, &QPushButton::clicked, this, &ActivityScreen::showOlder);
        line->addWidget(m_older);
        line->addStretch(1);
        m_list->setIndexWidget(model->index(row), holder);
    }
    askShown();
}

// Walks outward from the top row in view and stops at the first row out of reach on each side, so
// the cost depends on the view's height and not on the length of the log.
void ActivityScreen::askShown() {
    const std::optional<QList<ActivityEntry>>& value = m_live->value();
    if (!value || value->isEmpty() || !m_list->isVisible())
        return;
    const ActivityModel* model = m_list->activityModel();
    const QList<ActivityItem>& items = model->items();
    if (items.isEmpty())
        return;
    // The rows a screen above and below the view come into view with the next scroll step.
    const int height = m_list->viewport()->height();
    const QModelIndex at = m_list->indexAt(QPoint(1, 1));
    const int from = at.isValid() ? at.row() : 0;
    const auto near = [&](int row) {
        const QRect r = m_list->visualRect(model->index(row));
        // For a viewport 600 px high, this takes rows that end at -600 or below and start at 1200
        // or above.
        return r.bottom() >= -height && r.top() <= 2 * height;
    };
    int lo = from;
    while (lo > 0 && near(lo - 1))
        --lo;
    int hi = from;
    while (hi + 1 < items.size() && near(hi + 1))
        ++hi;
    QStringList ids;
    QList<ActivityEntry> entries;
    for (int row = lo; row <= hi; ++row) {
        const ActivityItem& item = items[row];
        if (item.kind != ActivityItem::Kind::entry || m_askedIn.value(item.key, -1) == m_build)
            continue;
        const auto index = m_entryAt.constFind(item.key);
        if (index == m_entryAt.constEnd())
            continue;
        // Marked before the answer comes, so that further scrolling does not send the same
        // question again.
        m_askedIn.insert(item.key, m_build);
        ids.append(item.key);
        entries.append(value->at(*index));
    }
    if (entries.isEmpty())
        return;
    // m_checks counts entries, while m_pending counts requests, each of which may hold many.
    m_checks += int(entries.size());
    ++m_pending;
    AppScope::repoOf(this)
        .canUndo(entries)
        .then(this,
              [this, ids, build = m_build](const QList<bool>& answers) {
                  // Answers match ids by position. An entry asked in build 7 and again in build 8
                  // has the mark 8, so the answer from 7 is dropped. After a failed request the
                  // marks stay, and the rows wait for the next build.
                  --m_pending;
                  ActivityModel* model = m_list->activityModel();
                  for (int i = 0; i < ids.size() && i < answers.size(); ++i) {
                      // Only the latest question about a row counts.
                      if (m_askedIn.value(ids[i], -1) == build)
                          model->setUndoOffered(ids[i], answers[i]);
                  }
              })
        .onFailed(this, [this] { --m_pending; });
}

void ActivityScreen::undo(const QString& entryId) {
    const std::optional<QList<ActivityEntry>>& value = m_live->value();
    const auto at = m_entryAt.constFind(entryId);
    if (!value || at == m_entryAt.constEnd())
        return;
    // A copy, because the live result can be replaced while the undo is running.
    const ActivityEntry entry = value->at(*at);
    // Hidden at once, so that a second press does not undo twice; the row is asked again
    // with the next build, or right after a refusal.
    m_list->activityModel()->setUndoOffered(entryId, false);
    // Without its mark the entry also ignores a check still on its way, which could otherwise
    // bring "Undo" back.
    m_askedIn.remove(entryId);
    Repo& repo = AppScope::repoOf(this);
    // The inner step runs in the context of qApp, which can outlive this page, so it reaches the
    // page only through a guarded pointer.
    QPointer<ActivityScreen> self = this;
    guarded(this, [&repo, entry, self] {
        return repo.undoActivity(entry).then(qApp, [self] {
            if (isShown(self))
                showMessage(self, QStringLiteral("Undone"));
        });
    }).then(this, [this] { askShown(); });
}

} // namespace kelvarin
