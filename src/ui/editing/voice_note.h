// `VoiceNoteButton`: records a spoken note in the comment composer and attaches it to the
// task as a comment "Voice note" carrying an "audio/mp4" file. Recordings go to a folder
// only this user can enter and are removed afterwards, whether attached, discarded or
// abandoned when the button goes away.
//
// The microphone is behind `VoiceRecorder`, so that tests put a fake in its place.
#pragma once

#include "ui/editing/voice_recorder.h"

#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QTemporaryDir;
class QTimer;

namespace kelvarin {

using RecorderFactory = std::function<std::unique_ptr<VoiceRecorder>()>;
// Tests install a factory of fakes; an empty one puts Qt Multimedia's recorder back.
void setRecorderFactory(RecorderFactory factory);

// "00:01", "01:15", "100:00": whole minutes and the seconds within the minute.
[[nodiscard]] QString elapsedText(int seconds);
// "Voice note 2026-12-15 09-05.m4a" for the local moment.
[[nodiscard]] QString voiceNoteName(const QDateTime& localTime);

class VoiceNoteButton : public QWidget {
    Q_OBJECT
public:
    VoiceNoteButton(const QString& taskId, QWidget* parent);
    ~VoiceNoteButton() override;

    [[nodiscard]] bool recording() const { return m_recording; }
    [[nodiscard]] int elapsedSeconds() const { return m_elapsed; }
    [[nodiscard]] const std::optional<QString>& temporaryPath() const { return m_tempPath; }

    void start();
    QFuture<void> stop(bool attach);

private:
    friend struct VoiceNoteFlows;
    void rebuild();

    QString m_taskId;
    std::unique_ptr<VoiceRecorder> m_recorder;
    std::shared_ptr<QTemporaryDir> m_folder;
    bool m_recording = false;
    bool m_starting = false;
    int m_elapsed = 0;
    std::optional<QString> m_tempPath;
    QTimer* m_tick = nullptr;
    QWidget* m_content = nullptr;
};

} // namespace kelvarin
