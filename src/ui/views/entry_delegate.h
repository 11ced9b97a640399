// Paints an entry list's task rows and slots (the task tile's painter) and sizes every row;
// task row heights are kept per row for one width, and measured again only for rows that changed.
// A task row not measured yet counts with the list's guess.
#pragma once

#include <QStyledItemDelegate>

namespace kelvarin {

class EntryList;

class EntryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit EntryDelegate(EntryList* list);

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    EntryList* m_list;
};

} // namespace kelvarin
