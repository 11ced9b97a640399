#include "ui/screens/place_parts.h"

#include "ui/kit/feedback.h"
#include "ui/kit/nav_stack.h"
#include "ui/screens/screen.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QToolButton>

namespace kelvarin::place {

QToolButton* heartButton(QWidget* parent, bool favorite, std::function<void()> onPress, int glyphPixels) {
    QToolButton* b = appBarButton(
        favorite ? QStringLiteral("♥") : QStringLiteral("♡"),
        favorite ? QStringLiteral("Remove from favorites") : QStringLiteral("Add to favorites"), parent);
    QFont f = b->font();
    f.setPixelSize(glyphPixels);
    b->setFont(f);
    b->setCheckable(false);
    b->setProperty("favorite", favorite);
    QObject::connect(b, &QToolButton::clicked, b, [onPress = std::move(onPress)] {
        if (onPress)
            onPress();
    });
    return b;
}

QToolButton* menuButton(QWidget* parent, const QList<MenuItem>& items,
                        std::function<void(const QString& key)> onChoice, const QString& tooltip) {
    QToolButton* b = appBarButton(QStringLiteral("⋮"), tooltip, parent);
    QObject::connect(b, &QToolButton::clicked, b, [b, items, onChoice = std::move(onChoice)] {
        // The answer belongs to the page: a rebuild may replace the button while the menu is open.
        const QPointer<QWidget> page(NavStack::pageOf(b));
        showMenu(b, items).then(page, [page, onChoice](const std::optional<QString>& key) {
            if (key && page && onChoice)
                onChoice(*key);
        });
    });
    return b;
}

QToolButton* glyphButton(Glyph glyph, const QString& tooltip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    QPixmap pm(QSize(40, 40));
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        paintGlyph(p, glyph, QRectF(0, 0, 20, 20), currentScheme().onSurfaceVariant);
    }
    b->setIcon(QIcon(pm));
    b->setIconSize(QSize(20, 20));
    b->setToolTip(tooltip);
    b->setAccessibleName(tooltip);
    b->setAutoRaise(true);
    b->setMinimumSize(40, 40);
    return b;
}

QWidget* iconSlot(QWidget* icon, QWidget* parent, int width) {
    auto* slot = new QWidget(parent);
    slot->setFixedWidth(width);
    auto* l = new QHBoxLayout(slot);
    l->setContentsMargins(0, 0, 0, 0);
    icon->setParent(slot);
    l->addWidget(icon, 0, Qt::AlignCenter);
    return slot;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return l;
}

QWidget* centredText(const QString& text, QWidget* parent) {
    auto* host = new QWidget(parent);
    auto* layout = new QVBoxLayout(host);
    QLabel* l = plainLabel(text, host);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    setTextStyle(l, TextStyle::bodyLarge);
    layout->addStretch(1);
    layout->addWidget(l);
    layout->addStretch(1);
    return host;
}

MarkIcon::MarkIcon(Mark mark, const QColor& color, int size, QWidget* parent)
    : QWidget(parent)
    , m_mark(mark)
    , m_color(color) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MarkIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    // The shell's glyphs are drawn for a 20 px box; scale them to this icon's size.
    auto glyph = [&](Glyph g) {
        p.save();
        const double s = box.width() / 20.0;
        p.scale(s, s);
        paintGlyph(p, g, QRectF(0, 0, 20, 20), m_color);
        p.restore();
    };
    QPen pen(m_color, std::max(1.2, box.width() / 12.0));
    pen.setJoinStyle(Qt::RoundJoin);
    switch (m_mark) {
    case Mark::dot:
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
        break;
    case Mark::folder: {
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        const QRectF r =
            box.adjusted(box.width() * 0.08, box.height() * 0.2, -box.width() * 0.08, -box.height() * 0.15);
        QPainterPath path;
        path.moveTo(r.left(), r.top());
        path.lineTo(r.left() + r.width() * 0.4, r.top());
        path.lineTo(r.left() + r.width() * 0.5, r.top() + r.height() * 0.15);
        path.lineTo(r.right(), r.top() + r.height() * 0.15);
        path.lineTo(r.right(), r.bottom());
        path.lineTo(r.left(), r.bottom());
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case Mark::box:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(
            box.adjusted(box.width() * 0.18, box.height() * 0.18, -box.width() * 0.18, -box.height() * 0.18),
            2, 2);
        break;
    case Mark::tag:
        glyph(Glyph::tag);
        break;
    case Mark::filter:
        glyph(Glyph::filter);
        break;
    case Mark::people: {
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        const double w = box.width();
        p.drawEllipse(QPointF(w * 0.35, w * 0.32), w * 0.15, w * 0.15);
        p.drawEllipse(QPointF(w * 0.68, w * 0.36), w * 0.12, w * 0.12);
        p.drawChord(QRectF(w * 0.08, w * 0.52, w * 0.55, w * 0.6), 0, 180 * 16);
        p.drawChord(QRectF(w * 0.5, w * 0.55, w * 0.42, w * 0.5), 0, 180 * 16);
        break;
    }
    case Mark::archive: {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const double w = box.width();
        p.drawRect(QRectF(w * 0.15, w * 0.2, w * 0.7, w * 0.18));
        p.drawRect(QRectF(w * 0.22, w * 0.38, w * 0.56, w * 0.45));
        p.drawLine(QPointF(w * 0.4, w * 0.55), QPointF(w * 0.6, w * 0.55));
        break;
    }
    case Mark::link:
        p.setPen(pen);
        p.drawLine(QPointF(box.width() * 0.4, box.height() * 0.25),
                   QPointF(box.width() * 0.65, box.height() * 0.5));
        p.drawLine(QPointF(box.width() * 0.65, box.height() * 0.5),
                   QPointF(box.width() * 0.4, box.height() * 0.75));
        break;
    }
}

} // namespace kelvarin::place
