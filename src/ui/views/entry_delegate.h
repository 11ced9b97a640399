// Paints an entry list's task rows and slots (the task tile's painter). Its sizes are those the
// list laid the rows out with: the list measures its rows itself, as they come near the view.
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
