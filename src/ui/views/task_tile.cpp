/*
 * Shows one task as a row and turns presses on it into actions. Data goes one way: `tileModel`
 * boils the task, flags and lookups down to a `TileModel`, `layoutTile` measures that into
 * rectangles, and both `paintTile` and the hit test read the same rectangles, so what is drawn and
 * what reacts agree. `TaskTile` stores no model or layout but derives them afresh for each paint,
 * press and size query. Its child buttons lie over the check, chevron and handle and have to be
 * placed again with `syncZones` whenever the row, the size, the selection or the inputs change.
 * `Empty` is the separate message for a list without tasks.
 */
#include "ui/views/task_tile.h"

#include "core/clock.h"
#include "core/date_parser.h"
#include "core/reminder.h"
#include "ui/kit/date_text.h"
#include "ui/kit/feedback.h"
#include "ui/kit/theme_follow.h"
#include "ui/state/app_scope.h"
#include "ui/theme.h"
#include "ui/views/task_actions.h"
#include "ui/views/task_drag.h"

#include <QAccessible>
#include <QCursor>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTextLayout>
#include <QTextOption>
#include <QTouchEvent>
#include <QTransform>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kelvarin {

QString TileModel::checkLabel() const {
    return done ? QStringLiteral("Reopen task") : QStringLiteral("Complete task, priority %1").arg(priority);
}

QString TileModel::chevronLabel() const {
    return collapsed ? QStringLiteral("Expand sub-tasks") : QStringLiteral("Collapse sub-tasks");
}

// Reads the time and the lookups only from its arguments. Each lookup function may be unset, which
// drops its chip or uses a fallback, so a caller can fill in just the ones it has.
TileModel tileModel(const TreeRow& row, const TileFlags& flags, const TileInputs& inputs,
                    const Selection* selection, const QDateTime& now) {
    const Task& t = row.task;
    TileModel m;
    m.taskId = t.id;
    m.title = t.title;
    m.priority = int(t.priority);
    m.depth = row.depth;
    m.hasChildren = row.hasChildren;
    m.collapsed = row.collapsed;

    // Dates are compared as ISO text, where the order of the strings is the order of the days:
    // "2031-04-09" sorts before "2031-04-10".
    const QString today = now.date().toString(Qt::ISODate);
    m.done = t.completedAt.has_value();
    m.overdue = !m.done && isOverdue(t.dueDate, t.dueTime, now);
    // `done`, `overdue` and `dueToday` exclude one another, so the due chip below has one clear
    // tone and a finished task is not marked late.
    m.dueToday = !m.done && !m.overdue && t.dueDate == today;

    if (flags.showDetails && !t.description.isEmpty()) {
        QString first = t.description.section(QLatin1Char('\n'), 0, 0);
        // Splitting at the line feed leaves the carriage return of a CRLF text behind:
        // "Milk\r\nEggs" first gives "Milk\r", then "Milk".
        if (first.endsWith(QLatin1Char('\r')))
            first.chop(1);
        m.detail = first;
    }

    if (t.dueDate) {
        const bool repeats = t.recurrence && !t.recurrence->isEmpty();
        m.chips.append({repeats ? Icon::repeat : Icon::event,
                        dueText(*t.dueDate, t.dueTime, now, inputs.use24h),
                        m.overdue    ? ChipTone::error
                        : m.dueToday ? ChipTone::today
                                     : ChipTone::plain});
    }
    if (t.deadline) {
        // A strict comparison, so a deadline that falls on today is not yet missed.
        const bool missed = !m.done && *t.deadline < today;
        m.chips.append({Icon::deadline, QStringLiteral("Deadline ") + dueLabel(*t.deadline, now),
                        missed ? ChipTone::error : ChipTone::plain});
    }
    if (t.durationMinutes)
        m.chips.append({Icon::timer, formatDuration(int(*t.durationMinutes))});
    if (inputs.subtaskCount) {
        // A lookup that finds no count leaves the chip out rather than showing "0/0".
        if (const std::optional<SubtaskCount> c = inputs.subtaskCount(t.id))
            m.chips.append({Icon::tree, QStringLiteral("%1/%2").arg(c->done).arg(c->total)});
    }
    // The assignee appears only where the project is known to be shared; without the `isShared`
    // lookup there is no such chip. The user's own tasks get the primary tone.
    if (t.assigneeId && inputs.isShared && inputs.isShared(t.projectId)) {
        const QString name = inputs.displayName ? inputs.displayName(t.assigneeId) : QString();
        const bool me = inputs.myUserId && *inputs.myUserId == *t.assigneeId;
        m.chips.append({Icon::person, name, me ? ChipTone::primary : ChipTone::plain});
    }
    if (inputs.labelsFor) {
        for (const Label& label : inputs.labelsFor(t.id))
            m.chips.append({Icon::tag, label.name, ChipTone::custom, QColor::fromRgba(quint32(label.color))});
    }
    if (flags.showProject) {
        const std::optional<QString> name =
            inputs.projectName ? inputs.projectName(t.projectId) : std::nullopt;
        // An opaque grey stands in when there is no colour lookup. The alpha byte has to be set,
        // because `fromRgba` takes it from the number.
        const quint32 color = inputs.projectColor ? inputs.projectColor(t.projectId) : 0xFF6A6A6A;
        m.chips.append({Icon::disc, name.value_or(QString()), ChipTone::custom, QColor::fromRgba(color), 9});
    }

    // Being in a scope, being selected and selecting are three states: a row can sit in a scope
    // while nothing is selected. With a null `selection` all three are false.
    m.inSelectionScope = selection != nullptr;
    m.selected = selection && selection->contains(t.id);
    m.selecting = selection && selection->active();
    // Once a selection is active, a press on a row is meant for selecting, so both ways of
    // starting a drag are switched off in the model.
    m.showHandle = flags.showDragHandle && !m.selecting;
    m.longPressDrag = flags.longPressDrag && !m.selecting;
    return m;
}

// ---- Geometry

namespace {

constexpr int kCheckArea = 38; // the 22 px circle and its touch margin
constexpr int kCircle = 22;
constexpr int kHandleArea = 40;
constexpr int kChipGap = 10;
constexpr int kTopPad = 9;
constexpr int kBottomPad = 9;
constexpr int kMinHeight = kMinTileHeight;

QFont titleFont(const QFont& base) {
    return fontFor(TextStyle::bodyLarge, base);
}
QFont smallFont(const QFont& base) {
    return fontFor(TextStyle::bodySmall, base);
}

// Shared by measuring in `wrappedHeight` and drawing in `paintTile`. If the two used different
// options, the text could need more lines than the layout reserved.
QTextOption breakingWords() {
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// The height that drawing `text` with breakingWords() in `width` takes: each line with the
// font's leading above it, as the painter lays them out.
int wrappedHeight(const QFont& font, int width, const QString& text) {
    QTextLayout layout(text, font);
    layout.setTextOption(breakingWords());
    const qreal leading = QFontMetricsF(font).leading();
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height += leading + line.height();
    }
    layout.endLayout();
    return int(std::ceil(height));
}

} // namespace

// Works from left to right and then downwards, with `bottom` as the first free pixel row below
// what has been placed. In a 360 px rect at 0 with no inset, the check starts at 8 and the text at
// 50. Without a handle the text ends at 352 and is 302 wide; with one it ends at 316 and is 266
// wide. The height results from the content; the rect's own height matters only for the handle.
TileLayout layoutTile(const TileModel& m, const QRect& rect, const QFont& base) {
    TileLayout l;
    l.row = rect;
    const int top = rect.top();
    int x = rect.left() + m.inset();
    // A parent's chevron sits in the gutter before its check, so that its check lines up with
    // its siblings' checks.
    x += 8;
    if (m.hasChildren)
        l.chevron = QRect(x - 16, top + kTopPad + 2, 16, 16);
    l.check = QRect(x, top + 1, kCheckArea, kCheckArea);
    x += kCheckArea + 4;
    int right = rect.left() + rect.width() - 8;
    if (m.showHandle) {
        l.handle = QRect(rect.left() + rect.width() - kHandleArea, top, kHandleArea, kMinHeight);
        right = l.handle.left() - 4;
    }
    // Deep insets in a narrow tile could leave no room or a negative width, so the text column
    // keeps at least 40 px even if it then runs past its right limit.
    const int textWidth = std::max(40, right - x);
    const QFontMetrics tf(titleFont(base));
    // The tall box leaves the height unbounded, so the result is what the wrapped title really
    // needs.
    QRect titleBox =
        tf.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap | Qt::AlignLeft, m.title);
    // Word wrapping does not split a single long word, and the box then comes out wider than
    // asked. Such a title is measured again with breaks inside words, and the flag tells
    // `paintTile` to draw it that way.
    if (titleBox.width() > textWidth) {
        l.titleBreaksWords = true;
        titleBox.setHeight(wrappedHeight(titleFont(base), textWidth, m.title));
    }
    // An empty title still takes one line, so the row keeps its shape.
    l.title = QRect(x, top + kTopPad, textWidth, std::max(tf.height(), titleBox.height()));
    // `QRect::bottom()` is the last row inside the rectangle, one less than top plus height.
    int bottom = l.title.bottom() + 1;
    const QFontMetrics sf(smallFont(base));
    if (m.detail) {
        l.detail = QRect(x, bottom + 1, textWidth, sf.height());
        bottom = l.detail.bottom() + 1;
    }
    if (!m.chips.isEmpty()) {
        const int lineHeight = std::max(sf.height(), 15);
        int cx = x;
        int cy = bottom + 3;
        for (const TileChip& chip : m.chips) {
            const int w = chip.iconSize + 4 + sf.horizontalAdvance(chip.text);
            // A chip that would pass the right edge starts a new line, but the first on a line
            // stays even if too wide, since moving it would only leave an empty line. In 302 px,
            // chips of 150 and 100 share a line (160 + 100 fits), and a third of 80 wraps because
            // 270 + 80 is too much.
            if (cx > x && cx + w > x + textWidth) {
                cx = x;
                cy += lineHeight + 2;
            }
            l.chips.append(QRect(cx, cy, w, lineHeight));
            cx += w + kChipGap;
        }
        bottom = cy + lineHeight;
    }
    l.height = std::max(kMinHeight, bottom - top + kBottomPad);
    // The handle is given its final height last, when the content's height is known. It covers the
    // taller of the rect and the content, so it can be gripped along the whole row.
    if (m.showHandle)
        l.handle.setHeight(std::max(kMinHeight, std::max(rect.height(), l.height)));
    return l;
}

// Passes a rect of no height, so only content and the minimum count. Widths below 120, such as the
// 0 of a widget not laid out yet, are measured as 120 and do not yield an absurdly tall tile.
int tileHeight(const TileModel& model, int width, const QFont& base) {
    return layoutTile(model, QRect(0, 0, std::max(width, 120), 0), base).height;
}

// The order settles overlaps. The chevron's touch area is widened by 4 px on the left, 2 on the
// right and 6 above and below, which reaches 2 px into the check; the check is asked first and
// wins there.
TileZone TileLayout::zoneAt(const QPoint& pos) const {
    if (!row.contains(pos))
        return TileZone::none;
    if (!handle.isEmpty() && handle.contains(pos))
        return TileZone::handle;
    if (check.contains(pos))
        return TileZone::check;
    if (!chevron.isEmpty() && chevron.adjusted(-4, -6, 2, 6).contains(pos))
        return TileZone::chevron;
    return TileZone::body;
}

QRect TileLayout::zoneRect(TileZone zone) const {
    switch (zone) {
    case TileZone::chevron:
        return chevron;
    case TileZone::check:
        return check;
    case TileZone::handle:
        return handle;
    // The body has no rectangle of its own, so the title's stands for it, although `zoneAt`
    // reports the body for all the space the other zones leave.
    case TileZone::body:
        return title;
    case TileZone::none:
        break;
    }
    return {};
}

// ---- Painting

namespace {

// The check circle in the painter's pen and brush. Stroking an antialiased circle costs more
// than the rest of a card, so each look is drawn once and copied; a copy matches only at
// whole device pixels on a device of one pixel per point and at full opacity (a faded pen and
// brush overlap where a faded copy does not), so anywhere else it is drawn.
void drawCheckCircle(QPainter& p, const QRectF& circle) {
    const QTransform& t = p.transform();
    const QPointF at = t.map(circle.topLeft());
    // A transform of at most a translation, landing on whole pixels, is the case where copying
    // gives the same pixels as drawing.
    const bool copyable = t.type() <= QTransform::TxTranslate && std::floor(at.x()) == at.x() &&
                          std::floor(at.y()) == at.y() && p.device() &&
                          p.device()->devicePixelRatio() == 1.0 &&
                          p.compositionMode() == QPainter::CompositionMode_SourceOver && p.opacity() == 1.0 &&
                          p.pen().style() == Qt::SolidLine && p.brush().style() <= Qt::SolidPattern;
    if (!copyable) {
        p.drawEllipse(circle);
        return;
    }
    constexpr int kMargin = 2; // the pen's half width and its antialiased edge
    // Holds everything that changes the picture: pen colour and width, brush style and colour, and
    // size. A theme switch yields new colours and thus new keys, so old copies need no clearing.
    const QString key = QStringLiteral("%1 %2 %3 %4 %5 %6")
                            .arg(p.pen().color().rgba())
                            .arg(p.pen().widthF())
                            .arg(int(p.brush().style()))
                            .arg(p.brush().color().rgba())
                            .arg(circle.width())
                            .arg(circle.height());
    // Shared by all tiles without a lock, so tiles have to be painted from one thread.
    static QHash<QString, QImage> copies;
    auto it = copies.find(key);
    if (it == copies.end()) {
        // Keeps the cache small: it is emptied before an insertion when it holds more than 64
        // looks, and a look still in use is simply drawn again. `it` is invalid after this until
        // the insertion below sets it.
        if (copies.size() > 64)
            copies.clear();
        QImage image(int(std::ceil(circle.width())) + 2 * kMargin,
                     int(std::ceil(circle.height())) + 2 * kMargin, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter q(&image);
        q.setRenderHint(QPainter::Antialiasing);
        q.setPen(p.pen());
        q.setBrush(p.brush());
        q.drawEllipse(QRectF(kMargin, kMargin, circle.width(), circle.height()));
        q.end();
        it = copies.insert(key, image);
    }
    // Shifted back by the margin so that the circle inside the image lands on `circle`. A 20 px
    // circle has a 24 px image drawn 2 px further up and left.
    p.drawImage(circle.topLeft() - QPointF(kMargin, kMargin), *it);
}

QColor chipColor(const TileChip& chip, const ColorScheme& scheme) {
    switch (chip.tone) {
    case ChipTone::error:
        return scheme.error;
    case ChipTone::today:
        return QColor::fromRgba(kDueTodayColor);
    case ChipTone::primary:
        return scheme.primary;
    case ChipTone::custom:
        return chip.color;
    case ChipTone::plain:
        break;
    }
    return scheme.outline;
}

void paintChevron(QPainter& p, const QRect& box, bool pointsRight, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF c = QRectF(box).center();
    if (pointsRight)
        p.drawPolyline(QPolygonF({c + QPointF(-2, -5), c + QPointF(3, 0), c + QPointF(-2, 5)}));
    else
        p.drawPolyline(QPolygonF({c + QPointF(-5, -2), c + QPointF(0, 3), c + QPointF(5, -2)}));
    p.restore();
}

void paintHandle(QPainter& p, const QRect& area, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Measured from the top and not centred in the area, so in a tall row the dots stay level with
    // the check circle, whose centre is also 20 px below the top.
    const QPointF c(area.center().x() + 0.5, area.top() + 20);
    for (int col = 0; col < 2; ++col)
        for (int r = 0; r < 3; ++r)
            p.drawEllipse(QPointF(c.x() - 3 + 6 * col, c.y() - 6 + 6 * r), 1.8, 1.8);
    p.restore();
}

} // namespace

void paintTile(QPainter& p, const TileModel& m, const TileLayout& l, const ColorScheme& scheme,
               const QFont& base, double opacity, double selection, const QColor& background) {
    p.save();
    p.setOpacity(opacity);
    // A negative `selection` means that the caller has no fade and the model's flag decides;
    // otherwise it is the fade's level, capped at 1.
    const double level = selection < 0 ? (m.selected ? 1.0 : 0.0) : std::min(1.0, selection);
    // The colour taken to lie behind the text, used only to pick readable text colours.
    // `background` is not painted here: a caller with another backdrop paints it first and passes
    // its colour.
    QColor ground = background.isValid() ? background : scheme.surface;
    if (level > 0) {
        const QColor tint = scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary;
        p.fillRect(l.row, withAlpha(tint, 0.5 * level));
        // Follows the tint just painted with the same weight, so text contrast is judged against
        // the selected row's real colour, also halfway through a fade.
        ground = blend(ground, tint, 0.5 * level);
    }
    if (!l.chevron.isEmpty())
        paintChevron(p, l.chevron, m.collapsed, scheme.onSurfaceVariant);

    // The check circle.
    const QColor prio = priorityColor(m.priority, scheme);
    const QPointF centre = QRectF(l.check).center();
    // The ring's line is centred on the edge of this 20 px circle, so a 2 px pen makes it 22 px
    // across. In a check area at x the centre is x + 19 and the circle starts at x + 9, a whole
    // pixel, as `drawCheckCircle` needs for its copies.
    const QRectF circle(centre.x() - kCircle / 2.0 + 1, centre.y() - kCircle / 2.0 + 1, kCircle - 2,
                        kCircle - 2);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(prio, 2));
    // Done fills the circle, priorities 1 to 3 get a faint wash and their digit below, and other
    // values leave an empty ring.
    if (m.done)
        p.setBrush(prio);
    else if (m.priority >= 1 && m.priority <= 3)
        p.setBrush(withAlpha(prio, 0.12));
    else
        p.setBrush(Qt::NoBrush);
    drawCheckCircle(p, circle);
    if (m.done) {
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c = circle.center();
        p.drawPolyline(QPolygonF({c + QPointF(-4.5, 0.5), c + QPointF(-1.5, 3.5), c + QPointF(4.5, -3)}));
    } else if (m.priority >= 1 && m.priority <= 3) {
        QFont digit = base;
        digit.setPixelSize(11);
        digit.setBold(true);
        p.setFont(digit);
        p.setPen(prio);
        p.drawText(circle, Qt::AlignCenter, QString::number(m.priority));
    }

    // Title, detail line, chips.
    QFont title = titleFont(base);
    title.setStrikeOut(m.done);
    p.setFont(title);
    p.setPen(m.done ? scheme.outline : scheme.onSurface);
    // Has to take the same branch as the measuring in `layoutTile`, or the title would not fit the
    // height reserved for it.
    if (l.titleBreaksWords)
        p.drawText(QRectF(l.title), m.title, breakingWords());
    else
        p.drawText(l.title, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m.title);
    const QFont small = smallFont(base);
    const QFontMetrics sf(small);
    p.setFont(small);
    if (m.detail) {
        p.setPen(readableOn(scheme.outline, ground));
        p.drawText(l.detail, Qt::AlignLeft | Qt::AlignVCenter,
                   sf.elidedText(*m.detail, Qt::ElideRight, l.detail.width()));
    }
    // Bounded by both lists, so a layout made from a model with fewer chips is not read past its
    // end.
    for (qsizetype i = 0; i < m.chips.size() && i < l.chips.size(); ++i) {
        const TileChip& chip = m.chips[i];
        const QRect r = l.chips[i];
        const QColor c = chipColor(chip, scheme);
        // Centres the icon on the line. For a 9 px disc in a 15 px line at top 0, the centre is 7
        // and the top becomes 7 - 4.5 + 0.5 = 3, with 3 px left above and below.
        const QRectF iconBox(r.left(), r.center().y() - chip.iconSize / 2.0 + 0.5, chip.iconSize,
                             chip.iconSize);
        paintIcon(p, chip.icon, iconBox, c);
        p.setPen(readableOn(c, ground));
        p.drawText(QRect(r.left() + chip.iconSize + 4, r.top(), r.width() - chip.iconSize - 4, r.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, chip.text);
    }
    if (!l.handle.isEmpty())
        paintHandle(p, l.handle, scheme.outline);
    p.restore();
}

// Returns true only when the target changed, which tells the caller to start its repaint timer.
bool SelectionFade::setTarget(bool selected) {
    const double target = selected ? 1.0 : 0.0;
    if (target == m_to)
        return false;
    // Read before the target and the clock change, because `level()` depends on both. A fade
    // turned round at 0.4 therefore runs from 0.4 back to 0 without a jump.
    m_from = level();
    m_to = target;
    m_clock.start();
    return true;
}

double SelectionFade::level() const {
    if (!running())
        return m_to;
    const double t = double(m_clock.elapsed()) / kMs;
    return m_from + (m_to - m_from) * t;
}

bool SelectionFade::running() const {
    // A clock that was not started counts as not running, and `level()` then gives the target
    // itself.
    return m_clock.isValid() && m_clock.elapsed() < kMs;
}

void paintCheckHighlight(QPainter& p, const QRect& touchArea, const ColorScheme& scheme) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(scheme.onSurface, 0.12));
    p.drawEllipse(QRectF(touchArea).adjusted(1, 1, -1, -1));
    p.restore();
}

// ---- Gestures

void tapTile(QWidget* context, TileZone zone, const TreeRow& row, const TileModel& model,
             Qt::KeyboardModifiers modifiers) {
    switch (zone) {
    case TileZone::check:
        toggleTask(context, row.task);
        return;
    case TileZone::chevron: {
        // Without an app scope there is no repository to ask for, so the tap does nothing.
        if (!AppScope::find(context))
            return;
        Repo& repo = AppScope::repoOf(context);
        // The id and the new state are copied into the callable, so it does not depend on `row`
        // once this function has returned. The repository is held by reference.
        const QString id = row.task->id;
        const bool collapse = !row.collapsed;
        quiet(context, [&repo, id, collapse] { return repo.setTaskCollapsed(id, collapse); });
        return;
    }
    case TileZone::body:
        // While a selection is active a plain click selects or deselects, and the task does not
        // open even if no scope is found here.
        if (model.selecting) {
            if (Selection* s = SelectionScope::maybeOf(context))
                s->toggle(row.task->id);
            return;
        }
        // Where rows cannot be selected, Ctrl+click opens the task as a click does.
        if (modifiers & Qt::ControlModifier) {
            if (Selection* s = SelectionScope::maybeOf(context)) {
                s->toggle(row.task->id);
                return;
            }
        }
        openTask(context, row.task->id);
        return;
    // The handle acts on the press already, so a tap on it has nothing left to do.
    case TileZone::handle:
    case TileZone::none:
        return;
    }
}

bool longPressTile(QWidget* context, const TreeRow& row, const TileModel& model, const TileFlags& flags) {
    Q_UNUSED(model);
    // Asks the flag and not the model, whose value is off while selecting. A long press on such a
    // row during a selection thus neither drags nor toggles; false means that nothing was done.
    if (flags.longPressDrag)
        return false;
    if (Selection* s = SelectionScope::maybeOf(context)) {
        s->toggle(row.task->id);
        return true;
    }
    return false;
}

// ---- TaskTile

namespace {

// The tile paints the zone; the button carries its name, focus and click, and a round
// highlight while it is pressed when `round` is set.
class ZoneButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ZoneButton(QWidget* parent, bool round = false)
        : QAbstractButton(parent)
        , m_round(round) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Paints nothing in any other state, so the tile's own drawing shows through.
        if (!m_round || !isDown())
            return;
        QPainter p(this);
        paintCheckHighlight(p, rect(), currentScheme());
    }

private:
    bool m_round;
};

} // namespace

TaskTile::TaskTile(const TreeRow& row, const TileFlags& flags, QWidget* parent)
    : QWidget(parent)
    , m_row(row)
    , m_flags(flags) {
    // Without this attribute the widget gets no touch events and the touch cases in `event` would
    // not run.
    setAttribute(Qt::WA_AcceptTouchEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(row.task->title);
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(kLongPressMs);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        // Built when the timer fires and not at the press, since a selection may have begun in
        // between and have turned dragging off.
        const TileModel m = model();
        // Marks the press as spent, so the release that follows does not also count as a tap.
        m_pressUsed = true;
        if (m.longPressDrag)
            startDrag(m_pressGlobal, true);
        else
            longPressTile(this, m_row, m, m_flags);
    });
    m_checkButton = new ZoneButton(this, true);
    connect(m_checkButton, &QAbstractButton::clicked, this,
            [this] { tapTile(this, TileZone::check, m_row, model()); });
    m_chevronButton = new ZoneButton(this);
    connect(m_chevronButton, &QAbstractButton::clicked, this,
            [this] { tapTile(this, TileZone::chevron, m_row, model()); });
    m_handleButton = new ZoneButton(this);
    m_handleButton->setAccessibleName(QString::fromUtf8(kDragHandleLabel));
    m_handleButton->setToolTip(QString::fromUtf8(kDragHandleLabel));
    connect(m_handleButton, &QAbstractButton::pressed, this, [this] {
        // The drag's event filter swallows the mouse release, so the button would not hear of it
        // and would stay pressed; it is released by hand. The drag starts on `pressed`, which
        // carries no position, hence the cursor's.
        m_handleButton->setDown(false);
        startDrag(QCursor::pos(), false);
    });
    // Looked up once, from the parent given here: the tile has to be created under its selection
    // scope, and moving it into another one later is not noticed.
    m_selection = SelectionScope::maybeOf(parent);
    m_fade = SelectionFade(m_selection && m_selection->contains(row.task->id));
    m_fadeTick.setInterval(16);
    connect(&m_fadeTick, &QTimer::timeout, this, [this] {
        // On the first tick after the fade ends the timer stops but the update below still runs,
        // which paints the final level.
        if (!m_fade.running())
            m_fadeTick.stop();
        update();
    });
    if (m_selection)
        connect(m_selection, &Selection::changed, this, [this] {
            if (m_fade.setTarget(m_selection->contains(m_row.task->id)))
                m_fadeTick.start();
            // Needed even if this row's own state is unchanged: the first or last selected row
            // elsewhere switches `selecting`, and with it the handle and the width of the text.
            syncZones();
            update();
        });
    // New inputs can add or remove chips and so change the height, which is why the geometry is
    // announced as well as repainted.
    followTileInputs(this, [this] {
        updateGeometry();
        syncZones();
        update();
    });
    syncZones();
}

// Reads the model as it is now, so callers have to store the new row or flags before calling it.
void TaskTile::syncZones() {
    const TileModel m = model();
    const TileLayout l = layoutTile(m, rect(), font());
    m_checkButton->setGeometry(l.check);
    m_checkButton->setAccessibleName(m.checkLabel());
    m_chevronButton->setVisible(m.hasChildren);
    m_chevronButton->setGeometry(l.chevron);
    m_chevronButton->setAccessibleName(m.chevronLabel());
    m_chevronButton->setToolTip(m.chevronLabel());
    m_handleButton->setVisible(m.showHandle);
    m_handleButton->setGeometry(l.handle);
}

void TaskTile::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    syncZones();
    // The layout keeps the height hint it read at the old width (a tile is made narrow, before
    // its column has its width) as the tile's minimum: a page of tiles would stand taller than
    // its content until something laid it out again.
    if (event->oldSize().width() != width() &&
        heightForWidth(event->oldSize().width()) != heightForWidth(width()))
        updateGeometry();
}

void TaskTile::setRow(const TreeRow& row) {
    m_row = row;
    setAccessibleName(row.task->title);
    syncZones();
    updateGeometry();
    update();
}

// Takes the current time on each call, so a task that falls due turns overdue with the next
// repaint without any change to the row.
TileModel TaskTile::model() const {
    return tileModel(m_row, m_flags, tileInputsFor(this), m_selection, Clock::now());
}

QRect TaskTile::zoneRect(TileZone zone) const {
    return layoutTile(model(), rect(), font()).zoneRect(zone);
}

QSize TaskTile::sizeHint() const {
    // Before the first layout the width may be 0; 360 gives a plausible height until the real
    // width is known.
    const int w = width() > 0 ? width() : 360;
    return QSize(w, heightForWidth(w));
}

int TaskTile::heightForWidth(int width) const {
    return tileHeight(model(), width, font());
}

void TaskTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const TileModel m = model();
    TaskDragController* drag = TaskDragController::current();
    // Only a long-press drag that began on this very tile dims it; a drag by the handle leaves the
    // row at full strength.
    const bool dimmed = drag && drag->fromLongPress() && drag->source() == this;
    // Passes the fade's level, or 0 outside a scope, so the painter does not fall back on the
    // model's flag and a change of selection appears gradually.
    paintTile(p, m, layoutTile(m, rect(), font()), currentScheme(), font(), dimmed ? 0.35 : 1.0,
              m_selection ? m_fade.level() : 0.0);
}

void TaskTile::press(const QPoint& pos, const QPoint& globalPos, Qt::KeyboardModifiers modifiers) {
    const TileModel m = model();
    m_pressZone = layoutTile(m, rect(), font()).zoneAt(pos);
    m_pressPos = pos;
    m_pressGlobal = globalPos;
    m_pressUsed = false;
    if (m_pressZone == TileZone::handle) {
        // Set before the drag starts, so that a release reaching the tile does not tap.
        m_pressUsed = true;
        startDrag(globalPos, false);
        return;
    }
    // Ctrl+click is this press's long press already.
    if (m_pressZone == TileZone::body && !(modifiers & Qt::ControlModifier))
        m_longPress.start();
}

void TaskTile::release(const QPoint& pos, Qt::KeyboardModifiers modifiers) {
    // Stopped before anything else, so a long press cannot fire after the pointer has been lifted.
    m_longPress.stop();
    if (m_pressUsed)
        return;
    const TileModel m = model();
    const TileZone zone = layoutTile(m, rect(), font()).zoneAt(pos);
    // Counts as a tap only when the press and the release hit the same zone: pressing the check
    // and lifting over the title does nothing.
    if (zone == m_pressZone)
        tapTile(this, zone, m_row, m, modifiers);
}

void TaskTile::startDrag(const QPoint& globalPos, bool fromLongPress) {
    // A long press holds the card where it held the row; the handle keeps the pointer's
    // offset from the handle.
    const QPoint grab =
        fromLongPress ? m_pressPos : mapFromGlobal(globalPos) - zoneRect(TileZone::handle).topLeft();
    // Connected so that the tile repaints when the drag ends and loses its dimming; the update
    // below paints the dimming at the start.
    TaskDragController* drag = TaskDragController::start(this, m_row.task, globalPos, grab, fromLongPress);
    if (drag)
        connect(drag, &TaskDragController::ended, this, [this] { update(); });
    update();
}

void TaskTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    press(event->position().toPoint(), event->globalPosition().toPoint(), event->modifiers());
}

void TaskTile::mouseMoveEvent(QMouseEvent* event) {
    // Small tremors are allowed: a shift of (4, 4) adds up to 8 and keeps the long press waiting,
    // (5, 4) gives 9 and stops it. The press can still end as a tap.
    if (m_longPress.isActive() && (event->position().toPoint() - m_pressPos).manhattanLength() > 8)
        m_longPress.stop();
}

void TaskTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    release(event->position().toPoint(), event->modifiers());
}

bool TaskTile::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (touch->points().isEmpty())
            return true;
        // Only the first touch point is followed. It goes through the same `press` and `release`
        // as the mouse, without modifiers.
        const QEventPoint& point = touch->points().first();
        if (event->type() == QEvent::TouchBegin)
            press(point.position().toPoint(), point.globalPosition().toPoint());
        else if (event->type() == QEvent::TouchEnd)
            release(point.position().toPoint());
        else if ((point.position().toPoint() - m_pressPos).manhattanLength() > 8)
            m_longPress.stop();
        // An accepted begin is what makes Qt send the updates and the end of the touch to this
        // widget.
        event->accept();
        return true;
    }
    case QEvent::TouchCancel:
        // No `release` follows a cancelled touch, so it neither taps nor turns into a long press.
        m_longPress.stop();
        return true;
    default:
        return QWidget::event(event);
    }
}

// ---- Empty

Empty::Empty(const QString& title, const QString& message, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("emptyState"));
    // Centred by stretches rather than by aligning the layout: an aligned layout shrinks to its
    // hint, and a wrapping label's hint is narrow, which left orphan words on a wide page.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->setSpacing(8);
    layout->addStretch(1);

    auto* icon = new QWidget(this);
    icon->setFixedSize(48, 48);
    icon->installEventFilter(this);
    icon->setObjectName(QStringLiteral("emptyIcon"));
    // Drawn in the scheme of the moment, so that it follows a theme switch.
    struct IconPainter : QObject {
        bool eventFilter(QObject* o, QEvent* e) override {
            // Replaces the icon widget's painting: true ends the handling of the paint event here,
            // while other events go on to the widget.
            if (e->type() != QEvent::Paint)
                return false;
            auto* w = static_cast<QWidget*>(o);
            QPainter p(w);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(currentScheme().primary, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawEllipse(QRectF(w->rect()).adjusted(4, 4, -4, -4));
            const QPointF c = QRectF(w->rect()).center();
            p.drawPolyline(QPolygonF({c + QPointF(-9, 1), c + QPointF(-3, 7), c + QPointF(10, -6)}));
            return true;
        }
    };
    icon->removeEventFilter(this);
    auto* painter = new IconPainter;
    // The icon owns its painter, so the filter lives exactly as long as the widget it draws.
    painter->setParent(icon);
    icon->installEventFilter(painter);
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    auto* heading = new QLabel(title, this);
    // Plain text, so a title containing markup characters is shown as it was typed; the message
    // below is treated alike.
    heading->setTextFormat(Qt::PlainText);
    setTextStyle(heading, TextStyle::titleMedium);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);

    auto* body = new QLabel(message, this);
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignCenter);
    // A style sheet holds the colour as fixed text, so it has to be written again for each new
    // scheme.
    followTheme(body, [body] {
        body->setStyleSheet(QStringLiteral("color: %1;").arg(currentScheme().outline.name()));
    });
    layout->addWidget(body);
    layout->addStretch(1);
}

} // namespace kelvarin

#include "task_tile.moc"
