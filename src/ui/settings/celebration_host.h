// `CelebrationHost`: the confetti and "Daily goal reached!" over the whole window each
// time the Catalog's celebration count changes. The host never decides whether a
// celebration is due; it follows the count, taken as seen when the host is made. A new
// count restarts a running animation from its start. It fills the window's celebration
// layer (above the lock) and lets every pointer event through to what lies below.
//
// The confetti's pieces are drawn from a generator seeded anew at every frame, so each
// piece keeps its colour and path for the whole animation.
#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace kelvarin {

class Catalog;

namespace confetti {

inline constexpr int kPieces = 90;
inline constexpr unsigned kSeed = 7;
inline constexpr double kPieceWidth = 8;
inline constexpr double kPieceHeight = 4;

struct Piece {
    QPointF at;
    double angle = 0; // radians
    QColor color;     // with its opacity
};

// The pieces at animation value `t` (0..1) over an area of `size`.
[[nodiscard]] QList<Piece> pieces(double t, const QSizeF& size);
// The opacity of the pieces (1 - 0.7 t) and of the text (1 until 0.6, then down to 0).
[[nodiscard]] double pieceOpacity(double t);
[[nodiscard]] double textOpacity(double t);

} // namespace confetti

class CelebrationHost : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 2600;
    static inline const QString kText = QStringLiteral("Daily goal reached!");

    CelebrationHost(Catalog& catalog, QWidget* parent);

    // Starts the animation from its beginning, as a new count does (a running one restarts).
    void play();
    [[nodiscard]] bool running() const;
    // The animation value, 0..1 (0 while idle).
    [[nodiscard]] double value() const;
    [[nodiscard]] int seenCount() const { return m_seen; }
    // The animation itself (for pausing on a frame); nullptr before the first celebration.
    [[nodiscard]] QVariantAnimation* animation() const { return m_animation; }
    // Where the text goes for an area of `size`: centred, 40 % of the free height down.
    [[nodiscard]] static QRectF textBox(const QSizeF& size, const QSizeF& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void check();

    Catalog& m_catalog;
    int m_seen;
    QVariantAnimation* m_animation = nullptr;
};

} // namespace kelvarin
