// Small controls the toolkit lacks: chips, a segmented choice, a switch and its row.
// Each carries its label as its accessible name.
#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QIcon>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QList>

class QButtonGroup;
class QCheckBox;
class QLabel;

namespace kelvarin {

// A tooltip that shows `text` as typed. Qt reads a tooltip as rich text only when it
// looks like markup, so escaped text alone would show its entities: it goes in a tag.
[[nodiscard]] QString plainTextToolTip(const QString& text);

// A push button whose text is shown as it is: an "&" in it (a name typed by the user) is
// drawn and makes no keyboard mnemonic, and `text()` stays the text as given.
class PlainTextButton : public QPushButton {
    Q_OBJECT
public:
    explicit PlainTextButton(const QString& text, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The width the mnemonic reading of the text leaves out.
    [[nodiscard]] int hiddenWidth() const;
};

// A compact rounded button; checkable chips show their checked state filled.
class Chip : public PlainTextButton {
    Q_OBJECT
public:
    explicit Chip(const QString& text, QWidget* parent = nullptr, bool checkable = false);
};

// A chip whose remove mark sits inside its outline, after the text (a task's label, one of
// its reminders). The mark is a button of its own, named "Remove " and the text.
class RemovableChip : public QFrame {
    Q_OBJECT
public:
    RemovableChip(const QString& text, const QIcon& icon, QWidget* parent = nullptr);
    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] QAbstractButton* removeButton() const { return m_remove; }

Q_SIGNALS:
    void removed();

private:
    QString m_text;
    QAbstractButton* m_remove;
};

// A row of exclusive choices; `changed` carries the new index after a click.
class SegmentedChoice : public QWidget {
    Q_OBJECT
public:
    SegmentedChoice(const QStringList& labels, int current, QWidget* parent = nullptr);
    [[nodiscard]] int current() const;
    // Sets the choice without emitting `changed`.
    void setCurrent(int index);
    [[nodiscard]] QPushButton* button(int index) const;

Q_SIGNALS:
    void changed(int index);

private:
    QButtonGroup* m_group;
    QList<QPushButton*> m_buttons;
};

// A field that shows the chosen one of a few items and opens the kit's menu of them beside
// itself (the chosen one ticked); `activated` carries the index the user picked. The label is
// its accessible name; the shown item is its text.
class DropDownField : public PlainTextButton {
    Q_OBJECT
public:
    DropDownField(const QString& label, const QStringList& items, QWidget* parent = nullptr);
    [[nodiscard]] QStringList items() const { return m_items; }
    [[nodiscard]] int current() const { return m_current; }
    [[nodiscard]] QString currentText() const { return m_items.value(m_current); }
    // Shows the item without emitting `activated`.
    void setCurrent(int index);
    // New items; the chosen index stays when it still exists, else the first item is shown.
    // Emits nothing.
    void setItems(const QStringList& items);
    [[nodiscard]] QSize sizeHint() const override;

Q_SIGNALS:
    void activated(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openMenu();

    QStringList m_items;
    int m_current = -1;
};

// An on/off switch, painted; Space toggles it.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A bar `height` pixels high with round ends, filled to a fraction (clamped to 0..1) in the
// scheme's primary colour over its highest container colour.
class FractionBar : public QWidget {
    Q_OBJECT
public:
    explicit FractionBar(int height, QWidget* parent = nullptr);
    void setFraction(double fraction);
    [[nodiscard]] double fraction() const { return m_fraction; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction = 0;
};

// A check box whose text wraps over as many lines as the width needs (a QCheckBox never
// wraps and is cut off in a narrow dialog). A click on the text toggles the box; the box
// carries the text as its accessible name.
class CheckRow : public QWidget {
    Q_OBJECT
public:
    CheckRow(const QString& text, QWidget* parent = nullptr);
    [[nodiscard]] QCheckBox* box() const { return m_box; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QCheckBox* m_box;
};

// A settings row: a title, an optional subtitle and a switch; a click anywhere on the
// row toggles it. `toggled` follows the user's changes only.
class SwitchRow : public QWidget {
    Q_OBJECT
public:
    SwitchRow(const QString& title, bool on, QWidget* parent = nullptr, const QString& subtitle = {});
    [[nodiscard]] bool isOn() const;
    // Sets the state without emitting `toggled`.
    void setOn(bool on);
    // Replaces the subtitle; empty hides it.
    void setSubtitle(const QString& subtitle);
    [[nodiscard]] QString subtitle() const;
    [[nodiscard]] ToggleSwitch* toggle() const { return m_switch; }

Q_SIGNALS:
    void toggled(bool on);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ToggleSwitch* m_switch;
    QLabel* m_subtitle;
};

} // namespace kelvarin
