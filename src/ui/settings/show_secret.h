// `showSecret`: the one-time dialog for a value the server hands out once (a calendar
// link, an API token, a webhook secret, an invitation code). The value is shown as
// selectable monospaced text; "Copy" puts it on the clipboard and leaves the dialog open,
// "Done" closes it. Nothing of the value is kept or logged.
#pragma once

#include <QFuture>
#include <QString>
#include <QWidget>

namespace kelvarin {

// Completes when the dialog closes (at once without a window).
QFuture<void> showSecret(QWidget* context, const QString& message, const QString& secret,
                         const QString& title, const QString& extra = {});

} // namespace kelvarin
