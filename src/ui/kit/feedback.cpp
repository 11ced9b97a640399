/*
 * Shows messages and prompts in the overlay host found for a widget, and reports the failures of
 * actions started from the interface. Each prompt builds its card or list, opens it through the
 * host and hands its buttons to `answerByButtons`, which turns a click into an index and a close
 * into -1; the prompt maps that index to its own result type. Without a host a prompt answers at
 * once as if cancelled, and a message goes to the log. An installed prompt hook can answer in the
 * user's place by pressing the same buttons.
 */
#include "ui/kit/feedback.h"

#include "ui/kit/icons.h"
#include "ui/kit/once_answer.h"

#include "core/errors.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/widgets.h"
#include "ui/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPromise>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>
#include <memory>

Q_LOGGING_CATEGORY(lcFeedback, "kelvarin.ui")

namespace kelvarin {

namespace {

PromptHook*& hook() {
    static PromptHook* h = nullptr;
    return h;
}

QString firstLine(const QString& text) {
    const qsizetype n = text.indexOf(QLatin1Char('\n'));
    return n < 0 ? text : text.left(n);
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The pointer is kept but not owned: the hook must live until another one, or nullptr, is set
// here.
void setPromptHook(PromptHook* h) {
    hook() = h;
}

// The filler runs in a later turn of the event loop, when the field may be gone. It then returns
// false, and the prompt is dismissed instead of confirmed.
FillInputs typeInto(QLineEdit* field) {
    QPointer<QLineEdit> typed = field;
    return [typed](const PromptAnswer& a) {
        if (!typed)
            return false;
        typed->setText(a.text);
        return true;
    };
}

// `give` gets the index of the clicked button, and -1 when the overlay closes. Both can arrive for
// one prompt, so it must keep the first value and ignore the rest. `filled` is the button that
// confirms, or -1 in a list that has none.
void answerByButtons(Overlay* overlay, const PromptRequest& request, const QList<QPushButton*>& buttons,
                     int filled, std::function<void(int)> give, FillInputs fill) {
    for (int i = 0; i < buttons.size(); ++i) {
        QObject::connect(buttons[i], &QPushButton::clicked, overlay, [overlay, give, i] {
            // The answer comes before the close, or the -1 given on closing would arrive first and
            // turn the choice into a cancel.
            give(i);
            overlay->finish();
        });
    }
    QObject::connect(overlay, &Overlay::closed, qApp, [give] { give(-1); });
    const std::optional<PromptAnswer> a = hook() ? hook()->answer(request) : std::nullopt;
    if (!a)
        return;
    // Worked out here, as is `pressed`, because `fill` is moved into the timer's lambda below and
    // must not be tested after that.
    const bool filling = !a->dismissed && a->index < 0 && fill;
    // With the buttons {cancel, ok} and `filled` 1: a dismissed answer gives -1, an index of 0
    // gives 0, a yes gives 1, and a plain no gives 0, the cancel button. When there is a field to
    // fill, an answer without an index gives 1 even if `yes` is false.
    const int pressed = a->dismissed ? -1 : a->index >= 0 ? a->index : a->yes || fill ? filled : 0;
    QPointer<Overlay> open = overlay;
    // An index outside the list leaves the button null, which ends in a dismissal below.
    QPointer<QPushButton> button = pressed >= 0 && pressed < buttons.size() ? buttons[pressed] : nullptr;
    // Put off to the event loop, so the prompt has returned its future to the caller before the
    // answer arrives. The overlay is the timer's context: if it goes first, nothing runs.
    QTimer::singleShot(0, overlay, [open, button, filling, fill = std::move(fill), answer = *a] {
        if (!open)
            return;
        // Filled first: what was typed decides whether the button is enabled.
        if (!button || (filling && !fill(answer)) || !button->isEnabled()) {
            // Clicking a disabled button does nothing and would leave the prompt open with its
            // future unanswered, so this case counts as a cancel.
            open->dismiss();
            return;
        }
        button->click();
    });
}

// A null widget counts as not shown, so an emptied QPointer can be passed in.
bool isShown(const QWidget* widget) {
    return widget && OverlayHost::of(widget) != nullptr;
}

void showMessage(QWidget* context, const QString& text) {
    if (OverlayHost* host = OverlayHost::of(context))
        host->showBar(text, kMessageMs);
    else
        qCInfo(lcFeedback).noquote() << "message without a window:" << text;
}

void showUndo(QWidget* context, const QString& text, UndoAction undo) {
    OverlayHost* host = OverlayHost::of(context);
    if (!host) {
        qCInfo(lcFeedback).noquote() << "message without a window:" << text;
        return;
    }
    // The undo runs later, when the widget that asked for it may be gone, so the host's surface
    // stands in as the context for running it and reporting its failure.
    QPointer<QWidget> surface = host->surface();
    host->showBar(text, kUndoMs, QStringLiteral("Undo"), [surface, undo = std::move(undo)] {
        if (surface && undo)
            guarded(surface, undo);
    });
}

// Rethrows to find the type of the error. `error` must hold an exception, as rethrowing a null
// pointer is undefined.
void reportUnexpected(QWidget* context, std::exception_ptr error) {
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const KelvarinException& e) {
        text = e.message();
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("unknown error");
    }
    // The log gets the whole text and the user only its first line: "disk full\ndetails" shows as
    // "Something went wrong: disk full".
    qCCritical(lcFeedback).noquote() << "unexpected failure:" << text;
    if (isShown(context))
        showMessage(context, QStringLiteral("Something went wrong: ") + firstLine(text));
}

namespace detail {

// An action can fail in two places, while `start` runs or later inside its future. Both lead to
// `handle`, which deals with the failure here instead of passing it on through the returned
// future. `showOurs` decides only whether a KelvarinException is shown or just logged; other
// errors are reported either way.
QFuture<void> guardedFuture(QWidget* context, std::function<QFuture<void>()> start, bool showOurs) {
    // The action may outlast the widget; its failure then goes to the log alone.
    QPointer<QWidget> ctx = context;
    auto handle = [ctx, showOurs](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const KelvarinException& e) {
            if (showOurs && isShown(ctx))
                showMessage(ctx, e.message());
            else
                qCInfo(lcFeedback).noquote() << "action failed:" << e.message();
        } catch (...) {
            reportUnexpected(ctx, std::current_exception());
        }
    };
    QFuture<void> running;
    try {
        running = start();
    } catch (...) {
        handle(std::current_exception());
        // The failure has been dealt with, so the caller gets a finished future and its own
        // continuations still run.
        return QtFuture::makeReadyFuture();
    }
    // The continuation runs on the interface thread, whichever thread finished the action.
    return running.then(qApp, [handle](QFuture<void> done) {
        try {
            // This does not block, as the action is over by now; the call is here to rethrow the
            // exception stored in the future.
            done.waitForFinished();
        } catch (...) {
            handle(std::current_exception());
        }
    });
}

} // namespace detail

QFuture<bool> confirm(QWidget* context, const QString& title, const QString& message, const QString& action) {
    auto answer = std::make_shared<OnceAnswer<bool>>();
    OverlayHost* host = OverlayHost::of(context);
    if (!host) {
        answer->give(false);
        return answer->future();
    }
    auto* card = new DialogCard(title);
    card->body()->addWidget(plainLabel(message, card));
    QPushButton* cancel = card->addButton(QStringLiteral("Cancel"));
    QPushButton* ok = card->addButton(action, true);
    Overlay* overlay = host->open(Overlay::Kind::Dialog, card);
    overlay->setDefaultButton(ok);
    // Enter confirms; Tab reaches "Cancel".
    ok->setFocus(Qt::PopupFocusReason);
    PromptRequest request{PromptRequest::Kind::confirm, title, message, action, {}, {}, {}, -1, {}, {}, {}};
    // The order of this list sets the indices: 0 is cancel and 1 confirms, so both 0 and -1 answer
    // false.
    answerByButtons(overlay, request, {cancel, ok}, 1, [answer](int i) { answer->give(i == 1); });
    return answer->future();
}

QFuture<std::optional<QString>> promptText(QWidget* context, const QString& title, const QString& action,
                                           const QString& hint, const QString& initial) {
    using R = std::optional<QString>;
    auto answer = std::make_shared<OnceAnswer<R>>();
    OverlayHost* host = OverlayHost::of(context);
    if (!host) {
        answer->give(R());
        return answer->future();
    }
    auto* card = new DialogCard(title);
    // No length limit of its own (the field's default cuts at 32,767): the text comes back
    // whole, and the caller's rules judge it.
    auto* field = new QLineEdit(card);
    field->setMaxLength(std::numeric_limits<int>::max());
    field->setText(initial);
    field->setPlaceholderText(hint);
    field->setAccessibleName(hint.isEmpty() ? title : hint);
    field->setMinimumWidth(280);
    card->body()->addWidget(field);
    QPushButton* cancel = card->addButton(QStringLiteral("Cancel"));
    QPushButton* ok = card->addButton(action, true);
    Overlay* overlay = host->open(Overlay::Kind::Dialog, card);
    overlay->setDefaultButton(ok);
    field->setFocus(Qt::PopupFocusReason);
    field->selectAll();
    PromptRequest request{PromptRequest::Kind::text, title, {}, action, hint, initial, {}, -1, {}, {}, {}};
    QPointer<QLineEdit> typed = field;
    // The text is read at the click, while the field still exists. Confirming an empty field
    // answers an empty string, which is not the same as the none of a cancel.
    answerByButtons(
        overlay, request, {cancel, ok}, 1,
        [answer, typed](int i) { answer->give(i == 1 && typed ? R(typed->text()) : R()); }, typeInto(field));
    return answer->future();
}

QFuture<std::optional<int>> pickIndex(QWidget* context, const QString& title, const QStringList& labels,
                                      int selectedIndex) {
    using R = std::optional<int>;
    auto answer = std::make_shared<OnceAnswer<R>>();
    OverlayHost* host = OverlayHost::of(context);
    if (!host) {
        answer->give(R());
        return answer->future();
    }
    auto* card = new DialogCard(title);
    // The card gives up its side margins so that the rows reach its edges; the heading and the
    // button row get 24 of their own instead.
    card->layout()->setContentsMargins(0, 24, 0, 16);
    // Finds the first label in the card, so it must run before the rows are added: they hold
    // labels too.
    if (auto* heading = card->findChild<QLabel*>())
        heading->setContentsMargins(24, 0, 24, 0);
    Overlay* overlay = nullptr;
    QList<QPushButton*> rows;
    for (int i = 0; i < labels.size(); ++i) {
        auto* row = new QPushButton(card);
        row->setProperty("kind", QStringLiteral("listItem"));
        row->setAccessibleName(labels[i]);
        row->setAutoDefault(true);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(24, 0, 24, 0);
        // The text sits in a label because a button's own text does not wrap. The button itself
        // has no text, hence the accessible name set above.
        QLabel* text = plainLabel(labels[i], row);
        // The rows read as the lists' rows do, not as the dialog's fine print.
        setTextStyle(text, TextStyle::bodyLarge);
        line->addWidget(text, 1);
        if (i == selectedIndex) {
            auto* check = new IconView(Icon::check, 18, row);
            check->setRole(&ColorScheme::primary);
            check->setAccessibleName(QStringLiteral("Selected"));
            line->addWidget(check);
        }
        row->setMinimumHeight(44);
        card->body()->addWidget(row);
        rows.append(row);
    }
    // The way out besides Esc and a click outside; it answers nothing, as they do.
    QPushButton* cancel = card->addButton(QStringLiteral("Cancel"));
    if (QWidget* buttons = cancel->parentWidget(); buttons && buttons->layout())
        buttons->layout()->setContentsMargins(24, 8, 24, 0);
    overlay = host->open(Overlay::Kind::Dialog, card);
    // Cancel is kept out of `rows`, where it would count as a choice. Dismissing leads to the -1
    // of a close, which answers none.
    QObject::connect(cancel, &QPushButton::clicked, overlay, &Overlay::dismiss);
    // An index of -1 or past the end selects nothing: no row gets the check mark or the focus.
    if (selectedIndex >= 0 && selectedIndex < rows.size())
        rows[selectedIndex]->setFocus(Qt::PopupFocusReason);
    PromptRequest request{
        PromptRequest::Kind::pick, title, {}, {}, {}, {}, labels, selectedIndex, {}, {}, {}};
    answerByButtons(overlay, request, rows, -1, [answer](int i) { answer->give(i < 0 ? R() : R(i)); });
    return answer->future();
}

QFuture<std::optional<QString>> showMenu(QWidget* anchor, const QList<MenuItem>& items) {
    using R = std::optional<QString>;
    auto answer = std::make_shared<OnceAnswer<R>>();
    OverlayHost* host = OverlayHost::of(anchor);
    if (!host) {
        answer->give(R());
        return answer->future();
    }
    auto* list = new QWidget;
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(0);
    QList<QPushButton*> rows;
    for (const MenuItem& item : items) {
        auto* row = new PlainTextButton(item.label, list);
        row->setProperty("kind", QStringLiteral("menuItem"));
        row->setProperty("destructive", item.destructive);
        if (!item.icon.isNull())
            row->setIcon(item.icon);
        row->setAccessibleName(item.label);
        // A disabled item still gets its row, so that row numbers match positions in `items`.
        row->setEnabled(item.enabled);
        row->setAutoDefault(true);
        row->setMinimumHeight(40);
        if (!item.keys.isEmpty()) {
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(16, 0, 16, 0);
            line->addStretch(1);
            // Drawn as a key cap, smaller than the row's text: a bare word at the row's end
            // reads as a second item ("Delete   Delete").
            auto* keys = new QLabel(item.keys, row);
            keys->setObjectName(QStringLiteral("menuKeyHint"));
            keys->setProperty("role", QStringLiteral("keyHint"));
            keys->setTextFormat(Qt::PlainText);
            setTextStyle(keys, TextStyle::labelSmall);
            line->addWidget(keys, 0, Qt::AlignVCenter);
            // The key cap lies on top of the button, so the row needs room for both: a row of 120
            // with a cap of 30 gets 182, where 32 is the two side margins of 16.
            row->setMinimumWidth(row->sizeHint().width() + keys->sizeHint().width() + 32);
        }
        layout->addWidget(row);
        rows.append(row);
    }
    Overlay* overlay = host->open(Overlay::Kind::Menu, list);
    // Overlays are placed in the surface's coordinates. The anchor must be a descendant of the
    // surface, as `mapTo` requires.
    const QRect anchorRect(anchor->mapTo(host->surface(), QPoint(0, 0)), anchor->size());
    overlay->setAnchor(anchorRect);
    PromptRequest request;
    request.kind = PromptRequest::Kind::menu;
    for (const MenuItem& item : items)
        request.options.append(item.label);
    // The items are captured by copy, since the caller's list may be gone when the user picks. The
    // answer is the item's value, not its label.
    answerByButtons(overlay, request, rows, -1,
                    [answer, items](int i) { answer->give(i < 0 ? R() : R(items[i].value)); });
    return answer->future();
}

} // namespace kelvarin
