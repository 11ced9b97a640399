/*
 * Runs the quick-add sheet, from the typed line and its chips to the added task. Each edit or chip
 * choice goes into the model first and then through refresh, which redraws the whole sheet from
 * the model and the Catalog. Submitting is a coroutine that plans the line, may ask about unknown
 * names, adds the task and may move it to the default section. The sheet can close during any
 * picker or wait, so answers are used only after stillShown has agreed. showQuickAdd opens the
 * sheet and must attach the overlay, as stillShown is false until then.
 */
#include "ui/editing/quick_add_sheet.h"

#include "core/clock.h"
#include "core/date_parser.h"
#include "core/errors.h"
#include "platform/coro_future.h"
#include "ui/editing/flow_layout.h"
#include "ui/editing/when_dialogs.h"
#include "ui/kit/date_picker.h"
#include "ui/kit/date_text.h"
#include "ui/kit/feedback.h"
#include "ui/kit/icons.h"
#include "ui/kit/once_answer.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/rebuilder.h"
#include "ui/kit/theme_follow.h"
#include "ui/kit/widgets.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QCoro/QCoroFuture>
#include <QCoroTask>
#include <QFrame>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace kelvarin {

namespace {

const QString kHint = QStringLiteral("Review paper tomorrow 4pm p1 %reading #work");
constexpr quint32 kSetGreen = 0xFF058527;
constexpr quint32 kDeadlineRed = 0xFFB8255F;

// Line breaks become spaces: the line is one paragraph.
QString oneLine(QString text) {
    // The pair goes first so that a "\r\n" break becomes one space; the loop below would make two
    // of it.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar& c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return text;
}

// The first `units` UTF-16 units, one fewer rather than half a surrogate pair.
QString leftUnits(const QString& text, qsizetype units) {
    if (text.size() <= units)
        return text;
    // The count can be negative when the field already holds more than the limit, and
    // QString::left would answer a negative count with the whole text.
    QString cut = text.left(std::max<qsizetype>(0, units));
    // An "a" followed by an emoji of two units, cut to 2 units, would end in half the emoji;
    // dropping that half leaves just "a".
    if (!cut.isEmpty() && cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

// Sets a chip's text, accessible name and tinted icon, each only when it changed.
void face(Chip* chip, const QString& text, Icon icon, const QColor& tint) {
    if (chip->text() != text) {
        chip->setText(text);
        chip->setAccessibleName(text);
    }
    // The key joins the icon's number and its tint, so the icon is drawn again when either
    // changes, a new theme's colour included. It lives in a property of the chip, which spares the
    // repainting on each keystroke.
    const QString key = QString::number(int(icon)) + QLatin1Char(':') + tint.name(QColor::HexArgb);
    if (chip->property("iconKey").toString() != key) {
        chip->setIcon(makeIcon(icon, tint, 18));
        chip->setProperty("iconKey", key);
    }
}

// The chip starts without text or icon; refresh supplies both through face.
Chip* makeChip(const QString& objectName, QWidget* parent, FlowLayout* flow) {
    auto* chip = new Chip(QString(), parent);
    chip->setObjectName(objectName);
    chip->setIconSize(QSize(18, 18));
    flow->addWidget(chip);
    return chip;
}

} // namespace

// ---- QuickAddField

QuickAddField::QuickAddField(QWidget* parent)
    : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("quickAddField"));
    setAccessibleName(kHint);
    setPlaceholderText(kHint);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A word longer than the field breaks inside itself, so the text stays within the width and
    // needs no horizontal scroll bar.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab moves on to the chips instead of putting a tab character into the line.
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    // The app's style gives text fields a border; this one has none.
    setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: none; background: transparent; padding: 7px 8px; }"));
    // The fixed vertical policy makes the layout take the height from sizeHint, which grows with
    // the rows counted in fitRows.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setTextStyle(this, TextStyle::titleMedium);
    document()->setDocumentMargin(2);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &QuickAddField::fitRows);
}

// The height is the rows, the document margin above and below, the contents margins and 6 spare
// pixels. Two rows of 20 with a document margin of 2 and no contents margins give 40 + 4 + 6 = 50.
QSize QuickAddField::sizeHint() const {
    const QMargins m = contentsMargins();
    const int h = m_rows * fontMetrics().lineSpacing() + 2 * int(document()->documentMargin()) + m.top() +
                  m.bottom() + 6;
    return {320, h};
}

void QuickAddField::fitRows() {
    // The text is one block; its layout knows the rows it wraps into at the field's width.
    const QTextLayout* layout = document()->firstBlock().layout();
    // A block that has not been laid out yet can report no lines, and counts as one row. Beyond
    // kQuickAddMaxRows the field stops growing and scrolls.
    const int rows = std::clamp(layout ? layout->lineCount() : 1, 1, kQuickAddMaxRows);
    // A new height makes the layout resize the field, which calls this again; stopping at an
    // unchanged count ends that circle.
    if (rows == m_rows)
        return;
    m_rows = rows;
    updateGeometry();
    ensureCursorVisible();
}

// The minimum height equals the wanted one, so a crowded layout cannot squeeze rows out of sight;
// only the width may shrink.
QSize QuickAddField::minimumSizeHint() const {
    return {80, sizeHint().height()};
}

// Cuts incoming text to the room left, counting the selection as free because the insertion
// replaces it. Were the limit 500, a line of 498 units with 3 selected would have room for 500 -
// (498 - 3) = 5. Typing, pasting and input-method commits all come through here.
QString QuickAddField::fit(const QString& incoming) const {
    const QTextCursor cursor = textCursor();
    const qsizetype selected = cursor.selectionEnd() - cursor.selectionStart();
    const qsizetype room = kQuickAddMaxLength - (toPlainText().size() - selected);
    return leftUnits(oneLine(incoming), room);
}

// Replaces the whole line, so the full limit applies, not the room that fit would find. The change
// reaches the model through textChanged.
void QuickAddField::setLine(const QString& text) {
    setPlainText(leftUnits(oneLine(text), kQuickAddMaxLength));
    moveCursor(QTextCursor::End);
}

void QuickAddField::keyPressEvent(QKeyEvent* event) {
    // Enter is taken here even without a handler: passed on, it would start a second block, while
    // fitRows measures only the first.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        if (m_submit)
            m_submit();
        return;
    }
    const QString typed = event->text();
    // Keys without printable text, such as Backspace, must skip the length check, or a full line
    // could not be shortened.
    if (!typed.isEmpty() && typed.front().isPrint()) {
        const QString fitting = fit(typed);
        // Only a character that fit had to cut is handled here; one that fits goes to the base
        // class as an ordinary key. When nothing is left of it the key is swallowed.
        if (fitting != typed) {
            event->accept();
            if (!fitting.isEmpty())
                textCursor().insertText(fitting);
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void QuickAddField::resizeEvent(QResizeEvent* event) {
    // The base class lays the text out at the new width first, so that fitRows below counts the
    // rows of the new wrapping.
    QPlainTextEdit::resizeEvent(event);
    // Qt wraps a placeholder too long for the field, and one line shows only half of it.
    const int room = viewport()->width() - 2 * int(document()->documentMargin());
    setPlaceholderText(fontMetrics().elidedText(kHint, Qt::ElideRight, std::max(0, room)));
    fitRows();
}

void QuickAddField::inputMethodEvent(QInputMethodEvent* event) {
    // Over a line the highlighting stands in for the composing underline, so its formats are
    // dropped; an empty field composes the ordinary way, underline included.
    const bool empty = document()->isEmpty();
    QList<QInputMethodEvent::Attribute> attributes;
    for (const QInputMethodEvent::Attribute& a : event->attributes()) {
        if (empty || a.type != QInputMethodEvent::TextFormat)
            attributes.append(a);
    }
    const QString commit = event->commitString();
    // An input-method event takes its attributes only when it is constructed, so a second event is
    // built with the filtered ones.
    QInputMethodEvent cut(event->preeditString(), attributes);
    // Only the committed text has to fit; the text still being composed is passed on whole. The
    // replacement range is kept so that the commit lands where the input method meant it.
    cut.setCommitString(commit.isEmpty() ? commit : fit(commit), event->replacementStart(),
                        event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&cut);
    // The base class judged the copy, so its verdict is carried back to the event that Qt
    // delivered.
    event->setAccepted(cut.isAccepted());
}

bool QuickAddField::canInsertFromMimeData(const QMimeData* source) const {
    return source->hasText();
}

void QuickAddField::insertFromMimeData(const QMimeData* source) {
    if (!source->hasText())
        return;
    // A paste of several lines arrives as one line, cut to the room left. An empty result inserts
    // nothing, so a selection is not deleted by it.
    const QString fitting = fit(source->text());
    if (!fitting.isEmpty())
        textCursor().insertText(fitting);
    ensureCursorVisible();
}

// ---- QuickAddSheet

QuickAddSheet::QuickAddSheet(Catalog& catalog, QWidget* hostContext, QuickAddDefaults defaults,
                             QWidget* parent)
    : QWidget(parent)
    , m_catalog(catalog)
    , m_hostContext(hostContext)
    , m_model(std::move(defaults), Clock::now(), catalog.weekStart()) {
    setObjectName(QStringLiteral("quickAddSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 12, 24, 20);
    column->setSpacing(0);

    auto* handle = new QFrame(this);
    handle->setFixedSize(32, 4);
    followTheme(handle, [handle] {
        handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;")
                                  .arg(withAlpha(currentScheme().onSurfaceVariant, 0.4).name(QColor::HexArgb)));
    });
    column->addWidget(handle, 0, Qt::AlignHCenter);
    column->addSpacing(16);

    m_field = new QuickAddField(this);
    // The highlighter holds a reference to the model's controller, so the line's colours and the
    // chips come from the same cached parse.
    m_highlighter = new QuickAddHighlighter(m_field->document(), m_model.controller());
    // The runs take the scheme's colours when they are marked: a new theme marks them again.
    followTheme(m_field, [h = m_highlighter] { h->rehighlight(); });
    column->addWidget(m_field);

    m_repeatError = new QLabel(this);
    m_repeatError->setObjectName(QStringLiteral("repeatError"));
    // Plain text keeps markup characters in the error from being read as formatting.
    m_repeatError->setTextFormat(Qt::PlainText);
    m_repeatError->setWordWrap(true);
    QFont small = m_repeatError->font();
    small.setPixelSize(12);
    m_repeatError->setFont(small);
    followTheme(m_repeatError, [label = m_repeatError] {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(currentScheme().error.name(QColor::HexArgb)));
    });
    column->addWidget(m_repeatError);
    column->addSpacing(8);

    auto* chips = new QWidget(this);
    auto* flow = new FlowLayout(chips, 8, 4);
    m_date = makeChip(QStringLiteral("dateChip"), chips, flow);
    m_time = makeChip(QStringLiteral("timeChip"), chips, flow);
    m_repeat = makeChip(QStringLiteral("repeatChip"), chips, flow);
    m_clear = makeChip(QStringLiteral("clearChip"), chips, flow);
    m_deadline = makeChip(QStringLiteral("deadlineChip"), chips, flow);
    m_reminder = makeChip(QStringLiteral("reminderChip"), chips, flow);
    m_priority = makeChip(QStringLiteral("priorityChip"), chips, flow);
    m_priority->setToolTip(QStringLiteral("Priority"));
    m_project = makeChip(QStringLiteral("projectChip"), chips, flow);
    m_labels = makeChip(QStringLiteral("labelsChip"), chips, flow);
    column->addWidget(chips);

    m_reminderRow = new QWidget(this);
    m_reminderFlow = new FlowLayout(m_reminderRow, 6, 6);
    m_reminderFlow->setContentsMargins(0, 6, 0, 0);
    m_reminderRow->hide();
    column->addWidget(m_reminderRow);
    column->addSpacing(8);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    m_add = new QPushButton(QStringLiteral("Add task"), this);
    setThemedIcon(m_add, [] { return makeIcon(Icon::plus, currentScheme().onPrimary, 18); });
    m_add->setProperty("kind", QStringLiteral("filled"));
    m_add->setAccessibleName(QStringLiteral("Add task"));
    actions->addWidget(m_add);
    column->addLayout(actions);

    connect(m_date, &QPushButton::clicked, this, [this] { chooseDate(); });
    connect(m_time, &QPushButton::clicked, this, [this] { chooseTime(); });
    connect(m_repeat, &QPushButton::clicked, this, [this] { chooseRepeat(); });
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_model.clear();
        refresh();
    });
    connect(m_deadline, &QPushButton::clicked, this, [this] { chooseDeadline(); });
    connect(m_reminder, &QPushButton::clicked, this, [this] { chooseReminder(); });
    connect(m_priority, &QPushButton::clicked, this, [this] { choosePriority(); });
    connect(m_project, &QPushButton::clicked, this, [this] { chooseProject(); });
    connect(m_labels, &QPushButton::clicked, this, [this] { chooseLabels(); });
    connect(m_add, &QPushButton::clicked, this, [this] { submit(); });
    m_field->setOnSubmit([this] { submit(); });
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        // The model takes the text before anything else, since both the draft and the refresh read
        // it from there.
        m_model.setText(m_field->toPlainText());
        // Esc or a click beside the sheet keeps the line for the next sheet; adding clears it.
        if (!m_added)
            m_catalog.session().quickAddDraft = m_model.text();
        refresh();
    });

    m_rebuilder = new Rebuilder(this, [this] { refresh(); });
    connect(&m_catalog, &Catalog::changed, m_rebuilder, [r = m_rebuilder] { r->request(); });
    // Gives the chips their first faces, and hides the error line and the Clear chip when there is
    // nothing for them to show.
    refresh();
    // The chips' icons are drawn in the scheme's colours.
    followTheme(this, [this] { refresh(); });
}

QuickAddSheet::~QuickAddSheet() {
    // The field's highlighter reads the model's controller: it goes before the model does.
    delete m_field;
}

void QuickAddSheet::attach(Overlay* overlay) {
    m_overlay = overlay;
    m_field->setFocus(Qt::PopupFocusReason);
    // A starting text of the opener wins over the line a dismissed sheet left.
    QString initial = m_model.defaults().initialText;
    // The draft is the line that the textChanged handler stored in the session while an earlier
    // sheet was open.
    if (initial.isEmpty())
        initial = m_catalog.session().quickAddDraft;
    if (!initial.isEmpty()) {
        // After the first frame, as the caret then lands after the text.
        QTimer::singleShot(0, this, [this, initial] {
            // The overlay may have begun to close before the timer fires. The sheet as the timer's
            // context covers the case where it is already destroyed.
            if (stillShown())
                m_field->setLine(initial);
        });
    }
}

// False before attach and from the moment the overlay starts closing, although the sheet object
// may live on for a while.
bool QuickAddSheet::stillShown() const {
    return m_overlay && !m_overlay->isClosing();
}

void QuickAddSheet::refresh() {
    // The snapshot is renewed first, because the project and label chips below resolve ids and
    // names against it.
    m_model.setCatalog(m_catalog.projects(), m_catalog.labels());
    const ColorScheme& scheme = currentScheme();
    const QColor plain = scheme.onSurfaceVariant;
    const QColor green = QColor::fromRgba(kSetGreen);
    const bool use24h = m_catalog.use24h();
    // This refers to the controller's cached result. It holds through the whole refresh because
    // the model's text does not change here.
    const QuickAddResult& parsed = m_model.parsed();

    const QString error = parsed.recurrenceError.value_or(QString());
    if (m_repeatError->text() != error)
        m_repeatError->setText(error);
    m_repeatError->setVisible(!error.isEmpty());

    face(m_date, m_model.dateLabel(), Icon::event, m_model.effectiveDate() ? green : plain);
    face(m_time, m_model.timeLabel(use24h), Icon::clock, m_model.effectiveTime() ? green : plain);
    face(m_repeat, m_model.repeatLabel(), Icon::repeat, m_model.effectiveRepeat() ? green : plain);
    face(m_clear, QStringLiteral("Clear"), Icon::close, plain);
    m_clear->setVisible(m_model.clearOffered());
    face(m_deadline, m_model.deadlineLabel(), Icon::deadline,
         m_model.effectiveDeadline() ? QColor::fromRgba(kDeadlineRed) : plain);
    face(m_reminder, m_model.reminderLabel(), Icon::bell, plain);
    face(m_priority, m_model.priorityLabel(), Icon::flagFilled,
         priorityColor(m_model.effectivePriority(), scheme));
    face(m_project, m_model.projectLabel(), Icon::dot, m_model.projectColor());
    face(m_labels, m_model.labelSummary(), Icon::tag, plain);
    m_labels->setEnabled(!m_catalog.labels().isEmpty());

    // The reminder chips are rebuilt only when the picked list or the clock format differs from
    // what they show, not on each keystroke.
    if (m_model.extraReminders() != m_shownReminders || use24h != m_shown24h)
        refreshReminderChips();
    // The button waits for a title and stays off while a submission runs; submit tests both again
    // for the Enter key.
    m_add->setEnabled(!m_submitting && !parsed.title.isEmpty());
}

void QuickAddSheet::refreshReminderChips() {
    const bool use24h = m_catalog.use24h();
    // A click on a chip leads here through refresh while that chip is still sending its signal, so
    // it must not be deleted at once. Hiding takes it off the screen until deleteLater does the
    // rest.
    for (QWidget* old : m_reminderRow->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->deleteLater();
    }
    // Only picked reminders get a chip; those in the typed line are removed by editing the line.
    const QList<ReminderSpec>& reminders = m_model.extraReminders();
    for (int i = 0; i < reminders.size(); ++i) {
        const QString text = reminders[i].describe(use24h);
        auto* chip = new Chip(text, m_reminderRow);
        chip->setObjectName(QStringLiteral("addedReminder"));
        chip->setIcon(makeIcon(Icon::close, &ColorScheme::onSurfaceVariant, 18));
        chip->setToolTip(QStringLiteral("Remove"));
        m_reminderFlow->addWidget(chip);
        // The captured index stays right because each change of the list rebuilds all the chips.
        // After the first of three is removed, the other two are made again with 0 and 1.
        connect(chip, &QPushButton::clicked, this, [this, i] {
            m_model.removeReminder(i);
            refresh();
        });
    }
    // Remembered for the comparison in refresh; without it the chips would be rebuilt on every
    // call.
    m_shownReminders = reminders;
    m_shown24h = use24h;
    m_reminderRow->setVisible(!reminders.isEmpty());
}

// ---- Pickers

void QuickAddSheet::chooseDate() {
    // The picker answers later. No day, or an answer that comes once the sheet is closing, leaves
    // the model as it was; the other pickers follow the same pattern.
    pickDate(this, m_model.datePickerStart(), m_model.pickerFirst(), m_model.pickerLast(),
             m_catalog.weekStart())
        .then(this, [this](std::optional<QDate> day) {
            if (day && stillShown()) {
                m_model.pickDate(*day);
                refresh();
            }
        });
}

void QuickAddSheet::chooseDeadline() {
    pickDate(this, m_model.deadlinePickerStart(), m_model.pickerFirst(), m_model.pickerLast(),
             m_catalog.weekStart(), QStringLiteral("Deadline"))
        .then(this, [this](std::optional<QDate> day) {
            if (day && stillShown()) {
                m_model.pickDeadline(*day);
                refresh();
            }
        });
}

void QuickAddSheet::chooseTime() {
    const std::optional<QString> time = m_model.effectiveTime();
    // The dialog opens on the time in effect, or on kDefaultTimeMinutes when there is none or its
    // text cannot be read.
    const int initial = (time ? parseClock(*time) : std::nullopt).value_or(kDefaultTimeMinutes);
    pickTimeMinutes(this, initial).then(this, [this](std::optional<int> minutes) {
        if (minutes && stillShown()) {
            m_model.pickTime(*minutes);
            refresh();
        }
    });
}

void QuickAddSheet::chooseRepeat() {
    showRepeatDialog(this, m_model.effectiveRepeat()).then(this, [this](std::optional<QString> rule) {
        // No answer and an empty rule differ: the first changes nothing, the second reaches
        // pickRepeat and clears the repeat, even one typed in the line.
        if (rule && stillShown()) {
            m_model.pickRepeat(*rule);
            refresh();
        }
    });
}

void QuickAddSheet::chooseReminder() {
    showReminderDialog(this, m_model.effectiveTime().has_value())
        .then(this, [this](std::optional<ReminderSpec> spec) {
            if (spec && stillShown()) {
                m_model.addReminder(*spec);
                refresh();
            }
        });
}

void QuickAddSheet::choosePriority() {
    QList<MenuItem> items;
    for (int p = 1; p <= 4; ++p) {
        // The menu hands back the item's first text, so the bare number goes there and is turned
        // back with toInt below.
        items.append({QString::number(p), QStringLiteral("Priority ") + QString::number(p), true, false,
                      makeIcon(Icon::flagFilled, priorityColor(p, currentScheme()), 18)});
    }
    showMenu(m_priority, items).then(this, [this](std::optional<QString> value) {
        if (value && stillShown()) {
            m_model.pickPriority(value->toInt());
            refresh();
        }
    });
}

void QuickAddSheet::chooseProject() {
    pickFromList<QString>(this, QStringLiteral("Project"), projectOptions(m_catalog.projectTree()),
                          m_model.effectiveProjectId())
        .then(this, [this](std::optional<QString> id) {
            if (id && stillShown()) {
                // Even picking the project already in effect sets the override. From then on the
                // line's project is ignored, and submit drops the line's section too.
                m_model.pickProject(*id);
                refresh();
            }
        });
}

void QuickAddSheet::chooseLabels() {
    OverlayHost* host = OverlayHost::of(this);
    if (!host || m_catalog.labels().isEmpty())
        return;
    auto* card = new DialogCard(QStringLiteral("Labels"));
    card->setPreferredWidth(320);
    auto* list = new QWidget(card);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The ticks work on a copy; only "Done" hands it back.
    auto working = std::make_shared<QList<QString>>(m_model.extraLabelIds());
    for (const Label& label : m_catalog.labels()) {
        auto* box = new QCheckBox(label.name, list);
        box->setIcon(makeIcon(Icon::tag, QColor::fromRgba(quint32(label.color)), 18));
        box->setAccessibleName(label.name);
        // The box is set before its signal is connected, so the starting ticks do not run the
        // handler and reorder the list.
        box->setChecked(working->contains(label.id));
        box->setMinimumHeight(40);
        rows->addWidget(box);
        // Removing before appending keeps each id once and puts the latest tick last: with a and b
        // chosen, unticking and ticking a gives b, a.
        connect(box, &QCheckBox::toggled, list, [working, id = label.id](bool on) {
            working->removeAll(id);
            if (on)
                working->append(id);
        });
    }
    card->body()->addWidget(list);
    QPushButton* cancel = card->addButton(QStringLiteral("Cancel"));
    QPushButton* done = card->addButton(QStringLiteral("Done"), true);
    Overlay* overlay = host->open(Overlay::Kind::Dialog, card);
    overlay->setDefaultButton(done);
    connect(cancel, &QPushButton::clicked, overlay, &Overlay::finish);
    // The button's handler hangs on the dialog's overlay, not on the sheet, so it needs a guarded
    // pointer in case the sheet goes first.
    QPointer<QuickAddSheet> self = this;
    connect(done, &QPushButton::clicked, overlay, [overlay, working, self] {
        if (self && self->stillShown()) {
            self->m_model.setExtraLabels(*working);
            self->refresh();
        }
        overlay->finish();
    });
}

// ---- Submission

void QuickAddSheet::failed(std::exception_ptr error) {
    // Reset before the early return and before refresh, which reads it to decide whether the Add
    // button works again.
    m_submitting = false;
    if (!stillShown())
        return;
    try {
        // Rethrowing sorts the failure by type: the program's own exceptions carry a message to
        // show, anything else goes to reportUnexpected.
        std::rethrow_exception(error);
    } catch (const KelvarinException& e) {
        showMessage(this, e.message());
    } catch (...) {
        reportUnexpected(this, std::current_exception());
    }
    refresh();
}

// The submission, one coroutine from the line's plan to the added task, with one guard: any
// failure ends it through `failed`. The sheet can close at every wait.
struct QuickAddFlows {
    // The guard is passed by value so that the coroutine's frame owns a copy; a reference to the
    // caller's would dangle after the first wait.
    static QCoro::Task<void> submit(QPointer<QuickAddSheet> self);
};

// g++ 12: every awaited future is a named local, never a temporary inside the co_await.
QCoro::Task<void> QuickAddFlows::submit(QPointer<QuickAddSheet> self) {
    // Asked after each wait, before the sheet is touched again: it is false both for a destroyed
    // sheet and for one whose overlay is closing.
    const auto shown = [&self] { return self && self->stillShown(); };
    try {
        QFuture<QuickAddPlan> planning = self->m_catalog.repo().planQuickAdd(
            self->m_model.text(), self->m_catalog.weekStart(), self->m_model.defaults().defaultProjectId);
        QuickAddPlan plan = co_await planning;
        if (!shown())
            co_return;
        const QuickAddDefaults& defaults = self->m_model.defaults();
        std::optional<QString> defaultSection = plan.sectionId;
        // The default section lies in the default project, so it applies only when the plan stays
        // there and names no section. A sheet opened from a section of Home whose line says #Work
        // gets no default section.
        if (!defaultSection && plan.projectId == defaults.defaultProjectId)
            defaultSection = defaults.defaultSectionId;
        // A picked project overrides the line's place: its section and assignee are ignored
        // and no project or section is offered for creation.
        if (const std::optional<QString>& picked = self->m_model.projectOverride()) {
            // Starting from an empty plan means that only the fields copied here survive; whatever
            // else the line planned about its place is gone.
            QuickAddPlan replaced;
            replaced.result = plan.result;
            replaced.projectId = *picked;
            replaced.labelIds = plan.labelIds;
            replaced.unknownLabels = plan.unknownLabels;
            plan = replaced;
            // Dropped even when the picked project is the default one: the task then goes into the
            // project without a section.
            defaultSection.reset();
        }
        // Stays false when there is nothing unknown and when the user skips the new items; only
        // the "create" answer sets it.
        bool create = false;
        if (plan.hasUnknown()) {
            // The names carry the signs used in the line, so an unknown project, section and label
            // read "#Books, /Novels, %cosy".
            QStringList names;
            if (plan.newProjectName)
                names.append(QStringLiteral("#") + *plan.newProjectName);
            if (plan.newSectionName)
                names.append(QStringLiteral("/") + *plan.newSectionName);
            for (const QString& label : std::as_const(plan.unknownLabels))
                names.append(QStringLiteral("%") + label);
            QFuture<std::optional<QString>> asked = askCreateItems(self, names.join(QStringLiteral(", ")));
            const std::optional<QString> answer = co_await asked;
            if (!shown())
                co_return;
            // Cancel gives up this submission but keeps the sheet and its line, so the flag is
            // reset and the button switched on again.
            if (!answer) {
                self->m_submitting = false;
                self->refresh();
                co_return;
            }
            create = *answer == QLatin1String("create");
        }
        // The plan covers the line's place and labels; the picked labels and the combined date,
        // time, repeat, deadline, reminders and priority go beside it.
        QFuture<QString> adding = self->m_catalog.repo().addFromPlan(
            plan, create, self->m_model.extraLabelIds(), self->m_model.fields());
        const QString id = co_await adding;
        if (!shown())
            co_return;
        // A project or section made for this task is its place; the default section is not.
        const bool madePlace = create && (plan.newProjectName || plan.newSectionName);
        // The move is a second step that needs the new task's id. If the user agreed to create a
        // section named in the line, the task stays there and is not pulled into the default
        // section.
        if (defaultSection && !plan.sectionId && !madePlace) {
            QFuture<void> moving = self->m_catalog.repo().moveTask(id, plan.projectId, defaultSection);
            co_await moving;
            if (!shown())
                co_return;
        }
        self->added(id);
    } catch (...) {
        // With the sheet gone there is nowhere to report to, and the failure ends here. C++ allows
        // no co_await inside a handler, so failed does its work without waiting.
        if (self)
            self->failed(std::current_exception());
    }
}

void QuickAddSheet::submit() {
    // The Enter key gets here even while the Add button is disabled, so a second submission has to
    // be stopped by the flag.
    if (m_submitting)
        return;
    if (m_model.parsed().title.isEmpty()) {
        showMessage(this, QStringLiteral("Please include a task title."));
        return;
    }
    // Set before refresh so that the button goes off at once. It is reset by failed or by
    // cancelling the question; after success the sheet closes instead. The coroutine's future can
    // be dropped because it catches its own failures.
    m_submitting = true;
    refresh();
    (void)toFuture(QuickAddFlows::submit(this));
}

void QuickAddSheet::added(const QString& taskId) {
    // Set before the draft is cleared, so that a later text change in the closing sheet cannot
    // store the line again.
    m_added = true;
    m_catalog.session().quickAddDraft.clear();
    // The host and the repository are taken out before the overlay finishes, because the undo may
    // run when the sheet no longer exists; its handler therefore captures no sheet.
    QPointer<QWidget> host = m_hostContext;
    Repo* repo = &m_catalog.repo();
    if (m_overlay)
        m_overlay->finish();
    if (isShown(host)) {
        // Undo deletes the task by its id. The empty continuation drops the list that deleteTask
        // answers, leaving a future without a value.
        showUndo(host, QStringLiteral("Task added"),
                 [repo, taskId] { return repo->deleteTask(taskId).then([](const QList<QString>&) {}); });
    }
}

// ---- Opening

QFuture<void> showQuickAdd(QWidget* context, const QuickAddDefaults& defaults) {
    // Shared because the handler connected below must keep the promise alive after this function
    // has returned.
    auto closed = std::make_shared<QPromise<void>>();
    closed->start();
    QFuture<void> done = closed->future();
    OverlayHost* host = OverlayHost::of(context);
    AppScope* scope = AppScope::find(context);
    // Without an overlay host or an app scope no sheet can open; the future is finished at once so
    // that a waiting caller goes on.
    if (!host || !scope) {
        closed->finish();
        return done;
    }
    auto* sheet = new QuickAddSheet(scope->catalog(), context, defaults, host->surface());
    Overlay* overlay = host->open(Overlay::Kind::Sheet, sheet);
    // Comes after opening, as the sheet needs its overlay before it can take focus, restore a
    // draft or accept an answer.
    sheet->attach(overlay);
    // The application is the context, so the promise is finished even if the widget that asked for
    // the sheet is gone by then.
    QObject::connect(overlay, &Overlay::closed, qApp, [closed] { closed->finish(); });
    return done;
}

QFuture<std::optional<QString>> askCreateItems(QWidget* context, const QString& unknownList) {
    using R = std::optional<QString>;
    auto answer = makeAnswer<R>();
    OverlayHost* host = OverlayHost::of(context);
    if (!host) {
        // Having nowhere to ask counts as Cancel: submit then adds nothing and leaves the line in
        // place.
        answer->give(R());
        return answer->future();
    }
    const QString title = QStringLiteral("Create new items?");
    const QString message = QStringLiteral("These do not exist yet: ") + unknownList;
    auto* card = new DialogCard(title);
    auto* text = new QLabel(message, card);
    // The message contains names from the typed line, which must appear as typed and not as
    // markup.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    card->body()->addWidget(text);
    QPushButton* cancel = card->addButton(QStringLiteral("Cancel"));
    QPushButton* skipping = card->addButton(QStringLiteral("Skip them"));
    QPushButton* creating = card->addButton(QStringLiteral("Create"), true);
    Overlay* overlay = host->open(Overlay::Kind::Dialog, card);
    overlay->setDefaultButton(creating);
    creating->setFocus(Qt::PopupFocusReason);
    PromptRequest request;
    request.kind = PromptRequest::Kind::confirm;
    request.title = title;
    request.message = message;
    request.action = QStringLiteral("Create");
    // The options name the buttons in the order in which they are passed below, so an index means
    // the same in both lists.
    request.options = {QStringLiteral("Cancel"), QStringLiteral("Skip them"), QStringLiteral("Create")};
    // Button 0 answers none, which submit takes as cancelling; 1 answers "skip", adding the task
    // without the new items; 2 answers "create".
    answerByButtons(overlay, request, {cancel, skipping, creating}, 2, [answer](int i) {
        answer->give(i == 1 ? R(QStringLiteral("skip")) : i == 2 ? R(QStringLiteral("create")) : R());
    });
    return answer->future();
}

} // namespace kelvarin
