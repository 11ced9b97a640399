// The activity page's list: day headings, one painted row per log entry (icon, title of at
// most two lines, subtitle, and "Undo" where the entry can still be undone) and the "Show
// older" button at its end. A model/view list, so that thousands of entries stay fast;
// `setItems` changes only the rows that differ, so the scroll position survives a new page,
// and a new page costs its own rows. Measuring a title means shaping its text, so only the
// rows in view are measured: the others count as one line until they come into view, and a
// row keeps its measure until its text or the width changes.
#pragma once

#include "data/tables/meta_tables.h"
#include "ui/settings/activity_texts.h"

#include <QAbstractListModel>
#include <QFont>
#include <QHash>
#include <QList>
#include <QListView>
#include <QPixmap>
#include <QStaticText>
#include <QString>
#include <QStyledItemDelegate>

#include <optional>

namespace kelvarin {

struct ActivityItem {
    enum class Kind { heading, entry, more };
    Kind kind = Kind::entry;
    QString key;  // "h:<date>", the entry's id, or "more"
    QString text; // the heading, or the entry's title
    QString subtitle;
    ActivityIcon icon = ActivityIcon::edited;
    friend bool operator==(const ActivityItem&, const ActivityItem&) = default;
};

class ActivityModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1, SubtitleRole, UndoRole, KeyRole, IconRole };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

    // Replaces the rows, keeping those with the same key in place.
    void setItems(QList<ActivityItem> items);
    // The same, for a caller that knows the first `from` rows stay as they are: only the rows
    // after them are compared and indexed.
    void setItemsFrom(int from, QList<ActivityItem> tail);
    [[nodiscard]] const QList<ActivityItem>& items() const { return m_items; }
    // Shows or hides the entry's "Undo".
    void setUndoOffered(const QString& entryId, bool offered);
    [[nodiscard]] bool undoOffered(const QString& entryId) const { return m_offered.value(entryId); }
    [[nodiscard]] int rowOf(const QString& key) const { return m_rowOf.value(key, -1); }

    // The delegate's measure of a row, kept with the row: none when it was measured at another
    // width or with other fonts (`fonts` counts the font changes the delegate saw).
    [[nodiscard]] std::optional<int> measuredHeight(int row, int width, int fonts) const;
    void setMeasuredHeight(int row, int width, int fonts, int height) const;

private:
    struct Measure {
        int width = -1;
        int fonts = -1;
        int height = 0;
    };
    QList<ActivityItem> m_items;
    mutable QList<Measure> m_measures; // one per row
    QHash<QString, int> m_rowOf;
    QHash<QString, bool> m_offered;
};

class ActivityDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The measured height, or for an entry row not measured yet the height of one title line.
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where an entry row's "Undo" sits.
    [[nodiscard]] static QRect undoRect(const QRect& row);
    // Measures the entry row at the width of the view's last layout when its height there is
    // not known yet, and returns that height; none when it was known or the row is no entry.
    std::optional<int> measure(const QModelIndex& index) const;

private:
    // The text styles at the application's font, made again when that font changes: a font
    // made afresh resolves its face on first use, which costs more than measuring a row.
    struct Fonts {
        QFont base;
        QFont title;
        QFont subtitle;
        QFont heading;
        QFont label;
        int titleSpacing = 0;
        int subtitleSpacing = 0;
        int undoWidth = 0;
        int changes = 0;
    };
    // Laid-out lines by text, so that a repaint draws glyphs without shaping the text again;
    // a line laid out for another width (cut there with an ellipsis) is laid out anew.
    struct Line {
        int width = -1;
        QStaticText text;
    };
    using Lines = QHash<QString, Line>;
    [[nodiscard]] const Fonts& fonts() const;
    [[nodiscard]] QStringList titleLines(const QString& title, int width) const;
    [[nodiscard]] int entryHeight(const Fonts& fonts, int lines) const;
    // Draws `text` on one line in `box`, left-aligned and centred vertically, cut with an
    // ellipsis at the box's width when `elide`.
    void drawLine(QPainter* p, Lines& cache, const QFont& font, const QString& text, const QRect& box,
                  bool elide) const;
    // The icon drawn once per colour and pixel ratio.
    [[nodiscard]] QPixmap iconPixmap(ActivityIcon icon, const QColor& color, qreal ratio) const;
    mutable Fonts m_fonts;
    mutable Lines m_titleText;
    mutable Lines m_subtitleText;
    mutable Lines m_headingText;
    mutable Lines m_labelText;
    mutable QHash<QString, QPixmap> m_icons;
    mutable int m_layoutWidth = 0;
    mutable QHash<QString, QPair<int, QStringList>> m_lines; // title -> (width, lines)
};

// The keys: Up and Down step over the entry rows (Down from the last one reaches "Show
// older"), Enter or Space presses the focused row's "Undo". The keyboard's focus shows as a
// ring around that "Undo", or around the row when it offers none.
class ActivityList : public QListView {
    Q_OBJECT
public:
    explicit ActivityList(QWidget* parent);
    [[nodiscard]] ActivityModel* activityModel() const { return m_model; }
    // The "Undo" of an entry row in viewport coordinates; empty when not shown.
    [[nodiscard]] QRect undoRectOf(const QString& entryId) const;
    // The entry row the keys act on, or -1.
    [[nodiscard]] int focusedRow() const;
    // The list has the focus and the keyboard gave it (a click gives it without a ring).
    [[nodiscard]] bool keyboardFocus() const { return m_keyboardFocus && hasFocus(); }
    // Then measures the entry rows in view that are not measured yet; when one is not one
    // line high, lays the rows out again and keeps the first row measured before in place.
    void doItemsLayout() override;

Q_SIGNALS:
    void undoRequested(const QString& entryId);
    // Other rows came into view: a scroll, or a new size.
    void viewMoved();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // The next entry row from `from` in the direction of `step`, or -1.
    [[nodiscard]] int entryRowFrom(int from, int step) const;
    void setFocusedRow(int row);
    void measureShown();

    ActivityModel* m_model;
    ActivityDelegate* m_delegate;
    bool m_measuring = false;
    bool m_keyboardFocus = false;
};

// Draws the entry's icon in `box` (24 px is the design size).
void paintActivityIcon(QPainter& p, ActivityIcon icon, const QRectF& box, const QColor& color);

} // namespace kelvarin
