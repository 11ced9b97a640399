#include "ui/editing/voice_note.h"

#include "core/clock.h"
#include "platform/attachment_store.h"
#include "ui/editing/task_detail_parts.h"
#include "ui/kit/feedback.h"
#include "ui/kit/icons.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"

#include <QApplication>
#include <QAudioDevice>
#include <QAudioInput>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QPromise>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcVoice, "kelvarin.ui.voice")

namespace kelvarin {

using detail_page::mounted;

namespace {

// Qt Multimedia's recorder. Qt 6.4 and the Linux desktop never ask for the microphone, so
// the permission answer is yes; the missing device or encoder is found when starting.
class MediaVoiceRecorder : public VoiceRecorder {
public:
    QFuture<bool> hasPermission() override { return QtFuture::makeReadyFuture(true); }

    void start(const QString& path) override {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            throw std::runtime_error("no audio input device");
        QMediaFormat format(QMediaFormat::Mpeg4Audio);
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        if (!format.supportedAudioCodecs(QMediaFormat::Encode).contains(QMediaFormat::AudioCodec::AAC))
            throw std::runtime_error("no AAC encoder");
        m_input = std::make_unique<QAudioInput>(device);
        m_recorder = std::make_unique<QMediaRecorder>();
        m_session.setAudioInput(m_input.get());
        m_session.setRecorder(m_recorder.get());
        m_recorder->setMediaFormat(format);
        m_recorder->setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
        m_recorder->setAudioBitRate(64000);
        m_recorder->setAudioSampleRate(22050);
        m_recorder->setAudioChannelCount(1);
        m_recorder->setOutputLocation(QUrl::fromLocalFile(path));
        m_recorder->record();
        if (m_recorder->error() != QMediaRecorder::NoError)
            throw std::runtime_error(m_recorder->errorString().toStdString());
    }

    QFuture<std::optional<QString>> stop() override {
        using R = std::optional<QString>;
        auto promise = std::make_shared<QPromise<R>>();
        promise->start();
        if (!m_recorder) {
            promise->addResult(R());
            promise->finish();
            return promise->future();
        }
        auto answered = std::make_shared<bool>(false);
        QMediaRecorder* recorder = m_recorder.get();
        auto give = [promise, answered, recorder] {
            if (*answered)
                return;
            *answered = true;
            const QString file = recorder->actualLocation().toLocalFile();
            promise->addResult(file.isEmpty() ? R() : R(file));
            promise->finish();
        };
        if (recorder->recorderState() == QMediaRecorder::StoppedState) {
            give();
            return promise->future();
        }
        // The file is complete only once the recorder reports the stopped state.
        QObject::connect(recorder, &QMediaRecorder::recorderStateChanged, recorder,
                         [give](QMediaRecorder::RecorderState state) {
                             if (state == QMediaRecorder::StoppedState)
                                 give();
                         });
        QObject::connect(recorder, &QMediaRecorder::errorOccurred, recorder, [give] { give(); });
        recorder->stop();
        return promise->future();
    }

private:
    QMediaCaptureSession m_session;
    std::unique_ptr<QAudioInput> m_input;
    std::unique_ptr<QMediaRecorder> m_recorder;
};

RecorderFactory& factory() {
    static RecorderFactory f;
    return f;
}

std::unique_ptr<VoiceRecorder> makeRecorder() {
    if (factory())
        return factory()();
    return std::make_unique<MediaVoiceRecorder>();
}

QString two(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QToolButton* iconButton(Icon icon, const QString& tip, QWidget* parent) {
    auto* b = new IconButton(icon, tip, parent, 20);
    b->setMinimumSize(36, 36);
    b->setFixedSize(36, 36);
    return b;
}

void removeFile(const QString& path) {
    if (QFile::exists(path) && !QFile::remove(path))
        qCWarning(lcVoice) << "could not remove the recording" << path;
}

} // namespace

void setRecorderFactory(RecorderFactory f) {
    factory() = std::move(f);
}

QString elapsedText(int seconds) {
    return two(seconds / 60) + QLatin1Char(':') + two(seconds % 60);
}

QString voiceNoteName(const QDateTime& localTime) {
    const QDate d = localTime.date();
    const QTime t = localTime.time();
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
    if (m_tempPath && m_recording)
        removeFile(*m_tempPath);
}

void VoiceNoteButton::rebuild() {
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

void VoiceNoteButton::start() {
    if (m_recording || m_starting)
        return;
    m_starting = true;
    QPointer<VoiceNoteButton> self(this);
    auto failed = [self] {
        if (!self)
            return;
        self->m_starting = false;
        if (mounted(self))
            showMessage(self, QStringLiteral("Could not start recording."));
    };
    try {
        if (!m_recorder)
            m_recorder = makeRecorder();
        QFuture<bool> asked = m_recorder->hasPermission();
        asked.then(qApp, [self, failed](QFuture<bool> answer) {
            if (!self)
                return;
            bool allowed = false;
            try {
                allowed = answer.result();
            } catch (...) {
                failed();
                return;
            }
            if (!allowed) {
                self->m_starting = false;
                if (mounted(self))
                    showMessage(self, QStringLiteral("Allow the microphone to record a voice note."));
                return;
            }
            try {
                if (!self->m_folder || !self->m_folder->isValid())
                    self->m_folder = std::make_shared<QTemporaryDir>(
                        QDir::tempPath() + QStringLiteral("/kelvarin-voice-XXXXXX"));
                if (!self->m_folder->isValid())
                    throw std::runtime_error("no private temporary folder");
                const QString path = self->m_folder->filePath(
                    QStringLiteral("voice-%1.m4a").arg(Clock::now().toMSecsSinceEpoch()));
                self->m_tempPath = path;
                self->m_recorder->start(path);
            } catch (const std::exception& e) {
                qCWarning(lcVoice) << "recording did not start:" << e.what();
                failed();
                return;
            }
            self->m_tick->start();
            self->m_recording = true;
            self->m_starting = false;
            self->m_elapsed = 0;
            self->rebuild();
        });
    } catch (...) {
        failed();
    }
}

QFuture<void> VoiceNoteButton::stop(bool attach) {
    m_tick->stop();
    AttachmentStore* store = AppScope::of(this).attachments;
    QFuture<std::optional<QString>> stopped = QtFuture::makeReadyFuture(std::optional<QString>());
    if (m_recorder) {
        try {
            stopped = m_recorder->stop();
        } catch (...) {
            stopped = QtFuture::makeReadyFuture(std::optional<QString>());
        }
    }
    QPointer<VoiceNoteButton> self(this);
    // Held until the file is handled, even when the button goes away meanwhile.
    std::shared_ptr<QTemporaryDir> folder = m_folder;
    const std::optional<QString> temporary = m_tempPath;
    const QString taskId = m_taskId;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    stopped.then(
        qApp, [self, folder, temporary, taskId, attach, store, done](QFuture<std::optional<QString>> r) {
            std::optional<QString> reported;
            try {
                reported = r.result();
            } catch (...) {
                reported.reset();
            }
            if (self) {
                self->m_recording = false;
                self->rebuild();
            }
            const std::optional<QString> file = reported ? reported : temporary;
            if (!file) {
                done->finish();
                return;
            }
            if (!attach || !store || !QFile::exists(*file)) {
                removeFile(*file);
                done->finish();
                return;
            }
            const QString path = *file;
            QFuture<Attachment> stored;
            try {
                stored = store->attachFile(taskId, path, voiceNoteName(Clock::now()),
                                           QStringLiteral("audio/mp4"), QStringLiteral("Voice note"));
            } catch (...) {
                QPromise<Attachment> failed;
                failed.start();
                failed.setException(std::current_exception());
                failed.finish();
                stored = failed.future();
            }
            stored.then(qApp, [self, folder, path, done](QFuture<Attachment> result) {
                bool ok = true;
                try {
                    result.waitForFinished();
                } catch (...) {
                    ok = false;
                }
                if (mounted(self))
                    showMessage(self, ok ? QStringLiteral("Voice note added")
                                         : QStringLiteral("Could not save the voice note."));
                removeFile(path);
                done->finish();
            });
        });
    return done->future();
}

} // namespace kelvarin
