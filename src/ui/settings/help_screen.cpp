/*
 * Builds the reference page once, in the HelpScreen constructor, and saves a text copy of it on
 * request. Builder does two jobs at each call: it adds widgets to the column and appends the same
 * words to its plain text, so page and copy agree in wording and order. The finished text is
 * captured by the save button's click handler and passed to saveCopy(), which reports the outcome
 * later, when the future from DesktopFiles completes. CodeBlock and ElidingButton keep long lines
 * and labels from widening the page.
 */
#include "ui/settings/help_screen.h"

#include "ui/kit/desktop_files.h"
#include "ui/kit/feedback.h"
#include "ui/kit/theme_follow.h"
#include "ui/settings/help_addresses.h"

#include <algorithm>

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

namespace kelvarin {

namespace {

// Holds bare pointers and owns nothing; the entries are string literals, which live as long as the
// program.
struct Entry {
    const char* example;
    const char* meaning;
};

// Only the weight comes from `base`; the family is the system's fixed font and the size is the
// page's own constant. The style hint guides Qt's choice when that family cannot be matched.
QFont monospace(const QFont& base) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(HelpScreen::kExamplePixels);
    f.setWeight(base.weight());
    return f;
}

// Selectable with the mouse and the keyboard, so the user can copy it; never rich text.
QLabel* exampleLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("helpExample"));
    label->setTextFormat(Qt::PlainText);
    // With keyboard selection on, Qt also gives the label click focus, so a click on an example
    // moves the focus there.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setFont(monospace(label->font()));
    label->setCursor(Qt::IBeamCursor);
    return label;
}

// A code block keeps its lines as written and scrolls sideways on its own when the page is
// narrower than its longest line, so the prose around it still wraps at the page's width.
class CodeBlock : public QScrollArea {
    Q_OBJECT
public:
    CodeBlock(QLabel* label, QWidget* parent)
        : QScrollArea(parent)
        , m_label(label) {
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The label grows with a wide page but is not squeezed below its minimum size, and that is
        // what makes the sideways bar appear on a narrow one.
        setWidgetResizable(true);
        setWidget(label);
        // These two calls must follow setWidget(), which turns the label's background filling on.
        // Without them the block would paint its own background over the page's.
        viewport()->setAutoFillBackground(false);
        label->setAutoFillBackground(false);
        // Ignored makes the layout disregard the width hint, so a long command cannot push the
        // page wider. The height is set by fitHeight() alone.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        fitHeight();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        // A new width can make the bar appear or go. fitHeight() decides by width only, so the
        // resize that follows from a new height arrives at the same height and the sequence ends.
        fitHeight();
    }

private:
    // Adds room for the bar below the text only when the text is wider than the block; otherwise
    // the bar would cover the last line. A label of 500 by 90 with a bar 12 high gives 102 in a
    // block 400 wide, and 90 in one 600 wide.
    void fitHeight() {
        const bool sideways = m_label->sizeHint().width() > width();
        const int bar = sideways ? horizontalScrollBar()->sizeHint().height() : 0;
        setFixedHeight(m_label->sizeHint().height() + bar);
    }

    // Owned by the scroll area since setWidget(); kept here for its size hint.
    QLabel* m_label;
};

// Shows as much of its text as fits, ending in "…", so a narrow page does not grow sideways
// to fit it; the whole text stays its text and its tooltip.
class ElidingButton : public QPushButton {
    Q_OBJECT
public:
    ElidingButton(const QString& text, QWidget* parent)
        : QPushButton(text, parent) {
        // A push button's usual horizontal policy does not let it go below its size hint.
        // Preferred does, down to minimumSizeHint().
        setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
    }

    // Caps the minimum width at the icon plus 96: with an icon size of 16, a hint of 300 becomes
    // 112, while a hint of 80 stays 80.
    [[nodiscard]] QSize minimumSizeHint() const override {
        QSize s = QPushButton::minimumSizeHint();
        s.setWidth(std::min(s.width(), iconSize().width() + 96));
        return s;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QStyleOptionButton option;
        initStyleOption(&option);
        // Only the style option gets the shortened text. text() stays whole, so the next paint
        // shortens from the full label again.
        option.text = shownText(option);
        QStylePainter painter(this);
        painter.drawControl(QStyle::CE_PushButton, option);
    }

    void resizeEvent(QResizeEvent* event) override {
        QPushButton::resizeEvent(event);
        QStyleOptionButton option;
        initStyleOption(&option);
        // Uses the same shownText() as the painting, so the tooltip appears when the label is cut.
        // The empty string removes an earlier tooltip once the label fits again.
        setToolTip(shownText(option) == text() ? QString() : text());
    }

private:
    // The room is the contents width less the icon and a gap of 4: 200 wide with an icon of 16
    // leaves 180. It is held at zero or above for a button narrower than its icon.
    [[nodiscard]] QString shownText(const QStyleOptionButton& option) const {
        const int room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width() -
                         (icon().isNull() ? 0 : iconSize().width() + 4);
        return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, room));
    }
};

// Keeps the page and its text copy in step. A method that adds content must write to both m_plain
// and the layout, or the saved file would differ from the page. Both append, so calls go in
// reading order. The widgets belong to their Qt parents, so the builder can be a short-lived
// local.
class Builder {
public:
    Builder(QVBoxLayout* list, QWidget* host)
        : m_list(list)
        , m_host(host) {}

    void sectionTitle(const QString& title, RowIcon icon) {
        // The underline has one sign per UTF-16 unit, so "Filters" gets seven. The blank lines
        // before the very first title are trimmed off by plainText().
        m_plain += QStringLiteral("\n\n") + title + QLatin1Char('\n') + QString(title.size(), u'=') +
                   QLatin1Char('\n');
        auto* row = new QWidget(m_host);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(16, 24, 16, 8);
        layout->setSpacing(12);
        auto* glyph = new IconView(icon, 24, row);
        glyph->setRole(&ColorScheme::primary);
        layout->addWidget(glyph);
        auto* label = textLabel(title, row, TextStyle::titleLarge);
        label->setWordWrap(false);
        layout->addWidget(label, 1);
        m_list->addWidget(row);
    }

    void subHeading(const QString& text) {
        m_plain += QLatin1Char('\n') + text + QLatin1Char('\n') + QString(text.size(), u'-') + QLatin1Char('\n');
        auto* label = textLabel(text, m_host, TextStyle::titleMedium);
        label->setObjectName(QStringLiteral("helpSubHeading"));
        label->setContentsMargins(16, 12, 16, 4);
        setThemedColor(label, QPalette::WindowText, &ColorScheme::primary);
        m_list->addWidget(label);
    }

    // Line breaks inside `text` go into the copy unchanged, which is how the numbered steps keep
    // one line each.
    void text(const QString& text) {
        m_plain += text + QLatin1Char('\n');
        auto* label = textLabel(text, m_host, TextStyle::bodyMedium);
        label->setContentsMargins(16, 2, 16, 6);
        m_list->addWidget(label);
    }

    void row(const QString& example, const QString& meaning) {
        // In the copy the example is indented by two spaces and the meaning stands on the next
        // line, indented by six.
        m_plain += QStringLiteral("  ") + example + QStringLiteral("\n      ") + meaning + QLatin1Char('\n');
        auto* row = new QWidget(m_host);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(16, 3, 16, 3);
        layout->setSpacing(12);
        QLabel* ex = exampleLabel(example, row);
        // One fixed width for each example lines the meanings up as a column down the page; an
        // example too long for it wraps.
        ex->setFixedWidth(HelpScreen::kExampleWidth);
        ex->setWordWrap(true);
        // Top alignment keeps the first lines of both labels level when one of them wraps.
        layout->addWidget(ex, 0, Qt::AlignTop);
        QLabel* mean = textLabel(meaning, row, TextStyle::bodyMedium);
        mean->setObjectName(QStringLiteral("helpMeaning"));
        layout->addWidget(mean, 1, Qt::AlignTop);
        m_list->addWidget(row);
    }

    void rows(std::initializer_list<Entry> entries) {
        for (const Entry& e : entries)
            row(QString::fromUtf8(e.example), QString::fromUtf8(e.meaning));
    }

    void block(const QString& text) {
        // Each line is indented by four spaces in the copy, except empty ones, which would
        // otherwise end up as trailing blanks.
        for (const QString& line : text.split(QLatin1Char('\n')))
            m_plain += (line.isEmpty() ? QString() : QStringLiteral("    ") + line) + QLatin1Char('\n');
        auto* frame = new QFrame(m_host);
        frame->setObjectName(QStringLiteral("helpBlock"));
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(16, 4, 16, 8);
        QLabel* label = exampleLabel(text, frame);
        // With wrapping off, the label's size hint is as wide as its longest line, the width
        // CodeBlock compares with its own.
        label->setWordWrap(false);
        layout->addWidget(new CodeBlock(label, frame));
        m_list->addWidget(frame);
    }

    QVBoxLayout* list() const { return m_list; }
    QWidget* host() const { return m_host; }
    // Everything added so far as plain text, the copy the page saves.
    [[nodiscard]] QString plainText() const { return m_plain.trimmed() + QLatin1Char('\n'); }

private:
    QVBoxLayout* m_list;
    QWidget* m_host;
    QString m_plain;
};

// Shared by the button's label and the save dialog, so the name promised is the name proposed.
constexpr const char* kCopyName = "Vemra-help.txt";

QString server() {
    return QString::fromLatin1(help_addresses::serverDomain);
}

} // namespace

HelpScreen::HelpScreen(QWidget* parent)
    : SettingsPage(parent, QStringLiteral("Help & Documentation")) {
    setObjectName(QStringLiteral("helpScreen"));
    // Lives only as long as this constructor; what the page needs later has to be taken out of it
    // before the end.
    Builder b(column(), columnWidget());

    b.sectionTitle(QStringLiteral("Quick Add"), RowIcon::lightning);
    b.text(QStringLiteral("Type one line; recognised words are highlighted and removed from the title."));
    b.subHeading(QStringLiteral("Dates and times"));
    b.rows({
        {"tomorrow, next week", "Dates. \"next week\" is the start of next week."},
        {"mon, next fri", "The next Monday; Friday of next week."},
        {"in 3 days, 2 weeks from now", "Relative dates."},
        {"jan 5, 5 jan, end of month", "Calendar dates."},
        {"at 4pm, 16:30, noon", "A time of day."},
    });
    b.subHeading(QStringLiteral("Repeats"));
    b.rows({
        {"every day, every weekday", "Daily, Monday to Friday."},
        {"every other week", "Every 2 weeks. Also: every 3 days, every 2 months, every quarter."},
        {"every mon, fri at 8pm", "Several weekdays, one time."},
        {"every 2, 15, 27", "Days of the month."},
        {"every 1st wed, every last fri", "A weekday of the month."},
        {"every last workday", "Also: every 15th workday."},
        {"every 12 hours starting at 9pm", "Hourly repeats."},
        {"every day until oct 30", "Also: for 3 weeks, starting aug 3, from may 10 until may 20."},
        {"every! 2 months, after 10 days", "Counted from the day you finish it."},
    });
    b.subHeading(QStringLiteral("Everything else"));
    b.rows({
        {"p1 p2 p3 p4", "Priority (p1 is urgent)."},
        {"%label  @label", "A label."},
        {"#project  #\"Two words\"", "A project. Then /section for a section."},
        {"{march 30}", "A deadline, separate from the due date."},
        {"!30 min before, !14:00", "A reminder."},
    });

    b.sectionTitle(QStringLiteral("Filters"), RowIcon::filter);
    b.text(
        QStringLiteral("Save a query as its own view (Browse, Filters). Combine conditions with operators."));
    b.subHeading(QStringLiteral("Operators"));
    b.rows({
        {"today & p1", "and"},
        {"today | overdue", "or"},
        {"!subtask", "not"},
        {"(today | overdue) & #Work", "brackets"},
        {"p1 & overdue, p4 & today", "a comma starts a separate list in the same view"},
        {"#Shopping\\ list  or  #\"Shopping list\"", "names with spaces"},
        {"%home*", "* matches any characters"},
    });
    b.subHeading(QStringLiteral("Where"));
    b.rows({
        {"#Project", "In a project."},
        {"##Project", "In a project or its sub-projects."},
        {"%label  @label", "With a label."},
        {"/Section   /*", "In a section; in no section."},
    });
    b.subHeading(QStringLiteral("When"));
    b.rows({
        {"today, tomorrow, overdue", "Due then. Overdue counts a time that has passed."},
        {"7 days, next 7 days", "Due in the next 7 days, plus overdue."},
        {"no date, no time", "Nothing planned."},
        {"recurring", "Repeating tasks."},
        {"due before: next monday", "Also: due after:, date before:, date after:."},
        {"created: today", "Also: created before:, created after:, \"3 days ago\"."},
        {"no deadline", "Also: deadline before:, deadline after:."},
    });
    b.subHeading(QStringLiteral("About the task"));
    b.rows({
        {"p1 ... p4, no priority", "Priority."},
        {"subtask", "A sub-task."},
        {"no labels", "Has no label."},
        {"search: invoice", "Words in the title, description, label, project or section."},
        {"view all", "Every open task."},
    });
    b.subHeading(QStringLiteral("Examples"));
    b.rows({
        {"today | overdue", "Due today or late"},
        {"(today | overdue) & p1", "Urgent and due"},
        {"#Work & !subtask", "Top-level tasks in Work"},
        {"##Home & %errands", "In Home or its sub-projects, with the label errands"},
        {"no date & no labels", "Nothing planned yet"},
        {"7 days & !recurring", "Due this week, not repeating"},
        {"due before: next monday", "Due before Monday"},
        {"search: invoice", "Mentions \"invoice\""},
        {"p1 & overdue, p4 & today", "Two lists in one view"},
    });

    b.sectionTitle(QStringLiteral("Google Calendar Sync"), RowIcon::calendar);
    b.text(QStringLiteral("Synchronise your dated tasks with Google Calendar in two ways:"));
    b.subHeading(QStringLiteral("Method 1: Live iCal Feed (Instant)"));
    // The steps form a single label with line breaks, with the domain spliced in from server(), so
    // the page and the copy name the same host.
    b.text(QStringLiteral("1. Go to Settings > Calendar and integrations > Calendar link.\n"
                          "2. Turn it on and copy your private link (https://") +
           server() +
           QStringLiteral(
               "/ical/...ics).\n"
               "3. Open Google Calendar on the web > Other calendars (+) > From URL.\n"
               "4. Paste the URL and click Add calendar. All your dated tasks show up on phone and web."));
    b.subHeading(QStringLiteral("Method 2: Two-Way Google OAuth Sync"));
    b.text(QStringLiteral(
               "1. In your self-hosted server, configure GOOGLE_CLIENT_ID and GOOGLE_CLIENT_SECRET in "
               "server/deploy/.env.\n"
               "2. Set redirect URI in Google Cloud Console to https://") +
           server() +
           QStringLiteral(
               "/google/callback.\n"
               "3. In Vemra: Settings > Calendar and integrations > Google Calendar > Connect.\n"
               "4. A dedicated \"Vemra\" calendar is created in your Google account and syncs changes "
               "two-way."));

    b.sectionTitle(QStringLiteral("Self-Hosting Your Server"), RowIcon::server);
    b.text(QStringLiteral("Vemra is sovereign and offline-first. To host your own synchronization server:"));
    b.subHeading(QStringLiteral("Docker Setup"));
    // A block and not text(), since commands must keep their line breaks when selected and copied.
    // The empty line in the middle separates setup from adding a user.
    b.block(QStringLiteral("git clone ") + QString::fromLatin1(help_addresses::serverRepository) +
            QStringLiteral(" /opt/vemra\n"
                           "cd /opt/vemra/server/deploy\n"
                           "# Set KELVARIN_DOMAIN=") +
            server() +
            QStringLiteral(" in .env\n"
                           "docker compose --profile public up -d --build\n"
                           "\n"
                           "# Add a user and generate a 1-time pairing code:\n"
                           "docker compose exec kelvarin kelvarin_server user add \"YourName\"\n"
                           "docker compose exec kelvarin kelvarin_server invite \"YourName\""));
    b.text(QStringLiteral("Then in Vemra: Settings > Sync > enter your server address and the 1-time code."));

    // From here on the widgets are made directly and not through the builder, so the card's own
    // words stay out of the saved copy.
    auto* card = new QFrame(columnWidget());
    card->setObjectName(QStringLiteral("helpGuideCard"));
    // A plain child widget does not paint its palette's Window colour unless this is on, so the
    // themed colour below depends on it.
    card->setAutoFillBackground(true);
    setThemedColor(card, QPalette::Window, &ColorScheme::surfaceContainerHighest);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(16, 16, 16, 16);
    cardLayout->setSpacing(8);
    // There is no guide online: the page is the whole guide, and a copy of it is what it offers.
    cardLayout->addWidget(textLabel(QStringLiteral("Keep a Copy of This Guide"), card, TextStyle::titleMedium));
    cardLayout->addWidget(textLabel(
        QStringLiteral("Save this whole guide as a text file to read, search or print away from the app:"),
        card));
    // The label carries the file name and is long for a narrow page, hence the button that can
    // shorten it.
    auto* open = new ElidingButton(QStringLiteral("Save Guide as Text (") + QLatin1String(kCopyName) +
                                       QStringLiteral(")"),
                                   card);
    open->setObjectName(QStringLiteral("saveGuide"));
    open->setProperty("kind", QStringLiteral("outlined"));
    open->setIcon(makeIcon(RowIcon::download, &ColorScheme::primary, 18));
    // The text is captured by value because the builder is gone by the time of a click. It is
    // taken at this point, so a section added to the builder further down would be missing from
    // the file.
    connect(open, &QPushButton::clicked, this, [this, copy = b.plainText().toUtf8()] { saveCopy(copy); });
    // Aligned left, the button takes at most its size hint and does not stretch across the card.
    cardLayout->addWidget(open, 0, Qt::AlignLeft);
    // The extra widget carries the margins outside the coloured card; the card's own layout has
    // those inside it.
    auto* cardRow = new QWidget(columnWidget());
    auto* cardRowLayout = new QVBoxLayout(cardRow);
    cardRowLayout->setContentsMargins(16, 24, 16, 8);
    cardRowLayout->addWidget(card);
    column()->addWidget(cardRow);
    // Takes up the spare height in a tall window, so the sections stay together at the top. It has
    // to come last.
    column()->addStretch(1);
}

// Returns without waiting for the save. With `this` as the context, the handlers run in the page's
// thread and are dropped if the page is destroyed first.
void HelpScreen::saveCopy(const QByteArray& text) {
    QPointer<HelpScreen> self(this);
    DesktopFiles::current()
        .saveBytes(this, QStringLiteral("Save the Vemra guide"), QLatin1String(kCopyName), text)
        .then(this,
              [self](const std::optional<QString>& saved) {
                  // An empty result brings no message; success is announced only when a value came
                  // back and the page is still shown.
                  if (saved && isShown(self))
                      showMessage(self, QStringLiteral("Guide saved"));
              })
        .onFailed(this, [self] {
            // Placed after then(), so an exception from the save skips the success handler and
            // arrives here.
            if (isShown(self))
                showMessage(self, QStringLiteral("Could not save the guide. Please try another location."));
        });
}

} // namespace kelvarin

#include "help_screen.moc"
