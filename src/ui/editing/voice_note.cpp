/*
 * Records a spoken note to a temporary file and hands that file to the attachment store. The
 * button's `start` and `stop` each launch a coroutine of `VoiceNoteFlows`, which works on the
 * button's recorder, folder, path and flags and looks at its guarded pointer again after a wait.
 * `rebuild` then draws either the microphone or the running time with its two buttons from those
 * flags. A recorder comes from the installed factory or, when that is empty, from a module loaded
 * on demand.
 */
#include "ui/editing/voice_note.h"

#include "core/clock.h"
#include "platform/attachment_store.h"
#include "platform/coro_future.h"
#include "platform/module_library.h"
#include "ui/editing/task_detail_parts.h"
#include "ui/kit/feedback.h"
#include "ui/kit/icons.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QPromise>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcVoice, "kelvarin.ui.voice")

namespace kelvarin {

using detail_page::mounted;

namespace {

// A function-local static, so the factory exists at the first call, whichever function makes it.
RecorderFactory& factory() {
    static RecorderFactory f;
    return f;
}

std::unique_ptr<VoiceRecorder> makeRecorder() {
    if (factory())
        return factory()();
    return loadMediaRecorder();
}

// Pads to at least two digits and cuts nothing: 5 gives "05", 100 stays "100".
QString two(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QToolButton* iconButton(Icon icon, const QString& tip, QWidget* parent) {
    auto* b = new IconButton(icon, tip, parent, 20);
    b->setMinimumSize(36, 36);
    b->setFixedSize(36, 36);
    return b;
}

// A file that is already gone is no error, and a failed removal is only logged, so callers need no
// handling of their own.
void removeFile(const QString& path) {
    if (QFile::exists(path) && !QFile::remove(path))
        qCWarning(lcVoice) << "could not remove the recording" << path;
}

} // namespace

// A button that has already made its recorder keeps it; the new factory counts for recorders made
// from now on.
void setRecorderFactory(RecorderFactory f) {
    factory() = std::move(f);
}

std::unique_ptr<VoiceRecorder> loadMediaRecorder() {
    using Make = VoiceRecorder* (*)();
    // Loaded once and kept: the recorders it makes run its code.
    static const Make make = []() -> Make {
        QString reasons;
        if (auto found = reinterpret_cast<Make>(resolveModule(
                KELVARIN_VOICE_MODULE_NAME, KELVARIN_VOICE_MODULE_BUILT, kVoiceRecorderSymbol, reasons)))
            return found;
        qCWarning(lcVoice) << "the voice recorder module did not load:" << reasons;
        // The null is kept like a found function: later calls throw at once and do not try to load
        // again.
        return nullptr;
    }();
    if (!make)
        throw std::runtime_error("the voice recorder module did not load");
    return std::unique_ptr<VoiceRecorder>(make());
}

QString elapsedText(int seconds) {
    return two(seconds / 60) + QLatin1Char(':') + two(seconds % 60);
}

QString voiceNoteName(const QDateTime& localTime) {
    const QDate d = localTime.date();
    const QTime t = localTime.time();
    // The year's call replaces %1, the lowest marker; the call with four strings then fills %2 to
    // %5 in one pass.
    return QStringLiteral("Voice note %1-%2-%3 %4-%5.m4a")
        .arg(d.year())
        .arg(two(d.month()), two(d.day()), two(t.hour()), two(t.minute()));
}

VoiceNoteButton::VoiceNoteButton(const QString& taskId, QWidget* parent)
    : QWidget(parent)
    , m_taskId(taskId)
    , m_tick(new QTimer(this)) {
    setObjectName(QStringLiteral("voiceNote"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tick->setInterval(1000);
    // The shown time is a count of ticks, not a difference of clock readings.
    connect(m_tick, &QTimer::timeout, this, [this] {
        ++m_elapsed;
        rebuild();
    });
    rebuild();
}

VoiceNoteButton::~VoiceNoteButton() {
    m_tick->stop();
    // Releasing the recorder ends a recording in progress; the folder goes with its file
    // unless a stop still uses it.
    m_recorder.reset();
    // Once the recorder has stopped, `m_recording` is false, so a file that is being attached at
    // this moment is left to the `stop` flow.
    if (m_tempPath && m_recording)
        removeFile(*m_tempPath);
}

void VoiceNoteButton::rebuild() {
    // The old row may hold the very button whose click led here, so it is deleted only back in the
    // event loop; hiding it takes it out of the layout's space at once.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    if (!m_recording) {
        QToolButton* mic = iconButton(Icon::mic, QStringLiteral("Record a voice note"), m_content);
        connect(mic, &QToolButton::clicked, this, &VoiceNoteButton::start);
        row->addWidget(mic);
    } else {
        auto* dot = new IconView(Icon::disc, 14, m_content);
        dot->setRole(&ColorScheme::error);
        auto* time = new QLabel(elapsedText(m_elapsed), m_content);
        time->setObjectName(QStringLiteral("elapsed"));
        QToolButton* discard = iconButton(Icon::close, QStringLiteral("Discard recording"), m_content);
        QToolButton* stopButton = iconButton(Icon::stop, QStringLiteral("Stop and attach"), m_content);
        connect(discard, &QToolButton::clicked, this, [this] { stop(false); });
        connect(stopButton, &QToolButton::clicked, this, [this] { stop(true); });
        row->addWidget(dot);
        row->addWidget(time);
        row->addWidget(discard);
        row->addWidget(stopButton);
    }
    layout()->addWidget(m_content);
}

// The two flows of a recording, each one coroutine. The button is held by a guarded
// pointer, since it can go away at any wait.
struct VoiceNoteFlows {
    static QCoro::Task<void> start(QPointer<VoiceNoteButton> self);
    static QCoro::Task<void> stop(QPointer<VoiceNoteButton> self, bool attach, AttachmentStore* store);
};

// g++ 12: every awaited future is a named local, never a temporary inside the co_await.
QCoro::Task<void> VoiceNoteFlows::start(QPointer<VoiceNoteButton> self) {
    bool started = false;
    try {
        if (!self->m_recorder)
            self->m_recorder = makeRecorder();
        QFuture<bool> asked = self->m_recorder->hasPermission();
        const bool allowed = co_await asked;
        if (!self)
            co_return;
        if (!allowed) {
            self->m_starting = false;
            if (mounted(self))
                showMessage(self, QStringLiteral("Allow the microphone to record a voice note."));
            co_return;
        }
        // The folder is made at the first recording and used again by later ones; it is replaced
        // only when it is not valid.
        if (!self->m_folder || !self->m_folder->isValid())
            self->m_folder =
                std::make_shared<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kelvarin-voice-XXXXXX"));
        if (!self->m_folder->isValid())
            throw std::runtime_error("no private temporary folder");
        // The time in milliseconds keeps a new recording apart from an earlier one in the same
        // folder that may still be waiting to be attached.
        const QString path =
            self->m_folder->filePath(QStringLiteral("voice-%1.m4a").arg(Clock::now().toMSecsSinceEpoch()));
        self->m_tempPath = path;
        self->m_recorder->start(path);
        started = true;
    } catch (const std::exception& e) {
        qCWarning(lcVoice) << "recording did not start:" << e.what();
    } catch (...) {
        qCWarning(lcVoice) << "recording did not start";
    }
    // An exception from the permission wait skips the check inside the `try`, so the button may be
    // gone here.
    if (!self)
        co_return;
    // Cleared on failure as well, or `VoiceNoteButton::start` would ignore every later click.
    self->m_starting = false;
    if (!started) {
        if (mounted(self))
            showMessage(self, QStringLiteral("Could not start recording."));
        co_return;
    }
    self->m_tick->start();
    self->m_recording = true;
    self->m_elapsed = 0;
    self->rebuild();
}

QCoro::Task<void> VoiceNoteFlows::stop(QPointer<VoiceNoteButton> self, bool attach, AttachmentStore* store) {
    // Held until the file is handled, even when the button goes away meanwhile.
    const std::shared_ptr<QTemporaryDir> folder = self->m_folder;
    // Path and task id are copied before the first wait, since the button's members cannot be read
    // once it is gone.
    const std::optional<QString> temporary = self->m_tempPath;
    const QString taskId = self->m_taskId;
    std::optional<QString> reported;
    try {
        if (self->m_recorder) {
            QFuture<std::optional<QString>> stopped = self->m_recorder->stop();
            reported = co_await stopped;
        }
    } catch (...) {
        // A failed stop counts as no reported path, so the path chosen at the start is used below
        // and its file is still attached or removed.
        reported.reset();
    }
    if (self) {
        self->m_recording = false;
        self->rebuild();
    }
    const std::optional<QString> file = reported ? reported : temporary;
    if (!file)
        co_return;
    // A discarded recording, a scope without a store and a missing file all end here, without a
    // message.
    if (!attach || !store || !QFile::exists(*file)) {
        removeFile(*file);
        co_return;
    }
    bool ok = true;
    try {
        QFuture<Attachment> stored =
            store->attachFile(taskId, *file, voiceNoteName(Clock::now()), QStringLiteral("audio/mp4"),
                              QStringLiteral("Voice note"));
        co_await stored;
    } catch (...) {
        ok = false;
    }
    // Only the message depends on the button; the attaching has run to its end without it.
    if (mounted(self))
        showMessage(self, ok ? QStringLiteral("Voice note added")
                             : QStringLiteral("Could not save the voice note."));
    // The store was given just a path, so the file stays until its future has finished.
    removeFile(*file);
}

void VoiceNoteButton::start() {
    // `m_starting` covers the wait for the permission, when `m_recording` is still false and a
    // second click would begin a second recording.
    if (m_recording || m_starting)
        return;
    m_starting = true;
    (void)toFuture(VoiceNoteFlows::start(this));
}

QFuture<void> VoiceNoteButton::stop(bool attach) {
    // Stopped before the flow begins, so no tick counts on or redraws the row while the recorder
    // finishes.
    m_tick->stop();
    return toFuture(VoiceNoteFlows::stop(this, attach, AppScope::of(this).attachments));
}

} // namespace kelvarin
