// The frame and the small parts of the sync, integrations and share pages: a page with an
// app bar (Back and the title) over a body, texts in the theme's styles and tones, buttons
// with drawn icons, a thin progress bar, a card, a divider and a row that wraps its buttons.
//
// Tones (error, outline, muted, green) and icons are drawn from the current colour scheme
// and drawn again when the theme changes.
#pragma once

#include "ui/kit/icons.h"
#include "ui/theme.h"

#include <QFrame>
#include <QLayout>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace kelvarin {

enum class Tone { normal, error, outline, muted, green, primary, onPrimary };

// The service pages draw the kit's icons.
using PageIcon = Icon;

// Drawn at `size` logical pixels in `color`.
[[nodiscard]] QIcon pageIcon(PageIcon icon, const QColor& color, int size = 18);
[[nodiscard]] QColor toneColor(Tone tone);

// The pushed page: an app bar with Back and the title, then the body.
class ServicePage : public QWidget {
    Q_OBJECT
public:
    ServicePage(QWidget* parent, const QString& title);
    void setTitle(const QString& title);
    [[nodiscard]] QString title() const;
    // Replaces the body (the previous one is deleted).
    void setBody(QWidget* body);
    [[nodiscard]] QWidget* body() const { return m_body; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QLabel* m_title = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr;
};

namespace page_ui {

// A scrolling column with the pages' margins; add widgets to the returned layout.
[[nodiscard]] QScrollArea* scrollingColumn(QWidget* parent, QVBoxLayout** column);
// Centred text filling the body (the "not available" and "set up sync first" bodies).
[[nodiscard]] QWidget* centredText(QWidget* parent, const QString& text);

// Plain text (never rich text), wrapping, in a text style and tone.
QLabel* text(QWidget* parent, const QString& text, TextStyle style = TextStyle::bodyMedium,
             Tone tone = Tone::normal);
// The 12-pixel note in the outline colour.
QLabel* note(QWidget* parent, const QString& text);
// Sets the label's (or button's) tone, kept across theme changes.
void setTone(QWidget* widget, Tone tone);

enum class ButtonKind { filled, outlined, text };
// A button with an optional drawn icon; `tone` error draws an outlined button in red.
QPushButton* button(QWidget* parent, const QString& text, ButtonKind kind,
                    std::optional<PageIcon> icon = std::nullopt, Tone tone = Tone::normal);
// An icon button with its tooltip as accessible name.
QToolButton* iconButton(QWidget* parent, PageIcon icon, const QString& tooltip, Tone tone = Tone::muted);
// Replaces the button's icon by a turning spinner while `busy`, and puts it back after.
void setSpinning(QAbstractButton* button, bool busy);
void setIcon(QAbstractButton* button, PageIcon icon);

QProgressBar* thinProgress(QWidget* parent);
QFrame* card(QWidget* parent, QVBoxLayout** inner);
QFrame* divider(QWidget* parent);
// A row of an icon, a title and a subtitle, with room for buttons at its end.
struct ListRow {
    QWidget* row = nullptr;
    QLabel* icon = nullptr;
    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;
    QHBoxLayout* trailing = nullptr;
};
ListRow listRow(QWidget* parent, PageIcon icon, Tone iconTone, const QString& title, const QString& subtitle);
void setRowIcon(QLabel* label, PageIcon icon, Tone tone, int size = 24);

// Shows the label's text on one line, cut with an ellipsis where the width ends; the
// accessible name and the tooltip keep the whole text.
void elide(QLabel* label);

// Draws every tone and icon below `root` again from the current scheme.
void applyTones(QWidget* root);

} // namespace page_ui

// Lays its items out left to right and wraps them onto new lines where the width ends.
class WrapLayout : public QLayout {
    Q_OBJECT
public:
    explicit WrapLayout(QWidget* parent, int spacing = 8);
    ~WrapLayout() override;
    void addItem(QLayoutItem* item) override;
    [[nodiscard]] int count() const override;
    [[nodiscard]] QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    [[nodiscard]] Qt::Orientations expandingDirections() const override { return {}; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSize() const override;

private:
    int arrange(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> m_items;
    int m_spacing;
};

} // namespace kelvarin
