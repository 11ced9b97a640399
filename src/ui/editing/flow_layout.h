// A layout that places its items left to right and wraps them onto new rows, for rows of
// chips whose labels change length as the user types.
#pragma once

#include <QLayout>
#include <QList>

namespace kelvarin {

class FlowLayout : public QLayout {

    Q_OBJECT
public:
    FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing);
    // The same spacing between items and between rows.
    explicit FlowLayout(QWidget* parent, int spacing = 6)
        : FlowLayout(parent, spacing, spacing) {}
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    [[nodiscard]] int count() const override { return int(m_items.size()); }
    [[nodiscard]] QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    [[nodiscard]] Qt::Orientations expandingDirections() const override { return {}; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items inside `rect` (only measures when `apply` is false); the height used.
    int place(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_hSpacing;
    int m_vSpacing;
};

} // namespace kelvarin
