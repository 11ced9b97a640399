/*
 * Shows the calendar page: a header with the period's title and controls above one grid, for a
 * month or for a few days. Almost each change ends in `rebuild`, which works out mode and days
 * from the catalog, the window width and the anchor day, restyles the header, and hands the grid
 * its input. `RangeRows` narrows the task list to the rows that matter for the shown days and
 * redoes little when only a few rows changed. Without an `AppScope` above it the view builds no
 * grid, and it tries again when reparented or shown.
 */
#include "ui/calendar/calendar_view.h"

#include "core/clock.h"
#include "core/date_parser.h"
#include "security/app_lock.h"
#include "ui/calendar/month_grid.h"
#include "ui/calendar/time_grid.h"
#include "ui/kit/feedback.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/typing.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDate>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <utility>

namespace kelvarin {

namespace {

const std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
const std::array<const char*, 12> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QString monthName(int month, bool shortName) {
    // A month outside 1 to 12 gives empty text; without this check it would index past the arrays.
    if (month < 1 || month > 12)
        return {};
    return QString::fromLatin1(shortName ? kShortMonths[month - 1] : kMonths[month - 1]);
}

// " 2025", or nothing in a compact window in the current year.
QString yearPart(int year, bool compact, int currentYear) {
    return compact && year == currentYear ? QString() : QLatin1Char(' ') + QString::number(year);
}

// Window widths in logical pixels: the week mode needs at least the first, and the header turns
// compact below the second.
constexpr int kWideWidth = 900;
constexpr int kCompactWidth = 600;

QIcon chevronIcon(bool left, const QColor& color) {
    // Drawn at double size with a device pixel ratio of 2, so the coordinates below still run from
    // 0 to 20 while the icon stays sharp on dense screens.
    QPixmap pm(QSize(20, 20) * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF c(10, 10);
    // The sign mirrors the shape: for the left arrow the tip is at x = 7.5, for the right one at x
    // = 12.5.
    const double d = left ? 1 : -1;
    p.drawPolyline(QPolygonF({c + QPointF(2.5 * d, -5), c + QPointF(-2.5 * d, 0), c + QPointF(2.5 * d, 5)}));
    return QIcon(pm);
}

QIcon checkIcon(const QColor& color) {
    QPixmap pm(QSize(20, 20) * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(4, 10.5), QPointF(8, 14.5), QPointF(16, 6)}));
    return QIcon(pm);
}

// One line that ends in an ellipsis when the room is too small.
class ElidedTitle : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    // A width of 0 lets the layout squeeze the title below its text's width; a plain label would
    // hold the header wide.
    [[nodiscard]] QSize minimumSizeHint() const override {
        return QSize(0, QLabel::minimumSizeHint().height());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        // Only the painted text is cut. `text()` keeps the full title, which `CalendarView::title`
        // and the accessible name rely on.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
        p.drawText(contentsRect(), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }
};

} // namespace

QString calendarModeLabel(CalendarMode mode) {
    switch (mode) {
    case CalendarMode::day:
        return QStringLiteral("Day");
    case CalendarMode::threeDays:
        return QStringLiteral("3 days");
    case CalendarMode::week:
        return QStringLiteral("Week");
    case CalendarMode::month:
        return QStringLiteral("Month");
    }
    return {};
}

QString calendarTitle(CalendarMode mode, const QStringList& days, bool compact, int currentYear) {
    if (days.isEmpty())
        return {};
    const std::optional<QDate> first = parseIsoDate(days.first());
    if (!first)
        return {};
    if (mode == CalendarMode::day)
        return QString::number(first->day()) + QLatin1Char(' ') + monthName(first->month(), false) +
               yearPart(first->year(), compact, currentYear);
    if (mode == CalendarMode::month) {
        // The first row holds the 1st, so its last cell always lies in the shown month.
        const QDate m = parseIsoDate(days.value(std::min<qsizetype>(6, days.size() - 1))).value_or(*first);
        return monthName(m.month(), false) + yearPart(m.year(), compact, currentYear);
    }
    // Within one month the full name is used. From 2025-01-30 to 2025-02-01 the title is "Jan –
    // Feb 2025", and from 2024-12-31 to 2025-01-02 it is "Dec 2024 – Jan 2025". In a compact
    // window during 2025 the latter loses only its second year.
    const QDate last = parseIsoDate(days.last()).value_or(*first);
    if (first->year() == last.year() && first->month() == last.month())
        return monthName(first->month(), false) + yearPart(first->year(), compact, currentYear);
    const QString dash = QString::fromUtf8(" \u2013 ");
    if (first->year() == last.year())
        return monthName(first->month(), true) + dash + monthName(last.month(), true) +
               yearPart(last.year(), compact, currentYear);
    return monthName(first->month(), true) + yearPart(first->year(), compact, currentYear) + dash +
           monthName(last.month(), true) + yearPart(last.year(), compact, currentYear);
}

namespace {

// The order of QString's operator<, inline: a new range compares every dated row's day twice.
int compareTexts(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    const QChar* x = a.constData();
    const QChar* y = b.constData();
    for (qsizetype i = 0; i < n; ++i)
        if (x[i] != y[i])
            return x[i].unicode() < y[i].unicode() ? -1 : 1;
    // When one text is the start of the other, the shorter comes first.
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

} // namespace

// Decides by ISO day text whether a row can show in the range. For 2025-03-03 to 2025-03-09 a task
// due on the 5th is needed and one due on the 10th is not. One due on 2025-02-20 is needed only
// with a repeat rule, since its later occurrences may fall inside.
bool RangeRows::needed(const Task& task) const {
    if (!task.dueDate)
        return false;
    const QString& due = *task.dueDate;
    if (compareTexts(due, m_last) > 0)
        return false;
    return compareTexts(due, m_first) >= 0 || (task.recurrence && !task.recurrence->isEmpty());
}

// Returns the rows of `all` needed for the range, in their order there. `m_at` holds their
// ascending positions in `m_all`, the previous input, and the two must change together. The result
// refers to a member, so the next call may change it.
const TaskList& RangeRows::update(const TaskList& all, const QString& first, const QString& last) {
    m_looked = 0;
    m_walked = 0;
    const bool sameRange = m_valid && first == m_first && last == m_last;
    // The same range over the very same shared list cannot give another result, so no row is
    // visited.
    if (sameRange && all.isSharedWith(m_all))
        return m_rows;
    if (!sameRange) {
        m_valid = true;
        m_first = first;
        m_last = last;
        // With another range the earlier verdicts are worthless. Emptying both leaves nothing to
        // walk against, so the last loop below looks at each row of the new list.
        m_all = TaskList();
        m_at.clear();
    }
    // Both lists walked side by side by row identity, which reads no row: a row both hold keeps
    // what it was known to be, and only rows the last list did not hold at that place are looked
    // at. Rows inserted or removed in runs up to `kResync` long are passed over; after longer runs
    // the rows are looked at until the lists meet again, which is slower but the same result.
    const TaskList::SharedRows before = m_all.rows();
    const TaskList::SharedRows after = all.rows();
    const qsizetype n = before.size();
    const qsizetype m = after.size();
    const auto b = before.begin();
    const auto a = after.begin();
    // Positions in the new list, pushed in ascending order because `j` only moves forward. The
    // next call depends on that order when it passes over `m_at` with a single cursor.
    std::vector<qsizetype> at;
    at.reserve(m_at.size() + 16);
    size_t kept = 0; // the next of m_at not yet passed
    bool touched = false;
    // A row has left the list. That matters to the result only if it was one of the kept rows.
    // Calls must come with rising `i`, as `kept` never goes back.
    const auto drop = [&](qsizetype i) {
        while (kept < m_at.size() && m_at[kept] < i)
            ++kept;
        if (kept < m_at.size() && m_at[kept] == i) {
            ++kept;
            touched = true;
        }
    };
    // A row not matched with the previous list is judged afresh, and only one that belongs to the
    // range marks the result as changed.
    const auto look = [&](qsizetype j) {
        ++m_looked;
        if (needed(*a[j])) {
            at.push_back(j);
            touched = true;
        }
    };
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < n && j < m) {
        // A chunk both lists hold at the same place (a patch left it alone) is passed over whole.
        if (i == j && all.sharesChunkAt(m_all, i)) {
            const qsizetype to = std::min(i + TaskList::kChunk, n);
            while (kept < m_at.size() && m_at[kept] < i)
                ++kept;
            // `i` and `j` are equal here, so the kept positions inside the chunk hold for the new
            // list without any shift.
            while (kept < m_at.size() && m_at[kept] < to)
                at.push_back(m_at[kept++]);
            i = j = to;
            continue;
        }
        ++m_walked;
        // The same row, perhaps at another place: its verdict is carried over and its position
        // becomes `j`, without a call to `needed`.
        if (b[i].sameRow(a[j])) {
            while (kept < m_at.size() && m_at[kept] < i)
                ++kept;
            if (kept < m_at.size() && m_at[kept] == i) {
                ++kept;
                at.push_back(j);
            }
            ++i;
            ++j;
            continue;
        }
        qsizetype removed = 0;
        qsizetype inserted = 0;
        // Looks for the nearest place where the lists meet again. From A B C to A C, the old C is
        // found one step on, so B was removed. From A B C to A X B C, the old B is found one step
        // on in the new list, so X was inserted.
        for (qsizetype d = 1; d <= kResync; ++d) {
            if (i + d < n && b[i + d].sameRow(a[j])) {
                removed = d;
                break;
            }
            if (j + d < m && b[i].sameRow(a[j + d])) {
                inserted = d;
                break;
            }
        }
        if (removed > 0) {
            for (qsizetype k = 0; k < removed; ++k)
                drop(i + k);
            i += removed;
        } else if (inserted > 0) {
            for (qsizetype k = 0; k < inserted; ++k)
                look(j + k);
            j += inserted;
        } else {
            // No meeting point nearby, as with a row edited in place: the old one is dropped, the
            // new one is looked at, and both sides move on by one.
            drop(i++);
            look(j++);
        }
    }
    // At most one of these two loops has work. Old rows left over were removed from the end, and
    // new ones left over were added there.
    for (; i < n; ++i)
        drop(i);
    for (; j < m; ++j)
        look(j);
    // Stored even when the result is unchanged, because rows outside the range may have come or
    // gone and shifted the positions of the kept ones.
    m_at = std::move(at);
    m_all = all;
    // A write outside the range leaves the rows as they were, shared with the last input.
    if (touched || !sameRange) {
        TaskList rows;
        rows.reserve(qsizetype(m_at.size()));
        for (const qsizetype p : m_at)
            rows.append(all.row(p));
        m_rows = std::move(rows);
    }
    return m_rows;
}

// Returns a reference to one shared factory, so assigning to it changes the time grids that views
// create from then on. Grids already on screen stay, and `rebuild` falls back to `TimeGrid` when
// the factory is empty or gives null.
CalendarView::TimeGridFactory& CalendarView::timeGridFactory() {
    static TimeGridFactory factory = [](QWidget* parent) -> CalendarGrid* { return new TimeGrid(parent); };
    return factory;
}

CalendarView::CalendarView(QWidget* parent)
    : CalendarView({}, parent) {}

CalendarView::CalendarView(TaskList tasks, QWidget* parent)
    : QWidget(parent)
    , m_tasks(std::move(tasks)) {
    setObjectName(QStringLiteral("calendarView"));
    setAutoFillBackground(true);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    buildHeader();
    // Left and Right step the period wherever the focus is on the page, unless a text field
    // (which takes them itself) or a dialog above has it; the lock's keypad never steps it.
    for (const auto& [key, n] : {std::pair{Qt::Key_Left, -1}, std::pair{Qt::Key_Right, 1}}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, n] {
            if (takesTyping(QApplication::focusWidget()))
                return;
            if (OverlayHost* host = OverlayHost::of(this); host && host->top())
                return;
            if (const AppScope* scope = AppScope::find(this);
                scope && scope->catalog().lock && scope->catalog().lock->locked())
                return;
            step(n);
        });
    }
    // Built outside a scope, the view waits; `rebuild` then does the subscribing itself.
    // `m_following` keeps it to one subscription, as a second would run `rebuild` twice for each
    // notification.
    if (AppScope::find(this)) {
        followCatalog(this, [this] { rebuild(); });
        m_following = true;
        rebuild();
    }
}

// Creates the header's widgets and connects them, but gives them no colours, title or mode label.
// Those depend on the theme and width, and `rebuild` fills them in.
void CalendarView::buildHeader() {
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("calendarHeader"));
    m_headerRow = new QHBoxLayout(m_header);
    m_headerRow->setSpacing(4);

    m_today = new QPushButton(QStringLiteral("Today"), m_header);
    m_today->setObjectName(QStringLiteral("calendarToday"));
    m_today->setAccessibleName(QStringLiteral("Today"));
    m_today->setFixedHeight(36);
    m_today->setCursor(Qt::PointingHandCursor);
    connect(m_today, &QPushButton::clicked, this, [this] { showToday(); });

    // One word serves as tooltip, accessible name and end of the object name: "Next" makes
    // "calendarNext".
    const auto iconButton = [this](const QString& name) {
        auto* b = new QToolButton(m_header);
        b->setObjectName(QStringLiteral("calendar") + name);
        b->setToolTip(name);
        b->setAccessibleName(name);
        b->setAutoRaise(true);
        b->setFixedSize(36, 36);
        b->setIconSize(QSize(20, 20));
        return b;
    };
    m_previous = iconButton(QStringLiteral("Previous"));
    connect(m_previous, &QToolButton::clicked, this, [this] { step(-1); });
    m_next = iconButton(QStringLiteral("Next"));
    connect(m_next, &QToolButton::clicked, this, [this] { step(1); });

    m_title = new ElidedTitle(m_header);
    m_title->setObjectName(QStringLiteral("calendarTitle"));
    m_title->setTextFormat(Qt::PlainText);
    // Ignoring the size hint, together with the stretch of 1 below, gives the title the room the
    // buttons leave, however long its text is.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    m_mode = new QPushButton(m_header);
    m_mode->setObjectName(QStringLiteral("calendar-view-menu"));
    m_mode->setToolTip(QStringLiteral("View"));
    m_mode->setFixedHeight(36);
    m_mode->setCursor(Qt::PointingHandCursor);
    m_mode->setLayoutDirection(Qt::RightToLeft); // the arrow after the label
    connect(m_mode, &QPushButton::clicked, this, [this] { openModeMenu(); });

    m_headerRow->addWidget(m_today);
    m_headerRow->addSpacing(4);
    m_headerRow->addWidget(m_previous);
    m_headerRow->addWidget(m_next);
    m_headerRow->addSpacing(4);
    m_headerRow->addWidget(m_title, 1);
    m_headerRow->addWidget(m_mode);
    m_layout->addWidget(m_header);
}

QWidget* CalendarView::modeButton() const {
    return m_mode;
}

void CalendarView::styleHeader(bool compact) {
    const CalendarPalette& pal = CalendarPalette::of(this);
    const int side = compact ? 8 : 16;
    const int inner = compact ? 12 : 16;
    m_headerRow->setContentsMargins(side, 8, side, 8);
    const QString text = qcolor(pal.text).name();
    const QString line = qcolor(pal.gridLine).name();
    // Each `arg` call fills the lowest markers still left, so the order counts: the first call
    // takes %1 and %2, then come %3, %4 and %5. In a compact window `inner` is 12, which makes %3
    // 12 and %5 8.
    const QString sheet =
        QStringLiteral(
            "QPushButton#calendarToday { border: 1px solid %1; border-radius: 18px; padding: 0 %3px;"
            " color: %2; background: transparent; font-weight: 500; }"
            "QPushButton#calendarToday:hover, QPushButton#calendar-view-menu:hover {"
            " background: %4; }"
            "QPushButton#calendar-view-menu { border: 1px solid %1; border-radius: 8px;"
            " padding: 0 %5px 0 %3px; color: %2; background: transparent; font-weight: 500; }"
            "QToolButton { border: none; border-radius: 18px; background: transparent; }"
            "QToolButton:hover { background: %4; }")
            .arg(line, text)
            .arg(inner)
            .arg(withAlpha(qcolor(pal.text), 0.08).name(QColor::HexArgb))
            .arg(inner - 4);
    // Setting a style sheet makes Qt polish the widgets below again, so an unchanged one is not
    // set a second time.
    if (m_header->styleSheet() != sheet)
        m_header->setStyleSheet(sheet);
    QFont f = font();
    f.setPixelSize(compact ? 18 : 22);
    if (m_title->font() != f)
        m_title->setFont(f);
    QPalette tp = m_title->palette();
    if (tp.color(QPalette::WindowText) != qcolor(pal.text)) {
        tp.setColor(QPalette::WindowText, qcolor(pal.text));
        m_title->setPalette(tp);
    }
    // Drawn again only for another colour: every delivery of the task list rebuilds the view.
    const QColor muted = qcolor(pal.mutedText);
    if (muted != m_iconColour) {
        m_iconColour = muted;
        m_previous->setIcon(chevronIcon(true, muted));
        m_next->setIcon(chevronIcon(false, muted));
        QPixmap arrow(QSize(16, 16) * 2);
        arrow.setDevicePixelRatio(2);
        arrow.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is copied into the icon.
            QPainter p(&arrow);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(muted);
            p.drawPolygon(QPolygonF({QPointF(4, 6.5), QPointF(12, 6.5), QPointF(8, 11)}));
        }
        m_mode->setIcon(QIcon(arrow));
    }
    // Changing the palette sends this widget a PaletteChange, which `changeEvent` answers with
    // another rebuild. The comparison lets that second round end here.
    if (palette().color(QPalette::Window) != qcolor(pal.background)) {
        QPalette bg = palette();
        bg.setColor(QPalette::Window, qcolor(pal.background));
        setPalette(bg);
    }
}

namespace {

// Measures the whole window and not the view, so a side panel that narrows the view does not
// change the mode.
int windowWidthOf(const QWidget* in) {
    const QWidget* w = in->window();
    return w ? w->width() : in->width();
}

} // namespace

int CalendarView::windowWidth() const {
    return windowWidthOf(this);
}

// Fixes the day the range is laid out from. It is set to today on first use and then stays, even
// past midnight, until the user steps, picks a day or returns to today.
QString CalendarView::anchor() {
    if (m_anchor.isEmpty())
        m_anchor = Clock::now().date().toString(Qt::ISODate);
    return m_anchor;
}

CalendarMode CalendarView::effectiveMode() const {
    return effectiveModeIn(this);
}

// A stored week is shown as three days in a window under 900 wide. The stored choice is left
// alone, so widening the window brings the week back. Static, so that it can be asked of another
// widget in the same window.
CalendarMode CalendarView::effectiveModeIn(const QWidget* in) {
    const AppScope* scope = AppScope::find(in);
    const CalendarMode stored = scope ? scope->catalog().calendarMode() : CalendarMode::threeDays;
    if (stored == CalendarMode::week && windowWidthOf(in) < kWideWidth)
        return CalendarMode::threeDays;
    return stored;
}

// Gives the days a view without an anchor of its own would start with, counted from today, before
// any view exists.
QStringList CalendarView::firstDaysIn(const QWidget* in) {
    const AppScope* scope = AppScope::find(in);
    return daysOf(effectiveModeIn(in), Clock::now().date().toString(Qt::ISODate),
                  scope ? scope->catalog().weekStart() : 1);
}

// Uses the same limit as `effectiveModeIn`, so the menu does not offer a week that would be shown
// as three days.
QList<CalendarMode> CalendarView::menuModes() const {
    QList<CalendarMode> modes{CalendarMode::day, CalendarMode::threeDays};
    if (windowWidth() >= kWideWidth)
        modes.append(CalendarMode::week);
    modes.append(CalendarMode::month);
    return modes;
}

QStringList CalendarView::days() {
    const AppScope* scope = AppScope::find(this);
    return daysOf(effectiveMode(), anchor(), scope ? scope->catalog().weekStart() : 1);
}

QString CalendarView::title() const {
    return m_title->text();
}

void CalendarView::setTasks(TaskList tasks, QHash<QString, int> unread) {
    m_tasks = std::move(tasks);
    m_unread = std::move(unread);
    rebuild();
}

void CalendarView::step(int n) {
    // Steps by the mode on screen, not the stored one: a week shown as three days moves as three
    // days do.
    m_anchor = shiftAnchor(effectiveMode(), anchor(), n);
    rebuild();
}

void CalendarView::pick(const QString& day) {
    if (AppScope* scope = AppScope::find(this))
        (void)quiet(this, [scope] { return scope->catalog().setCalendarMode(CalendarMode::day); });
    // The picked day becomes the anchor, so the days are laid out from it in whatever mode
    // `rebuild` reads from the catalog.
    m_anchor = day;
    rebuild();
}

void CalendarView::showToday() {
    m_anchor = Clock::now().date().toString(Qt::ISODate);
    rebuild();
}

void CalendarView::openModeMenu() {
    const QList<CalendarMode> modes = menuModes();
    const CalendarMode current = effectiveMode();
    // The menu's answer comes later, when the view may be gone. The callback also holds its own
    // copy of `modes`, so an index still means the row that was shown, even if the window has been
    // resized since.
    QPointer<CalendarView> self = this;
    const auto choose = [self, modes](int index) {
        if (!self || index < 0 || index >= modes.size())
            return;
        if (AppScope* scope = AppScope::find(self)) {
            const CalendarMode mode = modes[index];
            (void)quiet(self, [scope, mode] { return scope->catalog().setCalendarMode(mode); });
        }
    };
    OverlayHost* host = OverlayHost::of(this);
    if (!host)
        return;
    const CalendarPalette& pal = CalendarPalette::of(this);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("calendarModeMenu"));
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(0);
    Overlay* overlay = host->open(Overlay::Kind::Menu, list);
    PromptRequest request;
    request.kind = PromptRequest::Kind::menu;
    request.title = QStringLiteral("View");
    // Buttons, request options and `modes` are filled in the same order, because the index alone
    // links an answer to its mode.
    QList<QPushButton*> rows;
    for (int i = 0; i < modes.size(); ++i) {
        auto* row = new QPushButton(calendarModeLabel(modes[i]), list);
        row->setProperty("kind", QStringLiteral("menuItem"));
        row->setAccessibleName(calendarModeLabel(modes[i]));
        row->setCheckable(true);
        row->setChecked(modes[i] == current);
        row->setMinimumHeight(48);
        row->setIcon(modes[i] == current ? checkIcon(qcolor(pal.accent)) : QIcon());
        row->setIconSize(QSize(20, 20));
        layout->addWidget(row);
        rows.append(row);
        request.options.append(calendarModeLabel(modes[i]));
        if (modes[i] == current)
            request.selected = i;
    }
    // The overlay is placed in the host surface's coordinates, so the button's corner is mapped
    // there first.
    overlay->setAnchor(QRect(m_mode->mapTo(host->surface(), QPoint(0, 0)), m_mode->size()));
    answerByButtons(overlay, request, rows, -1, choose);
}

// Brings the whole page in line with the current catalog, width, theme and anchor. It may run at
// any time and as often as needed: the header is restyled only where something differs, and the
// grid is replaced only for another mode or first day.
void CalendarView::rebuild() {
    AppScope* scope = AppScope::find(this);
    if (!scope)
        return;
    if (!m_following) {
        followCatalog(this, [this] { rebuild(); });
        m_following = true;
    }
    // The view can move to another window, so the resize filter moves with it; otherwise
    // `eventFilter` would go on watching the old one. A view that is itself the window gets no
    // filter.
    if (QWidget* w = window(); w != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = w;
        if (w && w != this)
            w->installEventFilter(this);
    }
    const Catalog& catalog = scope->catalog();
    const int width = windowWidth();
    // Remembers the width's band for `eventFilter`: 1000 gives 2, 700 gives 1 and 500 gives 0.
    m_widthClass = width >= kWideWidth ? 2 : width >= kCompactWidth ? 1 : 0;
    const bool compact = width < kCompactWidth;
    const CalendarMode mode = effectiveMode();
    const QDateTime now = Clock::now();
    m_days = daysOf(mode, anchor(), catalog.weekStart());

    styleHeader(compact);
    m_title->setText(calendarTitle(mode, m_days, compact, now.date().year()));
    m_title->setAccessibleName(m_title->text());
    m_title->update();
    m_mode->setText(calendarModeLabel(mode));
    m_mode->setAccessibleName(QStringLiteral("View: ") + calendarModeLabel(mode));

    CalendarGridInput input;
    input.mode = mode;
    input.days = m_days;
    if (const std::optional<QDate> a = parseIsoDate(anchor()))
        input.month = a->month();
    // Narrowed first, so that the copies below walk only rows that can matter. Repeating tasks due
    // before the range are still among them, as `RangeRows::needed` keeps them. For an empty day
    // list `value` gives empty text where indexing would fail.
    input.tasks = m_range.update(m_tasks, m_days.value(0), m_days.value(m_days.size() - 1));
    input.copies = m_copies.copies(input.tasks, m_days, now);
    input.unread = m_unread;
    QPointer<CalendarView> self = this;
    // The callbacks live in the grid's input, so they check that the view still exists before
    // calling it.
    input.onPick = [self](const QString& day) {
        if (self)
            self->pick(day);
    };
    input.onShift = [self](int n) {
        if (self)
            self->step(n);
    };

    // Mode and first day together identify a grid. While they stay the same, as after an edited
    // task, the widget is kept and only receives new input.
    const QString key = nameOf(mode) + QLatin1Char('-') + m_days.value(0);
    if (!m_grid || key != m_gridKey) {
        if (m_grid) {
            m_layout->removeWidget(m_grid);
            m_grid->hide();
            // Deleted later because this call may come from the old grid's own `onPick` or
            // `onShift`, whose code is still running. It is hidden at once so that it does not
            // show beside the new one.
            m_grid->deleteLater();
        }
        CalendarGrid* next = nullptr;
        if (mode == CalendarMode::month)
            next = new MonthGrid(this);
        else if (const TimeGridFactory& make = timeGridFactory())
            next = make(this);
        if (!next)
            next = new TimeGrid(this);
        m_grid = next;
        m_gridKey = key;
        m_grid->setObjectName(key);
        m_layout->addWidget(m_grid, 1);
        m_grid->show();
    }
    m_grid->setInput(input);
}

bool CalendarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedWindow && event->type() == QEvent::Resize) {
        const int width = windowWidth();
        const int cls = width >= kWideWidth ? 2 : width >= kCompactWidth ? 1 : 0;
        // Only crossing a limit matters: 950 to 920 does nothing, while 910 to 890 rebuilds. The
        // event is passed on in any case, so the window still handles its resize.
        if (cls != m_widthClass)
            rebuild();
    }
    return QWidget::eventFilter(watched, event);
}

void CalendarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Catches a view that was built before it had a scope, or whose window changed while it was
    // hidden.
    if (window() != m_watchedWindow || !m_grid)
        rebuild();
}

void CalendarView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange && AppScope::find(this))
        rebuild();
    // A theme switch: the palette's colours change. Restyled after the application has
    // installed its new style sheet (restyling inside that call re-enters it).
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && !m_restyling) {
        // One theme switch can send both events; the flag folds them into a single rebuild.
        m_restyling = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the rebuild, so that a palette change made by the rebuild itself can
            // still schedule another round.
            m_restyling = false;
            rebuild();
        });
    }
}

} // namespace kelvarin

#include "calendar_view.moc"
