// Qt Multimedia's voice recorder, built as a module that the voice-note button loads at its
// first recording (see ui/editing/voice_recorder.h).
#include "ui/editing/voice_recorder.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QObject>
#include <QPromise>
#include <QUrl>

#include <stdexcept>

namespace kelvarin {

namespace {

// Qt Multimedia's recorder. Qt 6.4 and the Linux desktop never ask for the microphone, so
// the permission answer is yes; the missing device or encoder is found when starting.
class MediaVoiceRecorder : public VoiceRecorder {
public:
    // The future is already finished, so a caller gets the answer without waiting.
    QFuture<bool> hasPermission() override { return QtFuture::makeReadyFuture(true); }

    // Every failure found here is thrown as `std::runtime_error`. Device and encoder are checked
    // before the members are touched, so those two failures leave an earlier recorder in place.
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
        // The session stores plain pointers; the `unique_ptr` members own both objects.
        m_session.setAudioInput(m_input.get());
        m_session.setRecorder(m_recorder.get());
        m_recorder->setMediaFormat(format);
        m_recorder->setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
        // 64,000 bits a second is 8,000 bytes, so a minute of sound takes about 480 kB.
        m_recorder->setAudioBitRate(64000);
        m_recorder->setAudioSampleRate(22050);
        m_recorder->setAudioChannelCount(1);
        m_recorder->setOutputLocation(QUrl::fromLocalFile(path));
        m_recorder->record();
        // Catches only an error already known when `record()` returns.
        if (m_recorder->error() != QMediaRecorder::NoError)
            throw std::runtime_error(m_recorder->errorString().toStdString());
    }

    // Gives the file's path once recording has ended, or no value when nothing was started or the
    // recorder names no local file.
    QFuture<std::optional<QString>> stop() override {
        using R = std::optional<QString>;
        // Shared because `give` is copied into two connections and a `QPromise` cannot be copied.
        auto promise = std::make_shared<QPromise<R>>();
        promise->start();
        if (!m_recorder) {
            promise->addResult(R());
            promise->finish();
            return promise->future();
        }
        // Both an error and the stopped state may arrive for one stop; this flag lets only the
        // first of them answer.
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
        // A recorder that is already stopped would report no further change of state, so the
        // answer is given at once.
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
        // An error answers too, so that the caller is not left waiting for a stopped state that
        // may not come.
        QObject::connect(recorder, &QMediaRecorder::errorOccurred, recorder, [give] { give(); });
        // Called after connecting, so a state change reported during the call itself is not
        // missed.
        recorder->stop();
        return promise->future();
    }

private:
    // Declared first and so destroyed last, after the recorder and input it points to.
    QMediaCaptureSession m_session;
    std::unique_ptr<QAudioInput> m_input;
    std::unique_ptr<QMediaRecorder> m_recorder;
};

} // namespace

} // namespace kelvarin

// C linkage keeps the exported name unmangled, so it can be looked up by name. The caller owns the
// returned recorder.
extern "C" Q_DECL_EXPORT kelvarin::VoiceRecorder* kelvarinMakeVoiceRecorder() {
    return new kelvarin::MediaVoiceRecorder;
}
