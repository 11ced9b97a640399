/*
 * Turns a start value in minutes into hour and minute fields on a dialog card, and turns the
 * fields back into minutes when OK is pressed. The result travels through one shared answer
 * object, whose future is returned while the dialog is still open. The fields can also be filled
 * from clock text, so an answer given that way is read back by the same code as one set by hand.
 */
#include "ui/kit/time_picker.h"

#include "core/date_parser.h"
#include "ui/kit/feedback.h"
#include "ui/kit/once_answer.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvarin {

namespace {

// Minutes shown with two digits ("05").
class TwoDigitSpinBox : public QSpinBox {
    Q_OBJECT
public:
    using QSpinBox::QSpinBox;

protected:
    [[nodiscard]] QString textFromValue(int value) const override {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    }
};

// The hour as the 12-hour clock shows it (0 and 12 as 12).
int twelveHour(int hour) {
    // 13 gives 1, while 0 and 12 both leave 0 and become 12, so the result stays in the 1 to 12
    // range of the hour field.
    return hour % 12 == 0 ? 12 : hour % 12;
}

QSpinBox* clockSpin(QWidget* parent, int min, int max, int value, const QString& name) {
    auto* spin = new TwoDigitSpinBox(parent);
    spin->setRange(min, max);
    // A step up from 59 lands on 0, and the other field does not change with it.
    spin->setWrapping(true);
    spin->setValue(value);
    spin->setAlignment(Qt::AlignCenter);
    spin->setAccessibleName(name);
    spin->setMinimumWidth(72);
    QFont font = spin->font();
    font.setPixelSize(28);
    spin->setFont(font);
    return spin;
}

} // namespace

QFuture<std::optional<int>> pickTimeOfDay(QWidget* context, int initial, bool use24h) {
    using R = std::optional<int>;
    auto answer = makeAnswer<R>();
    // Keeps the start within one day: 1500 becomes 1439, shown as 23:59, and a negative value
    // becomes midnight.
    initial = std::clamp(initial, 0, 24 * 60 - 1);
    const QString title = QStringLiteral("Select time");
    OverlayHost* host = OverlayHost::of(context);
    if (!host) {
        // With no host to open the dialog in, the future is answered at once with no value, just
        // as Cancel does.
        answer->give(R());
        return answer->future();
    }
    const int hour = initial / 60;
    const int minute = initial % 60;
    auto* card = new DialogCard(title);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    QSpinBox* hours = use24h ? clockSpin(card, 0, 23, hour, QStringLiteral("Hour"))
                             : clockSpin(card, 1, 12, twelveHour(hour), QStringLiteral("Hour"));
    QSpinBox* minutes = clockSpin(card, 0, 59, minute, QStringLiteral("Minute"));
    auto* colon = new QLabel(QStringLiteral(":"), card);
    QFont big = colon->font();
    big.setPixelSize(28);
    colon->setFont(big);
    row->addStretch(1);
    row->addWidget(hours);
    row->addWidget(colon);
    row->addWidget(minutes);
    SegmentedChoice* half = nullptr;
    if (!use24h) {
        // Index 1 is PM, which the reading and filling below rely on; hour 12 starts as PM and
        // hour 0 as AM.
        half = new SegmentedChoice({QStringLiteral("AM"), QStringLiteral("PM")}, hour >= 12 ? 1 : 0, card);
        row->addSpacing(8);
        row->addWidget(half);
    }
    row->addStretch(1);
    card->body()->addLayout(row);
    QPushButton* cancel = card->addButton(QStringLiteral("Cancel"));
    QPushButton* ok = card->addButton(QStringLiteral("OK"), true);
    Overlay* overlay = host->open(Overlay::Kind::Dialog, card);
    overlay->setDefaultButton(ok);
    hours->setFocus(Qt::PopupFocusReason);
    hours->selectAll();

    PromptRequest request;
    request.kind = PromptRequest::Kind::text;
    request.title = title;
    request.action = QStringLiteral("OK");
    request.hint = QStringLiteral("HH:MM");
    request.initial = formatTime(initial);
    QPointer<QSpinBox> h = hours;
    QPointer<QSpinBox> m = minutes;
    QPointer<SegmentedChoice> pm = half;
    // A null `pm` can mean the 24-hour format or a destroyed widget; this flag tells the two
    // apart.
    const bool twelve = half != nullptr;
    const FillInputs setClock = [h, m, pm, twelve](const PromptAnswer& a) {
        const std::optional<int> value = parseClock(a.text.trimmed());
        if (!value || !h || !m || (twelve && !pm))
            return false;
        // For 21:30 the value is 1290: the 12-hour field gets 9, the minutes 30, and 1290 >= 720
        // picks PM.
        h->setValue(twelve ? twelveHour(*value / 60) : *value / 60);
        m->setValue(*value % 60);
        if (pm)
            pm->setCurrent(*value >= 12 * 60 ? 1 : 0);
        return true;
    };
    answerByButtons(
        overlay, request, {cancel, ok}, 1,
        [answer, h, m, pm](int i) {
            if (i != 1 || !h || !m) {
                answer->give(R());
                return;
            }
            int hour = h->value();
            // The remainder turns 12 into 0 before the half is added: 12 AM gives 0, 12 PM gives
            // 12 and 9 PM gives 21.
            if (pm)
                hour = hour % 12 + (pm->current() == 1 ? 12 : 0);
            answer->give(R(hour * 60 + m->value()));
        },
        setClock);
    return answer->future();
}

} // namespace kelvarin

#include "time_picker.moc"
