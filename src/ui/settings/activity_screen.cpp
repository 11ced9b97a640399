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
    m_live = new Live<QList<ActivityEntry>>(
        this, [&repo, events, limit = m_limit] { return repo.watchActivity(events, limit, std::nullopt); },
        [this](const std::optional<QList<ActivityEntry>>&) { render(); },
        m_kind + QStringLiteral("//") + QString::number(m_limit));
    followCatalog(this, [this] { render(); });
    render();
}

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

void ActivityScreen::showOlder() {
    m_limit += kPage;
    requery();
}

void ActivityScreen::requery() {
    Repo& repo = AppScope::repoOf(this);
    const auto events = eventsOf(m_kind);
    const auto project = m_project;
    const int limit = m_limit;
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
    const int at = int(m_projectIds.indexOf(m_project));
    if (m_projectField->current() != at)
        m_projectField->setCurrent(at);
}

void ActivityScreen::render() {
    renderProjects();
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setChecked(kinds()[i].key == m_kind);

    ActivityModel* model = m_list->activityModel();
    const std::optional<QList<ActivityEntry>>& value = m_live->value();
    if (!value || value->isEmpty()) {
        model->setItems({});
        m_undo.clear();
        m_stack->setCurrentWidget(value ? static_cast<QWidget*>(m_empty) : m_list);
        return;
    }
    m_stack->setCurrentWidget(m_list);
    const Catalog& catalog = AppScope::of(this);
    QList<ActivityItem> items;
    items.reserve(value->size() * 2 + 1);
    QSet<QString> ids;
    ids.reserve(value->size());
    std::optional<QDate> previous;
    for (const ActivityEntry& e : *value) {
        const QDate day = QDateTime::fromMSecsSinceEpoch(e.atMs).toLocalTime().date();
        if (day != previous) {
            const QString heading = activityDayHeading(day);
            items.append({ActivityItem::Kind::heading,
                          QStringLiteral("h:") + day.toString(Qt::ISODate),
                          heading,
                          {},
                          ActivityIcon::edited});
            previous = day;
        }
        items.append({ActivityItem::Kind::entry, e.id, activityTitle(e), activitySubtitle(e, catalog),
                      activityLook(e.event).icon});
        ids.insert(e.id);
    }
    if (value->size() >= m_limit)
        items.append({ActivityItem::Kind::more,
                      QStringLiteral("more"),
                      QStringLiteral("Show older"),
                      {},
                      ActivityIcon::edited});
    model->setItems(std::move(items));
    // Checks of rows that left the list are of no use any more.
    for (auto it = m_undo.begin(); it != m_undo.end();)
        it = ids.contains(it.key()) ? std::next(it) : m_undo.erase(it);
    for (const ActivityEntry& e : *value) {
        const auto known = m_undo.constFind(e.id);
        if (known == m_undo.constEnd() || !(known->entry == e))
            ask(e);
    }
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
}

void ActivityScreen::ask(const ActivityEntry& entry) {
    const int ticket = ++m_tickets;
    m_undo.insert(entry.id, Undo{entry, ticket});
    m_list->activityModel()->setUndoOffered(entry.id, false);
    ++m_checks;
    ++m_pending;
    const QString id = entry.id;
    AppScope::repoOf(this)
        .canUndo(entry)
        .then(this,
              [this, id, ticket](bool yes) {
                  --m_pending;
                  const auto it = m_undo.constFind(id);
                  if (it != m_undo.constEnd() && it->ticket == ticket)
                      m_list->activityModel()->setUndoOffered(id, yes);
              })
        .onFailed(this, [this] { --m_pending; });
}

void ActivityScreen::undo(const QString& entryId) {
    const auto it = m_undo.constFind(entryId);
    if (it == m_undo.constEnd())
        return;
    const ActivityEntry entry = it->entry;
    // Hidden at once, so that a second click does not undo twice.
    m_list->activityModel()->setUndoOffered(entryId, false);
    Repo& repo = AppScope::repoOf(this);
    QPointer<ActivityScreen> self = this;
    guarded(this, [&repo, entry, self] {
        return repo.undoActivity(entry).then(qApp, [self] {
            if (isShown(self))
                showMessage(self, QStringLiteral("Undone"));
        });
    }).then(this, [this, entity = entry.entityId] { recheck(entity); });
}

void ActivityScreen::recheck(const QString& entityId) {
    const std::optional<QList<ActivityEntry>>& value = m_live->value();
    if (!value)
        return;
    for (const ActivityEntry& e : *value) {
        if (e.entityId == entityId)
            ask(e);
    }
}

} // namespace kelvarin
