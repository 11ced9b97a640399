// The actions of a list screen's selection bar. Each takes the selected ids when it
// starts (reschedule: when its picker closes), runs its bulk write through `guarded`,
// clears the selection after a write, and shows its message only while `context` is
// still shown. A failed complete, reschedule or delete keeps the selection and offers no
// undo.
#pragma once

#include "ui/views/task_actions.h"

#include <QList>
#include <QString>
#include <QWidget>

namespace kelvarin {

class Selection;

// "Complete", "Reschedule" and the "More" menu ("Change priority", "Move to project",
// "Add label", "Delete"), built as children of `context` (a widget inside an `AppScope`).
[[nodiscard]] QList<QWidget*> selectionActions(QWidget* context, Selection& selection);

} // namespace kelvarin
