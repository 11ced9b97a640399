// `TaskTile`: the one row through which every list, board card and sub-task list shows a task.
// `tileModel` decides everything the row shows from the row, the app state it reads
// (`TileInputs`), the selection and the clock; `layoutTile` places it and `paintTile` draws it.
// The entry list's delegate paints its rows with the same three functions, and `TaskTile` is the
// same row as a widget of its own. `Empty` is the centred empty-list view.
#pragma once

#include "data/repository/repo.h"
#include "ui/kit/icons.h"
#include "ui/views/task_tree.h"

#include <QAbstractButton>
#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace kelvarin {

class Catalog;
struct ColorScheme;

// What a tile reads of the app-wide state.
struct TileInputs {
    std::function<QList<Label>(const QString& taskId)> labelsFor;
    std::function<std::optional<SubtaskCount>(const QString& taskId)> subtaskCount;
    std::function<bool(const QString& projectId)> isShared;
    std::function<QString(const std::optional<QString>& userId)> displayName;
    std::function<std::optional<QString>(const QString& projectId)> projectName;
    std::function<quint32(const QString& projectId)> projectColor;
    std::optional<QString> myUserId;
    bool use24h = true;
};
// Bound to the Catalog of the app scope above `context`; empty inputs without one.
[[nodiscard]] TileInputs tileInputsFor(const QWidget* context);
[[nodiscard]] TileInputs tileInputsOf(const Catalog& catalog);
// Calls `onChange` (coalesced, once per frame) whenever what the tiles of `widget` read changes.
void followTileInputs(QWidget* widget, std::function<void()> onChange);

struct TileFlags {
    bool showProject = false;
    bool showDetails = false;
    bool longPressDrag = false;
    bool showDragHandle = false;
};

// How a chip is coloured: by a theme role, or `color` for `custom`.
enum class ChipTone { plain, error, today, primary, custom };

struct TileChip {
    Icon icon = Icon::event;
    QString text;
    ChipTone tone = ChipTone::plain;
    QColor color{};
    int iconSize = 13;
    friend bool operator==(const TileChip&, const TileChip&) = default;
};

inline constexpr quint32 kDueTodayColor = 0xFF058527;

struct TileModel {
    QString taskId;
    QString title;
    std::optional<QString> detail; // first line of the description, when details are shown
    int priority = 4;
    bool done = false;
    bool overdue = false;
    bool dueToday = false;
    QList<TileChip> chips;
    int depth = 0;
    bool hasChildren = false;
    bool collapsed = false;
    bool selected = false;
    bool selecting = false;
    bool showHandle = false;    // the drag handle, hidden while selecting
    bool longPressDrag = false; // the whole row drags after 500 ms, off while selecting
    bool inSelectionScope = false;

    [[nodiscard]] int inset() const { return 8 + 24 * depth; }
    // "Reopen task" / "Complete task, priority N".
    [[nodiscard]] QString checkLabel() const;
    // "Expand sub-tasks" / "Collapse sub-tasks".
    [[nodiscard]] QString chevronLabel() const;
};

[[nodiscard]] TileModel tileModel(const TreeRow& row, const TileFlags& flags, const TileInputs& inputs,
                                  const Selection* selection, const QDateTime& now);

inline constexpr char kDragHandleLabel[] = "Drag to move or reorder";
inline constexpr int kLongPressMs = 500;

// Where a press lands on a tile.
enum class TileZone { none, chevron, check, handle, body };

struct TileLayout {
    QRect row;
    QRect chevron; // empty without children
    QRect check;   // the touch area; the circle is centred in it
    QRect handle;  // empty without a handle
    QRect title;
    // A word wider than the text column (a pasted link, say) breaks inside itself; other
    // titles break between words only.
    bool titleBreaksWords = false;
    QRect detail;
    QList<QRect> chips;
    int height = 0; // what the content needs
    [[nodiscard]] TileZone zoneAt(const QPoint& pos) const;
    [[nodiscard]] QRect zoneRect(TileZone zone) const;
};

// The selected row's background fades in and out over 200 ms.
class SelectionFade {
public:
    static constexpr int kMs = 200;
    explicit SelectionFade(bool selected = false)
        : m_from(selected ? 1.0 : 0.0)
        , m_to(m_from) {}
    // Heads for the new state from where the fade stands now; true when it has to move.
    bool setTarget(bool selected);
    // 0 (not selected) to 1 (selected), now.
    [[nodiscard]] double level() const;
    [[nodiscard]] bool running() const;

private:
    double m_from;
    double m_to;
    QElapsedTimer m_clock;
};

// `base` is the font the row's text styles derive from.
[[nodiscard]] TileLayout layoutTile(const TileModel& model, const QRect& rect, const QFont& base);
[[nodiscard]] int tileHeight(const TileModel& model, int width, const QFont& base);
// No tile is lower.
inline constexpr int kMinTileHeight = 40;
// `opacity` dims the row left in place while it is dragged by a long press; `selection` is the
// selected background's level (0 to 1), by default the model's state. Coloured texts are made
// readable on `background` (the scheme's surface when invalid); their icons keep their colour.
void paintTile(QPainter& painter, const TileModel& model, const TileLayout& layout, const ColorScheme& scheme,
               const QFont& base, double opacity = 1.0, double selection = -1.0,
               const QColor& background = QColor());
// The round highlight over the check's touch area while it is pressed.
void paintCheckHighlight(QPainter& painter, const QRect& touchArea, const ColorScheme& scheme);

// What a tap, a long press or a drag start on a tile does; shared by the widget and the list.
// Ctrl with a tap on the body is the mouse's long press: it starts a selection with the row,
// or adds or removes the row while one exists, wherever a long press would drag instead.
void tapTile(QWidget* context, TileZone zone, const TreeRow& row, const TileModel& model,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// True when the press was used (a selection toggle); drags are started by the caller.
bool longPressTile(QWidget* context, const TreeRow& row, const TileModel& model, const TileFlags& flags);

// One task row as a widget (board cards, the sub-tasks of the detail page).
class TaskTile : public QWidget {
    Q_OBJECT
public:
    TaskTile(const TreeRow& row, const TileFlags& flags, QWidget* parent = nullptr);

    void setRow(const TreeRow& row);
    [[nodiscard]] const TreeRow& row() const { return m_row; }
    [[nodiscard]] TileModel model() const;
    // The rectangle of a zone in widget coordinates (empty when the row has none).
    [[nodiscard]] QRect zoneRect(TileZone zone) const;

    // The selected background's level now (it fades over 200 ms).
    [[nodiscard]] double selectionLevel() const { return m_fade.level(); }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The check, chevron and handle as accessible buttons over their painted zones.
    void syncZones();
    void press(const QPoint& pos, const QPoint& globalPos, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void release(const QPoint& pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void startDrag(const QPoint& globalPos, bool fromLongPress);

    TreeRow m_row;
    TileFlags m_flags;
    QPointer<Selection> m_selection;
    QTimer m_longPress;
    SelectionFade m_fade;
    QTimer m_fadeTick;
    TileZone m_pressZone = TileZone::none;
    QPoint m_pressPos;
    QPoint m_pressGlobal;
    bool m_pressUsed = false;
    QAbstractButton* m_checkButton = nullptr;
    QAbstractButton* m_chevronButton = nullptr;
    QAbstractButton* m_handleButton = nullptr;
};

// The centred empty-list view: an icon, the title and the message.
class Empty : public QWidget {
    Q_OBJECT
public:
    Empty(const QString& title, const QString& message, QWidget* parent = nullptr);
};

} // namespace kelvarin
