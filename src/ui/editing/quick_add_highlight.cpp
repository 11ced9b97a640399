/*
 * Gives each kind of quick-add token its colour, splits a typed line into plain and coloured runs,
 * and paints the coloured ones in the document. The controller parses a line once and hands out
 * the same result while the text stays the same; the runs are cut from the tokens of that result.
 * The highlighter keeps only a reference to the controller, so the controller must outlive it.
 */
#include "ui/editing/quick_add_highlight.h"

#include "ui/theme.h"

#include <QFont>
#include <QTextCharFormat>

#include <algorithm>

namespace kelvarin {

QColor highlightColor(QuickAddKind kind, const ColorScheme& scheme) {
    switch (kind) {
    case QuickAddKind::date:
    case QuickAddKind::time:
    case QuickAddKind::repeat:
        return QColor::fromRgba(0xFF058527);
    case QuickAddKind::deadline:
        return QColor::fromRgba(0xFFB8255F);
    case QuickAddKind::reminder:
        return QColor::fromRgba(0xFFC77100);
    case QuickAddKind::priority:
        return QColor::fromRgba(0xFFD1453B);
    case QuickAddKind::label:
        return QColor::fromRgba(0xFF8D4EC0);
    case QuickAddKind::project:
        return scheme.primary;
    case QuickAddKind::section:
        // A scheme without a valid tertiary colour marks sections in its secondary one.
        return scheme.tertiary.isValid() ? scheme.tertiary : scheme.secondary;
    case QuickAddKind::assignee:
        return QColor::fromRgba(0xFF1E88E5);
    }
    return scheme.onSurface;
}

HighlightController::HighlightController(const QDateTime& now, int weekStart)
    : m_now(now)
    , m_weekStart(weekStart) {}

const QuickAddResult& HighlightController::parse(const QString& text) const {
    // The flag covers a first call with an empty text, which would equal the still empty
    // m_lastText and get a result that was never parsed. Callers receive a reference to the cached
    // result, so a call with another text changes what they see.
    if (!m_parsed || text != m_lastText) {
        m_lastResult = parseQuickAdd(text, m_now, m_weekStart);
        m_lastText = text;
        m_parsed = true;
    }
    return m_lastResult;
}

QList<HighlightRun> HighlightController::runs(const QString& text) const {
    QList<HighlightRun> pieces;
    if (text.isEmpty())
        return pieces;
    const int size = int(text.size());
    int cursor = 0;
    for (const QuickAddToken& token : parse(text).tokens) {
        // Clamping to the cursor keeps runs from overlapping. In a text of 10 units, tokens [2, 6)
        // and [4, 8) give plain 0 to 2, the first token 2 to 6, the second 6 to 8 and plain 8 to
        // 10.
        const int start = std::clamp(token.start, cursor, size);
        const int end = std::clamp(token.end, start, size);
        if (start > cursor)
            pieces.append({cursor, start - cursor, std::nullopt});
        if (end > start)
            pieces.append({start, end - start, token.kind});
        cursor = end;
    }
    if (cursor < size)
        pieces.append({cursor, size - cursor, std::nullopt});
    return pieces;
}

QuickAddHighlighter::QuickAddHighlighter(QTextDocument* document, const HighlightController& controller)
    : QSyntaxHighlighter(document)
    , m_controller(controller) {}

void QuickAddHighlighter::highlightBlock(const QString& text) {
    const ColorScheme& scheme = currentScheme();
    for (const HighlightRun& run : m_controller.runs(text)) {
        if (!run.kind)
            continue;
        const QColor color = highlightColor(*run.kind, scheme);
        QTextCharFormat format;
        // The kind's own colour, text and tint alike: the colour is what tells the kinds apart.
        format.setForeground(color);
        format.setBackground(withAlpha(color, 0.12));
        format.setFontWeight(QFont::DemiBold);
        setFormat(run.start, run.length, format);
    }
}

} // namespace kelvarin
