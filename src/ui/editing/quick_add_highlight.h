// Highlighting of the quick-add line: every span that `parseQuickAdd` recognises is drawn
// in its kind's colour on a 12 % background of that colour, semi-bold; the text itself is
// never changed. `HighlightController` holds the moment and week start the line is read
// against and splits a line into plain and highlighted runs; `QuickAddHighlighter` draws
// those runs in a one-line `QPlainTextEdit`.
#pragma once

#include "core/quick_add.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QSyntaxHighlighter>

#include <optional>

class QTextDocument;

namespace kelvarin {

struct ColorScheme;

// One piece of the line, [start, start + length) in UTF-16 units; plain when `kind` is none.
struct HighlightRun {
    int start = 0;
    int length = 0;
    std::optional<QuickAddKind> kind;
    friend bool operator==(const HighlightRun&, const HighlightRun&) = default;
};

// The text colour of a token kind; its background is the same colour at alpha 0.12.
[[nodiscard]] QColor highlightColor(QuickAddKind kind, const ColorScheme& scheme);

class HighlightController {
public:
    HighlightController(const QDateTime& now, int weekStart);

    [[nodiscard]] const QDateTime& now() const { return m_now; }
    [[nodiscard]] int weekStart() const { return m_weekStart; }

    // The line read against `now` and `weekStart`, without member names (so no assignee).
    // The last line's result is kept: the field and the chips read the same line on every
    // keystroke, and the parse depends on nothing else.
    [[nodiscard]] const QuickAddResult& parse(const QString& text) const;
    // Plain and highlighted pieces covering the whole text in order; no empty piece. An
    // empty text gives no pieces.
    [[nodiscard]] QList<HighlightRun> runs(const QString& text) const;

private:
    QDateTime m_now;
    int m_weekStart;
    mutable QString m_lastText;
    mutable QuickAddResult m_lastResult;
    mutable bool m_parsed = false;
};

// Draws the runs of the controller in a document of one line. The colours come from the
// scheme current when a block is drawn.
class QuickAddHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    QuickAddHighlighter(QTextDocument* document, const HighlightController& controller);

protected:
    void highlightBlock(const QString& text) override;

private:
    const HighlightController& m_controller;
};

} // namespace kelvarin
