/*
 * Lets the user attach picked files to a task, shows a comment's attachments, and opens one of
 * them. The two free functions hand back an already finished future when the catalogue has no
 * attachment store; otherwise they start a coroutine and return its future. A click on a thumbnail
 * or chip starts the opening flow, which fetches the content if it is missing, then pushes the
 * image viewer or calls the desktop. The flows hold their widget in a QPointer and test it again
 * after an await before using it, since the page can go away meanwhile.
 */
#include "ui/editing/attachments_ui.h"

#include "core/errors.h"
#include "core/rule_exception.h"
#include "platform/attachment_store.h"
#include "platform/coro_future.h"
#include "sync/sync_service.h"
#include "ui/editing/task_detail_parts.h"
#include "ui/kit/feedback.h"
#include "ui/kit/icons.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/widgets.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QCoroTask>
#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

Q_LOGGING_CATEGORY(lcAttachUi, "kelvarin.ui.attachments")

namespace kelvarin {

using detail_page::mounted;

namespace {

// g++ 12: every awaited future is a named local, never a temporary inside the co_await.

// One file after another; a rule refusal skips its file, any other failure ends the run.
QCoro::Task<void> attachFlow(QPointer<QWidget> ctx, AttachmentStore* store, QString taskId) {
    // The arguments are taken by value because they must live on in the coroutine's frame after
    // the caller has returned. `store` is a bare pointer and has to outlive the run.
    QStringList files;
    try {
        QFuture<QStringList> picked = DesktopFiles::current().pickFiles(ctx, QStringLiteral("Attach files"));
        files = co_await picked;
    } catch (...) {
        // A failing picker ends the run without a message. An empty choice is just as silent,
        // because the loop is skipped and `attached` stays 0.
        co_return;
    }
    int attached = 0;
    for (const QString& path : std::as_const(files)) {
        const QFileInfo info(path);
        const QString name = info.fileName();
        // A file already known to be too large is refused without reading the first 100 MB of it.
        if (info.size() > AttachmentStore::maxBytes) {
            // Only a size above the limit lands here; a file of exactly maxBytes goes on to the
            // store.
            if (mounted(ctx))
                showMessage(ctx, name + QStringLiteral(": ") + AttachmentStore::tooLargeMessage());
            continue;
        }
        try {
            // Awaiting inside the loop keeps a single file in flight, and `attached` grows only
            // once the store has finished without throwing.
            QFuture<Attachment> attach = store->attachStream(taskId, fileChunks(path), name);
            co_await attach;
            ++attached;
        } catch (const RuleException& e) {
            if (mounted(ctx))
                showMessage(ctx, name + QStringLiteral(": ") + e.message());
        } catch (const std::exception& e) {
            // The exception's own text goes to the log, while the user gets a general sentence.
            // Nothing here takes back files attached earlier in the run, but co_return skips the
            // closing count.
            qCWarning(lcAttachUi) << "attaching failed:" << e.what();
            if (mounted(ctx))
                showMessage(ctx, QStringLiteral("Could not attach the file."));
            co_return;
        } catch (...) {
            if (mounted(ctx))
                showMessage(ctx, QStringLiteral("Could not attach the file."));
            co_return;
        }
    }
    // Counts successes, not picks: three files chosen with one refused for its size end in "2
    // files attached".
    if (attached > 0 && mounted(ctx))
        showMessage(ctx, attached == 1 ? QStringLiteral("File attached")
                                       : QString::number(attached) + QStringLiteral(" files attached"));
}

QIcon brokenImageIcon() {
    return makeIcon(Icon::imageOff, &ColorScheme::outline, 40);
}

// The picture scaled to cover the square, cropped, corners rounded; null when undecodable.
QPixmap thumbnail(const QString& file) {
    QImageReader reader(file);
    reader.setAutoTransform(true);
    // The size is asked for before decoding, so that the reader can be told to decode small. Where
    // it is not known, the picture is decoded in full and scaled down afterwards.
    const QSize full = reader.size();
    if (full.isValid() && full.width() > 0) {
        // Keeps the proportions at a fixed width: 4000 x 3000 is decoded at 192 x 144. The product
        // is taken in 64 bits so that a huge height cannot overflow, and a very flat picture such
        // as 4000 x 10, which would come to 0, still gets one row.
        const int h =
            std::max(1, int(qint64(full.height()) * CommentAttachments::kDecodeWidth / full.width()));
        reader.setScaledSize(QSize(CommentAttachments::kDecodeWidth, h));
    }
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    const int side = CommentAttachments::kThumbSize;
    const QImage cover =
        image.scaled(side * 2, side * 2, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // Takes the middle of the longer side. The 192 x 144 picture above is expanded to 256 x 192,
    // so the crop starts at x = 32 and y = 0.
    const QRect crop((cover.width() - side * 2) / 2, (cover.height() - side * 2) / 2, side * 2, side * 2);
    QPixmap out(side * 2, side * 2);
    // A new pixmap has undefined content, and the corners outside the clip are not painted later,
    // so they must be cleared here.
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side * 2, side * 2), 16, 16);
    p.setClipPath(clip);
    p.drawImage(QPoint(0, 0), cover, crop);
    p.end();
    // Set after painting, so that the drawing above works in real pixels. The 192 pixels then
    // count as 96 logical ones, and the corner radius of 16 as 8.
    out.setDevicePixelRatio(2);
    return out;
}

// A view that pans by dragging and zooms with the wheel. Until the first zoom the whole
// picture shows, shrunk to the view but never enlarged past its own size.
class PanZoomView : public QGraphicsView {
    Q_OBJECT
public:
    explicit PanZoomView(QWidget* parent)
        : QGraphicsView(parent) {
        setDragMode(QGraphicsView::ScrollHandDrag);
        setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
        setFrameShape(QFrame::NoFrame);
        setAlignment(Qt::AlignCenter);
    }

protected:
    void wheelEvent(QWheelEvent* event) override {
        const double factor = event->angleDelta().y() > 0 ? 1.25 : 0.8;
        // m11() is the present horizontal scale, which equals the vertical one because the view
        // scales both alike. A step that would leave the range is dropped whole: at 35 a step in
        // would give 43.75, so nothing changes. One step in and one out cancel, as 1.25 x 0.8 is
        // 1.
        const double next = transform().m11() * factor;
        if (next > 0.05 && next < 40) {
            m_zoomed = true;
            scale(factor, factor);
        }
        // Accepted even when the step was dropped, so that the wheel does not go on to a parent
        // and scroll something there.
        event->accept();
    }
    void resizeEvent(QResizeEvent* event) override {
        QGraphicsView::resizeEvent(event);
        if (!m_zoomed)
            fit();
    }

private:
    // Takes the smallest of three factors, the 1.0 being what stops enlargement. A 2000 x 1000
    // picture in an 800 x 600 viewport gets min(1, 0.4, 0.6) = 0.4, while a 300 x 200 one stays at
    // 1. setTransform() replaces the old scale, so repeated resizes do not add up.
    void fit() {
        if (!scene())
            return;
        const QRectF picture = scene()->itemsBoundingRect();
        if (picture.isEmpty() || viewport()->width() <= 0 || viewport()->height() <= 0)
            return;
        const double s =
            std::min({1.0, viewport()->width() / picture.width(), viewport()->height() / picture.height()});
        setTransform(QTransform::fromScale(s, s));
        centerOn(picture.center());
    }

    bool m_zoomed = false;
};

} // namespace

QFuture<void> pickAndAttach(QWidget* context, const QString& taskId) {
    AttachmentStore* store = AppScope::of(context).attachments;
    if (!store)
        return QtFuture::makeReadyFuture();
    return toFuture(attachFlow(context, store, taskId));
}

namespace {

// Fetches a file that is not on this device yet, then shows an image in the viewer (the flow
// ends when the viewer closes) or hands any other file to the desktop.
QCoro::Task<void> openFlow(QPointer<QWidget> ctx, AttachmentStore* store, SyncService* sync,
                           Attachment attachment) {
    if (!store->exists(attachment)) {
        // Nothing has been awaited yet, so this message needs no mounted() check, unlike the ones
        // below.
        showMessage(ctx, QStringLiteral("Downloading…"));
        bool fetched = false;
        try {
            // Without a sync service `fetched` stays false, which leads to the same message as a
            // failed or refused download.
            if (sync) {
                QFuture<bool> fetching = sync->fetchAttachment(attachment.hash);
                fetched = co_await fetching;
            }
        } catch (...) {
            fetched = false;
        }
        if (!mounted(ctx))
            co_return;
        if (!fetched) {
            showMessage(ctx, QStringLiteral("This file is not on this device yet, and the server could "
                                            "not give it. Try again after the next sync."));
            co_return;
        }
    }
    // Looked up only after the download, when the content can have a path. A missing path ends the
    // flow quietly.
    const std::optional<QString> path = store->fileFor(attachment.hash);
    if (!mounted(ctx) || !path)
        co_return;
    if (AttachmentStore::isImage(attachment)) {
        NavStack* stack = NavStack::nearest(ctx);
        if (!stack)
            co_return;
        // A QPromise can be moved but not copied, so it is shared between this frame and the
        // closing callback. Finishing it there is what resumes the await below.
        auto viewerOpen = std::make_shared<QPromise<void>>();
        viewerOpen->start();
        QFuture<void> viewerClosed = viewerOpen->future();
        const QString file = *path;
        // The factory captures copies of the attachment and the path, so the page can be built
        // without reaching into this coroutine's locals.
        stack->push(
            [attachment, file](QWidget* parent) { return new ImageViewerPage(attachment, file, parent); },
            [viewerOpen] { viewerOpen->finish(); });
        co_await viewerClosed;
        co_return;
    }
    if (AttachmentStore::runsPrograms(attachment)) {
        // It may come from another device or another person: its handler would run it.
        QFuture<bool> asking =
            confirm(ctx, attachment.fileName,
                    QStringLiteral("This file can run programs on this computer. Open it anyway?"),
                    QStringLiteral("Open"));
        const bool open = co_await asking;
        if (!open || !mounted(ctx))
            co_return;
    }
    bool opened = false;
    try {
        QFuture<bool> opening =
            DesktopFiles::current().openWithApp(*path, attachment.mimeType, attachment.fileName);
        // Two different failures: an exception ends the flow without a word, while a plain false
        // reaches the message below.
        opened = co_await opening;
    } catch (...) {
        co_return;
    }
    if (!opened && mounted(ctx))
        showMessage(ctx, QStringLiteral("No app on this device can open ") + attachment.fileName +
                             QStringLiteral("."));
}

} // namespace

QFuture<void> openAttachment(QWidget* context, const Attachment& attachment) {
    Catalog& catalog = AppScope::of(context);
    if (!catalog.attachments)
        return QtFuture::makeReadyFuture();
    return toFuture(openFlow(context, catalog.attachments, catalog.sync, attachment));
}

CommentAttachments::CommentAttachments(const QList<Attachment>& attachments, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("commentAttachments"));
    AttachmentStore* store = AppScope::of(parent).attachments;
    if (attachments.isEmpty() || !store) {
        setVisible(false);
        return;
    }
    auto* flow = new FlowLayout(this);
    for (const Attachment& a : attachments) {
        // Read once while building. Nothing in this widget looks again, so a chip marked "on
        // server" keeps that text after its file has been fetched.
        const bool local = store->exists(a);
        if (AttachmentStore::isImage(a) && local) {
            auto* thumb = new QToolButton(this);
            thumb->setObjectName(QStringLiteral("thumbnail"));
            thumb->setAccessibleName(a.fileName);
            thumb->setToolTip(plainTextToolTip(a.fileName));
            thumb->setAutoRaise(true);
            thumb->setFixedSize(kThumbSize, kThumbSize);
            thumb->setIconSize(QSize(kThumbSize, kThumbSize));
            // The dereference counts on `local`, tested above. The decoding happens right here, in
            // the constructor, which is why thumbnail() keeps it small.
            const QPixmap picture = thumbnail(*store->fileFor(a.hash));
            thumb->setProperty("broken", picture.isNull());
            // A local picture that does not decode keeps its place as a button with a 40 pixel
            // icon, and a click still opens the viewer, which then says that it cannot be shown.
            thumb->setIcon(picture.isNull() ? brokenImageIcon() : QIcon(picture));
            if (picture.isNull())
                thumb->setIconSize(QSize(40, 40));
            // The attachment is captured by value, because the list passed to the constructor may
            // be gone when the click comes. The returned future is dropped and the flow runs on by
            // itself.
            connect(thumb, &QToolButton::clicked, this, [this, a] { openAttachment(this, a); });
            flow->addWidget(thumb);
            continue;
        }
        const bool audio = a.mimeType.startsWith(QLatin1String("audio/"));
        // Pictures on this device were handled above, so an image chip always stands for one that
        // still has to be fetched.
        const bool image = !audio && AttachmentStore::isImage(a);
        const Icon icon = audio ? Icon::mic : image ? Icon::image : Icon::attachment;
        QString text = a.fileName + QStringLiteral(" · ") + formatBytes(a.sizeBytes);
        if (!local)
            text += QStringLiteral(" · on server");
        auto* chip = new Chip(text, this);
        chip->setObjectName(QStringLiteral("attachmentChip"));
        chip->setProperty("iconName", audio   ? QStringLiteral("mic")
                                      : image ? QStringLiteral("image")
                                              : QStringLiteral("file"));
        chip->setIcon(makeIcon(icon, &ColorScheme::outline, 18));
        connect(chip, &QPushButton::clicked, this, [this, a] { openAttachment(this, a); });
        flow->addWidget(chip);
    }
}

namespace {

// A one-line title cut with an ellipsis at its width; the whole name is its tooltip and
// accessible name.
class ElidedTitle : public QLabel {
public:
    ElidedTitle(const QString& full, QWidget* parent)
        : QLabel(parent)
        , m_full(full) {
        setTextFormat(Qt::PlainText);
        setWordWrap(false);
        // With the width ignored, a long name does not widen the bar, and the layout alone decides
        // how much room the title gets.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setAccessibleName(full);
        setToolTip(plainTextToolTip(full));
        setText(full);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fit();
    }
    // The font can change after construction, as when the viewer sets the title's text style, and
    // the same width then holds a different number of characters.
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            fit();
    }

private:
    void fit() {
        // Cuts from the full name each time, not from text(): a name already shortened could not
        // grow back when the window gets wider.
        const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, contentsRect().width());
        if (text() != shown)
            setText(shown);
    }

    QString m_full;
};

} // namespace

ImageViewerPage::ImageViewerPage(const Attachment& attachment, const QString& file, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("imageViewer"));
    setAccessibleName(attachment.fileName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 4, 8, 4);
    auto* back = new BackButton(bar);
    auto* title = new ElidedTitle(attachment.fileName, bar);
    title->setObjectName(QStringLiteral("viewerTitle"));
    setTextStyle(title, TextStyle::titleLarge);
    row->addWidget(back);
    row->addWidget(title, 1);
    layout->addWidget(bar);

    QImageReader reader(file);
    reader.setAutoTransform(true);
    // Decoded at full size, unlike the thumbnails, so that zooming in shows real detail.
    const QImage image = reader.read();
    m_decoded = !image.isNull();
    if (!m_decoded) {
        auto* text = new QLabel(QStringLiteral("This image cannot be shown."), this);
        text->setTextFormat(Qt::PlainText);
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(text, 1);
        return;
    }
    auto* view = new PanZoomView(this);
    view->setObjectName(QStringLiteral("imageView"));
    // setScene() does not take ownership, so the view is made the scene's parent to have both
    // deleted together. No scale is set here: the view fits the picture when the layout first
    // resizes it.
    auto* scene = new QGraphicsScene(view);
    scene->addPixmap(QPixmap::fromImage(image))->setTransformationMode(Qt::SmoothTransformation);
    view->setScene(scene);
    layout->addWidget(view, 1);
}

} // namespace kelvarin

#include "attachments_ui.moc"
