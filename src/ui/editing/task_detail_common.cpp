/*
 * Holds the pieces that the task page's sections build on: tests for whether a widget still
 * belongs to a visible page, a text field that grows with its text, label and row builders, a time
 * format and the grouping of reactions. The text field guards its length in two stages. Key,
 * input-method and paste handlers refuse text before it lands, and the change handler puts back
 * the last accepted text when something else slipped in. The last accepted text and the quiet flag
 * tie these stages together, so every path that sets the text must keep both right.
 */
#include "ui/editing/task_detail.h"
#include "ui/editing/task_detail_parts.h"

#include "ui/kit/feedback.h"
#include "ui/kit/nav_stack.h"
#include "ui/theme.h"
#include "ui/views/task_tile.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace kelvarin::detail_page {

// Being shown is not enough inside a navigation stack: the widget must also belong to a page the
// stack still lists.
bool mounted(const QWidget* widget) {
    if (!isShown(widget))
        return false;
    // A popped page stays in the window until it is deleted, but leaves the stack's list.
    NavStack* stack = NavStack::nearest(widget);
    // Outside a stack there is no page list to ask, so being shown decides alone.
    if (!stack)
        return true;
    // `isAncestorOf` is false for the widget itself, so a page passed in directly needs its own
    // comparison.
    for (QWidget* page : stack->pages()) {
        if (page && (page == widget || page->isAncestorOf(widget)))
            return true;
    }
    return false;
}

// Walks up to the nearest `TaskDetailPage`. Only a page for this very task is judged by its row:
// it needs one that is delivered and not deleted, so a page still loading answers false. A detail
// page of another task, or no detail page at all, answers true as long as it is mounted.
bool stillShows(const QWidget* page, const QString& taskId) {
    if (!mounted(page))
        return false;
    for (const QWidget* w = page; w; w = w->parentWidget()) {
        if (const auto* detail = qobject_cast<const TaskDetailPage*>(w)) {
            const std::optional<Task>& task = detail->task();
            return detail->taskId() != taskId || (task && !task->deletedAt);
        }
    }
    return true;
}

// A `maxLength` of zero or less means no limit, and `minLines` is raised to at least 1.
GrowingTextEdit::GrowingTextEdit(const QString& hint, int maxLength, int minLines, QWidget* parent)
    : QPlainTextEdit(parent)
    , m_maxLength(maxLength)
    , m_minLines(std::max(1, minLines)) {
    setPlaceholderText(hint);
    setAccessibleName(hint);
    setFrameShape(QFrame::NoFrame);
    // The app's style gives text fields a border; these have none.
    setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: none; background: transparent; padding: 7px 8px; }"));
    // Tab moves on to the next field instead of typing a tab character.
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The field grows to fit its lines, so it needs no scroll bars of its own.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(2);
    connect(this, &QPlainTextEdit::textChanged, this, &GrowingTextEdit::onChanged);
    fitHeight();
}

// Fills the field without emitting `edited`, so a filled text does not count as typing. The quiet
// flag makes `onChanged` return early, which is why the last accepted text and the height are
// brought up to date here.
void GrowingTextEdit::setTextQuietly(const QString& text) {
    m_quiet = true;
    // A stored text longer than the limit (from sync or an import) shows whole: the limit
    // refuses growth, it never cuts what is there.
    setPlainText(text);
    // Read back from the document, since the editor turns line endings such as CR LF into a single
    // newline.
    m_lastValid = toPlainText();
    m_quiet = false;
    fitHeight();
}

// Tells whether replacing the selection with `units` UTF-16 units is allowed. Over the limit, a
// change that does not lengthen the text still passes: with a limit of 500 and 520 units stored,
// typing 3 over a selection of 5 gives 518 and fits, while 1 more without a selection gives 521
// and does not.
bool GrowingTextEdit::fits(qsizetype units) const {
    if (m_maxLength <= 0)
        return true;
    const QTextCursor c = textCursor();
    // The document counts its closing paragraph separator too.
    const qsizetype length = document()->characterCount() - 1;
    const qsizetype after = length - (c.selectionEnd() - c.selectionStart()) + units;
    return after <= m_maxLength || after <= length;
}

// Return is counted as one unit by its key code, since its text is a control character and not
// printable. Backspace, arrows and shortcuts that carry no printable text go straight to the base
// class.
void GrowingTextEdit::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    const bool newLine = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool printable = !typed.isEmpty() && typed.at(0).isPrint();
    if ((newLine || printable) && !fits(newLine ? 1 : typed.size())) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Only the committed string is measured; text still being composed is not in the document yet.
void GrowingTextEdit::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty() && !fits(event->commitString().size())) {
        event->accept();
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

void GrowingTextEdit::insertFromMimeData(const QMimeData* source) {
    // Pasted or dropped text over the limit is refused whole, as a typed key is.
    if (source && source->hasText() && !fits(source->text().size()))
        return;
    QPlainTextEdit::insertFromMimeData(source);
}

// Text over the limit is undone only if it also grew, so an overlong stored text can be shortened:
// going from 520 to 519 with a limit of 500 is accepted, and 519 is then the new ceiling.
void GrowingTextEdit::onChanged() {
    if (m_quiet)
        return;
    const QString text = toPlainText();
    if (m_maxLength > 0 && text.size() > m_maxLength && text.size() > m_lastValid.size()) {
        // Input the handlers above did not see went past the limit: refuse it (this clears
        // the undo history); the caret stays where it was.
        const int caret = std::min<int>(textCursor().position() - int(text.size() - m_lastValid.size()),
                                        int(m_lastValid.size()));
        // Putting the text back raises `textChanged` again; the flag keeps that from re-entering
        // this branch or emitting `edited`. The caret loses the refused length: 3 units inserted
        // at 10 leave it at 13, and it returns to 10.
        m_quiet = true;
        setPlainText(m_lastValid);
        QTextCursor c = textCursor();
        c.setPosition(std::max(0, caret));
        setTextCursor(c);
        m_quiet = false;
        fitHeight();
        return;
    }
    m_lastValid = text;
    fitHeight();
    Q_EMIT edited();
}

// Adds up the wrapped lines of all paragraphs, counting a paragraph that is empty or not laid out
// yet as one, and fixes the height to that many lines, or `m_minLines` if that is more.
void GrowingTextEdit::fitHeight() {
    const QFontMetrics fm(font());
    int lines = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
    lines = std::max(lines, m_minLines);
    const int margins =
        int(document()->documentMargin() * 2) + contentsMargins().top() + contentsMargins().bottom() + 4;
    setFixedHeight(lines * fm.lineSpacing() + margins);
}

// A new width wraps the text differently, so the line count is taken again after the base class
// has handled the resize.
void GrowingTextEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

QSize GrowingTextEdit::sizeHint() const {
    return {200, height()};
}

QSize GrowingTextEdit::minimumSizeHint() const {
    return {60, height()};
}

namespace {

// A wrapping label that remembers its height for the last few widths: a long page asks every
// label again on each relayout, and QLabel lays its text out anew for every question.
class WrapLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The remembered heights hold for one text, font and set of margins; a change in any of them
    // empties the list. It keeps four widths and drops the oldest first.
    [[nodiscard]] int heightForWidth(int width) const override {
        if (m_text != text() || m_font != font() || m_margins != contentsMargins()) {
            m_text = text();
            m_font = font();
            m_margins = contentsMargins();
            m_heights.clear();
        }
        for (const auto& [w, h] : m_heights) {
            if (w == width)
                return h;
        }
        const int h = QLabel::heightForWidth(width);
        if (m_heights.size() >= 4)
            m_heights.removeFirst();
        m_heights.append({width, h});
        return h;
    }

private:
    mutable QString m_text;
    mutable QFont m_font;
    mutable QMargins m_margins;
    mutable QList<QPair<int, int>> m_heights;
};

} // namespace

// The plain format shows markup characters in user text as typed instead of interpreting them.
QLabel* plainText(const QString& text, QWidget* parent) {
    auto* label = new WrapLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QWidget* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setProperty("role", QStringLiteral("divider"));
    line->setFixedHeight(1);
    return line;
}

// Takes over `control` as a child of the row. The icon and name take 36 + 78 = 114 pixels, so the
// controls of stacked rows start at the same x.
QWidget* fieldRow(QWidget* parent, Icon icon, const QString& label, QWidget* control) {
    auto* row = new QWidget(parent);
    row->setAccessibleName(label);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(0);
    // The colour is read once, so the row keeps it until it is built again.
    const QColor outline = currentScheme().outline;
    const QString muted = QStringLiteral("color: %1;").arg(outline.name());
    auto* glyph = new QLabel(row);
    glyph->setFixedWidth(36);
    glyph->setPixmap(makeIcon(icon, outline, 20).pixmap(20, 20));
    glyph->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* name = plainText(label, row);
    name->setWordWrap(false);
    name->setFixedWidth(78);
    name->setStyleSheet(muted);
    // The icon and name sit on the middle of the control's first line (a button's height),
    // not above it, also when the control wraps onto more lines.
    control->setParent(row);
    // A control 90 pixels high gives an icon and name 34 high at the top; one 20 high gives 20.
    const int firstLine = std::min(control->sizeHint().height(), 34);
    glyph->setFixedHeight(firstLine);
    name->setFixedHeight(firstLine);
    name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    line->addWidget(glyph, 0, Qt::AlignTop);
    line->addWidget(name, 0, Qt::AlignTop);
    line->addWidget(control, 1, Qt::AlignLeft | Qt::AlignVCenter);
    return row;
}

// Local time with every part but the year padded to two digits, so 9:07 reads 09:07 whatever the
// locale.
QString stamp(const QDateTime& time) {
    const QDateTime t = time.toLocalTime();
    const QDate d = t.date();
    const QTime c = t.time();
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(c.hour(), 2, 10, QLatin1Char('0'))
        .arg(c.minute(), 2, 10, QLatin1Char('0'));
}

// Groups keep the order in which their emoji first appear, and `count` equals the length of
// `userIds`. For a heart from A, a thumb from B and a heart from C, with C as the current user,
// the result is heart 2 (mine), then thumb 1. Without a user id no group is mine.
QList<ReactionGroup> reactionGroups(const QList<Reaction>& reactions,
                                    const std::optional<QString>& myUserId) {
    QList<ReactionGroup> groups;
    for (const Reaction& r : reactions) {
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const ReactionGroup& g) { return g.emoji == r.emoji; });
        if (it == groups.end()) {
            groups.append(ReactionGroup{r.emoji, 0, false, {}});
            // Appending can move the list's storage, so the iterator is taken afresh.
            it = groups.end() - 1;
        }
        ++it->count;
        it->userIds.append(r.userId);
        if (myUserId && r.userId == *myUserId)
            it->mine = true;
    }
    return groups;
}

} // namespace kelvarin::detail_page

#include "task_detail_common.moc"
