// The pieces the settings pages are made of: a group heading, a row with an icon, a title,
// a subtitle and something at its end (a chevron, a text, a button), the page frame with
// its app bar, and the small icons these draw. Rows keep their widgets: a render sets
// their texts, and a render with unchanged values changes nothing.
#pragma once

#include "ui/kit/icons.h"
#include "ui/theme.h"

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QPainter;
class QScrollArea;
class QVBoxLayout;

namespace kelvarin {

// The settings pages draw the kit's icons; `IconView` is the kit's.
using RowIcon = Icon;

// The heading of a group of rows: its text in capitals, small, in the primary colour.
class Heading : public QLabel {
    Q_OBJECT
public:
    Heading(const QString& text, QWidget* parent);

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolour();
};

// One row. With a tap action the whole row is a button (Enter and Space too).
class SettingsRow : public QFrame {
    Q_OBJECT
public:
    SettingsRow(QWidget* parent, RowIcon icon, const QString& title, const QString& subtitle = {},
                bool chevron = false);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle); // empty hides the subtitle
    void setIcon(RowIcon icon);
    // Title and icon in this colour of the scheme (none: the scheme's own).
    void setAccent(std::optional<SchemeColor> color);
    void setIconColor(const std::optional<QColor>& color);
    void setTrailingText(const QString& text); // empty hides it
    void setTrailing(QWidget* widget);         // placed at the row's end
    void setChevron(bool on);
    void setOnTap(std::function<void()> onTap);

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString subtitle() const;
    [[nodiscard]] QString trailingText() const;
    [[nodiscard]] bool hasChevron() const;
    [[nodiscard]] IconView* iconView() const { return m_icon; }
    [[nodiscard]] QLabel* titleLabel() const { return m_title; }

    // Runs the tap action, as a click does.
    void tap();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void recolour();

    IconView* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_trailingText = nullptr;
    QHBoxLayout* m_row = nullptr;
    IconView* m_chevron = nullptr;
    std::function<void()> m_onTap;
    std::optional<SchemeColor> m_accent;
};

// A page with an app bar (back and the title) over one scrolling column.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    SettingsPage(QWidget* parent, const QString& title);
    // The column's layout; rows go here, top to bottom.
    [[nodiscard]] QVBoxLayout* column() const { return m_column; }
    [[nodiscard]] QWidget* columnWidget() const { return m_columnWidget; }
    [[nodiscard]] QScrollArea* scrollArea() const { return m_area; }

private:
    QVBoxLayout* m_column = nullptr;
    QWidget* m_columnWidget = nullptr;
    QScrollArea* m_area = nullptr;
};

// A plain-text label that wraps, in the given style.
[[nodiscard]] QLabel* textLabel(const QString& text, QWidget* parent,
                                TextStyle style = TextStyle::bodyMedium);

} // namespace kelvarin
