/*
 * Plays the confetti overlay when the Catalog's celebration count moves. Catalog::changed leads to
 * check(), which compares the count with m_seen and calls play(). From then on the animation only
 * asks for repaints, and paintEvent() works out the whole frame from value() and the widget's
 * size. No piece is stored between frames; confetti::pieces() computes them all again.
 */
#include "ui/settings/celebration_host.h"

#include "ui/kit/device_feedback.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>

namespace kelvarin {

namespace confetti {

namespace {

constexpr std::array<quint32, 6> kColors = {0xFFE53935, 0xFFFDD835, 0xFF43A047,
                                            0xFF1E88E5, 0xFF8E24AA, 0xFFFB8C00};

// The standard distributions differ between libraries; this does not: a 32-bit draw over
// 2^32 lies in [0, 1) exactly.
double unit(std::mt19937& generator) {
    return double(generator()) / 4294967296.0;
}

} // namespace

double pieceOpacity(double t) {
    return std::clamp(1.0 - 0.7 * t, 0.0, 1.0);
}

double textOpacity(double t) {
    // At t = 0.8 the text is at 1 - 0.2 / 0.4 = 0.5.
    return t <= 0.6 ? 1.0 : std::clamp(1.0 - (t - 0.6) / 0.4, 0.0, 1.0);
}

QList<Piece> pieces(double t, const QSizeF& size) {
    std::mt19937 generator(kSeed);
    QList<Piece> out;
    out.reserve(kPieces);
    const double opacity = pieceOpacity(t);
    for (int i = 0; i < kPieces; ++i) {
        // Three draws per piece, in this order: an added or dropped draw would shift the numbers
        // of the pieces after it.
        const double rx = unit(generator);
        const double ry = unit(generator);
        const double rd = unit(generator);
        Piece p;
        // At t = 0 each piece is at y = -20, above the top edge. With a height of 760 and ry = 0.5
        // it ends at 1.0 * 800 - 20 = 780, below the bottom; with ry = 0 it ends at 460, still in
        // view at opacity 0.3.
        p.at = QPointF(rx * size.width() + std::sin(8 * t + i) * 20 + (rd - 0.5) * 120 * t,
                       (ry * 0.8 + 0.6) * t * (size.height() + 40) - 20);
        p.angle = i + 10 * t;
        p.color = withAlpha(QColor::fromRgba(kColors[i % kColors.size()]), opacity);
        out.append(p);
    }
    return out;
}

} // namespace confetti

CelebrationHost::CelebrationHost(Catalog& catalog, QWidget* parent)
    : QWidget(parent)
    , m_catalog(catalog)
    , m_seen(catalog.celebrations()) {
    setObjectName(QStringLiteral("celebrationHost"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    if (parent)
        setGeometry(parent->rect());
    connect(&catalog, &Catalog::changed, this, &CelebrationHost::check);
}

bool CelebrationHost::running() const {
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

double CelebrationHost::value() const {
    // A stopped animation keeps its last value, so the state is tested first; a paused one still
    // reports its frame.
    return m_animation && m_animation->state() != QAbstractAnimation::Stopped
               ? m_animation->currentValue().toDouble()
               : 0.0;
}

void CelebrationHost::check() {
    const int count = m_catalog.celebrations();
    // Any difference counts, a lower number included.
    if (count == m_seen)
        return;
    // Stored before the feedback and play(), so a further changed signal with the same count does
    // nothing.
    m_seen = count;
    DeviceFeedback::current().impulse(Haptic::medium);
    DeviceFeedback::current().clickSound();
    play();
}

void CelebrationHost::play() {
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setDuration(kDurationMs);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
        // The state is Stopped by now, so this repaint draws nothing and clears the last frame.
        connect(m_animation, &QVariantAnimation::finished, this, [this] { update(); });
    }
    // start() does nothing on a running animation; stopping first is what makes it begin again.
    m_animation->stop();
    m_animation->start();
    update();
}

QRectF CelebrationHost::textBox(const QSizeF& size, const QSizeF& text) {
    // Vertical alignment -0.2 on a scale from -1 (top) to 1 (bottom).
    return QRectF(QPointF((size.width() - text.width()) / 2, (size.height() - text.height()) * 0.4), text);
}

void CelebrationHost::paintEvent(QPaintEvent*) {
    if (!m_animation || m_animation->state() == QAbstractAnimation::Stopped)
        return;
    const double t = value();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Centred on the origin, so each piece turns about its own middle.
    const QRectF piece(-confetti::kPieceWidth / 2, -confetti::kPieceHeight / 2, confetti::kPieceWidth,
                       confetti::kPieceHeight);
    for (const confetti::Piece& c : confetti::pieces(t, size())) {
        p.save();
        p.translate(c.at);
        // QPainter::rotate() takes degrees, the piece holds radians.
        p.rotate(c.angle * 180 / std::numbers::pi);
        p.fillRect(piece, c.color);
        p.restore();
    }
    QFont font = fontFor(TextStyle::headlineMedium, this->font());
    font.setWeight(QFont::Bold);
    const QFontMetricsF metrics(font);
    const QSizeF text(metrics.horizontalAdvance(kText) + 2, metrics.height());
    p.setOpacity(confetti::textOpacity(t));
    p.setFont(font);
    p.setPen(currentScheme().primary);
    p.drawText(textBox(size(), text), Qt::AlignCenter, kText);
}

} // namespace kelvarin
