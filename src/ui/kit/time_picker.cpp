#include "ui/kit/time_picker.h"

#include "core/date_parser.h"
#include "ui/kit/feedback.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/widgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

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

QSpinBox* clockSpin(QWidget* parent, int min, int max, int value, const QString& name) {
    auto* spin = new TwoDigitSpinBox(parent);
    spin->setRange(min, max);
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

// Given once; destroyed unanswered (its overlay went with the window) it answers none, so
// that no waiter wakes on a cancelled future.
class Answer {
public:
    Answer() { m_promise.start(); }
    ~Answer() { give(std::nullopt); }
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    [[nodiscard]] QFuture<std::optional<int>> future() { return m_promise.future(); }
    void give(std::optional<int> value) {
        if (m_done)
            return;
        m_done = true;
        m_promise.addResult(value);
        m_promise.finish();
    }

private:
    QPromise<std::optional<int>> m_promise;
    bool m_done = false;
};

} // namespace

QFuture<std::optional<int>> pickTimeOfDay(QWidget* context, int initial, bool use24h) {
    using R = std::optional<int>;
    auto answer = std::make_shared<Answer>();
    initial = std::clamp(initial, 0, 24 * 60 - 1);
    const QString title = QStringLiteral("Select time");

    PromptRequest request;
    request.kind = PromptRequest::Kind::text;
    request.title = title;
    request.action = QStringLiteral("OK");
    request.hint = QStringLiteral("HH:MM");
    request.initial = formatTime(initial);
    if (std::optional<PromptAnswer> a = askPromptHook(request)) {
        // From the event loop, as a real dialog answers.
        const R value = a->dismissed ? R() : parseClock(a->text.trimmed());
        QTimer::singleShot(0, qApp, [answer, value] { answer->give(value); });
        return answer->future();
    }
    OverlayHost* host = OverlayHost::of(context);
    if (!host) {
        answer->give(R());
        return answer->future();
    }
    const int hour = initial / 60;
    const int minute = initial % 60;
    auto* card = new DialogCard(title);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    QSpinBox* hours = use24h
                          ? clockSpin(card, 0, 23, hour, QStringLiteral("Hour"))
                          : clockSpin(card, 1, 12, hour % 12 == 0 ? 12 : hour % 12, QStringLiteral("Hour"));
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
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay, answer] {
        answer->give(R());
        overlay->finish();
    });
    QObject::connect(ok, &QPushButton::clicked, overlay, [overlay, answer, hours, minutes, half] {
        int h = hours->value();
        if (half)
            h = h % 12 + (half->current() == 1 ? 12 : 0);
        answer->give(R(h * 60 + minutes->value()));
        overlay->finish();
    });
    QObject::connect(overlay, &Overlay::closed, qApp, [answer] { answer->give(R()); });
    return answer->future();
}

} // namespace kelvarin

#include "time_picker.moc"
