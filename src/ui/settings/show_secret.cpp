#include "ui/settings/show_secret.h"

#include "ui/kit/feedback.h"
#include "ui/kit/overlay_host.h"
#include "ui/settings/service_page.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPromise>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <memory>

namespace kelvarin {

QFuture<void> showSecret(QWidget* context, const QString& message, const QString& secret,
                         const QString& title, const QString& extra) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> closed = promise->future();
    OverlayHost* host = OverlayHost::of(context);
    if (!host) {
        promise->finish();
        return closed;
    }
    auto* card = new DialogCard(title);
    card->setPreferredWidth(460);
    auto* area = new QScrollArea(card);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(area);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(page_ui::text(content, message));
    // A label wraps at word breaks only, and a token, a hex secret or a link has none: the
    // value keeps its own lines at full width, and a strip of its own scrolls sideways where
    // it is wider than the card, so every character can be seen and selected.
    auto* strip = new QScrollArea(content);
    strip->setObjectName(QStringLiteral("secretStrip"));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setWidgetResizable(true);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* value = new QLabel(secret, strip);
    value->setObjectName(QStringLiteral("secret"));
    value->setTextFormat(Qt::PlainText);
    value->setWordWrap(false);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    value->setFont(mono);
    strip->setWidget(value);
    // Room for the scroll bar below the value, so that it never covers the last line.
    strip->setFixedHeight(value->sizeHint().height() + strip->horizontalScrollBar()->sizeHint().height());
    column->addWidget(strip);
    if (!extra.isEmpty())
        column->addWidget(page_ui::text(content, extra, TextStyle::bodyMedium, Tone::muted));
    column->addStretch(1);
    area->setWidget(content);
    area->setMinimumHeight(120);
    card->body()->addWidget(area);
    QPushButton* copy = card->addButton(QStringLiteral("Copy"));
    copy->setProperty("kind", QStringLiteral("text"));
    QPushButton* done = card->addButton(QStringLiteral("Done"), true);
    Overlay* overlay = host->open(Overlay::Kind::Dialog, card);
    overlay->setDefaultButton(done);
    done->setFocus(Qt::PopupFocusReason);
    QPointer<QWidget> ctx = context;
    QPointer<Overlay> shown = overlay;
    QObject::connect(copy, &QPushButton::clicked, overlay, [secret, ctx, shown] {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(secret);
        if (shown && !shown->isClosing())
            showMessage(shown, QStringLiteral("Copied"));
        else if (isShown(ctx))
            showMessage(ctx, QStringLiteral("Copied"));
    });
    QObject::connect(done, &QPushButton::clicked, overlay, &Overlay::finish);
    QObject::connect(overlay, &Overlay::closed, qApp, [promise] {
        if (!promise->future().isFinished())
            promise->finish();
    });
    // A dialog destroyed with its window, without closing, still ends its waiter.
    QObject::connect(overlay, &QObject::destroyed, qApp, [promise] {
        if (!promise->future().isFinished())
            promise->finish();
    });
    return closed;
}

} // namespace kelvarin
