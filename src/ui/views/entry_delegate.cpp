/*
 * Paints the rows of an entry list: a task row goes through the tile painter with the hover tint
 * beneath and the focus ring and pressed check on top, and the row that would take a drop gets a
 * line at its top. The hovered, focused, pressed and drop rows are read from the list at each
 * paint and nothing is kept here, so a change to them shows once the list asks for a repaint.
 * Header and widget rows get no more than the drop line here, since child widgets show their
 * content.
 */
#include "ui/views/entry_delegate.h"

#include "ui/theme.h"
#include "ui/views/entry_list.h"
#include "ui/views/entry_list_model.h"
#include "ui/views/task_drag.h"

#include <QPainter>

#include <algorithm>

namespace kelvarin {

EntryDelegate::EntryDelegate(EntryList* list)
    : QStyledItemDelegate(list)
    , m_list(list) {}

void EntryDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const EntryModel& model = *m_list->m_model;
    const int row = index.row();
    // The row of the empty view comes after the last entry, so its number equals the entry count
    // and has no entry to look up.
    if (row >= model.entries.size())
        return;
    const ListEntry& e = model.entries[row];
    const ColorScheme& scheme = currentScheme();
    if (const auto* t = std::get_if<TaskEntry>(&e)) {
        const TileModel m = m_list->tileModelAt(row);
        TaskDragController* drag = TaskDragController::current();
        // Only a drag begun by a long press dims its row; one begun at the handle leaves it at
        // full strength. Comparing the source keeps the same task undimmed in another list.
        const bool dimmed =
            drag && drag->fromLongPress() && drag->source() == m_list && drag->taskId() == m.taskId;
        TileLayout layout = layoutTile(m, option.rect, m_list->font());
        if (row == m_list->hoveredRow() && !dimmed)
            p->fillRect(option.rect, withAlpha(scheme.onSurface, 0.06));
        // The handle keeps its room, so the row's text does not move when it shows.
        if (!m_list->showsHandle(row))
            layout.handle = QRect();
        paintTile(*p, m, layout, scheme, m_list->font(), dimmed ? 0.35 : 1.0,
                  m_list->selectionLevel(m.taskId));
        if (m_list->keyboardFocus() && row == m_list->focusedRow()) {
            p->save();
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(QPen(scheme.primary, 2));
            p->setBrush(Qt::NoBrush);
            // The 2 px pen reaches 1 px to each side of its path, so the inset keeps the ring
            // inside the row and a repaint of the row covers it whole.
            p->drawRoundedRect(QRectF(option.rect).adjusted(3, 2, -3, -2), 8, 8);
            p->restore();
        }
        if (m_list->m_checkDown && row == m_list->m_pressRow)
            paintCheckHighlight(*p, layout.check, scheme);
        if (m_list->m_reportPaints)
            Q_EMIT m_list->taskPainted(t->row.task->id);
    }
    // Outside the task branch, because slots take drops too.
    if (row == m_list->m_dropRow)
        p->fillRect(QRect(option.rect.left() + 12, option.rect.top(), option.rect.width() - 24, 3),
                    scheme.primary);
}

QSize EntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    Q_UNUSED(option);
    // What the list laid the row out with.
    return m_list->visualRect(index).size();
}

} // namespace kelvarin
