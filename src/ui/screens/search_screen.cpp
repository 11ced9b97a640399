/*
 * Runs the search page: a text field above either the recent searches or the results. Typing, task
 * deliveries, Catalog changes, theme changes and late comment answers all end in recompute, which
 * brings the index up to date, reuses or redoes the match, and hands the list as small a change as
 * it can. Between runs m_matched keeps the last match, m_earlier the one before it, and m_shown
 * what the list displays. Recent searches are loaded once after construction and written back when
 * Return is pressed.
 */
#include "ui/screens/search_screen.h"

#include "data/repository/repo.h"
#include "ui/kit/feedback.h"
#include "ui/kit/icons.h"
#include "ui/kit/live.h"
#include "ui/kit/nav_stack.h"
#include "ui/screens/screen.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"
#include "ui/views/entry_list.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

Q_LOGGING_CATEGORY(lcSearch, "kelvarin.ui.search")

namespace kelvarin {

namespace {

// The settings key of the stored JSON; changing it would leave searches that are already stored
// unread.
const QString kRecentKey = QStringLiteral("recentSearches");

Stream<TaskList> tasksFor(Repo& repo, bool includeCompleted) {
    return includeCompleted ? repo.watchAllTasks() : repo.watchAllOpen();
}

// Must branch on the same flag as tasksFor, so that the key and the stream given to m_live always
// belong together.
QString streamKey(bool includeCompleted) {
    return includeCompleted ? QStringLiteral("all") : QStringLiteral("open");
}

} // namespace

SearchScreen::SearchScreen(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("searchScreen"));
    setAccessibleName(QStringLiteral("Search"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setFixedHeight(64);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    auto* back = new BackButton(bar);
    row->addWidget(back);
    m_field = new QLineEdit(bar);
    m_field->setObjectName(QStringLiteral("searchField"));
    m_field->setPlaceholderText(QStringLiteral("Search, or type a filter like p1 & overdue"));
    m_field->setAccessibleName(QStringLiteral("Search, or type a filter like p1 & overdue"));
    m_field->setFrame(false);
    m_field->setStyleSheet(
        QStringLiteral("QLineEdit { border: none; background: transparent; padding: 7px 8px; }"));
    setTextStyle(m_field, TextStyle::bodyLarge);
    row->addWidget(m_field, 1);
    m_completed = new IconButton(Icon::completed, QString(), bar);
    row->addWidget(m_completed);
    page->addWidget(bar);

    m_pages = new QStackedWidget(this);
    m_recentPage = new QWidget(m_pages);
    m_recentPage->setObjectName(QStringLiteral("recentSearches"));
    m_recentLayout = new QVBoxLayout(m_recentPage);
    m_recentLayout->setContentsMargins(16, 12, 16, 12);
    m_recentLayout->setSpacing(4);
    m_pages->addWidget(m_recentPage);
    m_results = new EntryList(m_pages);
    m_results->setEmptyText(QStringLiteral("No matches"),
                            QStringLiteral("Try another word, or include completed tasks."));
    m_pages->addWidget(m_results);
    page->addWidget(m_pages, 1);

    // textChanged also fires for a setText from code, which is how a click on a recent search
    // starts a search. Return only remembers the text, as the matching has already run by then.
    connect(m_field, &QLineEdit::textChanged, this, &SearchScreen::setQuery);
    connect(m_field, &QLineEdit::returnPressed, this, [this] { remember(m_field->text()); });
    connect(m_completed, &QToolButton::clicked, this, [this] { setIncludeCompleted(!m_includeCompleted); });
    setFocusProxy(m_field);
    m_field->setFocus();

    Repo& repo = AppScope::repoOf(this);
    // The callback ignores the delivered value and only marks the index as out of date; recompute
    // reads the tasks from m_live itself.
    m_live = new Live<TaskList>(
        this, [&repo] { return tasksFor(repo, false); },
        [this](const auto&) {
            m_indexDirty = true;
            recompute();
        },
        streamKey(false));
    // Names may have changed with the Catalog. The flag makes recompute compare them, and it
    // builds a new index only if they differ.
    followCatalog(this, [this] {
        m_indexDirty = true;
        recompute();
    });
    // Gives the button its icon, tooltip and accessible name, as it was created with an empty
    // text.
    setIncludeCompleted(false);
    showRecent();
    // After the first frame.
    QTimer::singleShot(0, this, &SearchScreen::loadRecent);
}

// The hint and the filter line take their colours from the scheme: a new theme redraws them.
void SearchScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // recompute reads m_live, so a palette change that arrives before the constructor has made it
    // is ignored.
    if (event->type() == QEvent::PaletteChange && m_live) {
        showRecent();
        // Without these two records recompute has to match anew; on its way it also gives the
        // filter line its new colour.
        m_matched.reset();
        m_earlier.reset();
        recompute();
    }
}

// The answer runs in the context of qApp, not of this page, so it can arrive after the page is
// gone; hence the QPointer check. A setting that was never stored leaves the list as it is.
void SearchScreen::loadRecent() {
    QPointer<SearchScreen> self = this;
    quiet(this, [self, &repo = AppScope::repoOf(this)] {
        return repo.getSetting(kRecentKey).then(qApp, [self](const std::optional<QString>& stored) {
            if (!self || !stored || !isShown(self))
                return;
            self->m_recent = parseRecentSearches(stored);
            self->showRecent();
        });
    });
}

void SearchScreen::setQuery(const QString& text) {
    m_query = text.trimmed();
    // Typing "a" and then "ab" may take generations 1 and 2: an answer for "a" still carries 1 and
    // is dropped. Emptying the field raises the number too, so a late answer cannot refill the
    // comment matches just cleared.
    const quint64 generation = ++m_generation;
    if (m_query.isEmpty()) {
        m_commentMatches.clear();
    } else {
        QPointer<SearchScreen> self = this;
        AppScope::repoOf(this)
            .taskIdsWithCommentText(m_query)
            .then(this,
                  [self, generation](const QSet<QString>& ids) {
                      // A search that a newer one overtook is dropped.
                      if (!self || generation != self->m_generation)
                          return;
                      self->m_commentMatches = ids;
                      self->recompute();
                  })
            .onFailed(this, [](const std::exception& e) {
                qCWarning(lcSearch) << "comment search failed:" << e.what();
            });
    }
    // Shows what the index finds at once; the comment matches join when their answer comes.
    recompute();
}

void SearchScreen::remember(const QString& text) {
    if (text.trimmed().isEmpty())
        return;
    m_recent = rememberSearch(m_recent, text);
    // Rebuilt even while the results are showing, so that the list is current when the field is
    // emptied.
    showRecent();
    Repo& repo = AppScope::repoOf(this);
    // The JSON is made now and moved into the lambda, so the write does not depend on later
    // changes to m_recent.
    quiet(this, [&repo, json = writeRecentSearches(m_recent)] { return repo.setSetting(kRecentKey, json); });
}

void SearchScreen::setIncludeCompleted(bool on) {
    const bool changed = on != m_includeCompleted;
    m_includeCompleted = on;
    m_completed->setIconKind(on ? Icon::checkCircle : Icon::completed);
    const QString tip =
        on ? QStringLiteral("Hide completed tasks") : QStringLiteral("Include completed tasks");
    m_completed->setToolTip(tip);
    m_completed->setAccessibleName(tip);
    // Switches the stream only on a real change, so the call in the constructor can set up the
    // button without asking for the tasks again.
    if (changed) {
        Repo& repo = AppScope::repoOf(this);
        m_live->update([&repo, on] { return tasksFor(repo, on); }, streamKey(on));
    }
}

void SearchScreen::showRecent() {
    // Empties the layout completely, including the stretch at its end, which has no widget. takeAt
    // hands over the layout item, so it is deleted here, separately from its widget.
    while (QLayoutItem* item = m_recentLayout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    if (!m_recent.isEmpty()) {
        auto* heading = new QLabel(QStringLiteral("Recent searches"), m_recentPage);
        heading->setTextFormat(Qt::PlainText);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        m_recentLayout->addWidget(heading);
        for (const QString& text : m_recent) {
            // The text goes in a plain label: a button's own text would take "&" as a mnemonic.
            auto* item = new QPushButton(m_recentPage);
            item->setProperty("kind", QStringLiteral("listItem"));
            // The button has no text of its own, so its accessible name has to be given.
            item->setAccessibleName(text);
            item->setMinimumHeight(40);
            auto* line = new QHBoxLayout(item);
            line->setContentsMargins(12, 0, 12, 0);
            line->setSpacing(12);
            line->addWidget(new IconView(Icon::history, 20, item));
            auto* label = new QLabel(text, item);
            label->setTextFormat(Qt::PlainText);
            line->addWidget(label, 1);
            connect(item, &QPushButton::clicked, this, [this, text] {
                // Puts the text into the field, which runs setQuery; the list keeps its order.
                m_field->setText(text);
            });
            m_recentLayout->addWidget(item);
        }
    }
    auto* hint =
        new QLabel(QStringLiteral("Search titles, descriptions, comments, projects, sections and labels. "
                                  "Filters work here too: p1, #Work, %label, overdue, no date, search: "
                                  "words."),
                   m_recentPage);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    hint->setObjectName(QStringLiteral("searchHint"));
    QPalette p = hint->palette();
    p.setColor(QPalette::WindowText, currentScheme().outline);
    hint->setPalette(p);
    m_recentLayout->addWidget(hint);
    m_recentLayout->addStretch(1);
}

void SearchScreen::recompute() {
    const Catalog& catalog = AppScope::of(this);
    // The index follows every delivery, also before the first key, so that a key only matches.
    if (m_indexDirty) {
        // Before the first delivery there is no value, and the index simply holds no tasks.
        const TaskList tasks = m_live->value().value_or(TaskList());
        if (m_index.sameNames(catalog)) {
            // Positions are appended, not assigned, because several deliveries can pass before a
            // query uses them.
            const std::optional<QList<qsizetype>> replaced = m_index.update(tasks);
            if (replaced)
                m_replaced.append(*replaced);
            else
                m_rowsMoved = true;
        } else {
            m_index = SearchIndex(tasks, catalog);
            m_rowsMoved = true;
        }
        m_indexDirty = false;
    }
    // Leaves before m_replaced and m_rowsMoved are reset: they go on collecting while the field is
    // empty. Clearing them here would let the last match be reused for rows that have changed
    // since.
    if (m_query.isEmpty()) {
        m_pages->setCurrentWidget(m_recentPage);
        return;
    }
    m_pages->setCurrentWidget(m_results);
    // The rows the index replaced in place since the last match: none when it did not change.
    std::optional<QList<qsizetype>> replaced;
    // Two deliveries that replaced 2, 5 and 1, 2 leave 2, 5, 1, 2, which becomes 1, 2, 5, the
    // ascending list without duplicates that rematch needs. After a move `replaced` stays empty,
    // since old positions mean nothing then.
    if (!m_rowsMoved) {
        std::sort(m_replaced.begin(), m_replaced.end());
        m_replaced.erase(std::unique(m_replaced.begin(), m_replaced.end()), m_replaced.end());
        replaced = m_replaced;
    }
    m_replaced.clear();
    m_rowsMoved = false;
    const FilterEnv env = catalog.filterEnv();
    // Whole minutes, so a filter's match is used again within the same minute only: 12:00:59 and
    // 12:01:00 already count as different.
    const qint64 minute = env.now.toSecsSinceEpoch() / 60;
    // Words read only the index's text; a filter also reads the time and the Catalog.
    const bool kept = m_matched && m_matched->query == m_query && replaced &&
                      (!m_matched->matches.filterMode ||
                       (m_matched->catalog == catalog.revision() && m_matched->minute == minute)) &&
                      m_index.rematch(m_matched->matches, m_query, env, *replaced);
    if (!kept) {
        // Whether a text reads as a filter or as words depends on the Catalog and the day too.
        const bool unchanged = replaced && replaced->isEmpty();
        // A stored match can be taken as it is only if no row was replaced or moved and both the
        // Catalog revision and the minute are the same.
        const auto stillHolds = [&](const std::optional<Matched>& m) {
            return unchanged && m && m->catalog == catalog.revision() && m->minute == minute;
        };
        // After "mil" and "milk", deleting the k asks for "mil" again, whose match is still in
        // m_earlier. The two change places and nothing is matched; typing the k once more swaps
        // them back.
        if (stillHolds(m_earlier) && m_earlier->query == m_query) {
            std::swap(m_matched, m_earlier);
        } else {
            // The outgoing match is saved before m_matched is overwritten, and only if it still
            // holds; a stale one is dropped.
            m_earlier = stillHolds(m_matched) ? std::move(m_matched) : std::nullopt;
            m_matched = Matched{m_index.match(m_query, env), m_query, catalog.revision(), minute};
        }
    } else if (!replaced->isEmpty()) {
        // rematch corrected m_matched alone, so the earlier match still judges the old versions of
        // the replaced rows.
        m_earlier.reset();
    }
    const bool filterMode = m_matched->matches.filterMode;
    // Joined on each run and never stored in m_matched, so a late comment answer changes the
    // result without redoing the text match.
    const QList<qsizetype> positions = m_index.resultPositions(m_matched->matches, m_commentMatches);
    if (filterMode) {
        // Made when a filter first needs it and then reused; only its text and colour change.
        if (!m_filterLine) {
            m_filterLine = new QLabel;
            m_filterLine->setTextFormat(Qt::PlainText);
            m_filterLine->setObjectName(QStringLiteral("filterLine"));
            m_filterLine->setContentsMargins(16, 8, 16, 8);
        }
        // A style sheet, because the list's own sheet would override a palette colour; set
        // at each rebuild so that it follows a theme change.
        const QString sheet = QStringLiteral("QLabel { color: %1; }").arg(currentScheme().primary.name());
        if (m_filterLine->styleSheet() != sheet)
            m_filterLine->setStyleSheet(sheet);
        m_filterLine->setText(filterMatchesText(int(positions.size())));
    }

    const TaskList& tasks = m_index.tasks();
    // If the positions are 0 and 3 and only the task at 3 was edited, the list gets a single swap.
    // An edit to a task that does not match gives no swap at all.
    if (m_shown && m_shown->filterMode == filterMode && m_shown->positions == positions &&
        m_shown->tasks.size() == tasks.size()) {
        // The same rows, or newer versions of some of them in their places: only those are
        // handed over, and every other row and its height stays as it is.
        QList<RowSwap> swaps;
        bool inPlace = true;
        if (!m_shown->tasks.isSharedWith(tasks)) {
            for (const qsizetype p : positions) {
                const Shared<Task>& was = m_shown->tasks.row(p);
                const Shared<Task>& now = tasks.row(p);
                if (was.sameRow(now))
                    continue;
                // The same position now holds another task, so a swap would be wrong and the whole
                // list is set again below.
                if (was->id != now->id) {
                    inPlace = false;
                    break;
                }
                swaps.append({was, now});
            }
        }
        if (inPlace) {
            m_results->replaceTasks(swaps);
            // Must follow even when there was nothing to swap: the next run pairs its rows with
            // these, and they have to be the versions the list holds.
            m_shown->tasks = tasks;
            return;
        }
    }
    QList<ListEntry> entries;
    // The filter line takes one more entry, ahead of the tasks.
    entries.reserve(positions.size() + (filterMode ? 1 : 0));
    if (filterMode)
        entries.append(WidgetEntry{m_filterLine, QStringLiteral("filterLine")});
    for (const qsizetype p : positions) {
        TaskEntry e;
        e.row = TreeRow{tasks.row(p), 0, false, false};
        e.showProject = true;
        e.showDetails = true;
        entries.append(std::move(e));
    }
    m_results->setEntries(std::move(entries));
    // Belongs with setEntries: the next run decides from this record whether swaps are enough, so
    // it has to describe exactly what the list was given.
    m_shown = Shown{filterMode, positions, tasks};
}

} // namespace kelvarin
