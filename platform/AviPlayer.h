#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <vector>

// A decoded silent clip: every frame complete (deltas already applied), all of one size.
struct AviClip {
    std::vector<QImage> frames;  // 8-bit indexed, with the clip's palette
    int frameIntervalMs = 0;
};

// Decodes an AVI file's first video stream of 8-bit palettized frames, uncompressed or RLE8.
// Anything it cannot trust or does not support (a chunk running past its container, a cut-off file,
// another pixel format, absurd dimensions) gives a clip without frames.
AviClip decodeAvi(const QByteArray& bytes);

// Plays such a clip in a loop, one frame per timer tick; an unreadable file leaves it empty.
class AviPlayer : public QWidget {
    Q_OBJECT

public:
    explicit AviPlayer(QWidget* parent = nullptr);

    // Loads the clip and shows its first frame, stopped. On failure the player is empty and stopped.
    bool open(const QString& path);
    void play();
    void stop();
    bool isPlaying() const { return timer_.isActive(); }
    int frameCount() const { return static_cast<int>(clip_.frames.size()); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showNextFrame();

    AviClip clip_;
    int currentFrame_ = 0;
    QTimer timer_;
};
