/*
 * Keeps the Upcoming page in step with the scheduled tasks. The constructor stacks a strip host, a
 * divider and the entry list in a body that stays hidden until the first result. The task stream,
 * catalog changes, theme changes and `setFocusDay()` all lead to `rebuild()`, which splits the
 * tasks around the focused day, swaps in a new week strip and refills the list. The strip's
 * selection leads back to `setFocusDay()`, while a drop only writes a due date to the `Repo`.
 */
#include "ui/screens/upcoming_screen.h"

#include "core/clock.h"
#include "core/date_parser.h"
#include "data/repository/repo.h"
#include "ui/kit/date_picker.h"
#include "ui/kit/feedback.h"
#include "ui/kit/icons.h"
#include "ui/kit/live.h"
#include "ui/screens/date_entries.h"
#include "ui/screens/week_strip.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/views/entry_list.h"

#include <QFrame>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvarin {

namespace {

ScreenFields upcomingFields() {
    ScreenFields f;
    f.title = QStringLiteral("Upcoming");
    f.showAdd = true;
    f.subpage = false;
    f.selectable = false;
    return f;
}

} // namespace

UpcomingScreen::UpcomingScreen(QWidget* parent)
    : Screen(parent, upcomingFields())
    , m_stripHost(nullptr)
    , m_list(nullptr) {
    setObjectName(QStringLiteral("upcomingScreen"));
    QToolButton* pick = new IconButton(Icon::event, QStringLiteral("Pick a month or day"), this);
    connect(pick, &QToolButton::clicked, this, &UpcomingScreen::pickDay);
    setActions({pick});

    auto* body = new QWidget(bodyParent());
    body->setObjectName(QStringLiteral("upcomingBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_stripHost = new QWidget(body);
    auto* stripLayout = new QVBoxLayout(m_stripHost);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_stripHost);
    auto* divider = new QFrame(body);
    divider->setProperty("role", QStringLiteral("divider"));
    divider->setFixedHeight(1);
    column->addWidget(divider);
    m_list = new EntryList(body);
    m_list->setLongPressDrag(true);
    m_list->setEmptyText(QStringLiteral("Nothing scheduled"),
                         QStringLiteral("Tasks with a due date show up here, grouped by day."));
    column->addWidget(m_list, 1);
    setBody(body);
    // Nothing until the first result.
    body->hide();

    Repo& repo = AppScope::repoOf(this);
    m_live = new Live<TaskList>(
        this, [&repo] { return repo.watchScheduled(); }, [this](const auto&) { rebuild(); });
    // `rebuild()` reads `m_live` without a check, so the catalog is followed only once `m_live` is
    // set.
    followCatalog(this, [this] { rebuild(); });
}

QDate UpcomingScreen::focus() const {
    // While no day is chosen the answer moves with the clock, so the first rebuild after midnight
    // shows the new day.
    return m_focus.value_or(Clock::now().date());
}

void UpcomingScreen::setFocusDay(const QDate& day) {
    m_focus = day;
    rebuild();
}

void UpcomingScreen::pickDay() {
    const QDate today = Clock::now().date();
    QPointer<UpcomingScreen> self = this;
    // With today in 2030 the picker runs from 1 January 2029 to 1 January 2040.
    pickDate(this, focus(), QDate(today.year() - 1, 1, 1), QDate(today.year() + 10, 1, 1),
             AppScope::of(this).weekStart())
        .then(this, [self](const std::optional<QDate>& day) {
            // An empty result leaves the focused day as it was.
            if (self && day)
                self->setFocusDay(*day);
        });
}

void UpcomingScreen::themeChanged() {
    // `m_live` is set late in the constructor; until then there is nothing to rebuild from.
    if (m_live)
        rebuild();
}

void UpcomingScreen::rebuild() {
    const std::optional<TaskList>& value = m_live->value();
    if (!value) {
        body()->hide();
        return;
    }
    // One reading of the clock serves the split, the strip's today and the entries.
    const QDateTime now = Clock::now();
    const QDate today = now.date();
    const QDate day = focus();
    const UpcomingBlocks blocks = splitUpcoming(*value, now, day);
    const Catalog& catalog = AppScope::of(this);

    WeekStripFields strip;
    strip.selected = day;
    strip.today = today;
    strip.weekStart = catalog.weekStart();
    strip.counts = blocks.counts;
    QPointer<UpcomingScreen> self = this;
    strip.onSelect = [self](const QDate& d) {
        if (self)
            self->setFocusDay(d);
    };
    strip.onDrop = [self](const QString& taskId, const QDate& d) {
        if (!self)
            return;
        Repo& repo = AppScope::repoOf(self);
        // The edit sets the due date alone. Nothing is redrawn here; the list follows
        // `watchScheduled()`.
        TaskEdit edit;
        edit.dueDate = formatDate(d);
        guarded(self, [&repo, taskId, edit] { return repo.updateTask(taskId, edit); });
    };
    auto* next = new WeekStrip(m_stripHost, std::move(strip));
    if (m_strip) {
        // The layout hands the old strip's item over to us.
        delete m_stripHost->layout()->replaceWidget(m_strip, next);
        // Taken out of the layout, the old strip is still a child of the host and would show
        // beside the new one. `deleteLater()` is needed because this rebuild may be running inside
        // a queued call delivered to that very strip.
        m_strip->hide();
        m_strip->deleteLater();
    } else {
        m_stripHost->layout()->addWidget(next);
    }
    m_strip = next;
    next->show();

    DateListWidgets widgets;
    widgets.overdueHeader = [this](const TaskList& overdue) { return overdueEntry(this, overdue); };
    m_list->setEntries(buildUpcomingEntries(blocks, now, widgets));
    body()->show();
}

} // namespace kelvarin
