#include "ui/kit/date_picker.h"

#include "ui/kit/feedback.h"
#include "ui/kit/overlay_host.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QLocale>
#include <QPromise>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace kelvarin {

namespace {

class DateAnswer {
public:
    DateAnswer() { m_promise.start(); }
    QFuture<std::optional<QDate>> future() { return m_promise.future(); }
    void give(std::optional<QDate> day) {
        if (m_done)
            return;
        m_done = true;
        m_promise.addResult(day);
        m_promise.finish();
    }

private:
    QPromise<std::optional<QDate>> m_promise;
    bool m_done = false;
};

} // namespace

QDate clampDate(QDate initial, QDate first, QDate last) {
    if (!first.isValid() || !last.isValid() || last < first)
        return first;
    if (!initial.isValid() || initial < first)
        return first;
    return initial > last ? last : initial;
}

QFuture<std::optional<QDate>> pickDate(QWidget* context, QDate initial, QDate first, QDate last,
                                       const QString& helpText) {
    auto answer = std::make_shared<DateAnswer>();
    const QDate start = clampDate(initial, first, last);
    const QString title = helpText.isEmpty() ? QStringLiteral("Select date") : helpText;

    PromptRequest request;
    request.kind = PromptRequest::Kind::date;
    request.title = title;
    request.date = start;
    request.first = first;
    request.last = last;
    if (std::optional<PromptAnswer> a = askPromptHook(request)) {
        std::optional<QDate> day;
        if (!a->dismissed && a->date.isValid() && a->date >= first && a->date <= last)
            day = a->date;
        QTimer::singleShot(0, qApp, [answer, day] { answer->give(day); });
        return answer->future();
    }

    OverlayHost* host = OverlayHost::of(context);
    if (!host || !start.isValid()) {
        answer->give(std::nullopt);
        return answer->future();
    }
    auto* card = new DialogCard(title);
    auto* calendar = new QCalendarWidget(card);
    // The app speaks US English, whatever the desktop's locale.
    calendar->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    calendar->setFirstDayOfWeek(Qt::Sunday);
    calendar->setDateRange(first, last);
    calendar->setSelectedDate(start);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setGridVisible(false);
    calendar->setAccessibleName(title);
    card->body()->addWidget(calendar);
    QPushButton* cancel = card->addButton(QStringLiteral("Cancel"));
    QPushButton* ok = card->addButton(QStringLiteral("OK"), true);
    Overlay* overlay = host->open(Overlay::Kind::Dialog, card);
    overlay->setDefaultButton(ok);
    calendar->setFocus(Qt::PopupFocusReason);
    auto choose = [overlay, answer, calendar] {
        answer->give(calendar->selectedDate());
        overlay->finish();
    };
    QObject::connect(ok, &QPushButton::clicked, overlay, choose);
    // Enter or a double click on a day chooses it.
    QObject::connect(calendar, &QCalendarWidget::activated, overlay, choose);
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay, answer] {
        answer->give(std::nullopt);
        overlay->finish();
    });
    QObject::connect(overlay, &Overlay::closed, qApp, [answer] { answer->give(std::nullopt); });
    return answer->future();
}

} // namespace kelvarin
