/*
 * Draws plain titles and times at a baseline worked out from the font metrics. Both drawing
 * functions turn line breaks into blanks before they measure anything, and leave the painter with
 * the font and pen they set. drawLines uses a QTextLayout only to find where lines break and
 * paints the pieces itself at the caller's line height, while drawTitleAndTime shares one line
 * between two fonts.
 */
#include "ui/calendar/grid_text.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace kelvarin::grid {

namespace {

QFont sized(int px, QFont::Weight weight) {
    QFont f = QApplication::font();
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

// Line breaks read as blanks; most titles have none and are not copied.
QString oneLine(const QString& text) {
    return text.contains(QLatin1Char('\n')) ? QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))
                                            : text;
}

} // namespace

const GridFonts& gridFonts() {
    // Built once, so a later change of the application font does not reach these fonts.
    static const GridFonts fonts{sized(12, QFont::Medium), sized(12, QFont::Normal), sized(11, QFont::Medium),
                                 sized(10, QFont::Normal)};
    return fonts;
}

double drawLines(QPainter& p, const QRectF& box, const QString& text, const QFont& font, int maxLines,
                 double lineHeight, const QColor& color) {
    if (box.width() <= 0 || text.isEmpty())
        return 0;
    const QFontMetricsF fm(font);
    // The baseline that centres the font in its line: with a line of 16, a font height of 14 and
    // an ascent of 11 it lies 1 + 11 = 12 below the line's top.
    const double ascentTop = (lineHeight - fm.height()) / 2 + fm.ascent();
    p.setFont(font);
    p.setPen(color);
    // One line: the common case needs no layout.
    const QString flat = oneLine(text);
    const bool fits = fm.horizontalAdvance(flat) <= box.width();
    if (maxLines <= 1 || fits) {
        p.drawText(QPointF(box.left(), box.top() + ascentTop),
                   fits ? flat : fm.elidedText(flat, Qt::ElideRight, box.width()));
        return lineHeight;
    }
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QString> lines;
    for (int i = 0; i < maxLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Setting the width makes the layout choose the break, so it comes before the line's
        // start, length and natural width are read.
        line.setLineWidth(box.width());
        // The last line, and a word too long for its line, take the rest with an ellipsis.
        if (i == maxLines - 1 || line.naturalTextWidth() > box.width()) {
            lines.append(fm.elidedText(flat.mid(line.textStart()), Qt::ElideRight, box.width()));
            break;
        }
        lines.append(flat.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    double y = box.top();
    for (const QString& line : lines) {
        p.drawText(QPointF(box.left(), y + ascentTop), line);
        y += lineHeight;
    }
    return y - box.top();
}

void drawTitleAndTime(QPainter& p, const QRectF& box, const QString& title, const QString& time,
                      const QFont& titleFont, const QFont& timeFont, const QColor& color) {
    if (box.width() <= 0)
        return;
    const QFontMetricsF tm(titleFont);
    const QFontMetricsF sm(timeFont);
    const QString tail = QStringLiteral(", ") + time;
    const double tailWidth = sm.horizontalAdvance(tail);
    const double baseline = box.center().y() - tm.height() / 2 + tm.ascent();
    const QString flat = oneLine(title);
    p.setPen(color);
    // With a box of 100 and a tail of 80 the title would get 20 px, so the time is dropped and the
    // title takes the full width; a tail of 40 leaves the title 60.
    if (box.width() - tailWidth < 24) {
        p.setFont(titleFont);
        p.drawText(QPointF(box.left(), baseline), tm.elidedText(flat, Qt::ElideRight, box.width()));
        return;
    }
    const QString shown = tm.elidedText(flat, Qt::ElideRight, box.width() - tailWidth);
    p.setFont(titleFont);
    p.drawText(QPointF(box.left(), baseline), shown);
    p.setFont(timeFont);
    p.drawText(QPointF(box.left() + tm.horizontalAdvance(shown), baseline), tail);
}

} // namespace kelvarin::grid
