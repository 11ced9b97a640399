/*
 * Paints the app bar icons with QPainter from coordinates on a 24 by 24 grid and shows them on a
 * tool button. The button stores only which icon it has; a new icon or a new palette goes through
 * redraw, which paints a fresh pixmap in the current colour.
 */
#include "ui/screens/screen_icons.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kelvarin {

QIcon barIcon(BarIcon icon, const QColor& color) {
    constexpr int kSize = 24;
    // Falls back to 1.0 when no application object exists.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // At a ratio of 1.5 this makes 36 by 36 device pixels. The ratio must be set before the
    // painter opens, so that the coordinates below stay on the 24 unit grid.
    QPixmap pixmap(int(kSize * ratio), int(kSize * ratio));
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined content, so it is cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    const QRectF box(3, 3, 18, 18);
    QPainterPath check;
    check.moveTo(7.5, 12.2);
    check.lineTo(10.6, 15.2);
    check.lineTo(16.5, 9.0);
    switch (icon) {
    case BarIcon::checkCircle:
        p.setPen(pen);
        p.drawEllipse(box);
        p.drawPath(check);
        break;
    case BarIcon::checkCircleFilled: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // Grown by one unit because this disc has no outline: the outlined circle's pen, 2 wide,
        // reaches from 3 out to 2, and so does the disc.
        p.drawEllipse(box.adjusted(-1, -1, 1, 1));
        // The check is cut out of the disc, so it shows whatever lies behind.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        // In Clear mode the pen's colour has no effect; its width and round ends shape the cut.
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(check);
        break;
    }
    case BarIcon::event:
        p.setPen(pen);
        p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2.5, 2.5);
        p.drawLine(QPointF(3.5, 9.5), QPointF(20.5, 9.5));
        p.drawLine(QPointF(8, 3), QPointF(8, 6.5));
        p.drawLine(QPointF(16, 3), QPointF(16, 6.5));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(13, 13.5, 4, 4), 0.8, 0.8);
        break;
    case BarIcon::search:
        p.setPen(pen);
        p.drawEllipse(QRectF(4, 4, 12, 12));
        p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
        break;
    }
    // Painting must end before the pixmap is handed to the icon.
    p.end();
    return QIcon(pixmap);
}

BarIconButton::BarIconButton(BarIcon icon, const QString& tooltip, QWidget* parent)
    : QToolButton(parent)
    , m_icon(icon) {
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setAutoRaise(true);
    setMinimumSize(40, 40);
    setIconSize(QSize(24, 24));
    setFocusPolicy(Qt::StrongFocus);
    redraw();
}

void BarIconButton::setBarIcon(BarIcon icon) {
    m_icon = icon;
    redraw();
}

void BarIconButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        redraw();
}

void BarIconButton::redraw() {
    setIcon(barIcon(m_icon, palette().color(QPalette::ButtonText)));
}

} // namespace kelvarin
