#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>

// One opened media file that can be played: the media command strings drive it. The program's
// own player plays through Qt Multimedia; tests install players of their own.
class MediaPlayerDevice {
public:
    virtual ~MediaPlayerDevice() = default;
    // 0 when the file is ready to play, else a MediaCommands error code.
    virtual int open(const QString& path) = 0;
    virtual qint64 lengthMs() = 0;
    virtual qint64 positionMs() = 0;
    virtual bool playing() = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual void seekToStart() = 0;
};

// The media control's command strings as the sound recorder sends them:
//   open "<file>" alias <name>      close <name>         stop <name>
//   set <name> time format milliseconds                  seek <name> to start
//   status <name> length | position | mode               play <name>
//   setvideo <name> on              put <name> destination
// Each returns 0 when it was carried out, else an error code whose text errorString() gives.
// Replies ("status") are texts: a number of milliseconds, or "playing" / "stopped".
class MediaCommands {
public:
    enum Error {
        kUnknownCommand = 1,
        kNotOpen = 2,
        kFileNotFound = 3,
        kCannotPlay = 4,
        kNoAudioOutput = 5,
        kAliasInUse = 6,
        kBadParameter = 7,
    };

    MediaCommands() = default;
    ~MediaCommands();
    MediaCommands(const MediaCommands&) = delete;
    MediaCommands& operator=(const MediaCommands&) = delete;

    // Carries out one command string; `reply`, when given, receives the reply text.
    int send(const QString& command, QString* reply = nullptr);
    // The player's text for an error code.
    static QString errorString(int code);

    using DeviceFactory = std::function<std::unique_ptr<MediaPlayerDevice>()>;
    // Replaces the player every "open" makes (nullptr restores Qt Multimedia's); returns the
    // factory it replaced.
    static DeviceFactory setDeviceFactory(DeviceFactory factory);

private:
    std::map<QString, std::unique_ptr<MediaPlayerDevice>> devices_;
};
