/*
 * Shows a keypad over the app and turns taps into unlock attempts. A key click reaches a
 * LockScreen method, which lets LockPad decide what changes and then calls render() to copy the
 * pad's state into the widgets. Submitting hands the digits to AppLock, and its later answer comes
 * back through LockPad::answered() or LockPad::failed(). The wait after too many tries is not
 * stored here: it is read from the lock each time and passed to the pad. The lock's changed signal
 * and a one-second timer also lead to render(), so the countdown moves without a tap.
 */
#include "ui/settings/lock_screen.h"

#include "ui/kit/after_frame.h"
#include "ui/kit/theme_follow.h"
#include "ui/settings/settings_texts.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace kelvarin {

namespace {

const QString kWrongPin = QStringLiteral("Wrong PIN");

// With `none` a key draws its text; the other values replace the text with a drawing.
enum class KeyIcon { none, fingerprint, backspace };

// Both drawings are laid out on a grid of 28 units that `at` maps into the box. The scale comes
// from the width alone, so the box has to be square; PadKey passes 28 by 28, which makes one unit
// one pixel.
void paintKeyIcon(QPainter& p, KeyIcon icon, const QRectF& box, const QColor& color) {
    QPen pen(color, 2.2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const double s = box.width() / 28.0;
    const auto at = [&](double x, double y) { return QPointF(box.left() + x * s, box.top() + y * s); };
    if (icon == KeyIcon::backspace) {
        QPainterPath body;
        body.moveTo(at(9, 6));
        body.lineTo(at(25, 6));
        body.lineTo(at(25, 22));
        body.lineTo(at(9, 22));
        body.lineTo(at(2, 14));
        body.closeSubpath();
        p.drawPath(body);
        p.drawLine(at(13, 10), at(20, 18));
        p.drawLine(at(20, 10), at(13, 18));
    } else if (icon == KeyIcon::fingerprint) {
        // Nested arcs, open at the bottom.
        for (int i = 0; i < 4; ++i) {
            const double r = (4 + i * 3) * s;
            const QRectF arc(box.center().x() - r, box.center().y() - r, 2 * r, 2 * r);
            // drawArc takes angles in sixteenths of a degree, hence the factors of 16. Over the
            // four rounds the radius grows 4, 7, 10, 13 units and the span 140, 160, 180, 200
            // degrees.
            p.drawArc(arc, (200 - i * 10) * 16, (140 + i * 20) * 16);
        }
        p.drawLine(at(14, 13), at(14, 22));
    }
}

// One key: a cell of 88 by 72 with a round touch area of radius 36 in its centre.
class PadKey : public QAbstractButton {
    Q_OBJECT
public:
    PadKey(const QString& label, KeyIcon icon, const QString& tooltip, QWidget* parent)
        : QAbstractButton(parent)
        , m_icon(icon) {
        setText(label);
        // Icon keys have no text, so their tooltip is also the only name a screen reader gets;
        // digit keys fall back to the digit.
        const QString tip = !tooltip.isEmpty() ? tooltip : label;
        setToolTip(tip);
        setAccessibleName(tip);
        setFixedSize(LockScreen::kKeyWidth, LockScreen::kKeyHeight);
        setCursor(Qt::PointingHandCursor);
        // A click leaves the focus where it is; the keys take it through Tab only.
        setFocusPolicy(Qt::TabFocus);
        // Makes Qt repaint the key when the pointer enters or leaves, which the underMouse() test
        // in paintEvent relies on.
        setAttribute(Qt::WA_Hover);
        setFont(fontFor(TextStyle::headlineSmall, font()));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme& s = currentScheme();
        const QPointF c = QRectF(rect()).center();
        // The round highlight is stronger while pressed (0.12) than on hover or keyboard focus
        // (0.08). Its radius of 36 is half the key's height of 72, so it just fits the cell.
        if (isDown() || underMouse() || hasKeyboardFocus(this)) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(s.onSurface, isDown() ? 0.12 : 0.08));
            p.drawEllipse(c, 36, 36);
        }
        const QColor ink = isEnabled() ? s.onSurface : withAlpha(s.onSurface, 0.38);
        if (m_icon != KeyIcon::none) {
            paintKeyIcon(p, m_icon, QRectF(c.x() - 14, c.y() - 14, 28, 28), ink);
            return;
        }
        p.setPen(ink);
        p.drawText(QRectF(c.x() - 32, c.y() - 32, 64, 64), Qt::AlignCenter, text());
    }

private:
    KeyIcon m_icon;
};

// The row of dots: one per entered digit, at least 4; the entered ones filled.
class Dots : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDot = 14;
    static constexpr int kGap = 12;

    explicit Dots(QWidget* parent)
        : QWidget(parent) {
        setFixedHeight(kDot + 4);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Expects filled to be at most count; LockPad's dotCount() and filledDots() keep to that.
    void set(int count, int filled) {
        m_count = count;
        m_filled = filled;
        setAccessibleName(QString::number(filled) + QStringLiteral(" digits entered"));
        update();
    }
    [[nodiscard]] int count() const { return m_count; }
    [[nodiscard]] int filled() const { return m_filled; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme& s = currentScheme();
        // There is one gap fewer than dots: 4 dots take 4 * 14 + 3 * 12 = 92 pixels, and the full
        // 12 take 168 + 132 = 300, which still fits the column's maximum of 360.
        const int total = m_count * kDot + (m_count - 1) * kGap;
        double x = (width() - total) / 2.0;
        const double y = (height() - kDot) / 2.0;
        for (int i = 0; i < m_count; ++i) {
            p.setPen(QPen(s.outline, 1));
            p.setBrush(i < m_filled ? QBrush(s.primary) : QBrush(Qt::NoBrush));
            // The half-pixel inset keeps the 1-pixel outline inside the dot's 14 pixels instead of
            // spilling over its edge.
            p.drawEllipse(QRectF(x + 0.5, y + 0.5, kDot - 1, kDot - 1));
            x += kDot + kGap;
        }
    }

private:
    int m_count = 4;
    int m_filled = 0;
};

// A padlock drawn on fixed coordinates in a 40 by 40 widget, in the theme's primary colour.
class LockIcon : public QWidget {
    Q_OBJECT
public:
    explicit LockIcon(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(40, 40);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = currentScheme().primary;
        QPen pen(c, 3.5);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // The upper half of an ellipse whose centre lies at y = 5 + 18 / 2 = 14. The two straight
        // legs start at that height and run down to 18, the top of the body.
        p.drawArc(QRectF(12, 5, 16, 18), 0, 180 * 16);
        p.drawLine(QPointF(12, 14), QPointF(12, 18));
        p.drawLine(QPointF(28, 14), QPointF(28, 18));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(7, 18, 26, 19), 4, 4);
        // The keyhole is painted in the surface colour, the same as the screen's background, so it
        // looks like a hole. It has to come after the body.
        p.setBrush(currentScheme().surface);
        p.drawEllipse(QPointF(20, 27.5), 3, 3);
    }
};

} // namespace

// ---- LockPad

bool LockPad::press(QChar digit, int waitSeconds) {
    // isDigit() also accepts decimal digits of other scripts, such as U+0663; the comparison with
    // '9' leaves only 0 to 9. A refused digit changes neither the digits nor the message.
    if (waitSeconds > 0 || m_digits.size() >= kMaxDigits || !digit.isDigit() || digit.unicode() > '9')
        return false;
    m_digits.append(digit);
    m_error.clear();
    return true;
}

void LockPad::erase() {
    if (!m_digits.isEmpty())
        m_digits.chop(1);
}

bool LockPad::canSubmit(int waitSeconds) const {
    return waitSeconds <= 0 && m_digits.size() >= kMinDigits;
}

void LockPad::answered(UnlockResult result, int waitSeconds, bool keyringRuns) {
    // Cleared before looking at the result, so every answer, a wrong PIN included, leaves an empty
    // pad for the next try.
    m_digits.clear();
    switch (result) {
    case UnlockResult::ok:
    case UnlockResult::waiting:
        // No text is needed for `waiting`: message() builds the countdown from the lock's wait.
        m_error.clear();
        break;
    case UnlockResult::wrong:
        // The wait passed in must be the one after the attempt, so that a wrong PIN that has just
        // started a wait is seen here.
        if (waitSeconds > 0)
            m_error.clear();
        else
            m_error = kWrongPin;
        break;
    default:
        // The lock could not read its PIN record: it stays locked, and the next submit asks again.
        m_error = uncheckablePinText(QString(), keyringRuns);
        break;
    }
}

void LockPad::failed(const QString& why, bool keyringRuns) {
    m_digits.clear();
    m_error = uncheckablePinText(why, keyringRuns);
}

int LockPad::dotCount() const {
    // No digits still give 4 dots, and 6 digits give 6. The cast gives both arguments of std::max
    // the same type.
    return std::max(kMinDigits, int(m_digits.size()));
}

QString LockPad::message(int waitSeconds) const {
    // The countdown goes before a stored error and does not erase it.
    if (waitSeconds > 0)
        return QStringLiteral("Too many tries. Wait ") + QString::number(waitSeconds) + QStringLiteral(" s.");
    return m_error;
}

// Without a keyring service `why` is not used, since starting the service is what the user has to
// do first.
QString uncheckablePinText(const QString& why, bool keyringRuns) {
    QString text = QStringLiteral("The PIN cannot be checked right now");
    if (!keyringRuns)
        return text +
               QStringLiteral(": no keyring service is running. Start the system keyring, then try "
                              "again. If you forgot the PIN, ") +
               settings_text::pinWayBack() + QStringLiteral(".");
    // Only the first line of the reason fits the message: "Locked\ndetails" ends up as "The PIN
    // cannot be checked right now: Locked". A blank reason gets the general advice instead.
    const QString reason = why.trimmed().section(QLatin1Char('\n'), 0, 0);
    text += reason.isEmpty()
                ? QStringLiteral(": the system keyring cannot be read. Unlock it, then try again.")
                : QStringLiteral(": ") + reason;
    return text;
}

// ---- LockScreen

LockScreen::LockScreen(QWidget* parent, AppLock& lock)
    : QWidget(parent)
    , m_lock(lock) {
    setObjectName(QStringLiteral("lockScreen"));
    // A child widget does not paint its background by default; without this the app underneath
    // would show through the lock screen.
    setAutoFillBackground(true);
    setThemedColor(this, QPalette::Window, &ColorScheme::surface);
    auto* outer = new QVBoxLayout(this);
    // Equal stretches above and below keep the column centred vertically.
    outer->addStretch(1);
    auto* column = new QWidget(this);
    column->setMaximumWidth(360);
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(16);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    layout->addWidget(new LockIcon(column), 0, Qt::AlignHCenter);
    auto* title = new QLabel(QStringLiteral("Vemra is locked"), column);
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    setTextStyle(title, TextStyle::titleLarge);
    layout->addWidget(title);

    m_dots = new Dots(column);
    m_dots->setObjectName(QStringLiteral("lockDots"));
    layout->addWidget(m_dots);

    m_message = new QLabel(column);
    m_message->setObjectName(QStringLiteral("lockMessage"));
    setThemedColor(m_message, QPalette::WindowText, &ColorScheme::error);
    // The message can carry the text of an exception, so any markup in it must show as plain
    // characters.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    // One line for the short messages; the keyring's answer may take more.
    m_message->setMinimumHeight(36);
    setTextStyle(m_message, TextStyle::bodyMedium);
    layout->addWidget(m_message);

    auto* keypad = new QWidget(column);
    auto* grid = new QGridLayout(keypad);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    for (int i = 0; i < 9; ++i) {
        // Counts up from '1', so i = 7 is the digit 8, placed in row 7 / 3 = 2 and column 7 % 3 =
        // 1.
        const QChar digit(u'1' + i);
        auto* key = new PadKey(QString(digit), KeyIcon::none, {}, keypad);
        connect(key, &QAbstractButton::clicked, this, [this, digit] { press(digit); });
        grid->addWidget(key, i / 3, i % 3);
    }
    auto* fingerprint =
        new PadKey({}, KeyIcon::fingerprint, QStringLiteral("Use fingerprint or face"), keypad);
    connect(fingerprint, &QAbstractButton::clicked, this, &LockScreen::biometric);
    m_fingerprint = fingerprint;
    // The empty cell keeps its size when the key is hidden.
    QSizePolicy keep = fingerprint->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    fingerprint->setSizePolicy(keep);
    grid->addWidget(fingerprint, 3, 0);
    auto* zero = new PadKey(QStringLiteral("0"), KeyIcon::none, {}, keypad);
    connect(zero, &QAbstractButton::clicked, this, [this] { press(u'0'); });
    grid->addWidget(zero, 3, 1);
    auto* del = new PadKey({}, KeyIcon::backspace, QStringLiteral("Delete"), keypad);
    connect(del, &QAbstractButton::clicked, this, &LockScreen::erase);
    grid->addWidget(del, 3, 2);
    layout->addWidget(keypad, 0, Qt::AlignHCenter);

    m_unlock = new QPushButton(QStringLiteral("Unlock"), column);
    m_unlock->setAccessibleName(QStringLiteral("Unlock"));
    m_unlock->setProperty("kind", QStringLiteral("filled"));
    m_unlock->setMinimumHeight(40);
    connect(m_unlock, &QPushButton::clicked, this, &LockScreen::submit);
    layout->addWidget(m_unlock);

    connect(&m_lock, &AppLock::changed, this, &LockScreen::render);
    // The countdown steps down by itself, and "Unlock" comes back when the wait ends.
    m_tick = new QTimer(this);
    m_tick->setInterval(1000);
    connect(m_tick, &QTimer::timeout, this, &LockScreen::tick);
    m_tick->start();
    // Fills the dots, the message and the button states before the first paint; until then they
    // hold only their defaults.
    render();
}

void LockScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The biometric prompt is offered by itself once per screen. If biometrics are off at this
    // show, the flag stays unset and a later show can still offer it.
    if (m_offeredBiometric || !m_lock.biometricOn())
        return;
    m_offeredBiometric = true;
    // The screen may be destroyed before the next frame, so the callback checks the pointer first.
    QPointer<LockScreen> self(this);
    afterNextFrame(this, [self] {
        if (self)
            self->biometric();
    });
}

void LockScreen::tick() {
    // m_showedWait brings one more render after the wait has reached 0, which removes the last
    // countdown text and enables "Unlock" again if enough digits are entered. That render resets
    // the flag, and later ticks do nothing.
    if (m_lock.waitSeconds() > 0 || m_showedWait)
        render();
}

void LockScreen::press(QChar digit) {
    // Haptics are a no-op on this desktop: a taken digit changes only the screen.
    if (m_pad.press(digit, m_lock.waitSeconds()))
        render();
}

void LockScreen::erase() {
    m_pad.erase();
    render();
}

void LockScreen::submit() {
    // m_checking lets one check run at a time; render() also disables the button while it is set.
    if (m_checking || !m_pad.canSubmit(m_lock.waitSeconds()))
        return;
    m_checking = true;
    render();
    QPointer<LockScreen> self(this);
    m_lock.unlock(m_pad.digits())
        .then(this,
              [self](UnlockResult result) {
                  if (!self)
                      return;
                  self->m_checking = false;
                  // The keyring is asked about only when the result is `unavailable`; ok, waiting
                  // and wrong do not use the flag.
                  const bool runs = result != UnlockResult::unavailable || self->m_lock.keyringRuns();
                  self->m_pad.answered(result, self->m_lock.waitSeconds(), runs);
                  self->render();
              })
        .onFailed(this, [self](const std::exception& e) {
            if (!self)
                return;
            // Has to be reset on failure too, or "Unlock" would stay disabled for good.
            self->m_checking = false;
            // Only the program's own exceptions supply a reason to show; for others the empty text
            // makes uncheckablePinText() use its general wording.
            const auto* ours = dynamic_cast<const KelvarinException*>(&e);
            self->m_pad.failed(ours ? ours->message() : QString(), self->m_lock.keyringRuns());
            self->render();
        });
}

void LockScreen::biometric() {
    // A success opens the lock through its notification; a failure changes nothing here.
    m_lock.unlockWithBiometric().then(this, [](bool) {}).onFailed(this, [] {});
}

void LockScreen::render() {
    // Read once, so that the message, the button and m_showedWait agree on the same value.
    const int wait = m_lock.waitSeconds();
    // The header knows m_dots only as a QWidget because Dots is local to this source file; the
    // constructor always stores a Dots there.
    auto* dots = static_cast<Dots*>(m_dots);
    dots->set(m_pad.dotCount(), m_pad.filledDots());
    m_message->setText(m_pad.message(wait));
    m_showedWait = wait > 0;
    m_fingerprint->setVisible(m_lock.biometricOn());
    m_unlock->setEnabled(!m_checking && m_pad.canSubmit(wait));
}

} // namespace kelvarin

#include "lock_screen.moc"
