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
#include "ui/kit/once_answer.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/widgets.h"
#include "ui/settings/import_files.h"
#include "ui/settings/settings_rows.h"
#include "ui/settings/templates_screen.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <type_traits>

namespace kelvarin {

namespace {

using Source = ImportScreen::Source;

enum class ImportIcon { checklist, text, calendar, fileOpen };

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
    p.end();
    return QIcon(pixmap);
}

QString firstLine(const QString& text) {
    return text.section(u'\n', 0, 0);
}

// The dialog after a run: the result lines, "Open project" and "OK". True for "Open project".
QFuture<bool> showImportFinished(QWidget* context, const QStringList& lines) {
    auto answer = makeAnswer<bool>();
    OverlayHost* host = OverlayHost::of(context);
    if (!host) {
        answer->give(false);
        return answer->future();
    }
    auto* card = new DialogCard(QStringLiteral("Import finished"));
    card->setObjectName(QStringLiteral("importFinished"));
    card->setPreferredWidth(420);
    auto* area = new QScrollArea(card);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QLabel* text = page_ui::text(area, lines.join(u'\n'));
    text->setObjectName(QStringLiteral("importLines"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    area->setWidget(text);
    area->setMaximumHeight(320);
    card->body()->addWidget(area);
    QPushButton* open = card->addButton(QStringLiteral("Open project"));
    open->setProperty("kind", QStringLiteral("text"));
    QPushButton* ok = card->addButton(QStringLiteral("OK"), true);
    Overlay* overlay = host->open(Overlay::Kind::Dialog, card);
    overlay->setDefaultButton(ok);
    QObject::connect(open, &QPushButton::clicked, overlay, [answer, overlay] {
        answer->give(true);
        overlay->finish();
    });
    QObject::connect(ok, &QPushButton::clicked, overlay, [answer, overlay] {
        answer->give(false);
        overlay->finish();
    });
    QObject::connect(overlay, &Overlay::closed, qApp, [answer] { answer->give(false); });
    QObject::connect(overlay, &QObject::destroyed, qApp, [answer] { answer->give(false); });
    return answer->future();
}

// What one run collects: the result lines and the project the last file went into.
struct RunState {
    Repo* repo = nullptr;
    std::optional<QString> target;
    int weekStart = 1;
    QStringList lines;
    std::optional<QString> openId;
};

QCoro::Task<void> importOne(RunState* run, QString name, ImportReport report) {
    if (run->target && run->lines.isEmpty()) {
        QFuture<ImportResult> done = run->repo->importItems(report, *run->target, run->weekStart);
        const ImportResult result = co_await done;
        run->openId = run->target;
        run->lines.append(result.summary());
        co_return;
    }
    QFuture<QPair<QString, ImportResult>> done = run->repo->importAsNewProject(name, report, run->weekStart);
    const QPair<QString, ImportResult> result = co_await done;
    run->openId = result.first;
    const QString shownName = name.trimmed().isEmpty() ? QStringLiteral("Imported") : name.trimmed();
    run->lines.append(shownName + QStringLiteral(": ") + result.second.summary());
}

ImportReport parseFile(const QString& path, Source source) {
    const QByteArray bytes = readImportFile(path);
    switch (source) {
    case Source::ics:
        return parseIcsTasks(bytes);
    case Source::text:
        return parseTextTasks(decodeImportText(bytes));
    case Source::todoist:
        break;
    }
    return parseTodoistCsv(decodeImportText(bytes));
}

// What a worker thread gave: its value, or the exception it threw. QtConcurrent would turn an
// exception of ours into a nameless one; this keeps it to be thrown again here.
template <class T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    T take() {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <class F> auto offThread(F work) {
    using T = std::invoke_result_t<F&>;
    return QtConcurrent::run([work = std::move(work)]() mutable -> Outcome<T> {
        try {
            return {work(), nullptr};
        } catch (...) {
            return {std::nullopt, std::current_exception()};
        }
    });
}

using NextCsv = std::optional<QPair<QString, ImportReport>>;

QCoro::Task<void> pickFlow(QPointer<ImportScreen> page, Catalog* catalog, Repo* repo, Source source,
                           std::optional<QString> target, std::function<void(bool)> setBusy) {
    setBusy(true);
    std::optional<QString> failure;
    try {
        QFuture<std::optional<QString>> picked =
            DesktopFiles::current().pickFile(page, QStringLiteral("Choose a file to import"));
        const std::optional<QString> path = co_await picked;
        if (path) {
            RunState run{repo, target, catalog->weekStart(), {}, std::nullopt};
            const QString fileName = QFileInfo(*path).fileName();
            if (source == Source::todoist && fileName.toLower().endsWith(QStringLiteral(".zip"))) {
                const QString file = *path;
                QFuture<Outcome<QByteArray>> read = offThread([file] { return readImportFile(file); });
                Outcome<QByteArray> archive = co_await read;
                auto zip = std::make_shared<ZipCsvEntries>(archive.take());
                while (true) {
                    // One entry is read and parsed, then imported, before the next is read.
                    QFuture<Outcome<NextCsv>> next = offThread([zip]() -> NextCsv {
                        std::optional<ZipCsvEntries::Entry> entry = zip->next();
                        if (!entry)
                            return std::nullopt;
                        return qMakePair(entry->baseName, parseTodoistCsv(decodeImportText(entry->bytes)));
                    });
                    Outcome<NextCsv> read = co_await next;
                    const NextCsv csv = read.take();
                    if (!csv)
                        break;
                    co_await importOne(&run, csv->first, csv->second);
                }
                if (run.lines.isEmpty())
                    throw FormatException(QStringLiteral("There are no CSV files in that ZIP"));
            } else {
                const QString file = *path;
                QFuture<Outcome<ImportReport>> parsed =
                    offThread([file, source] { return parseFile(file, source); });
                Outcome<ImportReport> report = co_await parsed;
                co_await importOne(&run, importBaseName(fileName), report.take());
            }
            if (isShown(page)) {
                QFuture<bool> closed = showImportFinished(page, run.lines);
                const bool open = co_await closed;
                if (open && run.openId && isShown(page)) {
                    const Destinations::Page project = [d = Destinations::of(page), id = *run.openId](
                                                           QWidget* p) { return d.project ? d.project(p, id, false) : nullptr; };
                    if (NavStack* stack = NavStack::nearest(page))
                        stack->push(project);
                }
            }
        }
    } catch (const FormatException& e) {
        failure = e.message();
    } catch (const RuleException& e) {
        failure = e.message();
    } catch (...) {
        failure = QStringLiteral("Could not import that file: ") +
                  firstLine(failureMessage(std::current_exception(), QStringLiteral("unknown error")));
    }
    if (failure && isShown(page))
        showMessage(page, *failure);
    if (page)
        setBusy(false);
}

QCoro::Task<void> exportFlow(QPointer<QWidget> context, Repo* repo, Catalog* catalog, QString projectId) {
    // Making the CSV is not caught here: it reaches the caller.
    QFuture<QString> made = repo->exportProjectCsv(projectId, false);
    const QString csv = co_await made;
    const std::optional<Project> project = catalog->project(projectId);
    const QString name = exportFileName(project ? project->name : QStringLiteral("project"));
    std::optional<QString> saved;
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

ImportScreen::ImportScreen(QWidget* parent)
    : ServicePage(parent, QStringLiteral("Import")) {
    setObjectName(QStringLiteral("importScreen"));
    QVBoxLayout* column = nullptr;
    QScrollArea* area = page_ui::scrollingColumn(this, &column);
    QWidget* inner = area->widget();

    column->addWidget(page_ui::text(inner, QStringLiteral("Import from"), TextStyle::titleMedium));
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

    followCatalog(this, [this] { render(); });
    render();
}

QFuture<void> ImportScreen::pick() {
    if (m_busy)
        return QtFuture::makeReadyFuture();
    QPointer<ImportScreen> self = this;
    auto setBusy = [self](bool busy) {
        if (self)
            self->setBusy(busy);
    };
    return toFuture(
        pickFlow(this, &AppScope::of(this), &AppScope::repoOf(this), m_source, m_target, setBusy));
}

void ImportScreen::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    m_choose->setEnabled(!busy);
    page_ui::setSpinning(m_choose, busy);
    render();
}

void ImportScreen::render() {
    const ImportIcon icons[] = {ImportIcon::checklist, ImportIcon::text, ImportIcon::calendar};
    for (int i = 0; i < 3; ++i) {
        QPushButton* b = m_sources->button(i);
        b->setIcon(importIcon(icons[i], b->isChecked() ? toneColor(Tone::primary) : toneColor(Tone::muted)));
    }
    m_sources->setCurrent(int(m_source));
    m_description->setText(description(m_source));
    if (!m_busy)
        m_choose->setIcon(importIcon(ImportIcon::fileOpen, primaryOn(true)));

    Catalog& catalog = AppScope::of(this);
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
    if (ids != m_targetIds || labels != m_targetField->items()) {
        m_targetField->setItems(labels);
        m_targetIds = ids;
    }
    const int at = int(m_targetIds.indexOf(m_target));
    if (m_targetField->current() != at)
        m_targetField->setCurrent(at);
}

void ImportScreen::changeEvent(QEvent* event) {
    ServicePage::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        render();
}

QFuture<void> exportProjectToFile(QWidget* context, const QString& projectId) {
    return toFuture(exportFlow(context, &AppScope::repoOf(context), &AppScope::of(context), projectId));
}

} // namespace kelvarin
