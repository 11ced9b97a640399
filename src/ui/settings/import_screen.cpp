/*
 * Builds the import page and runs two file jobs, importing a chosen file and exporting one project
 * as CSV. A click goes through pick() into a coroutine on the interface thread, which waits for
 * the file dialog, has runImport work on another thread, and then shows the result or the failure.
 * Page and worker share one ImportProgress: the worker updates its counters, a timer reads them,
 * and Cancel or closing the page sets its stop flag. The page can go away during a wait, so the
 * flows hold it weakly and check it before they use it again.
 */
#include "ui/settings/import_screen.h"

#include "core/csv_io.h"
#include "core/errors.h"
#include "core/format_exception.h"
#include "core/import_io.h"
#include "core/rule_exception.h"
#include "data/repository/repo.h"
#include "platform/coro_future.h"
#include "ui/kit/desktop_files.h"
#include "ui/kit/destinations.h"
#include "ui/kit/feedback.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/off_thread.h"
#include "ui/kit/once_answer.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/widgets.h"
#include "ui/settings/import_files.h"
#include "ui/settings/settings_rows.h"
#include "ui/settings/templates_screen.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"

#include <QAbstractTextDocumentLayout>
#include <QCoroFuture>
#include <QCoroTask>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <type_traits>

namespace kelvarin {

namespace {

using Source = ImportScreen::Source;

enum class ImportIcon { checklist, text, calendar, fileOpen };

// The shapes below are drawn on a 24 by 24 grid and scaled to `size`. At size 18 and a pixel ratio
// of 1.5 the pixmap is 27 device pixels wide, the scale is 0.75, a point at y = 12 lands at 9, and
// the 2.0 pen comes out 1.5 wide. The ratio is set on the pixmap before the painter opens, so that
// the painter works in logical pixels.
QIcon importIcon(ImportIcon icon, const QColor& c, int size = 18) {
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(int(size * ratio), int(size * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    QPen pen(c, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    switch (icon) {
    case ImportIcon::checklist:
        for (double y : {6.0, 12.0, 18.0})
            p.drawLine(QPointF(11, y), QPointF(20, y));
        p.drawLine(QPointF(3.5, 6), QPointF(5, 7.5));
        p.drawLine(QPointF(5, 7.5), QPointF(8, 4.5));
        p.drawLine(QPointF(3.5, 12), QPointF(5, 13.5));
        p.drawLine(QPointF(5, 13.5), QPointF(8, 10.5));
        p.drawEllipse(QRectF(3.5, 16, 4, 4));
        break;
    case ImportIcon::text:
        p.drawLine(QPointF(4, 5), QPointF(20, 5));
        p.drawLine(QPointF(4, 10), QPointF(20, 10));
        p.drawLine(QPointF(4, 15), QPointF(20, 15));
        p.drawLine(QPointF(4, 20), QPointF(13, 20));
        break;
    case ImportIcon::calendar:
        p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2.5, 2.5);
        p.drawLine(QPointF(3.5, 9.5), QPointF(20.5, 9.5));
        p.drawLine(QPointF(8, 3), QPointF(8, 6.5));
        p.drawLine(QPointF(16, 3), QPointF(16, 6.5));
        p.drawLine(QPointF(8, 14.5), QPointF(10.5, 17));
        p.drawLine(QPointF(10.5, 17), QPointF(16, 12));
        break;
    case ImportIcon::fileOpen: {
        QPainterPath folder;
        folder.moveTo(3, 19);
        folder.lineTo(3, 6);
        folder.lineTo(9, 6);
        folder.lineTo(11, 8.5);
        folder.lineTo(19, 8.5);
        folder.lineTo(19, 11);
        p.drawPath(folder);
        QPainterPath front;
        front.moveTo(3, 19);
        front.lineTo(6.5, 12);
        front.lineTo(21.5, 12);
        front.lineTo(18, 19);
        front.closeSubpath();
        p.drawPath(front);
        break;
    }
    }
    // The painter has to let go of the pixmap before the icon takes its copy.
    p.end();
    return QIcon(pixmap);
}

QString firstLine(const QString& text) {
    return text.section(u'\n', 0, 0);
}

// The result lines, as high as its first 12 lines stand wrapped at its width (320 pixels at
// most): a summary wraps, and a height of one line a line cut its second line off.
class ResultLines : public QPlainTextEdit {
public:
    explicit ResultLines(QWidget* parent)
        : QPlainTextEdit(parent) {}

protected:
    // The base class goes first, so that the text is wrapped to the new width before fit()
    // measures it.
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        fit();
    }

private:
    // Each block is one result line and its height covers all the rows it wraps into, so three
    // lines of which one wraps once count as four rows. Measuring stops after 12 blocks, which
    // keeps the cost flat for an archive with thousands of lines.
    void fit() {
        qreal height = 0;
        int counted = 0;
        for (QTextBlock b = document()->firstBlock(); b.isValid() && counted < 12; b = b.next(), ++counted)
            height += document()->documentLayout()->blockBoundingRect(b).height();
        const QMargins frame = contentsMargins();
        // Block heights of 187.5 in all, a document margin of 4 and no frame give 188 + 8 + 0 + 4
        // = 200. Beyond 320 the view stays at 320 and scrolls.
        const int wanted = std::min(320, int(std::ceil(height)) + 2 * int(document()->documentMargin()) +
                                             frame.top() + frame.bottom() + 4);
        // setFixedHeight() can bring on another resizeEvent() and so another fit(). Doing nothing
        // when the height already matches is what ends that circle.
        if (wanted != this->height())
            setFixedHeight(wanted);
    }
};

// The dialog after a run: the result lines, "Open project" and "OK". True for "Open project".
// The lines go into a plain text view: an archive of thousands of files gives thousands of
// lines, which a label lays out whole at once.
QFuture<bool> showImportFinished(QWidget* context, const QString& title, const QStringList& lines) {
    auto answer = makeAnswer<bool>();
    OverlayHost* host = OverlayHost::of(context);
    // With no host there is nowhere to show the dialog. The future is completed at once, or the
    // coroutine waiting on it would never go on.
    if (!host) {
        answer->give(false);
        return answer->future();
    }
    auto* card = new DialogCard(title);
    card->setObjectName(QStringLiteral("importFinished"));
    card->setPreferredWidth(420);
    // A plain text view lays out only the lines it shows: an archive of thousands of files
    // gives thousands of lines, which a label laid out at once, for seconds.
    auto* text = new ResultLines(card);
    text->setObjectName(QStringLiteral("importLines"));
    text->setReadOnly(true);
    text->setFrameShape(QFrame::NoFrame);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->viewport()->setAutoFillBackground(false);
    // Text to read, not a field: without the frame and focus a text field shows.
    text->setFocusPolicy(Qt::NoFocus);
    text->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: transparent; border: none; padding: 0; }"));
    setTextStyle(text, TextStyle::bodyMedium);
    text->setPlainText(lines.join(u'\n'));
    // Three lines at a line spacing of 16 with a margin of 4 start at 3 * 16 + 8 + 4 = 60 pixels.
    // Twelve lines at a spacing of 30 would need 372 and are held to 320.
    const int shown = int(std::min<qsizetype>(lines.size(), 12));
    // Until its width is known: a line a line; the first resize makes it fit the wrapped lines.
    text->setFixedHeight(std::min(320, shown * text->fontMetrics().lineSpacing() +
                                           2 * int(text->document()->documentMargin()) + 4));
    card->body()->addWidget(text);
    QPushButton* open = card->addButton(QStringLiteral("Open project"));
    open->setProperty("kind", QStringLiteral("text"));
    QPushButton* ok = card->addButton(QStringLiteral("OK"), true);
    Overlay* overlay = host->open(Overlay::Kind::Dialog, card);
    overlay->setDefaultButton(ok);
    // The answer is given before finish(), because closing the overlay gives false through the
    // handlers further down.
    QObject::connect(open, &QPushButton::clicked, overlay, [answer, overlay] {
        answer->give(true);
        overlay->finish();
    });
    QObject::connect(ok, &QPushButton::clicked, overlay, [answer, overlay] {
        answer->give(false);
        overlay->finish();
    });
    // These two cover the ways out that press no button, including the overlay being destroyed
    // with its window, so that the waiting coroutine gets an answer. The handlers hang on qApp and
    // not on a widget that may be going away.
    QObject::connect(overlay, &Overlay::closed, qApp, [answer] { answer->give(false); });
    QObject::connect(overlay, &QObject::destroyed, qApp, [answer] { answer->give(false); });
    return answer->future();
}

ImportFormat formatOf(Source source) {
    switch (source) {
    case Source::text:
        return ImportFormat::text;
    case Source::ics:
        return ImportFormat::ics;
    case Source::todoist:
        break;
    }
    return ImportFormat::todoist;
}

// One line per file: a file that went into the chosen target reads as its summary alone.
QStringList resultLines(const ImportRun& run, bool intoTarget) {
    // Only index 0 can have gone into the target, since a run gives the target to its first file
    // and a new project to each later one. Without a target, a file named "Work" reads "Work: "
    // and its summary, and one with a blank name reads "Imported: " and its summary.
    QStringList lines;
    for (qsizetype i = 0; i < run.files.size(); ++i) {
        const ImportWriter::File& f = run.files[i];
        if (i == 0 && intoTarget) {
            lines.append(f.result.summary());
            continue;
        }
        const QString name = f.name.trimmed().isEmpty() ? QStringLiteral("Imported") : f.name.trimmed();
        lines.append(name + QStringLiteral(": ") + f.result.summary());
    }
    return lines;
}

// The parameters are taken by value because they live on in the coroutine across its waits, where
// a reference to a caller's variable would dangle. `page` turns null when the page is destroyed,
// and both callbacks do nothing from then on.
QCoro::Task<void> pickFlow(QPointer<ImportScreen> page, Catalog* catalog, Repo* repo, Source source,
                           std::optional<QString> target,
                           std::function<void(std::shared_ptr<ImportProgress>)> setRunning,
                           std::function<void(bool)> setBusy) {
    // This runs before the first wait, so a second pick() already finds the page busy and returns.
    setBusy(true);
    std::optional<QString> failure;
    try {
        QFuture<std::optional<QString>> picked =
            DesktopFiles::current().pickFile(page, QStringLiteral("Choose a file to import"));
        const std::optional<QString> path = co_await picked;
        // No path means that nothing was chosen. The flow then falls through to the end, where
        // only the busy state is cleared.
        if (path && page) {
            // Shared ownership lets the page be destroyed in the middle of a run: the worker's
            // lambda keeps the counters and the stop flag alive until runImport returns.
            auto progress = std::make_shared<ImportProgress>();
            setRunning(progress);
            // The week start is read here, on the interface thread, and the lambda carries the
            // value. The worker gets copies of the path and target too, so it needs nothing from
            // the page.
            QFuture<Outcome<ImportRun>> done = offThread(
                [file = *path, format = formatOf(source), target, repo, weekStart = catalog->weekStart(),
                 progress] { return runImport(file, format, target, *repo, weekStart, *progress); });
            Outcome<ImportRun> outcome = co_await done;
            // The progress row goes away before the outcome is opened, so it is hidden by the time
            // a dialog or a failure message appears.
            setRunning(nullptr);
            const ImportRun run = outcome.take();
            const QStringList lines = resultLines(run, target.has_value());
            // "Open project" leads to the last committed file's project. For an archive of three
            // CSVs with a chosen target, that is the project made for the third file, not the
            // target.
            std::optional<QString> openId;
            if (!run.files.isEmpty())
                openId = run.files.last().projectId;
            if (isShown(page)) {
                // An empty list is read as a run cancelled before its first commit. A run stopped
                // later still lists what was kept, under the title "Import cancelled".
                if (lines.isEmpty()) {
                    showMessage(page, QStringLiteral("Import cancelled. Nothing was imported."));
                } else {
                    QFuture<bool> closed = showImportFinished(page,
                                                              run.stopped ? QStringLiteral("Import cancelled")
                                                                          : QStringLiteral("Import finished"),
                                                              lines);
                    const bool open = co_await closed;
                    // The dialog may have stood open for long, so the page is checked once more
                    // before it is used to navigate.
                    if (open && openId && isShown(page)) {
                        // The destinations and the id are copied into the builder, so it does not
                        // reach back to this page when the stack calls it.
                        const Destinations::Page project = [d = Destinations::of(page),
                                                            id = *openId](QWidget* p) {
                            return d.project ? d.project(p, id, false) : nullptr;
                        };
                        if (NavStack* stack = NavStack::nearest(page))
                            stack->push(project);
                    }
                }
            }
        }
    } catch (const FormatException& e) {
        // Format and rule messages are shown word for word. Anything else, such as the system's
        // reason for a file that cannot be opened, gets a prefix and is cut to its first line.
        failure = e.message();
    } catch (const RuleException& e) {
        failure = e.message();
    } catch (...) {
        failure = QStringLiteral("Could not import that file: ") +
                  firstLine(failureMessage(std::current_exception(), QStringLiteral("unknown error")));
    }
    // Needed when an exception skipped the call above. After a normal run the progress is already
    // null and setRunning() returns at once.
    if (page)
        setRunning(nullptr);
    if (failure && isShown(page))
        showMessage(page, *failure);
    // Reached on every path, because the handlers above swallow all exceptions. Without it the
    // page would stay busy and pick() would refuse each later click.
    if (page)
        setBusy(false);
}

QCoro::Task<void> exportFlow(QPointer<QWidget> context, Repo* repo, Catalog* catalog, QString projectId) {
    // Making the CSV is not caught here: it reaches the caller.
    // Named before the wait: the Catalog may go with the window meanwhile.
    const std::optional<Project> project = catalog->project(projectId);
    // "Home & Garden" becomes "Home _ Garden.csv". A project the catalog does not know is saved as
    // "project.csv".
    const QString name = exportFileName(project ? project->name : QStringLiteral("project"));
    QFuture<QString> made = repo->exportProjectCsv(projectId, false);
    const QString csv = co_await made;
    // If the widget went out of view while the CSV was made, no save dialog is opened and the text
    // is dropped.
    if (!isShown(context))
        co_return;
    std::optional<QString> saved;
    // Only saving is guarded here. A cancelled dialog is no failure: it leaves `saved` empty and
    // shows no message.
    try {
        QFuture<std::optional<QString>> dialog = DesktopFiles::current().saveBytes(
            context, QStringLiteral("Export project to CSV"), name, csv.toUtf8());
        saved = co_await dialog;
    } catch (...) {
        if (isShown(context))
            showMessage(context, QStringLiteral("Could not save the file. Please try another location."));
        co_return;
    }
    if (saved && isShown(context))
        showMessage(context, QStringLiteral("Saved"));
}

QColor primaryOn(bool filled) {
    return toneColor(filled ? Tone::onPrimary : Tone::primary);
}

} // namespace

QString ImportScreen::description(Source source) {
    switch (source) {
    case Source::todoist:
        return QStringLiteral(
            "A Todoist project export (.csv) or a Todoist backup (.zip of CSV files). Each CSV "
            "becomes a project, with sections, sub-tasks, labels, dates, repeats and comments.");
    case Source::text:
        return QStringLiteral(
            "A text or Markdown file: one task per line. Checkboxes, bullets and indentation "
            "(sub-tasks) are understood, and # headings become sections.");
    case Source::ics:
        return QStringLiteral(
            "An iCalendar file (.ics) with tasks. Titles, notes, due dates and times, priority, "
            "done and simple repeats are imported.");
    }
    return {};
}

// Description, target list and icons start out empty and are filled by the render() at the end,
// which uses the fields made here, so they must all exist by then.
ImportScreen::ImportScreen(QWidget* parent)
    : ServicePage(parent, QStringLiteral("Import")) {
    setObjectName(QStringLiteral("importScreen"));
    QVBoxLayout* column = nullptr;
    QScrollArea* area = page_ui::scrollingColumn(this, &column);
    QWidget* inner = area->widget();

    column->addWidget(page_ui::text(inner, QStringLiteral("Import from"), TextStyle::titleMedium));
    // The order of these labels must match the values of Source, as the chosen index is cast
    // straight to it and render() casts it back. The icon array in render() follows the same
    // order.
    m_sources = new SegmentedChoice(
        {QStringLiteral("Todoist"), QStringLiteral("Text / Markdown"), QStringLiteral("Calendar")}, 0, inner);
    m_sources->setObjectName(QStringLiteral("importSources"));
    for (int i = 0; i < 3; ++i)
        m_sources->button(i)->setIconSize(QSize(18, 18));
    connect(m_sources, &SegmentedChoice::changed, this, [this](int index) {
        m_source = Source(index);
        render();
    });
    column->addWidget(m_sources);
    m_description = page_ui::text(inner, QString(), TextStyle::bodyMedium, Tone::outline);
    m_description->setObjectName(QStringLiteral("importDescription"));
    column->addWidget(m_description);

    column->addSpacing(4);
    column->addWidget(
        page_ui::text(inner, QStringLiteral("Put the tasks in"), TextStyle::labelLarge, Tone::muted));
    m_targetField = new DropDownField(QStringLiteral("Put the tasks in"), {}, inner);
    m_targetField->setObjectName(QStringLiteral("importTarget"));
    m_targetField->setMinimumHeight(40);
    // The index points into m_targetIds, which render() keeps in step with the drop-down's items.
    // Entry 0 holds no id and stands for a new project.
    connect(m_targetField, &DropDownField::activated, this, [this](int index) {
        if (index >= 0 && index < m_targetIds.size())
            m_target = m_targetIds[index];
        render();
    });
    column->addWidget(m_targetField);

    column->addSpacing(4);
    m_choose = page_ui::button(inner, QStringLiteral("Choose a file…"), page_ui::ButtonKind::filled);
    m_choose->setObjectName(QStringLiteral("chooseFile"));
    m_choose->setIconSize(QSize(18, 18));
    connect(m_choose, &QPushButton::clicked, this, [this] { (void)pick(); });
    column->addWidget(m_choose, 0, Qt::AlignLeft);
    // While a run goes: how far it is, and the way out.
    auto* running = new QWidget(inner);
    auto* runningRow = new QHBoxLayout(running);
    runningRow->setContentsMargins(0, 0, 0, 0);
    m_progressText = page_ui::text(running, QString(), TextStyle::bodyMedium, Tone::muted);
    m_progressText->setObjectName(QStringLiteral("importProgress"));
    m_progressText->hide();
    runningRow->addWidget(m_progressText, 1);
    m_cancel = page_ui::button(running, QStringLiteral("Cancel"), page_ui::ButtonKind::text);
    m_cancel->setObjectName(QStringLiteral("cancelImport"));
    m_cancel->hide();
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });
    runningRow->addWidget(m_cancel, 0);
    column->addWidget(running);
    // The page polls the counters five times a second while a run goes, so the worker never has to
    // touch a widget.
    m_tick = new QTimer(this);
    m_tick->setInterval(200);
    connect(m_tick, &QTimer::timeout, this, [this] { showProgress(); });
    column->addWidget(
        page_ui::note(inner, QStringLiteral("Nothing is changed in tasks you already have. A file that "
                                            "cannot be read is refused as a whole.")));

    auto* gap = new QWidget(inner);
    gap->setFixedHeight(40);
    auto* gapLayout = new QVBoxLayout(gap);
    gapLayout->setContentsMargins(0, 0, 0, 0);
    gapLayout->addStretch(1);
    gapLayout->addWidget(page_ui::divider(gap));
    gapLayout->addStretch(1);
    column->addWidget(gap);

    auto* templates =
        new SettingsRow(inner, RowIcon::copies, QStringLiteral("Templates"),
                        QStringLiteral("Start a new project from one of your saved templates."), true);
    templates->setObjectName(QStringLiteral("templatesRow"));
    templates->setOnTap([this] {
        if (NavStack* stack = NavStack::nearest(this))
            stack->push([](QWidget* p) { return new TemplatesScreen(p); });
    });
    column->addWidget(templates);
    column->addStretch(1);
    setBody(area);

    // Projects can be added, renamed or removed while the page is open, and rendering again brings
    // the target list up to date.
    followCatalog(this, [this] { render(); });
    render();
}

// The returned future completes when the whole flow is over, dialogs included. While one flow is
// going, a further call starts nothing and gets a future that is already complete.
QFuture<void> ImportScreen::pick() {
    if (m_busy)
        return QtFuture::makeReadyFuture();
    QPointer<ImportScreen> self = this;
    // The flow can outlive the page, so both callbacks hold it through a QPointer and not through
    // a plain `this`.
    auto setBusy = [self](bool busy) {
        if (self)
            self->setBusy(busy);
    };
    auto setRunning = [self](std::shared_ptr<ImportProgress> progress) {
        if (self)
            self->setRunning(std::move(progress));
    };
    // Source and target are copied at this moment, so changing either on the page during a run
    // does not affect that run.
    return toFuture(pickFlow(this, &AppScope::of(this), &AppScope::repoOf(this), m_source, m_target,
                             setRunning, setBusy));
}

// The flag is set without waiting for the worker, which ends at its next check and keeps what it
// has committed.
ImportScreen::~ImportScreen() {
    // Closing the page stops its run.
    if (m_progress)
        m_progress->stop = true;
}

// This only asks for the stop. The row stays with its button disabled until the worker has
// returned and the flow calls setRunning(nullptr).
void ImportScreen::cancel() {
    if (!m_progress)
        return;
    m_progress->stop = true;
    m_cancel->setEnabled(false);
    m_progressText->setText(QStringLiteral("Stopping\u2026"));
}

// A null pointer means that no run is going. The pointer is replaced before the widgets change, so
// a later tick or cancel works on the current run.
void ImportScreen::setRunning(std::shared_ptr<ImportProgress> progress) {
    if (progress == m_progress)
        return;
    m_progress = std::move(progress);
    const bool running = m_progress != nullptr;
    m_cancel->setVisible(running);
    m_cancel->setEnabled(running);
    m_progressText->setVisible(running);
    if (running) {
        m_progressText->setText(QStringLiteral("Importing\u2026"));
        m_tick->start();
    } else {
        m_tick->stop();
    }
}

void ImportScreen::showProgress() {
    // Once a stop is asked for, the text must stay at "Stopping…", so later ticks leave it alone.
    if (!m_progress || m_progress->stop)
        return;
    // The two counters are read one after the other and may come from different commits, which is
    // harmless for a display that is refreshed at the next tick.
    const qint64 files = m_progress->files;
    const qint64 tasks = m_progress->tasks;
    if (files == 0 && tasks == 0)
        return;
    QString text = QStringLiteral("Imported so far: ");
    // Three files and 240 tasks read "Imported so far: 3 files, 240 tasks". With one file or none
    // finished, only the tasks are named.
    if (files > 1)
        text += QString::number(files) + QStringLiteral(" files, ");
    m_progressText->setText(text + QString::number(tasks) + QStringLiteral(" tasks"));
}

void ImportScreen::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    // m_busy has to change before render() runs, because render() puts the folder icon back on the
    // button only when the page is not busy.
    m_busy = busy;
    m_choose->setEnabled(!busy);
    page_ui::setSpinning(m_choose, busy);
    render();
}

// Safe to call at any time and as often as needed: it derives the widgets from m_source, m_target
// and the catalog, and changes the drop-down only where it differs.
void ImportScreen::render() {
    const ImportIcon icons[] = {ImportIcon::checklist, ImportIcon::text, ImportIcon::calendar};
    for (int i = 0; i < 3; ++i) {
        QPushButton* b = m_sources->button(i);
        b->setIcon(importIcon(icons[i], b->isChecked() ? toneColor(Tone::primary) : toneColor(Tone::muted)));
    }
    m_sources->setCurrent(int(m_source));
    m_description->setText(description(m_source));
    // While busy, the button is showing its spinning state, which a new icon would disturb.
    if (!m_busy)
        m_choose->setIcon(importIcon(ImportIcon::fileOpen, primaryOn(true)));

    Catalog& catalog = AppScope::of(this);
    // `ids` and `labels` grow together, so one index serves both. With an inbox present, 0 is a
    // new project, 1 the inbox and 2 the first project of the tree.
    QList<std::optional<QString>> ids{std::nullopt};
    QStringList labels{QStringLiteral("A new project")};
    if (const std::optional<Project> inbox = catalog.inbox()) {
        ids.append(inbox->id);
        labels.append(QStringLiteral("Inbox"));
    }
    for (const auto& [project, depth] : catalog.projectTree()) {
        ids.append(project.id);
        labels.append(project.name);
    }
    // A chosen project that is gone leaves the choice at a new project.
    if (!ids.contains(m_target))
        m_target.reset();
    // Labels are compared as well as ids, so that a renamed project shows its new name. Items and
    // m_targetIds are replaced together, or an index would pick the wrong project.
    if (ids != m_targetIds || labels != m_targetField->items()) {
        m_targetField->setItems(labels);
        m_targetIds = ids;
    }
    // The target is always found: it is either in the list or was reset just above to the empty
    // entry at 0.
    const int at = int(m_targetIds.indexOf(m_target));
    if (m_targetField->current() != at)
        m_targetField->setCurrent(at);
}

// The icons are pixmaps painted in fixed colours, so a new palette reaches them only when they are
// drawn again.
void ImportScreen::changeEvent(QEvent* event) {
    ServicePage::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        render();
}

// The repository and catalog are looked up now, while `context` is known to exist. A failure in
// making the CSV comes out through the returned future, so the caller has to handle it.
QFuture<void> exportProjectToFile(QWidget* context, const QString& projectId) {
    return toFuture(exportFlow(context, &AppScope::repoOf(context), &AppScope::of(context), projectId));
}

} // namespace kelvarin
