/*
 * Supplies the calendar views with colours, projected repeats and the time zone caption. Colour
 * work runs on plain 32-bit ARGB numbers: fills are matched or faded channel by channel, and text
 * colours are chosen from luminance. Both `repeatCopies` overloads go through a `RepeatCopyCache`,
 * whose template walks the tasks and asks `copyDays` only for those it has no remembered days for.
 * A view that keeps its cache between calls saves that work; the free functions start with an
 * empty one each time.
 */
#include "ui/calendar/calendar_style.h"

#include "core/date_parser.h"
#include "core/errors.h"
#include "core/recurrence.h"
#include "core/recurrence_exception.h"
#include "ui/theme.h"

#include <QColor>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kelvarin {

const CalendarPalette& CalendarPalette::light() {
    // The values fill the struct's fields in the order the header declares them, so moving a field
    // there silently moves its colour in both palettes.
    static const CalendarPalette p{0xFFFFFFFF, 0xFF1A73E8, 0xFFFFFFFF, 0xFFE8F0FE, 0xFFEA4335,
                                   0xFFDADCE0, 0xFF3C4043, 0xFF70757A, 0xFFF1F3F4};
    return p;
}

const CalendarPalette& CalendarPalette::dark() {
    static const CalendarPalette p{0xFF202124, 0xFF8AB4F8, 0xFF202124, 0xFF2B3A55, 0xFFF28B82,
                                   0xFF3C4043, 0xFFE8EAED, 0xFF9AA0A6, 0xFF2A2B30};
    return p;
}

const CalendarPalette& CalendarPalette::of(const QWidget*) {
    // Every widget follows the one applied scheme; the context is where a per-window theme
    // would be read.
    return currentScheme().isDark() ? dark() : light();
}

const std::array<quint32, 11>& CalendarPalette::eventColours() {
    static const std::array<quint32, 11> colours{0xFFD50000, 0xFFE67C73, 0xFFF4511E, 0xFFF6BF26,
                                                 0xFF33B679, 0xFF0B8043, 0xFF039BE5, 0xFF3F51B5,
                                                 0xFF7986CB, 0xFF8E24AA, 0xFF616161};
    return colours;
}

quint32 CalendarPalette::eventColour(quint32 colour) {
    const auto channel = [](quint32 c, int shift) { return double((c >> shift) & 0xFF); };
    quint32 best = eventColours().front();
    // A squared distance is never negative, so -1 marks that no candidate has been measured yet.
    double bestDistance = -1;
    for (const quint32 candidate : eventColours()) {
        double d = 0;
        for (const int shift : {16, 8, 0}) {
            const double delta = channel(colour, shift) - channel(candidate, shift);
            // The root is left out because it would not change which distance is smallest. Black
            // lands on 0xFF0B8043 with 121 + 16384 + 4489 = 20994, ahead of the grey 0xFF616161
            // with 28227.
            d += delta * delta;
        }
        // Strictly nearer only: on a tie the earlier colour stays.
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = candidate;
        }
    }
    return best;
}

namespace {

double luminanceOf(quint32 colour) {
    const auto linear = [colour](int shift) {
        const double c = double((colour >> shift) & 0xFF) / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(16) + 0.7152 * linear(8) + 0.0722 * linear(0);
}

} // namespace

double CalendarPalette::contrast(quint32 a, quint32 b) {
    const double la = luminanceOf(a);
    const double lb = luminanceOf(b);
    // The order of the arguments does not matter. Black against white gives 1.05 / 0.05 = 21, and
    // two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

CalendarPalette::CopyLook CalendarPalette::copyLook(quint32 fill, quint32 background) {
    constexpr double kFade = 0.55;
    const auto mix = [&](int shift) {
        const double over = double((fill >> shift) & 0xFF);
        const double under = double((background >> shift) & 0xFF);
        // The weights add up to 1, so a result stays within 0 to 255 and cannot spill into the
        // next channel when shifted. 0xFFD50000 over white gives red 213 * 0.55 + 255 * 0.45 =
        // 231.9, rounded to 232, and the whole colour 0xFFE87373.
        return quint32(std::lround(over * kFade + under * (1 - kFade))) << shift;
    };
    const quint32 faded = 0xFF000000u | mix(16) | mix(8) | mix(0);
    // Black and white cross at a contrast of about 4.58, so the better one always reaches 4.5.
    const quint32 black = 0xFF000000u;
    const quint32 white = 0xFFFFFFFFu;
    return CopyLook{faded, contrast(faded, black) >= contrast(faded, white) ? black : white};
}

quint32 CalendarPalette::onColour(quint32 colour) {
    const auto linear = [colour](int shift) {
        const double c = double((colour >> shift) & 0xFF) / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double luminance = 0.2126 * linear(16) + 0.7152 * linear(8) + 0.0722 * linear(0);
    // 0xFFF6BF26 has a luminance of about 0.57 and gets the dark text; 0xFF33B679 has about 0.36
    // and gets white.
    return luminance > 0.4 ? 0xFF202124 : 0xFFFFFFFF;
}

namespace {

// The days of one task's copies inside [first, last] after today; empty when it has none.
QStringList copyDays(const Task& task, const QString& first, const QDate& last, const QString& today,
                     const QDateTime& now) {
    QStringList out;
    if (!task.recurrence || task.recurrence->isEmpty() || !task.dueDate)
        return out;
    const std::optional<QDate> due = parseIsoDate(*task.dueDate);
    if (!due)
        return out;
    std::optional<Recurrence> rule;
    try {
        rule = parseRecurrence(*task.recurrence, now);
    } catch (const RecurrenceException&) {
        return out; // an unreadable rule projects nothing; the task itself still shows
    }
    for (const QDate& d : occurrencesBetween(*rule, *due, last)) {
        const QString day = d.toString(Qt::ISODate);
        // ISO days have a fixed width with the year first, so comparing the texts compares the
        // dates. With today at 2025-03-10, an occurrence on the 10th is skipped and one on the
        // 11th is kept.
        if (day < first || day <= today)
            continue;
        out.append(day);
    }
    return out;
}

} // namespace

QList<RepeatCopy> repeatCopies(const QList<Task>& tasks, const QStringList& days, const QDateTime& now) {
    RepeatCopyCache once;
    return once.copies(tasks, days, now);
}

QList<RepeatCopy> repeatCopies(const TaskList& tasks, const QStringList& days, const QDateTime& now) {
    RepeatCopyCache once;
    return once.copies(tasks, days, now);
}

QList<RepeatCopy> RepeatCopyCache::copies(const QList<Task>& tasks, const QStringList& days,
                                          const QDateTime& now) {
    return copiesOf(tasks, days, now);
}

QList<RepeatCopy> RepeatCopyCache::copies(const TaskList& tasks, const QStringList& days,
                                          const QDateTime& now) {
    return copiesOf(tasks, days, now);
}

template <class List>
QList<RepeatCopy> RepeatCopyCache::copiesOf(const List& tasks, const QStringList& days, const QDateTime& now) {
    // Reset on each call, even one that returns early, so `lastMisses` speaks of the latest call
    // alone.
    m_misses = 0;
    QList<RepeatCopy> out;
    if (days.isEmpty()) {
        m_days.clear();
        return out;
    }
    const QString first = days.first();
    const QString lastText = days.last();
    const std::optional<QDate> last = parseIsoDate(lastText);
    const QString today = now.date().toString(Qt::ISODate);
    QHash<Key, QStringList> kept;
    for (const Task& task : tasks) {
        if (!task.recurrence || task.recurrence->isEmpty() || !task.dueDate || !last)
            continue;
        // Today is part of the key because `copyDays` drops days up to today; after midnight the
        // remembered days no longer match and are worked out again.
        Key key{task.id, *task.recurrence, *task.dueDate, first, lastText, today};
        auto found = m_days.constFind(key);
        QStringList taskDays;
        if (found != m_days.constEnd()) {
            taskDays = *found;
        } else {
            ++m_misses;
            taskDays = copyDays(task, first, *last, today, now);
        }
        // Only the days come from the cache. The task is taken from the current list, so a changed
        // title shows even when its days were remembered.
        for (const QString& day : std::as_const(taskDays))
            out.append(RepeatCopy{task, day});
        // Empty day lists are stored too, so a rule without copies in the range is not parsed
        // again. The insert follows the loop above because it moves `taskDays` away.
        kept.insert(std::move(key), std::move(taskDays));
    }
    m_days = std::move(kept);
    return out;
}

QString zoneLabel(const QDateTime& time) {
    const int minutes = time.offsetFromUtc() / 60;
    const int whole = std::abs(minutes);
    // The sign is read from the minutes, since the whole hours of an offset of -30 minutes are 0
    // and carry none. An offset of -12600 seconds is -210 minutes and gives GMT-3:30.
    QString out = QStringLiteral("GMT") + (minutes < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
                  QString::number(whole / 60);
    if (whole % 60 != 0)
        out += QLatin1Char(':') + QStringLiteral("%1").arg(whole % 60, 2, 10, QLatin1Char('0'));
    return out;
}

} // namespace kelvarin
