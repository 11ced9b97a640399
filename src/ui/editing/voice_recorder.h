// The microphone behind the voice-note button. Qt Multimedia's recorder lives in a module
// of its own, loaded at the first recording, so that a start of the app does not load Qt
// Multimedia and the audio libraries beneath it.
#pragma once

#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

namespace kelvarin {

// AAC-LC in an MPEG-4 audio file, 64 000 bit/s, 22 050 Hz, one channel.
class VoiceRecorder {
public:
    virtual ~VoiceRecorder() = default;
    // Whether the microphone may be used; asked before every recording.
    [[nodiscard]] virtual QFuture<bool> hasPermission() = 0;
    // Starts recording to `path`; throws when it cannot (no input device, no encoder).
    virtual void start(const QString& path) = 0;
    // Stops; the finished file's path, or none.
    [[nodiscard]] virtual QFuture<std::optional<QString>> stop() = 0;
};

// The module's one function, `VoiceRecorder* kelvarinMakeVoiceRecorder()`: a new recorder
// that the caller owns.
inline constexpr char kVoiceRecorderSymbol[] = "kelvarinMakeVoiceRecorder";

// Qt Multimedia's recorder, from the module beside the program (else where the build put
// it); throws when the module does not load.
[[nodiscard]] std::unique_ptr<VoiceRecorder> loadMediaRecorder();

} // namespace kelvarin
