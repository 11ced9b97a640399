/*
 * Shows a month calendar in an overlay dialog and turns the button that closes it into the answer
 * of a future. pickDate settles the opening day through clampDate before it builds any widget,
 * then hands styleCalendar to followTheme so the calendar's colours go with the theme. Clicks,
 * keys and a test's prompt answer all end in the same callback, which reads the day from the
 * calendar itself, so the selection is the only state they share.
 */
#include "ui/kit/date_picker.h"

#include "ui/kit/feedback.h"
#include "ui/kit/icons.h"
#include "ui/kit/once_answer.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/theme_follow.h"
#include "ui/theme.h"

#include <QCalendarWidget>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvarin {

// The result is invalid only when `first` is, which is the case pickDate tests for. With a range
// of 10 to 20 March, 5 March gives the 10th, 25 March the 20th, and both end days come back as
// they are.
QDate clampDate(QDate initial, QDate first, QDate last) {
    if (!first.isValid() || !last.isValid() || last < first)
        return first;
    if (!initial.isValid() || initial < first)
        return first;
    return initial > last ? last : initial;
}

// The colours are written into the style sheet, icons and text formats as fixed values, so this
// has to run again whenever the scheme changes.
void styleCalendar(QCalendarWidget* calendar) {
    const ColorScheme& s = currentScheme();
    // HexArgb keeps the alpha channel, without which the 8% hover tint and the 38% disabled ink
    // would turn opaque.
    const auto css = [](const QColor& c) { return c.name(QColor::HexArgb); };
    calendar->setStyleSheet(
        QStringLiteral(
            "QWidget#qt_calendar_navigationbar { background: %1; }"
            "QCalendarWidget QToolButton { color: %2; background: transparent; border: none;"
            " border-radius: 16px; padding: 4px 10px; font-weight: 600; }"
            "QCalendarWidget QToolButton:hover { background: %3; }"
            "QCalendarWidget QToolButton::menu-indicator { image: none; width: 0px; }"
            "QCalendarWidget QSpinBox { color: %2; background: %4; border: 1px solid %5; border-radius: 4px;"
            " selection-background-color: %6; selection-color: %7; }"
            "QCalendarWidget QAbstractItemView:enabled { color: %2; background: %1; outline: 0;"
            " selection-background-color: %6; selection-color: %7; }"
            "QCalendarWidget QAbstractItemView:disabled { color: %8; }"
            "QCalendarWidget QMenu { color: %2; background: %9; }"
            "QCalendarWidget QMenu::item:selected { background: %3; }")
            .arg(css(s.surfaceContainerHigh), css(s.onSurface), css(withAlpha(s.onSurface, 0.08)),
                 css(s.surfaceContainerHighest), css(s.outline), css(s.primary), css(s.onPrimary),
                 css(withAlpha(s.onSurface, 0.38)), css(s.surfaceContainer)));
    // These are the object names Qt gives its own month buttons. A button that is not found is
    // skipped and the rest of the styling still applies.
    const std::pair<const char*, Icon> arrows[] = {{"qt_calendar_prevmonth", Icon::chevronLeft},
                                                   {"qt_calendar_nextmonth", Icon::chevronRight}};
    for (const auto& [name, icon] : arrows) {
        if (auto* b = calendar->findChild<QToolButton*>(QString::fromLatin1(name))) {
            b->setIcon(makeIcon(icon, s.onSurfaceVariant, 24));
            b->setIconSize(QSize(24, 24));
        }
    }
    // Weekends in the weekdays' ink (the toolkit's own red reads poorly on a dark card).
    QTextCharFormat day;
    day.setForeground(s.onSurface);
    for (Qt::DayOfWeek d : {Qt::Saturday, Qt::Sunday})
        calendar->setWeekdayTextFormat(d, day);
    QTextCharFormat head;
    head.setForeground(s.onSurfaceVariant);
    head.setBackground(s.surfaceContainerHigh);
    calendar->setHeaderTextFormat(head);
}

QFuture<std::optional<QDate>> pickDate(QWidget* context, QDate initial, QDate first, QDate last,
                                       int weekStart, const QString& helpText) {
    using R = std::optional<QDate>;
    auto answer = makeAnswer<R>();
    const QDate start = clampDate(initial, first, last);
    const QString title = helpText.isEmpty() ? QStringLiteral("Select date") : helpText;
    OverlayHost* host = OverlayHost::of(context);
    // Without a window or a valid start day the future is answered at once, before the card
    // exists, so nothing has to be cleaned up.
    if (!host || !start.isValid()) {
        answer->give(R());
        return answer->future();
    }
    auto* card = new DialogCard(title);
    auto* calendar = new QCalendarWidget(card);
    // The app speaks US English, whatever the desktop's locale.
    calendar->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    // Qt::DayOfWeek also counts Monday as 1 to Sunday as 7, so the setting casts directly. Other
    // values, such as 0 or 8, fall back to Monday.
    calendar->setFirstDayOfWeek(Qt::DayOfWeek(weekStart >= 1 && weekStart <= 7 ? weekStart : 1));
    calendar->setDateRange(first, last);
    calendar->setSelectedDate(start);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setGridVisible(false);
    calendar->setAccessibleName(title);
    followTheme(calendar, [calendar] { styleCalendar(calendar); });
    card->body()->addWidget(calendar);
    QPushButton* cancel = card->addButton(QStringLiteral("Cancel"));
    QPushButton* ok = card->addButton(QStringLiteral("OK"), true);
    Overlay* overlay = host->open(Overlay::Kind::Dialog, card);
    overlay->setDefaultButton(ok);
    // Focus starts on the calendar so that the arrow keys move the day at once.
    calendar->setFocus(Qt::PopupFocusReason);
    // Enter or a double click on a day chooses it.
    QObject::connect(calendar, &QCalendarWidget::activated, ok, &QPushButton::click);

    PromptRequest request;
    request.kind = PromptRequest::Kind::date;
    request.title = title;
    request.date = start;
    request.first = first;
    request.last = last;
    // The callbacks below can outlive the calendar. This pointer turns null when it is destroyed,
    // and they then refuse the day or answer none.
    QPointer<QCalendarWidget> shown = calendar;
    // The calendar would move a day outside its range to the nearest end; no user can choose one.
    const FillInputs setDay = [shown](const PromptAnswer& a) {
        if (!shown || !a.date.isValid() || a.date < shown->minimumDate() || a.date > shown->maximumDate())
            return false;
        shown->setSelectedDate(a.date);
        return true;
    };
    // OK stands at position 1 in the button list, and only that index answers a day, so a change
    // of button order must change the test in the callback too. The day is read at the moment of
    // the press, whichever way it was selected.
    answerByButtons(
        overlay, request, {cancel, ok}, 1,
        [answer, shown](int i) { answer->give(i == 1 && shown ? R(shown->selectedDate()) : R()); }, setDay);
    return answer->future();
}

} // namespace kelvarin
