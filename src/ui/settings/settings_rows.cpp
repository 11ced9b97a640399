#include "ui/settings/settings_rows.h"

#include "ui/kit/nav_stack.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace kelvarin {

namespace {

void cloud(QPainter& p, const std::function<QPointF(double, double)>& at, double s) {
    QPainterPath path;
    path.moveTo(at(7, 18));
    path.arcTo(QRectF(at(2.5, 10.5), QSizeF(8 * s, 8 * s)), 270, -180);
    path.arcTo(QRectF(at(6, 5), QSizeF(11 * s, 11 * s)), 160, -160);
    path.arcTo(QRectF(at(15, 10), QSizeF(7 * s, 8 * s)), 90, -180);
    path.closeSubpath();
    p.drawPath(path);
}

} // namespace

void paintRowIcon(QPainter& p, RowIcon icon, const QRectF& box, const QColor& color) {
    const double s = box.width() / 24.0;
    const auto at = [&](double x, double y) { return QPointF(box.left() + x * s, box.top() + y * s); };
    const auto rect = [&](double x, double y, double w, double h) {
        return QRectF(at(x, y), QSizeF(w * s, h * s));
    };
    QPen pen(color, 1.8 * s);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case RowIcon::none:
        break;
    case RowIcon::lock:
        p.drawArc(rect(8, 3, 8, 9), 0, 180 * 16);
        p.drawLine(at(8, 7.5), at(8, 10.5));
        p.drawLine(at(16, 7.5), at(16, 10.5));
        p.drawRoundedRect(rect(5, 10.5, 14, 10), 2 * s, 2 * s);
        p.drawLine(at(12, 14.5), at(12, 16.5));
        break;
    case RowIcon::cloudSync:
        cloud(p, at, s);
        p.drawArc(rect(9, 10, 6, 6), 30 * 16, 200 * 16);
        p.drawLine(at(14.6, 11.4), at(15.2, 9.6));
        break;
    case RowIcon::cloudOff:
        cloud(p, at, s);
        p.drawLine(at(3, 3), at(21, 21));
        break;
    case RowIcon::calendar:
        p.drawRoundedRect(rect(4, 5, 16, 15), 2 * s, 2 * s);
        p.drawLine(at(4, 10), at(20, 10));
        p.drawLine(at(8, 3), at(8, 7));
        p.drawLine(at(16, 3), at(16, 7));
        break;
    case RowIcon::upload:
    case RowIcon::download: {
        const bool up = icon == RowIcon::upload;
        p.drawLine(at(12, 4), at(12, 15));
        if (up) {
            p.drawLine(at(7.5, 8.5), at(12, 4));
            p.drawLine(at(16.5, 8.5), at(12, 4));
        } else {
            p.drawLine(at(7.5, 10.5), at(12, 15));
            p.drawLine(at(16.5, 10.5), at(12, 15));
        }
        p.drawLine(at(5, 19), at(19, 19));
        break;
    }
    case RowIcon::attachment: {
        QPainterPath clip;
        clip.moveTo(at(15, 7));
        clip.lineTo(at(15, 16));
        clip.arcTo(rect(9, 13, 6, 6), 0, -180);
        clip.lineTo(at(9, 6));
        clip.arcTo(rect(9, 3, 4, 4), 180, -180);
        clip.lineTo(at(13, 15));
        p.drawPath(clip);
        break;
    }
    case RowIcon::backup:
        p.drawArc(rect(4, 4, 16, 16), 60 * 16, 300 * 16);
        p.drawLine(at(16, 5.1), at(16.5, 2.5));
        p.drawLine(at(16, 5.1), at(18.6, 5.8));
        p.drawLine(at(12, 8), at(12, 12));
        p.drawLine(at(12, 12), at(15, 14));
        break;
    case RowIcon::folder: {
        QPainterPath f;
        f.moveTo(at(3, 7));
        f.lineTo(at(9, 7));
        f.lineTo(at(11, 9));
        f.lineTo(at(21, 9));
        f.lineTo(at(21, 19));
        f.lineTo(at(3, 19));
        f.closeSubpath();
        p.drawPath(f);
        break;
    }
    case RowIcon::copies:
        p.drawRoundedRect(rect(8, 8, 12, 12), 1.5 * s, 1.5 * s);
        p.drawPolyline(QPolygonF({at(5, 16), at(4, 16), at(4, 4), at(16, 4), at(16, 5)}));
        break;
    case RowIcon::help:
        p.drawEllipse(rect(3, 3, 18, 18));
        p.drawArc(rect(9, 7, 6, 6), 180 * 16, -240 * 16);
        p.drawLine(at(12, 13.2), at(12, 14.5));
        p.drawPoint(at(12, 17.3));
        break;
    case RowIcon::error:
    case RowIcon::info: {
        p.drawEllipse(rect(3, 3, 18, 18));
        const bool err = icon == RowIcon::error;
        p.drawLine(at(12, err ? 7.5 : 10.5), at(12, err ? 13 : 16.5));
        p.drawPoint(at(12, err ? 16.5 : 7.5));
        break;
    }
    case RowIcon::checkCircle:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(rect(3, 3, 18, 18));
        pen.setColor(Qt::white);
        p.setPen(pen);
        p.drawPolyline(QPolygonF({at(8, 12.3), at(11, 15.2), at(16.5, 9.2)}));
        break;
    case RowIcon::warning: {
        QPainterPath t;
        t.moveTo(at(12, 3.5));
        t.lineTo(at(21.5, 20));
        t.lineTo(at(2.5, 20));
        t.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(t);
        pen.setColor(Qt::white);
        p.setPen(pen);
        p.drawLine(at(12, 9.5), at(12, 14));
        p.drawPoint(at(12, 17));
        break;
    }
    case RowIcon::deleteAll:
        p.drawLine(at(4, 6.5), at(20, 6.5));
        p.drawPolyline(QPolygonF({at(9, 6.5), at(9.5, 3.5), at(14.5, 3.5), at(15, 6.5)}));
        p.drawPolyline(QPolygonF({at(6, 6.5), at(7, 20.5), at(17, 20.5), at(18, 6.5)}));
        p.drawLine(at(10, 10), at(10, 17));
        p.drawLine(at(14, 10), at(14, 17));
        break;
    case RowIcon::goal:
        p.drawEllipse(rect(3, 3, 18, 18));
        p.drawEllipse(rect(7, 7, 10, 10));
        p.setBrush(color);
        p.drawEllipse(rect(10.5, 10.5, 3, 3));
        break;
    case RowIcon::broom:
        p.drawLine(at(17, 3), at(11, 12));
        p.drawPolyline(QPolygonF({at(8, 11), at(15, 15), at(12, 21), at(4, 17), at(8, 11)}));
        p.drawLine(at(8, 16), at(7, 19));
        break;
    case RowIcon::lightning: {
        QPainterPath b;
        b.moveTo(at(13, 2.5));
        b.lineTo(at(5, 13.5));
        b.lineTo(at(11.5, 13.5));
        b.lineTo(at(10.5, 21.5));
        b.lineTo(at(19, 10));
        b.lineTo(at(12.5, 10));
        b.closeSubpath();
        p.drawPath(b);
        break;
    }
    case RowIcon::filter: {
        QPainterPath f;
        f.moveTo(at(3.5, 5));
        f.lineTo(at(20.5, 5));
        f.lineTo(at(14, 12.5));
        f.lineTo(at(14, 19));
        f.lineTo(at(10, 21));
        f.lineTo(at(10, 12.5));
        f.closeSubpath();
        p.drawPath(f);
        break;
    }
    case RowIcon::server:
        p.drawRoundedRect(rect(4, 4, 16, 7), 1.5 * s, 1.5 * s);
        p.drawRoundedRect(rect(4, 13, 16, 7), 1.5 * s, 1.5 * s);
        p.drawPoint(at(8, 7.5));
        p.drawPoint(at(8, 16.5));
        break;
    case RowIcon::openInNew:
        p.drawPolyline(QPolygonF({at(11, 5), at(5, 5), at(5, 19), at(19, 19), at(19, 13)}));
        p.drawLine(at(12, 12), at(19.5, 4.5));
        p.drawPolyline(QPolygonF({at(14, 4.5), at(19.5, 4.5), at(19.5, 10)}));
        break;
    case RowIcon::system:
        p.drawRoundedRect(rect(3, 5, 18, 12), 1.5 * s, 1.5 * s);
        p.drawLine(at(9, 20), at(15, 20));
        p.drawLine(at(12, 17), at(12, 20));
        break;
    case RowIcon::light:
        p.drawEllipse(rect(8, 8, 8, 8));
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            p.drawLine(at(12 + 6.5 * std::cos(a), 12 + 6.5 * std::sin(a)),
                       at(12 + 9 * std::cos(a), 12 + 9 * std::sin(a)));
        }
        break;
    case RowIcon::chevron:
        p.drawPolyline(QPolygonF({at(9.5, 6), at(15.5, 12), at(9.5, 18)}));
        break;
    case RowIcon::dark: {
        QPainterPath moon;
        moon.addEllipse(rect(4, 4, 16, 16));
        QPainterPath bite;
        bite.addEllipse(rect(9, 1.5, 14, 14));
        p.drawPath(moon.subtracted(bite));
        break;
    }
    }
    p.restore();
}

// ---- IconView

IconView::IconView(RowIcon icon, int size, QWidget* parent)
    : QWidget(parent)
    , m_icon(icon) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconView::setIcon(RowIcon icon) {
    if (icon == m_icon)
        return;
    m_icon = icon;
    update();
}

void IconView::setColor(const std::optional<QColor>& color) {
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void IconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintRowIcon(p, m_icon, QRectF(rect()), m_color.value_or(currentScheme().onSurfaceVariant));
}

// ---- Heading

Heading::Heading(const QString& text, QWidget* parent)
    : QLabel(text.toUpper(), parent) {
    setTextFormat(Qt::PlainText);
    setAccessibleName(text);
    setContentsMargins(16, 20, 16, 6);
    setTextStyle(this, TextStyle::labelSmall);
    QFont f = font();
    f.setWeight(QFont::DemiBold);
    setFont(f);
    recolour();
}

void Heading::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        recolour();
}

void Heading::recolour() {
    const QColor want = currentScheme().primary;
    QPalette p = palette();
    if (p.color(QPalette::WindowText) == want)
        return;
    p.setColor(QPalette::WindowText, want);
    setPalette(p);
}

// ---- SettingsRow

SettingsRow::SettingsRow(QWidget* parent, RowIcon icon, const QString& title, const QString& subtitle,
                         bool chevron)
    : QFrame(parent) {
    setObjectName(QStringLiteral("settingsRow"));
    setMinimumHeight(48);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(16, 8, 12, 8);
    m_row->setSpacing(16);
    m_icon = new IconView(icon, 24, this);
    m_icon->setVisible(icon != RowIcon::none);
    m_row->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(title, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    setTextStyle(m_title, TextStyle::bodyLarge);
    texts->addWidget(m_title);
    m_subtitle = new QLabel(subtitle, this);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    m_subtitle->setProperty("muted", true);
    setTextStyle(m_subtitle, TextStyle::bodyMedium);
    m_subtitle->setVisible(!subtitle.isEmpty());
    texts->addWidget(m_subtitle);
    m_row->addLayout(texts, 1);
    m_trailingText = new QLabel(this);
    m_trailingText->setTextFormat(Qt::PlainText);
    m_trailingText->setProperty("muted", true);
    setTextStyle(m_trailingText, TextStyle::bodyMedium);
    m_trailingText->hide();
    m_row->addWidget(m_trailingText, 0, Qt::AlignVCenter);
    m_chevron = new IconView(RowIcon::chevron, 20, this);
    m_row->addWidget(m_chevron, 0, Qt::AlignVCenter);
    setChevron(chevron);
    setAccessibleName(title);
}

void SettingsRow::setTitle(const QString& title) {
    if (m_title->text() != title) {
        m_title->setText(title);
        setAccessibleName(title);
    }
}

void SettingsRow::setSubtitle(const QString& subtitle) {
    if (m_subtitle->text() != subtitle)
        m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
    setAccessibleDescription(subtitle);
}

void SettingsRow::setIcon(RowIcon icon) {
    m_icon->setIcon(icon);
    m_icon->setVisible(icon != RowIcon::none);
}

void SettingsRow::setAccent(const std::optional<QColor>& color) {
    m_accent = color;
    m_icon->setColor(color);
    recolour();
}

void SettingsRow::setIconColor(const std::optional<QColor>& color) {
    m_icon->setColor(color);
}

void SettingsRow::setTrailingText(const QString& text) {
    if (m_trailingText->text() != text)
        m_trailingText->setText(text);
    m_trailingText->setVisible(!text.isEmpty());
}

void SettingsRow::setTrailing(QWidget* widget) {
    widget->setParent(this);
    m_row->insertWidget(m_row->indexOf(m_chevron), widget, 0, Qt::AlignVCenter);
}

void SettingsRow::setChevron(bool on) {
    m_chevron->setVisible(on);
}

void SettingsRow::setOnTap(std::function<void()> onTap) {
    m_onTap = std::move(onTap);
    const bool tappable = bool(m_onTap);
    setFocusPolicy(tappable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setProperty("tappable", tappable);
}

QString SettingsRow::title() const {
    return m_title->text();
}

QString SettingsRow::subtitle() const {
    return m_subtitle->isVisibleTo(this) ? m_subtitle->text() : QString();
}

QString SettingsRow::trailingText() const {
    return m_trailingText->isVisibleTo(this) ? m_trailingText->text() : QString();
}

bool SettingsRow::hasChevron() const {
    return m_chevron->isVisibleTo(this);
}

void SettingsRow::tap() {
    if (m_onTap)
        m_onTap();
}

void SettingsRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
        tap();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void SettingsRow::keyPressEvent(QKeyEvent* event) {
    if (m_onTap &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        tap();
        return;
    }
    QFrame::keyPressEvent(event);
}

void SettingsRow::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        recolour();
}

void SettingsRow::recolour() {
    QPalette p = m_title->palette();
    const QColor want = m_accent.value_or(palette().color(QPalette::WindowText));
    if (p.color(QPalette::WindowText) == want)
        return;
    p.setColor(QPalette::WindowText, want);
    m_title->setPalette(p);
}

// ---- SettingsPage

SettingsPage::SettingsPage(QWidget* parent, const QString& title)
    : QWidget(parent) {
    setAccessibleName(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 8, 16, 8);
    barLayout->setSpacing(8);
    auto* back = new QToolButton(bar);
    back->setText(QStringLiteral("←"));
    back->setToolTip(QStringLiteral("Back"));
    back->setAccessibleName(QStringLiteral("Back"));
    back->setAutoRaise(true);
    back->setFixedSize(40, 40);
    connect(back, &QToolButton::clicked, this, [this] {
        if (NavStack* stack = NavStack::nearest(this))
            stack->back();
    });
    barLayout->addWidget(back);
    auto* heading = new QLabel(title, bar);
    heading->setObjectName(QStringLiteral("pageTitle"));
    heading->setTextFormat(Qt::PlainText);
    setTextStyle(heading, TextStyle::titleLarge);
    barLayout->addWidget(heading, 1);
    layout->addWidget(bar);

    m_area = new QScrollArea(this);
    m_area->setWidgetResizable(true);
    m_area->setFrameShape(QFrame::NoFrame);
    m_columnWidget = new QWidget(m_area);
    m_columnWidget->setObjectName(QStringLiteral("settingsColumn"));
    m_column = new QVBoxLayout(m_columnWidget);
    m_column->setContentsMargins(0, 0, 0, 24);
    m_column->setSpacing(0);
    m_area->setWidget(m_columnWidget);
    layout->addWidget(m_area, 1);
}

QLabel* textLabel(const QString& text, QWidget* parent, TextStyle style) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setTextStyle(label, style);
    return label;
}

} // namespace kelvarin
