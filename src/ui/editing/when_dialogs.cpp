/*
 * Asks when a task happens through reminder, repeat and duration dialogs, and holds the rules that
 * read and summarise what was typed. A dialog is opened on the overlay host found from the context
 * widget, its buttons go to `answerByButtons`, and the caller gets a future; without a host the
 * future answers none at once. The pressed button comes back as an index, which `choiceAt` or a
 * dialog's `valueOf` turns into a value, so the order of the buttons and these functions have to
 * agree. The functions in `when_detail` work without widgets, and their results decide whether
 * Save is enabled.
 */
#include "ui/editing/when_dialogs.h"

#include "core/clock.h"
#include "core/date_parser.h"
#include "core/errors.h"
#include "core/recurrence_exception.h"
#include "ui/editing/flow_layout.h"
#include "ui/kit/date_text.h"
#include "ui/kit/feedback.h"
#include "ui/kit/once_answer.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/theme_follow.h"
#include "ui/kit/time_picker.h"
#include "ui/kit/widgets.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace kelvarin {

namespace {

const QString kReminderTitle = QStringLiteral("Add a reminder");
const QString kAtTimeRow = QStringLiteral("At a time of day\u2026");
const QString kCustomRow = QStringLiteral("Custom\u2026");

struct RelativeChoice {
    int minutes;
    const char* label;
};
// The order is that of the rows in the reminder list: `choiceAt` uses a row's index as an index
// into this table, and the time and custom rows follow at 5 and 6.
constexpr std::array<RelativeChoice, 5> kRelativeChoices{{
    {0, "At due time"},
    {10, "10 minutes before"},
    {30, "30 minutes before"},
    {60, "1 hour before"},
    {1440, "1 day before"},
}};

// A chip puts its text into the field as it stands, where `checkRepeat` reads it like typed text,
// so a new preset has to be a rule the parser accepts.
const QStringList& repeatPresets() {
    static const QStringList presets{QStringLiteral("every day"), QStringLiteral("every weekday"),
                                     QStringLiteral("every week"), QStringLiteral("every month"),
                                     QStringLiteral("every year")};
    return presets;
}

struct QuickDuration {
    const char* label;
    int minutes;
};
// The chips are made in this order, and `DurationDialog::valueOf` finds a chip's minutes by its
// position.
constexpr std::array<QuickDuration, 5> kQuickDurations{{
    {"15m", 15},
    {"30m", 30},
    {"1h", 60},
    {"2h", 120},
    {"1d", 1440},
}};

// These words are values as well as labels: `durationStart` returns one of them and
// `durationMinutes` compares against them, so a changed word has to change in all three places.
const QStringList& durationUnits() {
    static const QStringList units{QStringLiteral("minutes"), QStringLiteral("hours"),
                                   QStringLiteral("days")};
    return units;
}

// A small text in one of the scheme's colours (notes, errors, help lines).
QLabel* smallText(const QString& text, SchemeColor color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text, so that an error message which repeats typed characters is not read as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    setThemedColor(label, QPalette::WindowText, color);
    return label;
}

// ---- Reminder list

enum class ReminderRow { relative, clock, custom };
// `minutesBefore` counts only for a relative row, where 0 means at the due time; the other two
// rows ask for their value in a further dialog.
struct ReminderChoice {
    ReminderRow row = ReminderRow::relative;
    int minutesBefore = 0;
};

// With a due time, index 3 gives 60 minutes before; without one it gives none, the same rule that
// disables the row. Index 5 is the time row and 6 the custom row, with or without a due time.
// Anything else, such as -1 or 7, gives none.
std::optional<ReminderChoice> choiceAt(int index, bool hasTime) {
    if (index >= 0 && index < int(kRelativeChoices.size())) {
        if (!hasTime)
            return std::nullopt;
        return ReminderChoice{ReminderRow::relative, kRelativeChoices[size_t(index)].minutes};
    }
    if (index == int(kRelativeChoices.size()))
        return ReminderChoice{ReminderRow::clock, 0};
    if (index == int(kRelativeChoices.size()) + 1)
        return ReminderChoice{ReminderRow::custom, 0};
    return std::nullopt;
}

QFuture<std::optional<ReminderChoice>> askReminderChoice(QWidget* context, bool hasTime) {
    using R = std::optional<ReminderChoice>;
    auto answer = makeAnswer<R>();
    QStringList labels;
    for (const RelativeChoice& c : kRelativeChoices)
        labels.append(QString::fromUtf8(c.label));
    labels << kAtTimeRow << kCustomRow;

    OverlayHost* host = OverlayHost::of(context);
    if (!host) {
        answer->give(R());
        return answer->future();
    }
    auto* card = new DialogCard(kReminderTitle);
    // The card has no side margins, so the rows reach its edges; the heading and the note bring
    // their own 24 pixels.
    card->layout()->setContentsMargins(0, 24, 0, 8);
    // Has to come before the note is added, while the labels in the card are only those it made
    // itself.
    if (auto* heading = card->findChild<QLabel*>())
        heading->setContentsMargins(24, 0, 24, 0);
    if (!hasTime) {
        QLabel* note = smallText(QStringLiteral("Add a time to the task to use \"before\" reminders."),
                                 &ColorScheme::outline, card);
        note->setContentsMargins(24, 0, 24, 4);
        card->body()->addWidget(note);
    }
    QList<QPushButton*> rows;
    for (int i = 0; i < labels.size(); ++i) {
        auto* row = new QPushButton(labels[i], card);
        row->setProperty("kind", QStringLiteral("listItem"));
        row->setAccessibleName(labels[i]);
        row->setAutoDefault(true);
        row->setMinimumHeight(44);
        const bool relative = i < int(kRelativeChoices.size());
        if (relative && !hasTime) {
            row->setEnabled(false);
            // The style sheet holds a fixed colour value, so it is written again from the current
            // scheme when the theme changes.
            followTheme(row, [row] {
                row->setStyleSheet(
                    QStringLiteral("color: %1;").arg(currentScheme().outline.name(QColor::HexArgb)));
            });
        }
        card->body()->addWidget(row);
        rows.append(row);
    }
    Overlay* overlay = host->open(Overlay::Kind::Dialog, card);
    overlay->setMaximumCardWidth(400);
    // Without a due time the first five rows are disabled, and the focus goes to "At a time of
    // day…".
    for (QPushButton* row : rows) {
        if (row->isEnabled()) {
            row->setFocus(Qt::PopupFocusReason);
            break;
        }
    }
    PromptRequest request;
    request.kind = PromptRequest::Kind::pick;
    request.title = kReminderTitle;
    // The same texts in the same order as `rows`, so an index means the same row in both.
    request.options = labels;
    answerByButtons(overlay, request, rows, -1,
                    [answer, hasTime](int i) { answer->give(i < 0 ? R() : choiceAt(i, hasTime)); });
    return answer->future();
}

// ---- Repeat dialog

class RepeatDialog : public DialogCard {

    Q_OBJECT
public:
    // `now` is taken once, so the check and the preview work from the same moment for as long as
    // the dialog is open.
    RepeatDialog(const QString& initial, const QDateTime& now)
        : DialogCard(QStringLiteral("Repeat"))
        , m_now(now) {
        setPreferredWidth(360);
        auto* content = new QWidget(this);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        m_field = new QLineEdit(initial, content);
        m_field->setPlaceholderText(QStringLiteral("every other week"));
        m_field->setAccessibleName(QStringLiteral("every other week"));
        column->addWidget(m_field);
        m_error = smallText({}, &ColorScheme::error, content);
        // Caps a long message at four lines and 4 pixels: with a line spacing of 15 that is 64
        // pixels.
        m_error->setMaximumHeight(m_error->fontMetrics().lineSpacing() * 4 + 4);
        m_error->setAccessibleName(QStringLiteral("Repeat error"));
        column->addWidget(m_error);

        column->addSpacing(8);
        auto* presets = new QWidget(content);
        auto* flow = new FlowLayout(presets, 6, 4);
        for (const QString& preset : repeatPresets()) {
            auto* chip = new Chip(preset, presets);
            flow->addWidget(chip);
            // Setting the text runs `check` through `textChanged`, and the focus goes back to the
            // field so that Enter can save the preset.
            QObject::connect(chip, &QPushButton::clicked, this, [this, preset] {
                m_field->setText(preset);
                m_field->setFocus();
            });
        }
        column->addWidget(presets);

        m_previewGap = new QWidget(content);
        m_previewGap->setFixedHeight(12);
        column->addWidget(m_previewGap);
        m_preview = new QLabel(content);
        m_preview->setTextFormat(Qt::PlainText);
        m_preview->setWordWrap(true);
        setThemedColor(m_preview, QPalette::WindowText, &ColorScheme::primary);
        column->addWidget(m_preview);
        m_counted =
            smallText(QStringLiteral("Counted from the day you finish it."), &ColorScheme::outline, content);
        column->addWidget(m_counted);

        column->addSpacing(8);
        column->addWidget(
            smallText(QStringLiteral("Try: every other week \u00b7 every mon, fri at 8pm \u00b7 every "
                                     "2, 15 \u00b7 every 1st wed \u00b7 every! 2 months \u00b7 "
                                     "every day until oct 30"),
                      &ColorScheme::outline, content));
        body()->addWidget(content);

        m_cancel = addButton(QStringLiteral("Cancel"));
        if (!initial.isEmpty())
            m_remove = addButton(QStringLiteral("Remove"));
        m_save = addButton(QStringLiteral("Save"), true);
        // Connected only after the buttons exist, since `check` enables Save. The initial text was
        // set before the connection, so the first check is made by hand.
        QObject::connect(m_field, &QLineEdit::textChanged, this, [this] { check(); });
        check();
    }

    [[nodiscard]] QLineEdit* field() const { return m_field; }
    [[nodiscard]] QPushButton* saveButton() const { return m_save; }
    // Cancel, Remove (when offered), Save.
    [[nodiscard]] QList<QPushButton*> buttons() const {
        QList<QPushButton*> all{m_cancel};
        if (m_remove)
            all.append(m_remove);
        all.append(m_save);
        return all;
    }
    // What the button at `index` of `buttons()` answers: Remove "", Save the trimmed rule.
    [[nodiscard]] std::optional<QString> valueOf(int index) const {
        const QList<QPushButton*> all = buttons();
        // Cancel and an index outside the list, such as -1, both answer none.
        if (index < 0 || index >= all.size() || all[index] == m_cancel)
            return std::nullopt;
        // The empty string asks for the rule to be removed and is not the same as none. With
        // Remove offered, index 1 is Remove and 2 is Save; without it, 1 is Save and `m_remove` is
        // null, which matches no button.
        return all[index] == m_remove ? QString() : m_field->text().trimmed();
    }

private:
    void check() {
        // Three outcomes: a rule shows the preview and enables Save, an error shows its text, and
        // an empty field has neither, so Save is disabled without a complaint.
        const when_detail::RepeatCheck state = when_detail::checkRepeat(m_field->text(), m_now);
        m_error->setText(state.error.value_or(QString()));
        m_error->setVisible(state.error.has_value());
        m_previewGap->setVisible(state.rule.has_value());
        m_preview->setVisible(state.rule.has_value());
        m_counted->setVisible(state.rule && state.rule->afterCompletion);
        // Without a rule the label keeps its last text, but it is hidden then.
        if (state.rule)
            m_preview->setText(when_detail::repeatSummary(*state.rule, m_now));
        m_save->setEnabled(state.rule.has_value());
    }

    QDateTime m_now;
    QLineEdit* m_field = nullptr;
    QLabel* m_error = nullptr;
    QWidget* m_previewGap = nullptr;
    QLabel* m_preview = nullptr;
    QLabel* m_counted = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_save = nullptr;
};

// ---- Duration dialog

class DurationDialog : public DialogCard {

    Q_OBJECT
public:
    explicit DurationDialog(std::optional<int> initialMinutes)
        : DialogCard(QStringLiteral("Duration")) {
        const when_detail::DurationInput start = when_detail::durationStart(initialMinutes);
        auto* content = new QWidget(this);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        auto* chips = new QWidget(content);
        auto* flow = new FlowLayout(chips, 6, 4);
        for (const QuickDuration& q : kQuickDurations) {
            auto* chip = new Chip(QString::fromUtf8(q.label), chips);
            flow->addWidget(chip);
            m_chips.append(chip);
        }
        column->addWidget(chips);
        column->addSpacing(12);

        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        m_number = new QLineEdit(start.number, content);
        m_number->setFixedWidth(80);
        // A hint for on-screen keyboards only; it refuses no character, so the text still has to
        // go through `durationMinutes`.
        m_number->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        m_number->setAccessibleName(QStringLiteral("Number"));
        row->addWidget(m_number);
        m_unit = new DropDownField(QStringLiteral("Unit"), durationUnits(), content);
        m_unit->setCurrent(int(durationUnits().indexOf(start.unit)));
        row->addWidget(m_unit);
        row->addStretch(1);
        column->addLayout(row);

        m_errorGap = new QWidget(content);
        m_errorGap->setFixedHeight(8);
        column->addWidget(m_errorGap);
        // Names the range that `durationMinutes` enforces, so it has to change together with
        // `kMaxDurationMinutes`.
        m_error = smallText(QStringLiteral("Enter 1 minute to 10 days."), &ColorScheme::error, content);
        column->addWidget(m_error);
        body()->addWidget(content);

        m_cancel = addButton(QStringLiteral("Cancel"));
        if (initialMinutes)
            m_remove = addButton(QStringLiteral("Remove"));
        m_save = addButton(QStringLiteral("Save"), true);
        // Both parts decide whether the value is in range, so a change of unit is checked like a
        // change of number.
        QObject::connect(m_number, &QLineEdit::textChanged, this, [this] { refresh(); });
        QObject::connect(m_unit, &DropDownField::activated, this, [this] { refresh(); });
        refresh();
    }

    [[nodiscard]] std::optional<int> minutes() const {
        return when_detail::durationMinutes(m_number->text(), m_unit->currentText());
    }
    [[nodiscard]] QLineEdit* number() const { return m_number; }
    [[nodiscard]] QPushButton* saveButton() const { return m_save; }
    // Cancel, Remove (when offered), Save, then the quick chips.
    [[nodiscard]] QList<QPushButton*> buttons() const {
        // The chips come last, so Cancel, Remove and Save have the same positions as in the repeat
        // dialog. With Remove the chips start at index 3, without it at 2.
        QList<QPushButton*> all{m_cancel};
        if (m_remove)
            all.append(m_remove);
        all.append(m_save);
        all.append(m_chips);
        return all;
    }
    // What the button at `index` of `buttons()` answers.
    [[nodiscard]] std::optional<int> valueOf(int index) const {
        const QList<QPushButton*> all = buttons();
        if (index < 0 || index >= all.size() || all[index] == m_cancel)
            return std::nullopt;
        // 0 asks for the duration to be removed. It cannot be mistaken for a typed value, since
        // `durationMinutes` accepts nothing below 1.
        if (all[index] == m_remove)
            return 0;
        if (all[index] == m_save)
            return minutes();
        // A chip answers by itself, whatever the field holds: with Remove offered, index 4 is the
        // second chip, "30m", and gives 30.
        return kQuickDurations[size_t(m_chips.indexOf(all[index]))].minutes;
    }
    // A number of minutes typed into the field.
    bool typeMinutes(const QString& text) {
        // The text counts as minutes, so the unit is changed too. `textChanged` has already
        // checked the new number against the old unit; the last `refresh` judges the two together.
        m_number->setText(text);
        m_unit->setCurrent(int(durationUnits().indexOf(QStringLiteral("minutes"))));
        refresh();
        return true;
    }

private:
    void refresh() {
        const bool valid = minutes().has_value();
        m_errorGap->setVisible(!valid);
        m_error->setVisible(!valid);
        m_save->setEnabled(valid);
    }

    QLineEdit* m_number = nullptr;
    DropDownField* m_unit = nullptr;
    QWidget* m_errorGap = nullptr;
    QLabel* m_error = nullptr;
    QList<QPushButton*> m_chips;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace

// A context outside any scope gets the 24-hour form.
bool use24hOf(const QWidget* context) {
    const AppScope* scope = AppScope::find(context);
    return scope ? scope->catalog().use24h() : true;
}

QFuture<std::optional<int>> pickTimeMinutes(QWidget* context, int initial) {
    return pickTimeOfDay(context, initial, use24hOf(context));
}

// A text that `parseClock` cannot read comes back unchanged, not as an empty label.
QString timeText(const QWidget* context, const QString& text) {
    const std::optional<int> minutes = parseClock(text);
    return minutes ? formatTime(*minutes, use24hOf(context)) : text;
}

QFuture<std::optional<ReminderSpec>> showReminderDialog(QWidget* context, bool hasTime) {
    using R = std::optional<ReminderSpec>;
    auto answer = makeAnswer<R>();
    // The steps below run after the user has answered, when the context may be gone; a guarded
    // pointer lets them notice that.
    QPointer<QWidget> ctx = context;
    askReminderChoice(context, hasTime).then(qApp, [answer, ctx](std::optional<ReminderChoice> choice) {
        if (!choice) {
            answer->give(R());
            return;
        }
        // Needs no second question, so it is answered even when the context has gone: "30 minutes
        // before" gives `ReminderSpec::before(30)`.
        if (choice->row == ReminderRow::relative) {
            answer->give(ReminderSpec::before(choice->minutesBefore));
            return;
        }
        // The two other rows open a further dialog on the context, so they end as none when it is
        // no longer shown.
        if (!isShown(ctx)) {
            answer->give(R());
            return;
        }
        if (choice->row == ReminderRow::clock) {
            pickTimeMinutes(ctx).then(qApp, [answer](std::optional<int> minutes) {
                answer->give(minutes ? R(ReminderSpec::at(*minutes)) : R());
            });
            return;
        }
        promptText(ctx, QStringLiteral("Reminder"), QStringLiteral("Add"),
                   QStringLiteral("45 min before, 2pm, 1 day before"))
            .then(qApp, [answer, ctx](std::optional<QString> typed) {
                if (!typed) {
                    answer->give(R());
                    return;
                }
                const R spec = parseReminderText(*typed);
                // An unreadable text ends the whole question with none; the message tells the user
                // why, and the prompt is not opened again.
                if (!spec && isShown(ctx))
                    showMessage(ctx,
                                QStringLiteral("I could not read that. Try \"30 min before\" or \"14:00\"."));
                answer->give(spec);
            });
    });
    return answer->future();
}

QFuture<std::optional<QString>> showRepeatDialog(QWidget* context, const std::optional<QString>& current) {
    using R = std::optional<QString>;
    auto answer = makeAnswer<R>();
    OverlayHost* host = OverlayHost::of(context);
    if (!host) {
        answer->give(R());
        return answer->future();
    }
    // None and an empty rule open the same dialog: an empty field and no Remove button.
    const QString initial = current.value_or(QString());
    auto* dialog = new RepeatDialog(initial, Clock::now());
    Overlay* overlay = host->open(Overlay::Kind::Dialog, dialog);
    // Enter in the field saves only while the rule reads; the disabled Save ignores it.
    overlay->setDefaultButton(dialog->saveButton());
    dialog->field()->setFocus(Qt::PopupFocusReason);

    PromptRequest request;
    request.kind = PromptRequest::Kind::text;
    request.title = QStringLiteral("Repeat");
    request.action = QStringLiteral("Save");
    request.hint = QStringLiteral("every other week");
    request.initial = initial;
    // The answer may come after the dialog was deleted; it is none then.
    QPointer<RepeatDialog> shown = dialog;
    const QList<QPushButton*> buttons = dialog->buttons();
    // The position of Save is looked up because it moves from 1 to 2 when Remove is offered.
    answerByButtons(
        overlay, request, buttons, int(buttons.indexOf(dialog->saveButton())),
        [answer, shown](int i) { answer->give(shown ? shown->valueOf(i) : R()); }, typeInto(dialog->field()));
    return answer->future();
}

// The first occurrence and up to two more, each found from the one before. The list is shorter
// when the rule has no further date, and empty for a rule in hours, which `repeatSummary`
// describes without dates.
QList<QDate> previewDates(const Recurrence& rule, const QDateTime& now) {
    QList<QDate> dates;
    if (rule.kind == RecurKind::hours)
        return dates;
    dates.append(firstOccurrence(rule, now));
    while (dates.size() < 3) {
        const std::optional<QDate> next = nextOccurrence(rule, dates.last(), dates.last());
        if (!next)
            break;
        dates.append(*next);
    }
    return dates;
}

QFuture<std::optional<int>> showDurationDialog(QWidget* context, std::optional<int> currentMinutes) {
    using R = std::optional<int>;
    auto answer = makeAnswer<R>();
    OverlayHost* host = OverlayHost::of(context);
    if (!host) {
        answer->give(R());
        return answer->future();
    }
    auto* dialog = new DurationDialog(currentMinutes);
    Overlay* overlay = host->open(Overlay::Kind::Dialog, dialog);
    overlay->setDefaultButton(dialog->saveButton());
    dialog->number()->setFocus(Qt::PopupFocusReason);
    // Selected, so that the first typed digit replaces the number filled in.
    dialog->number()->selectAll();

    PromptRequest request;
    request.kind = PromptRequest::Kind::text;
    request.title = QStringLiteral("Duration");
    request.action = QStringLiteral("Save");
    // The request carries whole minutes, as `typeMinutes` expects, even when the field shows a
    // larger unit: 120 is "120" here and "2" hours in the dialog.
    request.initial = currentMinutes ? QString::number(*currentMinutes) : QString();
    QPointer<DurationDialog> shown = dialog;
    const QList<QPushButton*> buttons = dialog->buttons();
    answerByButtons(
        overlay, request, buttons, int(buttons.indexOf(dialog->saveButton())),
        [answer, shown](int i) { answer->give(shown ? shown->valueOf(i) : R()); },
        [shown](const PromptAnswer& a) { return shown && shown->typeMinutes(a.text); });
    return answer->future();
}

namespace when_detail {

RepeatCheck checkRepeat(const QString& text, const QDateTime& now) {
    const QString trimmed = text.trimmed();
    // An empty field gives neither a rule nor an error.
    if (trimmed.isEmpty())
        return {};
    try {
        return {parseRecurrence(trimmed, now), std::nullopt};
    } catch (const RecurrenceException& e) {
        return {std::nullopt, e.message()};
    }
}

QString repeatSummary(const Recurrence& rule, const QDateTime& now) {
    if (rule.kind == RecurKind::hours) {
        // An interval of 1 reads "Repeats every 1 hour", one of 3 "Repeats every 3 hours".
        return QStringLiteral("Repeats every ") + QString::number(rule.interval) + QStringLiteral(" hour") +
               (rule.interval == 1 ? QString() : QStringLiteral("s"));
    }
    QStringList labels;
    for (const QDate& d : previewDates(rule, now))
        labels.append(dueLabel(formatDate(d), now));
    return QStringLiteral("Next: ") + labels.join(QStringLiteral(", "));
}

// Picks the largest unit that divides the minutes evenly, so nothing is rounded: 2880 gives 2
// days, 120 gives 2 hours and 90 stays 90 minutes. 0 gives "0" days, which `durationMinutes`
// refuses, so Save starts disabled.
DurationInput durationStart(std::optional<int> initialMinutes) {
    if (!initialMinutes)
        return {QStringLiteral("30"), QStringLiteral("minutes")};
    const int m = *initialMinutes;
    // Days come first, since a multiple of 1440 is a multiple of 60 too and would otherwise be
    // shown in hours.
    if (m % 1440 == 0)
        return {QString::number(m / 1440), QStringLiteral("days")};
    if (m % 60 != 0)
        return {QString::number(m), QStringLiteral("minutes")};
    return {QString::number(m / 60), QStringLiteral("hours")};
}

// Returns the minutes, or none for anything that is not a whole number in range. " 2 " with hours
// gives 120 and "+30" with minutes gives 30, while "1.5" stops at the point and "-5" passes the
// digit check but is below 1.
std::optional<int> durationMinutes(const QString& number, const QString& unit) {
    const QString text = number.trimmed();
    // Decimal digits with an optional sign, nothing else (no spaces, points or exponents).
    qsizetype i = text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')) ? 1 : 0;
    // Empty text, or a sign with nothing after it.
    if (i == text.size())
        return std::nullopt;
    for (qsizetype k = i; k < text.size(); ++k) {
        if (text[k] < QLatin1Char('0') || text[k] > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    // A number too long for 64 bits is out of range either way.
    if (!ok || n < 1 || n > kMaxDurationMinutes)
        return std::nullopt;
    // A unit other than days or hours counts as minutes.
    const qlonglong factor = unit == QLatin1String("days") ? 1440 : unit == QLatin1String("hours") ? 60 : 1;
    // `n` is already limited by the check above and the factor is at most 1440, so the product is
    // formed from small numbers; it needs its own check, since a number allowed as minutes can be
    // too many as hours or days.
    const qlonglong product = n * factor;
    if (product > kMaxDurationMinutes)
        return std::nullopt;
    return int(product);
}

} // namespace when_detail

} // namespace kelvarin

#include "when_dialogs.moc"
